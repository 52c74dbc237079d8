// What kind of notification area the desktop offers.
#pragma once

#include <QString>

class QSystemTrayIcon;

namespace qvol::ui {

// True when the session has a StatusNotifierItem host (KDE Plasma, GNOME
// with the AppIndicator extension): Qt then hands the icons to it over
// D-Bus instead of docking them in an X11 tray. Such a host reports a click
// on an icon as a single activation and shows the icon's tooltip itself.
// Asked once per process, as Qt decides once when the first icon is made.
bool StatusNotifierTray();

// Shows a balloon at the icon. On an X11 tray an icon that has just been
// made visible takes a moment to dock, and a balloon shown before that
// points at the corner of the screen: it waits (at most 3 s) until the icon
// has its place.
void ShowTrayBalloon(QSystemTrayIcon *icon, const QString &title, const QString &text);

} // namespace qvol::ui
