// The system clipboard.
#pragma once

#include <QString>

namespace qvol::ui {

// Puts a plain text on the clipboard (an empty text empties it of text).
void SetClipboardText(const QString &text);

} // namespace qvol::ui
