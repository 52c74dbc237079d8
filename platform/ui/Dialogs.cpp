#include "platform/ui/Dialogs.h"

#include "platform/Texts.h"

#include <QAbstractButton>

#include <utility>

namespace qvol::ui {

namespace {
MessageHook &hook()
{
    static MessageHook h;
    return h;
}
} // namespace

void SetMessageHook(MessageHook h)
{
    hook() = std::move(h);
}

QMessageBox::StandardButton ShowMessage(const QString &text, MsgKind kind)
{
    if (hook())
        return hook()(text, kind);
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Quorvane Ostrelink"));
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (kind) {
    case MsgKind::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case MsgKind::Error:
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case MsgKind::Information:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case MsgKind::Confirmation:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes); // Enter answers Yes
        break;
    }
    // Russian whether or not Qt's own translation is installed.
    for (const auto &[button, text] :
         {std::pair{QMessageBox::Ok, OkButtonText()}, std::pair{QMessageBox::Yes, YesButtonText()},
          std::pair{QMessageBox::No, NoButtonText()}})
        if (QAbstractButton *b = box.button(button))
            b->setText(text);
    return QMessageBox::StandardButton(box.exec());
}

} // namespace qvol::ui
