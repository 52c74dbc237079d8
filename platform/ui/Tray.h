// What kind of notification area the desktop offers, and the one icon the
// program shows in it.
#pragma once

#include <QObject>
#include <QString>

class QSystemTrayIcon;

namespace qvol::ui {

// True when the session bus has a StatusNotifierWatcher with a host
// registered (KDE Plasma, GNOME with the AppIndicator extension, swaybar,
// waybar): a panel that shows StatusNotifierItems over D-Bus. While a
// StatusNotifierWatch exists the answer is kept until it says the watcher or
// its hosts changed; otherwise asked anew at each call.
bool StatusNotifierHostPresent();

// Whether the window system is X11 (Qt's "xcb"), where Qt's icons can also
// dock in an X11 tray (XEmbed). Elsewhere (Wayland) a StatusNotifierItem
// host is the only notification area.
bool X11Desktop();

// Qt decides once per process, when its first tray icon is made, whether
// its icons are StatusNotifierItems or X11 tray icons, and keeps that
// answer. On Wayland an icon made while no host is there would be neither
// (and say so on standard error), so it is made only once a host is there.
bool CanMakeTrayIcon();
// Makes the icon; call only when CanMakeTrayIcon().
QSystemTrayIcon *MakeTrayIcon(QObject *parent);
// How Qt shows the icons made by MakeTrayIcon: true for StatusNotifierItems
// (a host reports a click as one activation, never a double click, and
// shows the icon's tooltip itself), false for X11 tray icons.
bool TrayIconsAreStatusNotifierItems();

// Watches the session bus for a StatusNotifierItem host: the watcher
// service coming, going or being replaced (a panel started late or
// restarted), and hosts registering with it.
class StatusNotifierWatch : public QObject {
    Q_OBJECT
public:
    explicit StatusNotifierWatch(QObject *parent = nullptr);
    ~StatusNotifierWatch() override;

Q_SIGNALS:
    // A host may have come or gone; ask StatusNotifierHostPresent().
    void changed();

private Q_SLOTS:
    void HostRegistered();

private:
    void Subscribe();
    void Changed();
    bool m_watching = false;
};

// Shows a balloon at the icon. On an X11 tray an icon that has just been
// made visible takes a moment to dock, and a balloon shown before that
// points at the corner of the screen: it waits (at most 3 s) until the icon
// has its place.
void ShowTrayBalloon(QSystemTrayIcon *icon, const QString &title, const QString &text);

} // namespace qvol::ui
