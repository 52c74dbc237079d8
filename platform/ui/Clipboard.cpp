#include "platform/ui/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qvol::ui {

void SetClipboardText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

QString ClipboardText()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        return clipboard->text(QClipboard::Clipboard);
    return QString();
}

} // namespace qvol::ui
