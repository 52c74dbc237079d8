/*
 * Shows a message box of one of four kinds and returns the button pressed. If SetMessageHook has
 * installed a function, that function gets the text and kind and answers instead, and no box is
 * built.
 */
#include "shell/ui/Dialogs.h"

#include <QApplication>

namespace qvol::ui {

namespace {
MessageHook &hook()
{
    static MessageHook h;
    return h;
}
} // namespace

void SetMessageHook(MessageHook h) { hook() = std::move(h); }

QMessageBox::StandardButton ShowMessage(const QString &text, MsgKind kind)
{
    // An empty hook, which is the default, falls through to the real box.
    if (hook())
        return hook()(text, kind);
    QMessageBox box;
    box.setWindowTitle(QApplication::applicationDisplayName());
    // Plain text: any markup in the text is shown as written.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (kind) {
    case MsgKind::Warning:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MsgKind::Error:
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MsgKind::Information:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MsgKind::Confirmation:
        box.setIcon(QMessageBox::Warning);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // No is the default button, so Enter alone never confirms.
        box.setDefaultButton(QMessageBox::No);
        break;
    }
    return QMessageBox::StandardButton(box.exec());
}

} // namespace qvol::ui
