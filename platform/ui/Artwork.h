// The main window's own pictures (header, background panel, separators,
// banner) and stand-in notification-area icons, drawn at run time.
#pragma once

#include "assets/Assets.h"

#include <QIcon>
#include <QPixmap>
#include <QSize>

#include <functional>

class QLabel;

namespace qvol::ui {

QPixmap HeaderPicture(QSize size, const QString &title);
QPixmap PanelPicture(QSize size);
QPixmap SeparatorPicture(QSize size);
QPixmap BannerPicture(QSize size);

// Gives the label the picture that draw makes for the label's size each time
// the label comes on the screen, and drops it when the label is hidden (with
// its window or alone). Large pictures of windows that stay hidden most of
// the time so hold no memory while they are hidden.
void DrawWhileShown(QLabel *label, std::function<QPixmap(QSize)> draw);

// The icon of a connection state: the embedded one in the sizes a
// notification area asks for (16 to 64 pixels), or a drawn disc in the
// state's colour when the embedded icon is missing.
QIcon StateTrayIcon(StateIcon state);

// The program icon: the icon of the connected state. Every window carries it,
// and the main window's header shows it.
QIcon ProgramIcon();

} // namespace qvol::ui
