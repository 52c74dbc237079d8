/*
 * Puts a notification-area item and its menu on the session bus, following the StatusNotifierItem
 * and dbusmenu protocols, and sends desktop notifications. A StatusNotifierItem owns its
 * StatusNotifierItemAdaptor, which serves the item's properties and click slots, and a
 * DBusMenuExport, whose DBusMenuAdaptor answers menu queries from a QMenu. DBusMenuExport gives
 * each QAction an integer id the first time a layout reaches it, with 0 as the root menu. It
 * watches every menu it lays out, so that any change to an action raises a revision and sends one
 * LayoutUpdated per turn of the event loop. Show registers both objects and the service before
 * telling the watcher; Hide undoes the bus registrations.
 */
#include "platform/ui/StatusNotifierItem.h"

#include "platform/Log.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QBuffer>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <QtEndian>

#include <set>

namespace qvol::ui {

// The bus's wire format of the types above.

QDBusArgument &operator<<(QDBusArgument &arg, const SniPixmap &p)
{
    // Field order is the wire order: width, height, then the pixel bytes in one structure.
    arg.beginStructure();
    arg << p.width << p.height << p.bytes;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, SniPixmap &p)
{
    arg.beginStructure();
    arg >> p.width >> p.height >> p.bytes;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const SniToolTip &t)
{
    arg.beginStructure();
    arg << t.iconName << t.pixmaps << t.title << t.text;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, SniToolTip &t)
{
    arg.beginStructure();
    arg >> t.iconName >> t.pixmaps >> t.title >> t.text;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuLayout &l)
{
    arg.beginStructure();
    arg << l.id << l.properties;
    // Children go out as an array of variants, each wrapping a whole nested layout, so the tree
    // can nest to any depth.
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const DBusMenuLayout &child : l.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuLayout &l)
{
    arg.beginStructure();
    arg >> l.id >> l.properties;
    l.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant v;
        arg >> v;
        const QVariant child = v.variant();
        // A child read from the bus arrives as a QDBusArgument still to be read, while a variant
        // built in this process already holds a DBusMenuLayout; both are accepted.
        if (child.canConvert<QDBusArgument>())
            l.children << qdbus_cast<DBusMenuLayout>(child.value<QDBusArgument>());
        else
            l.children << child.value<DBusMenuLayout>();
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItem &i)
{
    arg.beginStructure();
    arg << i.id << i.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItem &i)
{
    arg.beginStructure();
    arg >> i.id >> i.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuItemKeys &k)
{
    arg.beginStructure();
    arg << k.id << k.names;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuItemKeys &k)
{
    arg.beginStructure();
    arg >> k.id >> k.names;
    arg.endStructure();
    return arg;
}

QDBusArgument &operator<<(QDBusArgument &arg, const DBusMenuEvent &e)
{
    arg.beginStructure();
    arg << e.id << e.eventId << e.data << e.timestamp;
    arg.endStructure();
    return arg;
}
const QDBusArgument &operator>>(const QDBusArgument &arg, DBusMenuEvent &e)
{
    arg.beginStructure();
    arg >> e.id >> e.eventId >> e.data >> e.timestamp;
    arg.endStructure();
    return arg;
}

namespace {

void RegisterTypes()
{
    // The static lambda runs once per process, however many items or menu exports are made, and it
    // must run before any of these types is marshalled.
    static const bool done = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<QList<SniPixmap>>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<DBusMenuLayout>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<QList<DBusMenuItem>>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<QList<DBusMenuItemKeys>>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<QList<DBusMenuEvent>>();
        // The default of the shortcut property is a list of string lists, which needs its own
        // registration to go on the bus.
        qDBusRegisterMetaType<QList<QStringList>>(); // "shortcut"
        return true;
    }();
    Q_UNUSED(done);
}

// Logs a call's failure once its answer comes.
void LogFailure(const QDBusPendingCall &call, QObject *parent, const char *what)
{
    // The watcher is a child of parent, so it goes with it if no answer comes first; what is kept
    // as a pointer and must outlive the call, as string literals do.
    auto *watch = new QDBusPendingCallWatcher(call, parent);
    QObject::connect(watch, &QDBusPendingCallWatcher::finished, watch, [what](QDBusPendingCallWatcher *w) {
        if (w->isError())
            qCInfo(lcQvol).noquote() << what << "failed:" << w->error().name() << w->error().message();
        w->deleteLater();
    });
}

} // namespace

// A null icon gives an empty list, which panels read as no pixmaps.
SniPixmaps ToSniPixmaps(const QIcon &icon)
{
    SniPixmaps out;
    if (icon.isNull())
        return out;
    // The icon's own drawings, each once: the panel picks the size nearest
    // to its own. An icon without drawn sizes is drawn at the sizes panels
    // commonly use.
    std::set<int> extents;
    // Only widths are kept, so each drawn size is asked for as a square of that width.
    for (const QSize &s : icon.availableSizes())
        extents.insert(s.width());
    if (extents.empty())
        extents = {16, 22, 24, 32, 48, 64};
    std::set<int> sent;
    for (int extent : extents) {
        // Drawn at a device pixel ratio of one, so the sizes are true pixels, and converted to
        // ARGB32 so that each pixel is one 32-bit word.
        const QImage image = icon.pixmap(QSize(extent, extent), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        // The key width*65536+height skips extents that come out at the same real size; for
        // example, two requested extents that both give a 16x16 drawing share the key 1048592, and
        // that drawing is sent once.
        if (image.isNull() || !sent.insert(image.width() * 65536 + image.height()).second)
            continue;
        SniPixmap p;
        p.width = image.width();
        p.height = image.height();
        p.bytes.resize(qsizetype(image.width()) * image.height() * 4);
        auto *to = reinterpret_cast<uchar *>(p.bytes.data());
        for (int y = 0; y < image.height(); ++y) {
            // Each ARGB word is stored big-endian, so the bytes go alpha, red, green, blue on any
            // host, the network order the item protocol uses.
            const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, to += 4)
                qToBigEndian(row[x], to);
        }
        out << p;
    }
    return out;
}

// org.kde.StatusNotifierItem on the item's object.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ Category)
    Q_PROPERTY(QString Id READ Id)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(int WindowId READ WindowId)
    Q_PROPERTY(QString IconThemePath READ NoName)
    Q_PROPERTY(QDBusObjectPath Menu READ Menu)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
    Q_PROPERTY(QString IconName READ NoName)
    Q_PROPERTY(QList<qvol::ui::SniPixmap> IconPixmap READ IconPixmap)
    Q_PROPERTY(QString OverlayIconName READ NoName)
    Q_PROPERTY(QList<qvol::ui::SniPixmap> OverlayIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionIconName READ NoName)
    Q_PROPERTY(QList<qvol::ui::SniPixmap> AttentionIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ NoName)
    Q_PROPERTY(qvol::ui::SniToolTip ToolTip READ ToolTip)
public:
    // A child of the item, so it lives and dies with it and is exported on the item's path by
    // ExportAdaptors in Show.
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item) : QDBusAbstractAdaptor(item), m_item(item) {}

    QString Category() const { return QStringLiteral("ApplicationStatus"); }
    QString Id() const { return m_item->Id(); }
    QString Title() const { return m_item->Title(); }
    QString Status() const { return QStringLiteral("Active"); }
    int WindowId() const { return 0; }
    // Serves every icon name property with an empty name, so panels take the pixmaps instead.
    QString NoName() const { return QString(); }
    // Points panels at the DBusMenuExport that Show registers at kMenuPath.
    QDBusObjectPath Menu() const { return QDBusObjectPath(StatusNotifierItem::kMenuPath); }
    // False, so a plain click comes as Activate and the menu comes from Menu or ContextMenu.
    bool ItemIsMenu() const { return false; }
    QList<SniPixmap> IconPixmap() const { return m_item->IconPixmap(); }
    QList<SniPixmap> NoPixmaps() const { return {}; }
    SniToolTip ToolTip() const { return m_item->ToolTip(); }

public Q_SLOTS:
    // A panel that shows no exported menu asks for one here.
    void ContextMenu(int x, int y)
    {
        // The context signal goes out on every platform, before any pop-up.
        Q_EMIT m_item->activated(QSystemTrayIcon::Context);
        // Only X11 places a menu at a point of the screen; on Wayland a
        // pop-up needs a window of the program's own to belong to.
        QMenu *menu = m_item->MenuExport()->Menu();
        // The pop-up is put off to the next turn of the event loop so the bus call returns first,
        // and with the menu as context it is dropped if the menu is deleted in between.
        if (menu && QGuiApplication::platformName() == QLatin1String("xcb"))
            QTimer::singleShot(0, menu, [menu, x, y] { menu->popup(QPoint(x, y)); });
    }
    void Activate(int, int) { Q_EMIT m_item->activated(QSystemTrayIcon::Trigger); }
    void SecondaryActivate(int, int) { Q_EMIT m_item->activated(QSystemTrayIcon::MiddleClick); }
    // Scrolling is accepted and ignored.
    void Scroll(int, const QString &) {}

Q_SIGNALS:
    // SetIcon emits NewIcon and SetToolTip emits NewToolTip; panels read the property again on
    // each.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewMenu();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    StatusNotifierItem *m_item;
};

// com.canonical.dbusmenu on the menu's object. Every call is answered: with
// the value asked for, or with an error reply when it names an entry or a
// property that does not exist (a call left unanswered would keep the
// caller waiting for its own time-out).
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ Version)
    Q_PROPERTY(QString TextDirection READ TextDirection)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(QStringList IconThemePath READ IconThemePath)
public:
    // LayoutUpdated is passed straight on from the export's signal, with the new revision and
    // parent 0.
    explicit DBusMenuAdaptor(DBusMenuExport *menu) : QDBusAbstractAdaptor(menu), m_menu(menu)
    {
        connect(menu, &DBusMenuExport::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
    }
    uint Version() const { return 3; }
    QString TextDirection() const
    {
        return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr");
    }
    QString Status() const { return QStringLiteral("normal"); }
    QStringList IconThemePath() const { return {}; }

public Q_SLOTS:
    // The QDBusMessage argument lets the slot send an error itself. The returned revision is the
    // first answer and layout the second.
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames, const QDBusMessage &call,
                   qvol::ui::DBusMenuLayout &layout)
    {
        if (!m_menu->Knows(parentId))
            return UnknownId(call, parentId);
        layout = m_menu->Layout(parentId, recursionDepth, propertyNames);
        return m_menu->Revision();
    }
    // Unknown ids are left out rather than refused, so one stale id does not fail the whole group.
    QList<qvol::ui::DBusMenuItem> GetGroupProperties(const QList<int> &ids, const QStringList &propertyNames)
    {
        QList<DBusMenuItem> items;
        for (int id : ids)
            if (m_menu->Knows(id))
                items << DBusMenuItem{id, m_menu->Properties(id, propertyNames)};
        return items;
    }
    // An unknown property name gives an invalid QVariant from Property, which is refused; a known
    // name the entry does not set gives its default.
    QDBusVariant GetProperty(int id, const QString &name, const QDBusMessage &call)
    {
        if (!m_menu->Knows(id)) {
            UnknownId(call, id);
            return {};
        }
        const QVariant value = m_menu->Property(id, name);
        if (!value.isValid()) {
            Refuse(call, QStringLiteral("unknown menu property \"%1\"").arg(name));
            return {};
        }
        return QDBusVariant(value);
    }
    // The data and timestamp arguments are not used.
    void Event(int id, const QString &eventId, const QDBusVariant &, uint, const QDBusMessage &call)
    {
        if (!m_menu->Event(id, eventId))
            UnknownId(call, id);
    }
    // Carries out the known events and returns the ids that were not found, without refusing the
    // call.
    QList<int> EventGroup(const QList<qvol::ui::DBusMenuEvent> &events)
    {
        QList<int> unknown;
        for (const DBusMenuEvent &e : events)
            if (!m_menu->Event(e.id, e.eventId))
                unknown << e.id;
        return unknown;
    }
    // Always false: the panel is never asked to fetch the layout again before showing, and changes
    // reach it through LayoutUpdated.
    bool AboutToShow(int id, const QDBusMessage &call)
    {
        if (!m_menu->Event(id, QStringLiteral("opened")))
            UnknownId(call, id);
        return false;
    }
    // Returns no ids to refresh; unknown ids go into idErrors.
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors)
    {
        for (int id : ids)
            if (!m_menu->Event(id, QStringLiteral("opened")))
                idErrors << id;
        return {};
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const QList<qvol::ui::DBusMenuItem> &updatedProps,
                                const QList<qvol::ui::DBusMenuItemKeys> &removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // Answers the call with an error; the slot's return value is not sent.
    // The menu is on the session bus alone (StatusNotifierItem::Show).
    static void Refuse(const QDBusMessage &call, const QString &why)
    {
        // setDelayedReply keeps Qt from sending the slot's return value as a normal reply, so only
        // the error goes out.
        call.setDelayedReply(true);
        QDBusConnection::sessionBus().send(call.createErrorReply(QDBusError::InvalidArgs, why));
    }
    static uint UnknownId(const QDBusMessage &call, int id)
    {
        Refuse(call, QStringLiteral("no menu entry has the id %1").arg(id));
        return 0;
    }

    DBusMenuExport *m_menu;
};

// The menu.

DBusMenuExport::DBusMenuExport(QObject *parent) : QObject(parent)
{
    RegisterTypes();
    // The adaptor is a child of the export and goes on the bus when the export is registered at
    // kMenuPath.
    new DBusMenuAdaptor(this);
}

// Setting the same menu again does nothing. Any other menu, or null, starts a layout update; a
// null menu leaves the root without entries.
void DBusMenuExport::SetMenu(QMenu *menu)
{
    if (m_menu == menu)
        return;
    m_menu = menu;
    if (menu)
        Watch(menu);
    Changed();
}

QMenu *DBusMenuExport::Menu() const
{
    return m_menu;
}

// Turns Qt's & mnemonic marks into dbusmenu's _ marks: a literal _ is doubled, && becomes one &,
// &x becomes _x, and a lone & at the end stays. For example, "Save && _Quit &Now" becomes "Save &
// __Quit _Now".
QString DBusMenuExport::Label(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'_')
            out += QStringLiteral("__");
        else if (c == u'&' && i + 1 < text.size()) {
            ++i;
            out += text[i] == u'&' ? QStringLiteral("&") : QStringLiteral("_") + text[i];
        } else
            out += c;
    }
    return out;
}

// Ids come from a counter and are not handed out twice; the first sight of an action fixes its id
// for as long as it lives.
int DBusMenuExport::IdOf(QAction *action)
{
    auto it = m_ids.constFind(action);
    if (it != m_ids.constEnd())
        return *it;
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    // When the action is destroyed, both maps drop it, so its id is no longer known and calls
    // naming it are refused.
    connect(action, &QObject::destroyed, this, [this, action, id] {
        m_ids.remove(action);
        m_actions.remove(id);
    });
    return id;
}

QAction *DBusMenuExport::ActionOf(int id) const
{
    // Null for an id that was never given out or whose action is gone.
    return m_actions.value(id);
}

QMenu *DBusMenuExport::MenuOf(int id) const
{
    // Id 0 is the root, the menu given to SetMenu, and is null before one is set.
    if (id == 0)
        return m_menu;
    QAction *action = ActionOf(id);
    return action ? action->menu() : nullptr;
}

bool DBusMenuExport::Knows(int id) const
{
    // The root is there before any menu is set, without entries.
    return id == 0 || ActionOf(id) != nullptr;
}

// Holds a default for each property name the code knows; any other name gives an invalid QVariant,
// which GetProperty refuses.
QVariant DBusMenuExport::PropertyDefault(const QString &name)
{
    static const QVariantMap defaults = {
        {QStringLiteral("type"), QStringLiteral("standard")},
        {QStringLiteral("label"), QString()},
        {QStringLiteral("enabled"), true},
        {QStringLiteral("visible"), true},
        {QStringLiteral("icon-name"), QString()},
        {QStringLiteral("icon-data"), QByteArray()},
        {QStringLiteral("shortcut"), QVariant::fromValue(QList<QStringList>())},
        {QStringLiteral("toggle-type"), QString()},
        {QStringLiteral("toggle-state"), -1},
        {QStringLiteral("children-display"), QString()},
        {QStringLiteral("disposition"), QStringLiteral("normal")},
        {QStringLiteral("accessible-desc"), QString()},
    };
    return defaults.value(name);
}

QVariant DBusMenuExport::Property(int id, const QString &name)
{
    if (!Knows(id))
        return {};
    // Properties sets only some names for an entry, so a name it leaves out falls back to
    // PropertyDefault.
    const QVariantMap set = Properties(id, {name});
    return set.contains(name) ? set.value(name) : PropertyDefault(name);
}

QVariantMap DBusMenuExport::Properties(int id, const QStringList &names)
{
    QVariantMap all;
    // The root only declares that it has children.
    if (id == 0) {
        all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (QAction *a = ActionOf(id)) {
        // A separator carries only its type and, below, the enabled and visible flags.
        if (a->isSeparator()) {
            all.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            all.insert(QStringLiteral("label"), Label(a->text()));
            if (a->menu())
                all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
            if (a->isCheckable()) {
                // A checkable entry in an exclusive group shows as a radio item, and any other as
                // a check mark; toggle-state is 1 when checked and 0 when not.
                const bool radio = a->actionGroup() && a->actionGroup()->isExclusive();
                all.insert(QStringLiteral("toggle-type"),
                           radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
                all.insert(QStringLiteral("toggle-state"), a->isChecked() ? 1 : 0);
            }
            if (!a->icon().isNull() && a->isIconVisibleInMenu()) {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                // The icon is sent as a 16x16 PNG in icon-data, and only when it is shown in
                // menus.
                a->icon().pixmap(16, 16).save(&buffer, "PNG");
                all.insert(QStringLiteral("icon-data"), png);
            }
        }
        // Qt counts a hidden entry as disabled as well.
        if (!a->isEnabled() && a->isVisible())
            all.insert(QStringLiteral("enabled"), false);
        if (!a->isVisible())
            all.insert(QStringLiteral("visible"), false);
    }
    // An empty name list asks for every property the entry sets. Otherwise only the asked names it
    // sets are returned, without defaults filled in.
    if (names.isEmpty())
        return all;
    QVariantMap asked;
    for (const QString &name : names)
        if (all.contains(name))
            asked.insert(name, all.value(name));
    return asked;
}

DBusMenuLayout DBusMenuExport::LayoutOf(QMenu *menu, int id, int depth, const QStringList &names)
{
    DBusMenuLayout layout;
    layout.id = id;
    // Properties are worked out for every entry in the tree, filtered by the same names.
    layout.properties = Properties(id, names);
    // A depth of 0 stops at this entry, a negative depth takes every level, and a positive one
    // counts down per level. For example, depth 1 on the root gives its entries without the
    // entries of their submenus.
    if (!menu || depth == 0)
        return layout;
    // Each menu laid out is watched, so its later changes raise the revision.
    Watch(menu);
    for (QAction *action : menu->actions()) {
        // Ids are handed out here, so an action first gets its id when a panel asks for a layout
        // that reaches it.
        const int child = IdOf(action);
        layout.children << LayoutOf(action->menu(), child, depth < 0 ? depth : depth - 1, names);
    }
    return layout;
}

DBusMenuLayout DBusMenuExport::Layout(int parentId, int depth, const QStringList &names)
{
    // Gives an empty layout under the asked id when it is unknown; the adaptor refuses such ids
    // before calling this.
    if (!Knows(parentId))
        return DBusMenuLayout{parentId, {}, {}};
    return LayoutOf(MenuOf(parentId), parentId, depth, names);
}

// True for every known id, whatever the event name; event names other than clicked, opened and
// closed are ignored.
bool DBusMenuExport::Event(int id, const QString &eventId)
{
    if (!Knows(id))
        return false;
    if (eventId == QLatin1String("clicked")) {
        // After the panel has its answer: the action may open a modal box.
        if (QAction *a = ActionOf(id); a && !a->menu())
            QTimer::singleShot(0, a, [a] { a->trigger(); });
    } else if (eventId == QLatin1String("opened")) {
        // The menu's own aboutToShow and aboutToHide signals are emitted by hand, so code that
        // fills a menu on them also runs for the exported menu.
        if (QMenu *menu = MenuOf(id))
            Q_EMIT menu->aboutToShow();
    } else if (eventId == QLatin1String("closed")) {
        if (QMenu *menu = MenuOf(id))
            Q_EMIT menu->aboutToHide();
    }
    return true;
}

void DBusMenuExport::Watch(QMenu *menu)
{
    // Each menu gets the filter once, however often it is laid out.
    if (m_watched.contains(menu))
        return;
    m_watched << menu;
    menu->installEventFilter(this);
}

// Never consumes an event. Actions added to, removed from or changed in any watched menu only
// schedule a layout update.
bool DBusMenuExport::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged: Changed(); break;
    default: break;
    }
    return false;
}

// Merges changes: any number of them before the event loop runs give one revision step and one
// layoutUpdated for the root. For example, adding three actions in a row raises the revision by
// one.
void DBusMenuExport::Changed()
{
    if (m_changePending)
        return;
    m_changePending = true;
    // The pending flag is cleared before the signal, so a change made by a slot on layoutUpdated
    // schedules another update.
    QTimer::singleShot(0, this, [this] {
        m_changePending = false;
        ++m_revision;
        Q_EMIT layoutUpdated(m_revision, 0);
    });
}

// The item.

const QString StatusNotifierItem::kItemPath = QStringLiteral("/StatusNotifierItem");
// Fixed paths for the item's and the menu's objects; the watcher's service and path are the
// standard names of the StatusNotifierItem protocol.
const QString StatusNotifierItem::kMenuPath = QStringLiteral("/MenuBar");
const QString StatusNotifierItem::kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString StatusNotifierItem::kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

StatusNotifierItem::StatusNotifierItem(QObject *parent) : QObject(parent)
{
    // Types are registered before the adaptor or the export can marshal anything.
    RegisterTypes();
    m_adaptor = new StatusNotifierItemAdaptor(this);
    m_menuExport = new DBusMenuExport(this);
}

StatusNotifierItem::~StatusNotifierItem()
{
    // Takes the item off the bus before its objects are destroyed.
    Hide();
}

QString StatusNotifierItem::Title() const
{
    return QGuiApplication::applicationDisplayName();
}

QString StatusNotifierItem::Id() const
{
    return QCoreApplication::applicationName();
}

// Only title and text are filled, so the tooltip carries no icon of its own.
SniToolTip StatusNotifierItem::ToolTip() const
{
    SniToolTip t;
    t.title = m_toolTipTitle;
    t.text = m_toolTipBody;
    return t;
}

void StatusNotifierItem::SetIcon(const QIcon &icon)
{
    // Converted once here; the IconPixmap property hands out this cached list, and panels are told
    // on every call, even when the icon is the same.
    m_pixmaps = ToSniPixmaps(icon);
    Q_EMIT m_adaptor->NewIcon();
}

void StatusNotifierItem::SetToolTip(const QString &title, const QString &body)
{
    // An unchanged tooltip sends no signal.
    if (title == m_toolTipTitle && body == m_toolTipBody)
        return;
    m_toolTipTitle = title;
    m_toolTipBody = body;
    Q_EMIT m_adaptor->NewToolTip();
}

void StatusNotifierItem::SetMenu(QMenu *menu)
{
    m_menuExport->SetMenu(menu);
}

// True when already shown. False when there is no session bus connection or any registration
// fails; in that case both object paths are unregistered again.
bool StatusNotifierItem::Show()
{
    if (m_shown)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The serial grows with each Show in the process, so an item shown again gets a new service
    // name: pid 4242 gives org.kde.StatusNotifierItem-4242-1, then
    // org.kde.StatusNotifierItem-4242-2.
    static int serial = 0;
    m_service =
        QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial);
    if (!bus.registerObject(kItemPath, this, QDBusConnection::ExportAdaptors) ||
        !bus.registerObject(kMenuPath, m_menuExport, QDBusConnection::ExportAdaptors) ||
        !bus.registerService(m_service)) {
        qCWarning(lcQvol).noquote() << "the notification-area item could not be put on the session bus:"
                                    << bus.lastError().message();
        bus.unregisterObject(kItemPath);
        bus.unregisterObject(kMenuPath);
        return false;
    }
    m_shown = true;
    // The service watcher is made once and kept across Hide and Show; it registers the item again
    // only while it is shown.
    if (!m_watcher) {
        // A panel started or restarted later gets the item too.
        m_watcher = new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
            if (m_shown)
                RegisterWithWatcher();
        });
    }
    // Registration is asynchronous, and a failure is only logged, so Show returns true even when
    // no watcher takes the item.
    RegisterWithWatcher();
    return true;
}

void StatusNotifierItem::Hide()
{
    if (!m_shown)
        return;
    // The watcher stays; while the item is hidden it ignores watchers that appear.
    m_shown = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(m_service);
    bus.unregisterObject(kItemPath);
    bus.unregisterObject(kMenuPath);
}

void StatusNotifierItem::RegisterWithWatcher()
{
    // The watcher's interface has the same name as its service, so kWatcherService serves for
    // both.
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    LogFailure(QDBusConnection::sessionBus().asyncCall(call), this, "registering the notification-area item");
}

void StatusNotifierItem::Notify(const QString &title, const QString &text)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    // In order: application name, 0 to replace no earlier notification, the desktop file name as
    // icon, summary, body, no actions, the hints, and an expiry of 10000 milliseconds.
    call << QCoreApplication::applicationName() << uint(0) << QGuiApplication::desktopFileName() << title << text
         << QStringList() << hints << 10000;
    // Sent without waiting, so Notify returns at once and a failure only reaches the log.
    LogFailure(QDBusConnection::sessionBus().asyncCall(call), this, "a desktop notification");
}

} // namespace qvol::ui

#include "StatusNotifierItem.moc"
