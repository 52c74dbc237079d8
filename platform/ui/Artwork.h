// The main window's own pictures (header, background panel, separators,
// banner) and stand-in notification-area icons, drawn at run time.
#pragma once

#include "assets/Assets.h"

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace qvol::ui {

QPixmap HeaderPicture(QSize size, const QString &title);
QPixmap PanelPicture(QSize size);
QPixmap SeparatorPicture(QSize size);
QPixmap BannerPicture(QSize size);

// The icon of a connection state: the embedded one in the sizes a
// notification area asks for (16 to 64 pixels), or a drawn disc in the
// state's colour when the embedded icon is missing.
QIcon StateTrayIcon(StateIcon state);

// The program icon: the icon of the connected state. Every window carries it,
// and the main window's header shows it.
QIcon ProgramIcon();

} // namespace qvol::ui
