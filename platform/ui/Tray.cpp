#include "platform/ui/Tray.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

namespace qvol::ui {

bool StatusNotifierTray()
{
    static const bool answer = [] {
        const QString service = QStringLiteral("org.kde.StatusNotifierWatcher");
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service))
            return false;
        QDBusInterface watcher(service, QStringLiteral("/StatusNotifierWatcher"), service, bus);
        return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
    }();
    return answer;
}

namespace {

constexpr int kDockPollMs = 100;
constexpr int kDockPolls = 30; // 3 s, then the balloon shows wherever it can

void ShowBalloonWhenPlaced(QPointer<QSystemTrayIcon> icon, const QString &title, const QString &text, int pollsLeft)
{
    if (!icon)
        return;
    // Until the tray has taken the icon in, Qt gives its window's place as
    // the screen's corner.
    const QRect at = icon->geometry();
    const bool placed = !at.isEmpty() && at.topLeft() != QPoint(0, 0);
    if (placed || pollsLeft <= 0 || StatusNotifierTray() || !QSystemTrayIcon::isSystemTrayAvailable()) {
        icon->showMessage(title, text, QSystemTrayIcon::Information);
        return;
    }
    QTimer::singleShot(kDockPollMs, icon,
                       [icon, title, text, pollsLeft] { ShowBalloonWhenPlaced(icon, title, text, pollsLeft - 1); });
}

} // namespace

void ShowTrayBalloon(QSystemTrayIcon *icon, const QString &title, const QString &text)
{
    ShowBalloonWhenPlaced(icon, title, text, kDockPolls);
}

} // namespace qvol::ui
