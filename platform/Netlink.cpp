/*
 * Reads the kernel's link, IPv4 address and IPv4 default-route tables over NETLINK_ROUTE and
 * parses netlink buffers into plain rows. Each reader sends a dump request on the calling thread's
 * cached RouteSocket. It reads the answers into a thread-local 64 KiB buffer and passes them to a
 * parser until NLMSG_DONE arrives. The parsers share walkMessages and walkAttributes, which copy
 * headers out with memcpy and throw on any length that runs past the buffer. A failed dump or a
 * changed network namespace drops the thread's socket, so the next call starts on a fresh one.
 */
#include "platform/Netlink.h"

#include "platform/Errno.h"
#include "platform/Log.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

namespace qvol::platform {

namespace {

// Walks the netlink messages of one buffer. Answers true once NLMSG_DONE is
// seen. seq 0 accepts any sequence number; messages of another sequence
// (late answers of an earlier request) are skipped.
bool walkMessages(const char *data, std::size_t size, quint32 seq,
                  const std::function<void(const nlmsghdr &, const char *payload, std::size_t len)> &onMessage)
{
    std::size_t offset = 0;
    while (offset < size) {
        // A trailing fragment too short for a header cannot be a whole message, so the buffer
        // counts as malformed.
        if (size - offset < sizeof(nlmsghdr))
            throw std::runtime_error("netlink: truncated message header");
        nlmsghdr h;
        // The header is copied out rather than cast, so nothing depends on the alignment of the
        // byte buffer.
        std::memcpy(&h, data + offset, sizeof h);
        // The length must cover its own header and stay inside what is left; for example, 20 bytes
        // left and nlmsg_len 24 throws.
        if (h.nlmsg_len < sizeof(nlmsghdr) || h.nlmsg_len > size - offset)
            throw std::runtime_error("netlink: bad message length");
        const char *payload = data + offset + NLMSG_HDRLEN;
        const std::size_t len = h.nlmsg_len - NLMSG_HDRLEN;
        // The offset advances before the sequence filter, so skipped messages are stepped over
        // too; NLMSG_ALIGN rounds up to 4, so a message of length 37 puts the next one 40 bytes
        // on.
        offset += NLMSG_ALIGN(h.nlmsg_len);
        if (seq != 0 && h.nlmsg_seq != seq)
            continue;
        if (h.nlmsg_type == NLMSG_DONE)
            return true;
        if (h.nlmsg_type == NLMSG_ERROR) {
            // An NLMSG_ERROR payload starts with a negated errno, and zero means a plain
            // acknowledgement; a payload too short to hold it counts as zero.
            int err = 0;
            if (len >= sizeof(int))
                std::memcpy(&err, payload, sizeof err);
            if (err == 0)
                continue; // an acknowledgement
            // The kernel sends the errno negated, so it is negated back for the text.
            throw std::runtime_error("netlink: error answer: " + ErrnoText(-err).toStdString());
        }
        if (h.nlmsg_type == NLMSG_NOOP || h.nlmsg_type == NLMSG_OVERRUN)
            continue;
        onMessage(h, payload, len);
    }
    return false;
}

// Calls onAttr for every routing attribute in [data, data + size).
void walkAttributes(const char *data, std::size_t size,
                    const std::function<void(unsigned short type, const char *payload, std::size_t len)> &onAttr)
{
    std::size_t offset = 0;
    // The loop ends when fewer bytes than an attribute header remain, which ignores trailing
    // padding.
    while (size - offset >= sizeof(rtattr)) {
        rtattr a;
        std::memcpy(&a, data + offset, sizeof a);
        if (a.rta_len < sizeof(rtattr) || a.rta_len > size - offset)
            throw std::runtime_error("netlink: bad attribute length");
        // NLA_TYPE_MASK removes the nested and byte-order flag bits so the type compares equal to
        // plain IFLA_, IFA_ and RTA_ values; the payload length excludes the aligned header.
        onAttr(a.rta_type & NLA_TYPE_MASK, data + offset + RTA_LENGTH(0), a.rta_len - RTA_LENGTH(0));
        offset += RTA_ALIGN(a.rta_len);
        // RTA_ALIGN can step up to 3 bytes past the end on the last attribute; stopping here keeps
        // the unsigned size - offset in the loop test from wrapping.
        if (offset > size)
            break;
    }
}

bool parseLinks(const char *data, std::size_t size, quint32 seq, std::vector<LinkRow> &rows)
{
    return walkMessages(data, size, seq, [&rows](const nlmsghdr &h, const char *payload, std::size_t len) {
        if (h.nlmsg_type != RTM_NEWLINK)
            return;
        // A message shorter than the fixed ifinfomsg part aborts the whole parse, not just this
        // row.
        if (len < NLMSG_ALIGN(sizeof(ifinfomsg)))
            throw std::runtime_error("netlink: short link message");
        ifinfomsg ifi;
        std::memcpy(&ifi, payload, sizeof ifi);
        LinkRow row;
        row.index = ifi.ifi_index;
        row.flags = ifi.ifi_flags;
        // Whatever order the attributes come in, the 64-bit counters win: IFLA_STATS is ignored
        // once IFLA_STATS64 was seen, and overwritten when IFLA_STATS64 comes later.
        bool have64 = false;
        walkAttributes(payload + NLMSG_ALIGN(sizeof(ifinfomsg)), len - NLMSG_ALIGN(sizeof(ifinfomsg)),
                       [&](unsigned short type, const char *p, std::size_t n) {
                           if (type == IFLA_IFNAME) {
                               // strnlen stops at the terminating NUL but never reads past the
                               // attribute, so an unterminated name is cut at its end.
                               row.name = QString::fromUtf8(p, int(strnlen(p, n)));
                           } else if (type == IFLA_STATS64 && n >= sizeof(rtnl_link_stats64)) {
                               rtnl_link_stats64 s;
                               std::memcpy(&s, p, sizeof s);
                               row.rxBytes = s.rx_bytes;
                               row.txBytes = s.tx_bytes;
                               have64 = true;
                           } else if (type == IFLA_STATS && n >= sizeof(rtnl_link_stats) && !have64) {
                               rtnl_link_stats s;
                               std::memcpy(&s, p, sizeof s);
                               row.rxBytes = s.rx_bytes;
                               row.txBytes = s.tx_bytes;
                           }
                       });
        rows.push_back(std::move(row));
    });
}

bool parseAddresses(const char *data, std::size_t size, quint32 seq, std::vector<AddressRow> &rows)
{
    return walkMessages(data, size, seq, [&rows](const nlmsghdr &h, const char *payload, std::size_t len) {
        if (h.nlmsg_type != RTM_NEWADDR)
            return;
        if (len < NLMSG_ALIGN(sizeof(ifaddrmsg)))
            throw std::runtime_error("netlink: short address message");
        ifaddrmsg ifa;
        std::memcpy(&ifa, payload, sizeof ifa);
        // Other families are skipped here as well, so a buffer holding IPv6 addresses gives rows
        // only for IPv4 ones.
        if (ifa.ifa_family != AF_INET)
            return;
        AddressRow row;
        row.index = int(ifa.ifa_index);
        row.prefixLength = ifa.ifa_prefixlen;
        // ifa_flags holds only 8 bits; an IFA_FLAGS attribute, when present, overwrites it with
        // the full 32-bit set.
        row.flags = ifa.ifa_flags;
        bool haveLocal = false, haveAddress = false;
        // Both are copied raw in network byte order; ntohl below converts whichever is kept, and a
        // message with neither gives address 0.
        quint32 local = 0, address = 0;
        walkAttributes(payload + NLMSG_ALIGN(sizeof(ifaddrmsg)), len - NLMSG_ALIGN(sizeof(ifaddrmsg)),
                       [&](unsigned short type, const char *p, std::size_t n) {
                           if (type == IFA_FLAGS && n >= sizeof(quint32)) {
                               std::memcpy(&row.flags, p, sizeof(quint32));
                           } else if (type == IFA_LOCAL && n >= 4) {
                               std::memcpy(&local, p, 4);
                               haveLocal = true;
                           } else if (type == IFA_ADDRESS && n >= 4) {
                               std::memcpy(&address, p, 4);
                               haveAddress = true;
                           }
                       });
        // On point-to-point links IFA_ADDRESS is the peer; IFA_LOCAL is ours.
        row.address = ntohl(haveLocal ? local : (haveAddress ? address : 0));
        rows.push_back(row);
    });
}

bool parseDefaultRoutes(const char *data, std::size_t size, quint32 seq, std::vector<DefaultRouteRow> &rows)
{
    return walkMessages(data, size, seq, [&rows](const nlmsghdr &h, const char *payload, std::size_t len) {
        if (h.nlmsg_type != RTM_NEWROUTE)
            return;
        if (len < NLMSG_ALIGN(sizeof(rtmsg)))
            throw std::runtime_error("netlink: short route message");
        rtmsg rtm;
        std::memcpy(&rtm, payload, sizeof rtm);
        // Only unicast IPv4 routes with a zero-length destination, the default routes, are kept.
        if (rtm.rtm_family != AF_INET || rtm.rtm_dst_len != 0 || rtm.rtm_type != RTN_UNICAST)
            return;
        // rtm_table has only 8 bits, so an RTA_TABLE attribute replaces it when present; the
        // main-table check therefore waits until all attributes are read.
        quint32 table = rtm.rtm_table;
        quint32 metric = 0;
        int oif = 0;
        std::vector<int> hops;
        walkAttributes(payload + NLMSG_ALIGN(sizeof(rtmsg)), len - NLMSG_ALIGN(sizeof(rtmsg)),
                       [&](unsigned short type, const char *p, std::size_t n) {
                           if (type == RTA_TABLE && n >= sizeof(quint32)) {
                               std::memcpy(&table, p, sizeof table);
                           } else if (type == RTA_PRIORITY && n >= sizeof(quint32)) {
                               std::memcpy(&metric, p, sizeof metric);
                           } else if (type == RTA_OIF && n >= sizeof(int)) {
                               std::memcpy(&oif, p, sizeof oif);
                           } else if (type == RTA_MULTIPATH) {
                               std::size_t off = 0;
                               // Each rtnexthop is followed by its own attributes inside rtnh_len,
                               // and RTNH_ALIGN steps over them; only each hop's interface index
                               // is kept.
                               while (n - off >= sizeof(rtnexthop)) {
                                   rtnexthop nh;
                                   std::memcpy(&nh, p + off, sizeof nh);
                                   if (nh.rtnh_len < sizeof(rtnexthop) || nh.rtnh_len > n - off)
                                       throw std::runtime_error("netlink: bad next hop length");
                                   hops.push_back(nh.rtnh_ifindex);
                                   off += RTNH_ALIGN(nh.rtnh_len);
                               }
                           }
                       });
        if (table != RT_TABLE_MAIN)
            return;
        // A single-path route names its interface in RTA_OIF; it goes first, and every interface
        // becomes its own row with the route's one metric.
        if (oif != 0)
            hops.insert(hops.begin(), oif);
        for (int index : hops)
            rows.push_back(DefaultRouteRow{index, metric});
    });
}

} // namespace

ssize_t ReceiveNetlink(int fd, QByteArray &buffer, bool *fromKernel, bool *truncated)
{
    sockaddr_nl from{};
    iovec iov{buffer.data(), std::size_t(buffer.size())};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // From is filled by recvmsg with the sender's address, whose nl_pid is 0 for the kernel, and
    // MSG_TRUNC in msg_flags reports a datagram larger than the buffer.
    const ssize_t n = ::recvmsg(fd, &msg, 0);
    *fromKernel = from.nl_pid == 0;
    *truncated = (msg.msg_flags & MSG_TRUNC) != 0;
    return n;
}

namespace {

class RouteSocket {
public:
    RouteSocket()
    {
        // The socket blocks, unlike the monitor's, so a dump waits for its answers.
        m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (m_fd < 0)
            return;
        // The one-second receive time-out makes a dump that stops answering fail instead of
        // hanging the thread.
        timeval tv{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        // Bound without groups and with nl_pid 0, so the kernel picks the port id and only answers
        // to this socket's own requests arrive.
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RouteSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RouteSocket(const RouteSocket &) = delete;
    RouteSocket &operator=(const RouteSocket &) = delete;
    bool ok() const { return m_fd >= 0; }

    // Sends one dump request and feeds the answers to parse until it reports
    // the dump complete. False on any failure.
    template <typename Header>
    bool dump(quint16 type, const Header &header, const std::function<bool(const char *, std::size_t, quint32)> &parse)
    {
        struct {
            nlmsghdr nh;
            Header body;
        } req{};
        // NLMSG_LENGTH adds the header to the body size, and the zeroed struct leaves no stray
        // bytes in the request.
        req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(Header));
        req.nh.nlmsg_type = type;
        req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        // Sequence numbers grow per request on this socket, so a parser can skip late answers to
        // an earlier dump.
        req.nh.nlmsg_seq = ++m_seq;
        req.body = header;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        // The destination's zero nl_pid addresses the kernel.
        if (::sendto(m_fd, &req, req.nh.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
            return false;

        // Bounded: a dump of a few thousand interfaces is well below this.
        constexpr int kMaxReads = 4096;
        for (int i = 0; i < kMaxReads; ++i) {
            bool fromKernel = false, truncated = false;
            const ssize_t n = ReceiveNetlink(m_fd, m_buffer, &fromKernel, &truncated);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false; // includes the time-out
            }
            // Part of a truncated datagram is gone, so the whole dump fails rather than return
            // incomplete rows.
            if (truncated)
                return false;
            if (!fromKernel)
                continue; // only the kernel talks to us
            try {
                // The parser answers true only when the NLMSG_DONE of this request's sequence
                // arrives; otherwise another datagram is read.
                if (parse(m_buffer.constData(), std::size_t(n), req.nh.nlmsg_seq))
                    return true;
            } catch (const std::exception &e) {
                qCWarning(lcQvol) << "netlink: unreadable answer:" << e.what();
                return false;
            }
        }
        return false;
    }

private:
    // One receive buffer per thread, kept between calls: the sampler asks
    // every few seconds, and a fresh 64 KiB buffer each time costs more than
    // the dumps themselves.
    static QByteArray &threadBuffer()
    {
        thread_local QByteArray buffer(64 * 1024, '\0');
        return buffer;
    }

    int m_fd = -1;
    quint32 m_seq = 0;
    // Every RouteSocket made on the same thread shares this one buffer.
    QByteArray &m_buffer = threadBuffer();
};

} // namespace

bool ParseLinkMessages(const char *data, std::size_t size, std::vector<LinkRow> &rows)
{
    // Sequence 0 turns off the sequence filter, so these parse buffers of any origin.
    return parseLinks(data, size, 0, rows);
}

bool ParseAddressMessages(const char *data, std::size_t size, std::vector<AddressRow> &rows)
{
    return parseAddresses(data, size, 0, rows);
}

bool ParseDefaultRouteMessages(const char *data, std::size_t size, std::vector<DefaultRouteRow> &rows)
{
    return parseDefaultRoutes(data, size, 0, rows);
}

ino_t CurrentNetNamespace()
{
    struct stat st {};
    // The inode of the thread's nsfs link identifies its network namespace, and 0 stands for
    // unknown.
    return ::stat("/proc/thread-self/ns/net", &st) == 0 ? st.st_ino : 0;
}

namespace {

// The route socket of the calling thread, kept between calls: the sampler
// enumerates every few seconds, and a socket made, bound and closed each time
// costs more than the dumps. A socket answers for the namespace it was made
// in, so a thread that has moved to another one gets a fresh socket; so does
// a thread whose last dump failed, which may have left answers unread.
class ThreadRouteSocket {
public:
    RouteSocket *acquire()
    {
        const ino_t ns = CurrentNetNamespace();
        // An unknown namespace (0) forces a new socket on every call, since it cannot be shown to
        // match.
        if (!m_socket || !m_socket->ok() || ns == 0 || ns != m_namespace) {
            // The old socket is closed before the new one is made, so two are never open at once.
            m_socket.reset();
            m_socket = std::make_unique<RouteSocket>();
            m_namespace = ns;
        }
        return m_socket->ok() ? m_socket.get() : nullptr;
    }
    // Dropping the socket also drops any answers still queued on it, which a later dump would
    // otherwise read.
    void failed() { m_socket.reset(); }

private:
    std::unique_ptr<RouteSocket> m_socket;
    ino_t m_namespace = 0;
};

ThreadRouteSocket &ThreadSocket()
{
    thread_local ThreadRouteSocket socket;
    return socket;
}

// One dump of the thread's route socket, parsed into rows; nullopt when it
// fails (the socket is then opened afresh next time).
template <typename Row, typename Header>
std::optional<std::vector<Row>> DumpTable(quint16 type, const Header &header,
                                          bool (*parse)(const char *, std::size_t, quint32, std::vector<Row> &))
{
    ThreadRouteSocket &owner = ThreadSocket();
    RouteSocket *sock = owner.acquire();
    if (!sock)
        return std::nullopt;
    std::vector<Row> rows;
    // The lambda binds rows, so the generic dump sees only a buffer, its size and the sequence.
    if (!sock->dump(type, header,
                    [&rows, parse](const char *d, std::size_t n, quint32 seq) { return parse(d, n, seq, rows); })) {
        owner.failed();
        return std::nullopt;
    }
    return rows;
}

} // namespace

std::optional<InterfaceTables> ReadInterfaceTables()
{
    // The address dump runs only after the link dump succeeded; either failure yields nullopt.
    auto links = ReadLinkTable();
    if (!links)
        return std::nullopt;
    ifaddrmsg addr{};
    // AF_INET asks the kernel for IPv4 addresses only.
    addr.ifa_family = AF_INET;
    auto addresses = DumpTable(RTM_GETADDR, addr, &parseAddresses);
    if (!addresses)
        return std::nullopt;
    return InterfaceTables{std::move(*links), std::move(*addresses)};
}

std::optional<std::vector<LinkRow>> ReadLinkTable()
{
    ifinfomsg link{};
    // AF_UNSPEC asks for links of every family.
    link.ifi_family = AF_UNSPEC;
    return DumpTable(RTM_GETLINK, link, &parseLinks);
}

std::optional<std::vector<DefaultRouteRow>> ReadDefaultRoutes()
{
    rtmsg rtm{};
    // AF_INET limits the dump to IPv4 routes, which the parser narrows to main-table defaults.
    rtm.rtm_family = AF_INET;
    return DumpTable(RTM_GETROUTE, rtm, &parseDefaultRoutes);
}

} // namespace qvol::platform
