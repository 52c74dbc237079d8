// The main window's own pictures (header, background panel, separators,
// banner) and stand-in notification-area icons, drawn at run time.
#pragma once

#include "assets/Assets.h"

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace qvol::ui {

// Each is drawn for `size` pixels on a screen of `dpr` device pixels to a
// pixel (ScreenPixmap), as TLabel::DrawWhileShown asks.
QPixmap HeaderPicture(QSize size, qreal dpr, const QString &title);
QPixmap PanelPicture(QSize size, qreal dpr);
QPixmap SeparatorPicture(QSize size, qreal dpr);
QPixmap BannerPicture(QSize size, qreal dpr);

// The icon of a connection state: the embedded one in the sizes a
// notification area asks for (16 to 64 pixels), or a drawn disc in the
// state's colour when the embedded icon is missing.
QIcon StateTrayIcon(StateIcon state);

// The program icon: the icon of the connected state. Every window carries it,
// and the main window's header shows it.
QIcon ProgramIcon();

// The program icon for `extent` x `extent` pixels on a screen of `dpr`:
// the smallest embedded drawing that has the device pixels, scaled down
// to them (the drawing itself where the sizes meet).
QPixmap ProgramIconPicture(int extent, qreal dpr);

} // namespace qvol::ui
