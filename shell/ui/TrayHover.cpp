/*
 * Decides, and keeps deciding, how the pointer over the first visible tray icon can be seen, and
 * reports it as mouseMove and mouseButton signals. Refresh picks the mode: tooltip when the tray
 * gives no geometry, the matching top-level window's events when such a window is found, else
 * cursor polling every kPollMs; with no visible icon or no tray, NoTray. Refresh runs once the
 * event loop starts, after each added icon, every kRefreshMs, and kSettleMs after a window that
 * bypasses the window manager changes. In WindowEvents mode the application-wide event filter does
 * the watching.
 */
#include "shell/ui/TrayHover.h"

#include "platform/Log.h"
#include "shell/ui/Hooks.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

namespace qvol::ui {

namespace {

// Names used only in the debug line that Refresh logs on a mode change.
const char *ModeName(TrayHover::Mode m)
{
    switch (m) {
    case TrayHover::Mode::NoTray: return "no notification area";
    case TrayHover::Mode::WindowEvents: return "events of the icon's window";
    case TrayHover::Mode::Polling: return "cursor polling";
    case TrayHover::Mode::ToolTip: return "tooltip (no icon geometry)";
    }
    return "?";
}

// The widget's rectangle in screen coordinates, comparable with an icon's geometry.
QRect GlobalRect(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

} // namespace

TrayHover::Environment TrayHover::SystemEnvironment()
{
    Environment env;
    // Goes through TrayAvailable, so a test's startup hook answers here too.
    env.trayAvailable = [] { return TrayAvailable(); };
    env.geometry = [](const TrayItem *icon) { return icon->Geometry(); };
    env.cursor = [] { return QCursor::pos(); };
    return env;
}

TrayHover::TrayHover(const QList<TrayItem *> &icons, Environment env, QObject *parent)
    : QObject(parent), m_env(std::move(env))
{
    setObjectName(QStringLiteral("TrayHover"));
    for (TrayItem *icon : icons)
        AddIcon(icon);
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &TrayHover::Poll);
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &TrayHover::Refresh);
    m_refresh.start();
    // Single-shot, and eventFilter starts it only while it is idle: a burst of window changes
    // yields one Refresh and one iconWindowsChanged, kSettleMs after the first change.
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] {
        Refresh();
        Q_EMIT iconWindowsChanged();
    });
    qApp->installEventFilter(this);
    // Once the message loop runs and the icon had its chance to dock.
    QTimer::singleShot(0, this, &TrayHover::Refresh);
}

TrayHover::~TrayHover()
{
    // qApp may already be gone when this object is destroyed late.
    if (qApp)
        qApp->removeEventFilter(this);
}

void TrayHover::AddIcon(TrayItem *icon)
{
    // Null and already-watched icons are skipped; the list holds QPointers, so a deleted icon
    // turns null and is passed over later.
    if (!icon || m_icons.contains(icon))
        return;
    m_icons << icon;
    // Any activation of any icon, whatever its reason, counts as a press.
    connect(icon, &TrayItem::activated, this, [this] { Q_EMIT mouseButton(); });
    QTimer::singleShot(0, this, &TrayHover::Refresh);
}

void TrayHover::SetHintText(const QString &text)
{
    m_hintText = text;
    if (m_mode == Mode::ToolTip)
        SetToolTips(m_hintText);
}

TrayItem *TrayHover::ShownIcon() const
{
    // The first icon, in the order added, that still exists and is visible.
    for (const QPointer<TrayItem> &icon : m_icons)
        if (icon && icon->IsVisible())
            return icon;
    return nullptr;
}

QWidget *TrayHover::FindIconWindow(QRect geometry) const
{
    // A visible top-level window whose screen rectangle equals the icon's geometry exactly.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->size() == geometry.size() && GlobalRect(w) == geometry)
            return w;
    return nullptr;
}

void TrayHover::Refresh()
{
    Mode mode = Mode::NoTray;
    TrayItem *icon = ShownIcon();
    QRect geometry;
    if (icon && m_env.trayAvailable()) {
        geometry = m_env.geometry(icon);
        if (geometry.isEmpty())
            mode = Mode::ToolTip;
        else if (QWidget *w = FindIconWindow(geometry)) {
            // Kept even after the mode changes, so IsIconWindow still recognises this window.
            m_iconWindow = w;
            mode = Mode::WindowEvents;
        } else
            mode = Mode::Polling;
    }
    if (mode != m_mode)
        qCDebug(lcQvol) << "pointer over the tray icon seen by" << ModeName(mode) << geometry;
    m_mode = mode;

    if (mode == Mode::Polling) {
        // Not restarted while running, so a Refresh never pushes the next poll back.
        if (!m_poll.isActive())
            m_poll.start();
    } else {
        m_poll.stop();
        m_sampler.Reset();
    }
    // Where the hint shows, no other tooltip; where it cannot, the tooltip
    // says what the hint would. Without a tray the icons are left alone.
    if (mode == Mode::ToolTip)
        SetToolTips(m_hintText);
    else if (mode != Mode::NoTray)
        SetToolTips(QString());
}

void TrayHover::SetToolTips(const QString &text)
{
    for (const QPointer<TrayItem> &icon : m_icons)
        if (icon)
            icon->SetToolTip(text);
}

void TrayHover::Poll()
{
    TrayItem *icon = ShownIcon();
    if (!icon) {
        m_sampler.Reset();
        return;
    }
    const QPoint cursor = m_env.cursor();
    if (m_sampler.Sample(cursor, m_env.geometry(icon)))
        Q_EMIT mouseMove(cursor);
}

bool TrayHover::IsIconWindow(QWidget *window)
{
    if (window == m_iconWindow)
        return true;
    // Qt's tray icon window bypasses the window manager; anything else is
    // not worth a look at its geometry.
    if (!(window->windowFlags() & Qt::BypassWindowManagerHint))
        return false;
    const QRect rect = GlobalRect(window);
    for (const QPointer<TrayItem> &icon : m_icons) {
        if (!icon || !icon->IsVisible())
            continue;
        // An empty rectangle never matches, so an icon with unknown geometry claims no window.
        if (m_env.geometry(icon) == rect && !rect.isEmpty()) {
            // Cached on a match, so later events from this window skip the geometry check.
            m_iconWindow = window;
            return true;
        }
    }
    return false;
}

bool TrayHover::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::Move || type == QEvent::Resize) {
        // Qt's tray icon windows bypass the window manager: one that comes,
        // goes or moves may change how the pointer over it can be seen.
        if (watched->isWidgetType()) {
            const auto *w = static_cast<const QWidget *>(watched);
            if (w->isWindow() && (w->windowFlags() & Qt::BypassWindowManagerHint) && !m_settle.isActive())
                m_settle.start();
        }
        // Returning false lets these events reach their widgets as usual.
        return false;
    }
    if (type != QEvent::Enter && type != QEvent::MouseMove && type != QEvent::ToolTip)
        return false;
    if (!watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    if (!w->isWindow() || !IsIconWindow(w))
        return false;
    switch (type) {
    case QEvent::Enter:
        if (const auto *enter = dynamic_cast<const QEnterEvent *>(event))
            Q_EMIT mouseMove(enter->globalPosition().toPoint());
        return false;
    case QEvent::MouseMove:
        if (const auto *move = dynamic_cast<const QMouseEvent *>(event))
            Q_EMIT mouseMove(move->globalPosition().toPoint());
        return false;
    // Swallowed, so Qt shows no tooltip over the icon window where the hint appears.
    case QEvent::ToolTip: return true; // the hint is the icon's tooltip
    default: return false;
    }
}

} // namespace qvol::ui
