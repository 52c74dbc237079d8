// Watches the kernel's interfaces over rtnetlink: tells when an interface
// appears while the program runs (USB tethering, a VPN, a Wi-Fi dongle) and
// when links, IPv4 addresses or routes change. A plain Qt Core object: the
// notifications arrive on the thread that created it, through its event
// loop, in the network namespace that thread was in.
#pragma once

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

class QSocketNotifier;

namespace qvol::platform {

class LinkMonitor : public QObject {
    Q_OBJECT
public:
    explicit LinkMonitor(QObject *parent = nullptr);
    ~LinkMonitor() override;

    // False when the kernel could not be asked (no netlink socket): then
    // nothing is ever signalled.
    bool IsWatching() const { return m_fd >= 0; }
    // Every interface name seen since construction, in no particular order.
    QStringList KnownNames() const { return QStringList(m_known.begin(), m_known.end()); }

    // How long a burst of changes is gathered into one networkChanged.
    static constexpr int kSettleMs = 300;

Q_SIGNALS:
    // An interface whose name was not seen before (a renamed one too).
    void interfaceAppeared(const QString &name);
    // Something about the interfaces, their IPv4 addresses or the IPv4
    // routes changed; sent once per burst.
    void networkChanged();

private:
    void readNotifications();
    void resync();
    void noteName(const QString &name);

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QSet<QString> m_known;
    QTimer m_settle;
};

} // namespace qvol::platform
