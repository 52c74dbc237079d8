// What kind of notification area the desktop offers.
#pragma once

namespace qvol::ui {

// True when the session has a StatusNotifierItem host (KDE Plasma, GNOME
// with the AppIndicator extension): Qt then hands the icons to it over
// D-Bus instead of docking them in an X11 tray. Such a host reports a click
// on an icon as a single activation and shows the icon's tooltip itself.
// Asked once per process, as Qt decides once when the first icon is made.
bool StatusNotifierTray();

} // namespace qvol::ui
