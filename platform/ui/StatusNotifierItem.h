// The program's icon as a StatusNotifierItem of its own on the session bus
// (org.kde.StatusNotifierItem), with its menu exported as
// com.canonical.dbusmenu: what panels on Wayland, KDE Plasma, GNOME's
// AppIndicator extension, waybar and swaybar show. Qt's own item puts the
// whole tooltip into its title; this one gives the panel a title and a body.
#pragma once

#include <QDBusVariant>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QVariantMap>

class QAction;
class QMenu;
class QDBusServiceWatcher;

namespace qvol::ui {

class StatusNotifierItemAdaptor;

// One pixmap of an icon as the item sends it: ARGB32 in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using SniPixmaps = QList<SniPixmap>;
SniPixmaps ToSniPixmaps(const QIcon &icon);

struct SniToolTip {
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};

// One entry of an exported menu and, below it, its entries.
struct DBusMenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayout> children;
};
struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};
struct DBusMenuItemKeys {
    int id = 0;
    QStringList names;
};
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

// A QMenu's entries as com.canonical.dbusmenu items: ids that stay with
// their actions, properties read at the moment the panel asks, and a new
// layout revision whenever an entry is added, removed or changed.
class DBusMenuExport : public QObject {
    Q_OBJECT
public:
    explicit DBusMenuExport(QObject *parent = nullptr);
    void SetMenu(QMenu *menu);
    QMenu *Menu() const;
    uint Revision() const { return m_revision; }

    DBusMenuLayout Layout(int parentId, int depth, const QStringList &names);
    // The properties of an entry that differ from their defaults: all of
    // them, or those of names.
    QVariantMap Properties(int id, const QStringList &names);
    // One property: its value, else the default the interface defines for
    // it; an invalid QVariant for an unknown id or property name.
    QVariant Property(int id, const QString &name);
    static QVariant PropertyDefault(const QString &name);
    // A panel's "clicked" triggers the action (after the call's reply),
    // "opened" tells the menu it is about to show. False for an unknown id.
    bool Event(int id, const QString &eventId);
    bool Knows(int id) const;

    // The label in the panel's mnemonic syntax: "_" marks the key, "__" is
    // an underscore; Qt's "&" and "&&".
    static QString Label(const QString &text);

Q_SIGNALS:
    void layoutUpdated(uint revision, int parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int IdOf(QAction *action);
    QAction *ActionOf(int id) const;
    QMenu *MenuOf(int id) const;
    DBusMenuLayout LayoutOf(QMenu *menu, int id, int depth, const QStringList &names);
    void Watch(QMenu *menu);
    void Changed();

    QPointer<QMenu> m_menu;
    QHash<QAction *, int> m_ids;
    QHash<int, QPointer<QAction>> m_actions;
    QList<QPointer<QMenu>> m_watched; // menus whose changes are followed
    int m_nextId = 1;
    uint m_revision = 1;
    bool m_changePending = false;
};

class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    static const QString kItemPath;
    static const QString kMenuPath;
    // The panel's side: the watcher items register with.
    static const QString kWatcherService;
    static const QString kWatcherPath;

    explicit StatusNotifierItem(QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    void SetIcon(const QIcon &icon);
    // Plain text; panels show the title above the body.
    void SetToolTip(const QString &title, const QString &body);
    void SetMenu(QMenu *menu);
    // On the bus and known to the panel's watcher (again whenever a watcher
    // starts); false when there is no session bus.
    bool Show();
    void Hide();
    // A desktop notification in the program's name.
    void Notify(const QString &title, const QString &text);

    // What the bus reads.
    QString Title() const;
    QString Id() const;
    SniPixmaps IconPixmap() const { return m_pixmaps; }
    SniToolTip ToolTip() const;
    DBusMenuExport *MenuExport() const { return m_menuExport; }

Q_SIGNALS:
    void activated(QSystemTrayIcon::ActivationReason reason);

private:
    void RegisterWithWatcher();

    StatusNotifierItemAdaptor *m_adaptor = nullptr;
    DBusMenuExport *m_menuExport = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    SniPixmaps m_pixmaps;
    QString m_toolTipTitle;
    QString m_toolTipBody;
    QString m_service;
    bool m_shown = false;
};

} // namespace qvol::ui

Q_DECLARE_METATYPE(qvol::ui::SniPixmap)
Q_DECLARE_METATYPE(qvol::ui::SniToolTip)
Q_DECLARE_METATYPE(qvol::ui::DBusMenuLayout)
Q_DECLARE_METATYPE(qvol::ui::DBusMenuItem)
Q_DECLARE_METATYPE(qvol::ui::DBusMenuItemKeys)
Q_DECLARE_METATYPE(qvol::ui::DBusMenuEvent)
