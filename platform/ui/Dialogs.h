// The program's own message boxes, with the application title as caption.
// Tests answer them through a hook instead of a modal box.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

namespace qvol::ui {

enum class MsgKind { Warning, Error, Information, Confirmation };

// Shows a modal box and returns the button pressed. Warning: warning icon
// and OK; Error: error icon and OK; Information: information icon and OK;
// Confirmation: warning icon, Yes (the default: Enter answers it) and No.
// The buttons read "OK", "Да" and "Нет".
QMessageBox::StandardButton ShowMessage(const QString &text, MsgKind kind);

// Brings a box that ShowMessage has open with this text to the front and
// gives it the focus. False when none is open (or a test hook answers).
bool RaiseMessage(const QString &text);

// Replaces the modal box (tests). An empty hook restores the box.
using MessageHook = std::function<QMessageBox::StandardButton(const QString &text, MsgKind kind)>;
void SetMessageHook(MessageHook hook);

} // namespace qvol::ui
