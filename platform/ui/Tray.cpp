#include "platform/ui/Tray.h"

#include "platform/ui/StatusNotifierItem.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdlib>
#include <optional>

#include <xcb/xcb.h>

namespace qvol::ui {

namespace {

const QString &kWatcherService = StatusNotifierItem::kWatcherService;
const QString &kWatcherPath = StatusNotifierItem::kWatcherPath;

// Qt's answer for its icons, once its first icon is made.
enum class QtTrayKind { Undecided, StatusNotifier, X11 };
QtTrayKind &DecidedKind()
{
    static QtTrayKind kind = QtTrayKind::Undecided;
    return kind;
}

// The last answer of StatusNotifierHostPresent, kept while a
// StatusNotifierWatch is there to say when it may have changed.
struct HostAnswer {
    int watches = 0;
    std::optional<bool> present;
};
HostAnswer &LastHostAnswer()
{
    static HostAnswer answer;
    return answer;
}

bool AskStatusNotifierHost()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kWatcherService))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

bool StatusNotifierHostPresent()
{
    HostAnswer &last = LastHostAnswer();
    if (last.present)
        return *last.present;
    const bool present = AskStatusNotifierHost();
    if (last.watches > 0)
        last.present = present;
    return present;
}

bool X11Desktop()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool CanMakeTrayIcon()
{
    if (DecidedKind() != QtTrayKind::Undecided)
        return true;
    // Qt's window-less test platform makes X11-style icons that are never
    // docked; they stand for the program's icon in the widget tests.
    if (X11Desktop() || QGuiApplication::platformName() == QLatin1String("offscreen"))
        return true;
    return StatusNotifierHostPresent();
}

bool TrayIconsAreStatusNotifierItems()
{
    switch (DecidedKind()) {
    case QtTrayKind::StatusNotifier: return true;
    case QtTrayKind::X11: return false;
    case QtTrayKind::Undecided: break;
    }
    return !X11Desktop() || StatusNotifierHostPresent();
}

StatusNotifierWatch::StatusNotifierWatch(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto *watcher = new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &StatusNotifierWatch::Changed);
    Subscribe();
    m_watching = true;
    ++LastHostAnswer().watches;
}

StatusNotifierWatch::~StatusNotifierWatch()
{
    if (m_watching && --LastHostAnswer().watches == 0)
        LastHostAnswer().present.reset();
}

void StatusNotifierWatch::Subscribe()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Follows whichever process owns the watcher's name.
    for (const char *name : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        bus.connect(kWatcherService, kWatcherPath, kWatcherService, QString::fromLatin1(name), this,
                    SLOT(HostRegistered()));
}

void StatusNotifierWatch::HostRegistered()
{
    Changed();
}

void StatusNotifierWatch::Changed()
{
    // The answer kept is asked afresh.
    LastHostAnswer().present.reset();
    Q_EMIT changed();
}

namespace {
constexpr int kDockPollMs = 100;
constexpr int kDockPolls = 30; // 3 s, then the balloon shows wherever it can
} // namespace

TrayItem::TrayItem(QObject *parent) : QObject(parent)
{
    if (DecidedKind() == QtTrayKind::Undecided)
        DecidedKind() = !X11Desktop() || StatusNotifierHostPresent() ? QtTrayKind::StatusNotifier : QtTrayKind::X11;
    // Qt's window-less test platform has no bus item of its own: there the
    // icon stays Qt's, which is never docked.
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (DecidedKind() == QtTrayKind::StatusNotifier && !offscreen) {
        m_item = new StatusNotifierItem(this);
        connect(m_item, &StatusNotifierItem::activated, this, &TrayItem::activated);
    } else {
        m_x11 = new QSystemTrayIcon(this);
        connect(m_x11, &QSystemTrayIcon::activated, this, &TrayItem::activated);
    }
}

TrayItem::~TrayItem() = default;

void TrayItem::SetIcon(const QIcon &icon)
{
    m_icon = icon;
    if (m_item)
        m_item->SetIcon(icon);
    else
        m_x11->setIcon(icon);
}

void TrayItem::SetToolTip(const QString &text)
{
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    if (m_item)
        m_item->SetToolTip(text.section(u'\n', 0, 0), text.section(u'\n', 1));
    else
        m_x11->setToolTip(text);
}

void TrayItem::SetContextMenu(QMenu *menu)
{
    m_menu = menu;
    if (m_item)
        m_item->SetMenu(menu);
    else
        m_x11->setContextMenu(menu);
}

void TrayItem::Show()
{
    if (m_item)
        m_visible = m_item->Show();
    else {
        m_x11->show();
        m_visible = true;
    }
}

void TrayItem::Hide()
{
    if (m_item)
        m_item->Hide();
    else
        m_x11->hide();
    m_visible = false;
}

QRect TrayItem::Geometry() const
{
    return m_x11 ? m_x11->geometry() : QRect();
}

QRect TrayItem::PanelGeometry() const
{
    const QRect icon = Geometry();
    if (icon.isEmpty() || icon.topLeft() == QPoint(0, 0) || !X11Desktop())
        return QRect();
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return QRect();
    const xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!root)
        return QRect();
    // Qt's geometry is in device-independent pixels, the X server's in
    // device pixels.
    const QScreen *screen = QGuiApplication::screenAt(icon.center());
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const QPoint centre = icon.center() * ratio;
    // The child of the root window at the icon's centre is the top-level
    // window the icon was embedded in: the panel (or the frame a window
    // manager put round it).
    xcb_translate_coordinates_reply_t *at = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, root->root, root->root, int16_t(centre.x()), int16_t(centre.y())), nullptr);
    const xcb_window_t panel = at ? at->child : xcb_window_t(XCB_NONE);
    std::free(at);
    if (panel == XCB_NONE)
        return QRect();
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, panel), nullptr);
    if (!g)
        return QRect();
    const QRect native(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    std::free(g);
    // A window as large as the screen is a desktop, not a panel.
    if (native.width() >= root->width_in_pixels && native.height() >= root->height_in_pixels)
        return QRect();
    return QRectF(QPointF(native.topLeft()) / ratio, QSizeF(native.size()) / ratio).toRect();
}

void TrayItem::ShowMessage(const QString &title, const QString &text)
{
    if (m_item)
        m_item->Notify(title, text);
    else
        ShowBalloonWhenPlaced(title, text, kDockPolls);
}

void TrayItem::ShowBalloonWhenPlaced(const QString &title, const QString &text, int pollsLeft)
{
    if (!m_visible)
        return;
    // Until the tray has taken the icon in, Qt gives its window's place as
    // the screen's corner.
    const QRect at = m_x11->geometry();
    const bool placed = !at.isEmpty() && at.topLeft() != QPoint(0, 0);
    if (placed || pollsLeft <= 0 || !QSystemTrayIcon::isSystemTrayAvailable()) {
        m_x11->showMessage(title, text, QSystemTrayIcon::Information);
        return;
    }
    QTimer::singleShot(kDockPollMs, this,
                       [this, title, text, pollsLeft] { ShowBalloonWhenPlaced(title, text, pollsLeft - 1); });
}

} // namespace qvol::ui
