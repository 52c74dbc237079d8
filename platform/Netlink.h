// The kernel's interface and IPv4 address tables, read over rtnetlink: one
// link dump and one address dump on a route socket of our own. The octet
// counters are the kernel's 64-bit ones.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <sys/types.h>
#include <optional>
#include <vector>

namespace qvol::platform {

struct LinkRow {
    int index = 0;
    QString name;        // IFLA_IFNAME
    unsigned flags = 0;  // IFF_UP, IFF_RUNNING, ...
    quint64 rxBytes = 0; // IFLA_STATS64, else IFLA_STATS
    quint64 txBytes = 0;
};

struct AddressRow {
    int index = 0;       // the interface the address belongs to
    quint32 address = 0; // IPv4 address in host byte order
    int prefixLength = 0;
    quint32 flags = 0; // IFA_F_*: IFA_FLAGS when present, else ifa_flags
};

struct InterfaceTables {
    std::vector<LinkRow> links;        // in the order of the dump
    std::vector<AddressRow> addresses; // IPv4 only, in the order of the dump
};

// An IPv4 default route of the main table and the interface it leaves by
// (one row per next hop of a multipath route).
struct DefaultRouteRow {
    int index = 0;      // RTA_OIF or the next hop's interface
    quint32 metric = 0; // RTA_PRIORITY; the lowest is used first
};

// The calling thread's network namespace (the inode of its nsfs file); 0
// when it cannot be told. A socket, and a name lookup, answer for the
// namespace of the thread that makes them; a thread starts in the namespace
// of the thread that starts it.
ino_t CurrentNetNamespace();

// Both tables of the calling thread's network namespace; nullopt when either
// dump fails (no socket, an error answer, a malformed or truncated message,
// no answer within a second).
std::optional<InterfaceTables> ReadInterfaceTables();
// The interfaces only, without their addresses (one dump instead of two).
std::optional<std::vector<LinkRow>> ReadLinkTable();

// The IPv4 default routes of the main table; nullopt when the dump fails.
std::optional<std::vector<DefaultRouteRow>> ReadDefaultRoutes();

// Receives one datagram from a netlink socket into buffer: its size, or -1
// with errno set. *fromKernel tells whether the kernel sent it (not another
// process), *truncated whether it was larger than the buffer.
ssize_t ReceiveNetlink(int fd, QByteArray &buffer, bool *fromKernel, bool *truncated);

// Parsers of the messages of one dump, as the kernel sends them (one or more
// netlink messages per buffer). They append the rows they find and answer
// whether the dump is complete (NLMSG_DONE seen); a malformed message or an
// NLMSG_ERROR throws std::runtime_error. Messages of other types are skipped.
bool ParseLinkMessages(const char *data, std::size_t size, std::vector<LinkRow> &rows);
bool ParseAddressMessages(const char *data, std::size_t size, std::vector<AddressRow> &rows);
bool ParseDefaultRouteMessages(const char *data, std::size_t size, std::vector<DefaultRouteRow> &rows);

} // namespace qvol::platform
