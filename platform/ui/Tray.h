// What kind of notification area the desktop offers, and the one icon the
// program shows in it.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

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

// Whether the program's icons are StatusNotifierItems or X11 tray icons is
// decided once, when the first TrayItem is made, as Qt does for its own
// icons. On Wayland an icon made while no host is there would be neither,
// so it is made only once a host is there.
bool CanMakeTrayIcon();
// How the TrayItems show: true for StatusNotifierItems (a host reports a
// click as one activation, never a double click, and shows the icon's
// tooltip itself), false for X11 tray icons.
bool TrayIconsAreStatusNotifierItems();

class StatusNotifierItem;

// The program's one notification-area icon: a StatusNotifierItem of the
// program's own where a host shows those, Qt's icon in an X11 tray
// elsewhere. Make it only when CanMakeTrayIcon().
class TrayItem : public QObject {
    Q_OBJECT
public:
    explicit TrayItem(QObject *parent = nullptr);
    ~TrayItem() override;

    void SetIcon(const QIcon &icon);
    QIcon Icon() const { return m_icon; }
    // On a StatusNotifierItem host the first line is the tooltip's title and
    // the others its body; an X11 tray shows all lines alike.
    void SetToolTip(const QString &text);
    QString ToolTip() const { return m_toolTip; }
    void SetContextMenu(QMenu *menu);
    QMenu *ContextMenu() const { return m_menu; }
    void Show();
    void Hide();
    bool IsVisible() const { return m_visible; }
    // On the screen; empty where the host does not tell (StatusNotifierItem).
    QRect Geometry() const;
    // The panel the icon is docked in, on the screen: on X11 the top-level
    // window that holds the icon. Empty where that is not known (a
    // StatusNotifierItem, an icon not docked).
    QRect PanelGeometry() const;
    // A balloon at the icon, or a desktop notification where the host shows
    // StatusNotifierItems. On an X11 tray an icon that has just been made
    // visible takes a moment to dock, and a balloon shown before that
    // points at the corner of the screen: it waits (at most 3 s) until the
    // icon has its place.
    void ShowMessage(const QString &title, const QString &text);

Q_SIGNALS:
    void activated(QSystemTrayIcon::ActivationReason reason);

private:
    void ShowBalloonWhenPlaced(const QString &title, const QString &text, int pollsLeft);

    QSystemTrayIcon *m_x11 = nullptr;
    StatusNotifierItem *m_item = nullptr;
    QIcon m_icon;
    QPointer<QMenu> m_menu;
    QString m_toolTip;
    bool m_visible = false;
};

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

} // namespace qvol::ui
