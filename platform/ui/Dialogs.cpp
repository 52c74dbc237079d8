/*
 * Shows the program's modal message boxes and keeps track of the open ones, so that a repeated
 * message can bring its box forward instead of stacking another. ShowMessage passes every call to
 * the test hook when one is set. Otherwise it builds a box on the stack and lists it in openBoxes
 * for as long as exec runs. RaiseMessage searches that list by exact text.
 */
#include "platform/ui/Dialogs.h"

#include "platform/Texts.h"

#include <QAbstractButton>
#include <QList>
#include <QScopeGuard>

#include <utility>

namespace qvol::ui {

namespace {
MessageHook &hook()
{
    static MessageHook h;
    return h;
}

// The boxes ShowMessage has open, innermost last.
QList<QMessageBox *> &openBoxes()
{
    // Holds pointers to boxes on the stack; the scope guard in ShowMessage removes each one before
    // its box goes out of scope, so the list never points at a box that is gone.
    static QList<QMessageBox *> boxes;
    return boxes;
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
    // Plain text, so a message with angle brackets or ampersands is shown as written and not read
    // as rich text.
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
    // Listed only around exec, so a box shown through the hook is never found by RaiseMessage.
    openBoxes().append(&box);
    const auto forget = qScopeGuard([&box] { openBoxes().removeOne(&box); });
    return QMessageBox::StandardButton(box.exec());
}

bool RaiseMessage(const QString &text)
{
    // The first box with an equal text wins, searching from the outermost; a text that differs by
    // one character is not matched.
    for (QMessageBox *box : openBoxes())
        if (box->text() == text) {
            if (box->isMinimized())
                box->showNormal();
            if (!box->isActiveWindow()) {
                box->raise();
                box->activateWindow();
            }
            return true;
        }
    return false;
}

} // namespace qvol::ui
