/*
 * Subscribes to rtnetlink's link, IPv4 address and IPv4 route groups and turns their notifications
 * into two Qt signals. The constructor subscribes a non-blocking socket, records the current names
 * from one link dump, then hands the socket to a QSocketNotifier. readNotifications drains the
 * socket, passes link names to noteName and restarts the settle timer, so a burst of notifications
 * gives one networkChanged. Lost or unreadable notifications fall back to resync, which dumps the
 * whole link table again.
 */
#include "platform/LinkMonitor.h"

#include "platform/Errno.h"
#include "platform/Log.h"
#include "platform/Netlink.h"

#include <QSocketNotifier>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace qvol::platform {

LinkMonitor::LinkMonitor(QObject *parent) : QObject(parent)
{
    // Single-shot and restarted by every batch, the timer fires only after kSettleMs without news;
    // for example, batches at 0 and 200 ms give one signal at 500 ms.
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &LinkMonitor::networkChanged);

    // Subscribed before the first dump, so that nothing created in between
    // is missed.
    m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    // No notifier is made on failure, so the object never signals and IsWatching reports false.
    if (m_fd < 0) {
        qCWarning(lcQvol, "Interface changes cannot be watched: netlink socket: %s", qUtf8Printable(ErrnoText(errno)));
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0) {
        qCWarning(lcQvol, "Interface changes cannot be watched: netlink bind: %s", qUtf8Printable(ErrnoText(errno)));
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // Names present at start are recorded without a signal; if this dump fails the set starts
    // empty, and later notifications then report existing interfaces as new.
    if (const auto tables = ReadInterfaceTables()) {
        for (const LinkRow &l : tables->links)
            m_known.insert(l.name);
    }
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LinkMonitor::readNotifications);
}

LinkMonitor::~LinkMonitor()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void LinkMonitor::noteName(const QString &name)
{
    // Names are never removed, so an interface that disappears and returns under the same name is
    // not reported again.
    if (name.isEmpty() || m_known.contains(name))
        return;
    m_known.insert(name);
    Q_EMIT interfaceAppeared(name);
}

void LinkMonitor::resync()
{
    const auto tables = ReadInterfaceTables();
    if (!tables) {
        qCWarning(lcQvol, "The interface list cannot be read again after lost notifications");
        return;
    }
    for (const LinkRow &l : tables->links)
        noteName(l.name);
    // Notifications were lost, so a change is reported even when no new name turned up.
    m_settle.start();
}

void LinkMonitor::readNotifications()
{
    // Bounded: the socket is drained a batch at a time; what is left wakes
    // the notifier again.
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (int i = 0; i < 64; ++i) {
        bool fromKernel = false, truncated = false;
        const ssize_t n = ReceiveNetlink(m_fd, buffer, &fromKernel, &truncated);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            if (errno == ENOBUFS) {
                // The kernel dropped notifications: ask for the whole list.
                resync();
                continue;
            }
            qCWarning(lcQvol, "Interface notifications cannot be read: %s", qUtf8Printable(ErrnoText(errno)));
            return;
        }
        if (!fromKernel)
            continue; // only the kernel's notifications count
        if (truncated) {
            resync();
            continue;
        }
        std::vector<LinkRow> links;
        try {
            // Only RTM_NEWLINK messages give rows; address and route notifications parse to
            // nothing but still restart the timer below.
            ParseLinkMessages(buffer.constData(), std::size_t(n), links);
        } catch (const std::exception &e) {
            qCWarning(lcQvol, "A malformed interface notification was ignored: %s", e.what());
            resync();
            continue;
        }
        for (const LinkRow &l : links)
            noteName(l.name);
        m_settle.start();
    }
}

} // namespace qvol::platform
