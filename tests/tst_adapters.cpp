// The adapter list: address-type words, the building of entries from the
// kernel's tables, the default adapter and the rtnetlink message parsers.
#include "platform/Netlink.h"
#include "traffic/AdapterTable.h"
#include "traffic/Adapters.h"

#include <QtTest>

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstring>

using namespace qvol;
using platform::AddressRow;
using platform::InterfaceTables;
using platform::LinkRow;

namespace {

// Builds netlink messages the way the kernel lays them out.
class MessageWriter {
public:
    // Writes the netlink header and the fixed header, then pads to NLMSG_ALIGNTO. nlmsg_len is
    // left at zero until end() fills it in. Because this is a template, any payload struct can be
    // written: ifinfomsg, ifaddrmsg, rtmsg, nlmsgerr, or a bare int. Every message is marked
    // NLM_F_MULTI, as in a dump. Callers must call end() after the last attribute.
    template <typename Header> void begin(quint16 type, const Header &header, quint32 seq = 1)
    {
        // Several messages share one buffer, so the start offset of the current one is kept for
        // end() to patch.
        m_start = m_buf.size();
        nlmsghdr h{};
        h.nlmsg_type = type;
        h.nlmsg_seq = seq;
        h.nlmsg_flags = NLM_F_MULTI;
        append(&h, sizeof h);
        append(&header, sizeof header);
        pad();
    }
    // rta_len counts the 4-byte rtattr header plus the unpadded data, as RTA_LENGTH does; the
    // padding comes after it. For example, attrString(IFLA_IFNAME, "lo") gives len 3 and rta_len
    // 7, then one zero byte brings the buffer to a 4-byte boundary.
    void attr(unsigned short type, const void *data, std::size_t len)
    {
        rtattr a{};
        a.rta_type = type;
        a.rta_len = RTA_LENGTH(len);
        append(&a, sizeof a);
        append(data, len);
        pad();
    }
    // The terminating NUL is counted in the attribute, so a name of n characters takes n + 1 data
    // bytes.
    void attrString(unsigned short type, const char *s) { attr(type, s, std::strlen(s) + 1); }
    void end()
    {
        // The length runs from the message start to the current end, including the last
        // attribute's padding. It is copied over the first four bytes of the header, where
        // nlmsg_len sits, in host byte order as netlink uses.
        const quint32 len = quint32(m_buf.size() - m_start);
        std::memcpy(m_buf.data() + m_start, &len, sizeof len);
    }
    void done(quint32 seq = 1)
    {
        // NLMSG_DONE carries a 4-byte zero payload. The parsers treat this message as the end of a
        // dump.
        int zero = 0;
        begin(NLMSG_DONE, zero, seq);
        end();
    }
    void error(int err, quint32 seq = 1)
    {
        // Passing zero makes an acknowledgement. A negative errno makes an error answer, which the
        // parser must reject.
        nlmsgerr e{};
        e.error = err;
        begin(NLMSG_ERROR, e, seq);
        end();
    }
    QByteArray &bytes() { return m_buf; }

private:
    // Raw bytes are copied as they are, with no byte-order conversion.
    void append(const void *p, std::size_t n) { m_buf.append(static_cast<const char *>(p), qsizetype(n)); }
    // Pads with zero bytes to a 4-byte multiple. Attribute alignment is also 4, so one helper
    // serves both headers and attributes.
    void pad()
    {
        while (m_buf.size() % NLMSG_ALIGNTO)
            m_buf.append('\0');
    }
    // Holds the whole dump, one message after another, as a single receive buffer would.
    QByteArray m_buf;
    // The offset of the message currently being written. It is only meaningful between begin() and
    // end().
    qsizetype m_start = 0;
};

// Emits one RTM_NEWLINK with the name and 32-bit counters. IFLA_STATS64 is added only when with64
// is set. Tests can then give the two counter sets different values and see which one the parser
// keeps.
void writeLink(MessageWriter &w, int index, const char *name, unsigned flags, quint64 rx64, quint64 tx64, bool with64,
               quint32 rx32 = 0, quint32 tx32 = 0)
{
    ifinfomsg ifi{};
    ifi.ifi_family = AF_UNSPEC;
    ifi.ifi_index = index;
    ifi.ifi_flags = flags;
    w.begin(RTM_NEWLINK, ifi);
    w.attrString(IFLA_IFNAME, name);
    // The 32-bit block is always written, even when 64-bit counters follow, so the parser's
    // preference between them is really tested.
    rtnl_link_stats s32{};
    s32.rx_bytes = rx32;
    s32.tx_bytes = tx32;
    w.attr(IFLA_STATS, &s32, sizeof s32);
    if (with64) {
        rtnl_link_stats64 s{};
        s.rx_bytes = rx64;
        s.tx_bytes = tx64;
        w.attr(IFLA_STATS64, &s, sizeof s);
    }
    w.end();
}

// The prefix length is fixed at 24. smallFlags goes into the 8-bit ifa_flags, and a 32-bit
// IFA_FLAGS is added only when flags holds a value. For IPv4 with a peer, IFA_ADDRESS gets the
// peer and IFA_LOCAL gets the local address, the point-to-point layout. IPv6 gets IFA_ADDRESS
// alone.
void writeAddress(MessageWriter &w, unsigned char family, int index, const char *local, quint8 smallFlags,
                  std::optional<quint32> flags, const char *peer = nullptr)
{
    ifaddrmsg ifa{};
    ifa.ifa_family = family;
    ifa.ifa_index = quint32(index);
    ifa.ifa_prefixlen = 24;
    ifa.ifa_flags = smallFlags;
    w.begin(RTM_NEWADDR, ifa);
    if (family == AF_INET) {
        in_addr a{};
        inet_pton(AF_INET, peer ? peer : local, &a);
        w.attr(IFA_ADDRESS, &a, sizeof a);
        inet_pton(AF_INET, local, &a);
        w.attr(IFA_LOCAL, &a, sizeof a);
    } else {
        in6_addr a{};
        inet_pton(AF_INET6, local, &a);
        w.attr(IFA_ADDRESS, &a, sizeof a);
    }
    // With std::nullopt no IFA_FLAGS is written, so only the 8-bit field is left for the parser.
    if (flags)
        w.attr(IFA_FLAGS, &*flags, sizeof *flags);
    w.end();
}

// Builds a LinkRow directly, skipping netlink. The default flags are up and running.
LinkRow link(int index, const char *name, unsigned flags = IFF_UP | IFF_RUNNING, quint64 rx = 0, quint64 tx = 0)
{
    LinkRow l;
    l.index = index;
    l.name = QString::fromUtf8(name);
    l.flags = flags;
    l.rxBytes = rx;
    l.txBytes = tx;
    return l;
}

// The default flags argument has no default; the address defaults to a fixed value that tests
// ignore unless they pass their own.
AddressRow address(int index, quint32 flags, quint32 addr = 0x0A000001)
{
    AddressRow a;
    a.index = index;
    a.flags = flags;
    a.address = addr;
    return a;
}

// Only the name and the address words are set; every other field keeps the default of
// AdapterEntry.
AdapterEntry entry(const char *name, const char *words)
{
    AdapterEntry e;
    e.name = QString::fromUtf8(name);
    e.addressWords = QString::fromUtf8(words);
    return e;
}

// Bits for flagged(); each one sets one boolean of AdapterEntry.
enum : unsigned { kLoopback = 1, kUp = 2, kAddress = 4, kRoute = 8 };

// Sets loopback, up, hasAddress and defaultRoute from the bits in what. The metric matters only
// when kRoute is given.
AdapterEntry flagged(const char *name, const char *words, unsigned what, quint32 metric = 0)
{
    AdapterEntry e = entry(name, words);
    e.loopback = (what & kLoopback) != 0;
    e.up = (what & kUp) != 0;
    e.hasAddress = (what & kAddress) != 0;
    e.defaultRoute = (what & kRoute) != 0;
    e.routeMetric = metric;
    return e;
}

} // namespace

// Qt Test runs each private slot as a test, and each _data slot feeds rows to the slot of the same
// name.
class TestAdapters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // By these rows, "primary " appears unless IFA_F_SECONDARY is set, and "dynamic " unless
    // IFA_F_PERMANENT is set. "disabled " appears unless both IFF_UP and IFF_RUNNING are set.
    // "transient " appears for deprecated, tentative, optimistic or DAD-failed addresses. "unknown
    // " appears only when no other word does. Words keep this order and each ends in a space.
    void addressWords_data()
    {
        QTest::addColumn<quint32>("addressFlags");
        QTest::addColumn<unsigned>("linkFlags");
        QTest::addColumn<QString>("words");
        const unsigned up = IFF_UP | IFF_RUNNING;
        QTest::newRow("static address") << quint32(IFA_F_PERMANENT) << up << QStringLiteral("primary ");
        QTest::newRow("lease") << quint32(0) << up << QStringLiteral("primary dynamic ");
        // IFF_UP without IFF_RUNNING still counts as disabled.
        QTest::newRow("lease, no carrier")
            << quint32(0) << unsigned(IFF_UP) << QStringLiteral("primary dynamic disabled ");
        QTest::newRow("lease, interface down") << quint32(0) << 0u << QStringLiteral("primary dynamic disabled ");
        QTest::newRow("secondary static")
            << quint32(IFA_F_SECONDARY | IFA_F_PERMANENT) << up << QStringLiteral("unknown ");
        QTest::newRow("secondary lease") << quint32(IFA_F_SECONDARY) << up << QStringLiteral("dynamic ");
        // A down link gives "disabled ", so "unknown " does not appear here.
        QTest::newRow("secondary static, down")
            << quint32(IFA_F_SECONDARY | IFA_F_PERMANENT) << 0u << QStringLiteral("disabled ");
        QTest::newRow("deprecated") << quint32(IFA_F_PERMANENT | IFA_F_DEPRECATED) << up
                                    << QStringLiteral("primary transient ");
        QTest::newRow("tentative") << quint32(IFA_F_PERMANENT | IFA_F_TENTATIVE) << up
                                   << QStringLiteral("primary transient ");
        QTest::newRow("optimistic") << quint32(IFA_F_PERMANENT | IFA_F_OPTIMISTIC) << up
                                    << QStringLiteral("primary transient ");
        QTest::newRow("duplicate found") << quint32(IFA_F_PERMANENT | IFA_F_DADFAILED) << up
                                         << QStringLiteral("primary transient ");
        QTest::newRow("all four") << quint32(IFA_F_TENTATIVE) << 0u
                                  << QStringLiteral("primary dynamic disabled transient ");
        // Flags outside the checked set change nothing.
        QTest::newRow("other bits ignored")
            << quint32(IFA_F_PERMANENT | IFA_F_NOPREFIXROUTE | IFA_F_NODAD) << up << QStringLiteral("primary ");
    }
    void addressWords()
    {
        QFETCH(quint32, addressFlags);
        QFETCH(unsigned, linkFlags);
        QFETCH(QString, words);
        // The comparison is exact, trailing space included.
        QCOMPARE(AddressWords(addressFlags, linkFlags), words);
    }

    void entriesFollowIndexOrderAndListEveryInterface()
    {
        InterfaceTables t;
        // The dump order is not trusted: entries come by interface index.
        t.links = {link(7, "wlan0", IFF_UP | IFF_RUNNING, 5000000000ULL, 6000000000ULL),
                   link(1, "lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK), link(3, "enp3s0", IFF_UP),
                   link(4, "docker0", 0, 77, 88)};
        // Address rows are also out of order. Interface 7 has two rows, a secondary static one
        // first, then a lease.
        t.addresses = {address(3, 0, 0xC0A80002), address(1, IFA_F_PERMANENT, 0x7F000001),
                       address(7, IFA_F_PERMANENT | IFA_F_SECONDARY, 0x0A000005), address(7, 0, 0x0A000006)};
        // Each link yields one entry, sorted by ifIndex: 1, 3, 4, 7.
        const auto entries = BuildAdapterEntries(t);
        QCOMPARE(entries.size(), std::size_t(4));
        QCOMPARE(entries[0].name, QStringLiteral("lo"));
        QCOMPARE(entries[0].addressWords, QStringLiteral("primary "));
        QCOMPARE(entries[0].ifIndex, 1);
        QVERIFY(entries[0].loopback);
        QCOMPARE(entries[1].name, QStringLiteral("enp3s0"));
        // The lease is up but not running, so "disabled " follows "primary dynamic ".
        QCOMPARE(entries[1].addressWords, QStringLiteral("primary dynamic disabled "));
        QCOMPARE(entries[1].ifIndex, 3);
        // up follows IFF_UP alone; IFF_RUNNING is not needed for it.
        QVERIFY(entries[1].up && entries[1].hasAddress && !entries[1].loopback);
        // Without an IPv4 address: listed as a disconnected adapter, with
        // its counters.
        QCOMPARE(entries[2].name, QStringLiteral("docker0"));
        QCOMPARE(entries[2].addressWords, QStringLiteral("disabled "));
        QVERIFY(!entries[2].hasAddress && !entries[2].up);
        // The counters come from the link row even without an address.
        QCOMPARE(entries[2].inOctets, quint64(77));
        // The first address row of the interface describes it, not the best.
        QCOMPARE(entries[3].name, QStringLiteral("wlan0"));
        // The first row of interface 7 is secondary and permanent with the link up, which gives
        // "unknown ", though the later lease would read "primary dynamic ".
        QCOMPARE(entries[3].addressWords, QStringLiteral("unknown "));
        QCOMPARE(entries[3].ifIndex, 7);
        // Counters beyond 32 bits come through whole.
        QCOMPARE(entries[3].inOctets, quint64(5000000000ULL));
        QCOMPARE(entries[3].outOctets, quint64(6000000000ULL));
    }

    // Links with no address rows still become entries, and empty tables give an empty list.
    void noAddressesStillListsTheInterfaces()
    {
        InterfaceTables t;
        t.links = {link(2, "wlan0", IFF_UP), link(1, "lo", IFF_LOOPBACK)};
        const auto entries = BuildAdapterEntries(t);
        QCOMPARE(entries.size(), std::size_t(2));
        QCOMPARE(entries[0].name, QStringLiteral("lo"));
        QCOMPARE(entries[1].addressWords, QStringLiteral("disabled "));
        // The loopback is passed over, so the only other interface is the default, even without an
        // address.
        QCOMPARE(DefaultAdapter(entries), QStringLiteral("wlan0"));
        QVERIFY(BuildAdapterEntries(InterfaceTables{}).empty());
    }

    // The route pairs are interface index and metric. Index 9 matches no entry and is ignored.
    // Interface 3 has two routes, 600 and 50, and the lowest is kept. wlan0 at 50 then beats eth0
    // at 100.
    void defaultRoutesMarkTheirInterfaces()
    {
        InterfaceTables t;
        t.links = {link(1, "lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK), link(2, "eth0"), link(3, "wlan0")};
        t.addresses = {address(1, IFA_F_PERMANENT), address(2, 0), address(3, 0)};
        auto entries = BuildAdapterEntries(t);
        MarkDefaultRoutes(entries, {{3, 600}, {2, 100}, {3, 50}, {9, 1}});
        QVERIFY(!entries[0].defaultRoute);
        QVERIFY(entries[1].defaultRoute);
        QCOMPARE(entries[1].routeMetric, quint32(100));
        QVERIFY(entries[2].defaultRoute);
        QCOMPARE(entries[2].routeMetric, quint32(50)); // the best of its routes
        QCOMPARE(DefaultAdapter(entries), QStringLiteral("wlan0"));
    }

    // These rows expect the following ranking. A loopback is never chosen, and an empty string
    // means no choice. A default route beats everything, the lower metric first. Then a lease
    // beats a static address, and an address without "disabled " beats one with it. A switched-on
    // interface beats a switched-off one. Ties go to the earlier entry.
    void defaultAdapter_data()
    {
        QTest::addColumn<std::vector<AdapterEntry>>("entries");
        QTest::addColumn<QString>("expected");
        const AdapterEntry lo = flagged("lo", "primary ", kLoopback | kUp | kAddress);
        QTest::newRow("empty") << std::vector<AdapterEntry>{} << QString();
        QTest::newRow("loopback alone is no default") << std::vector<AdapterEntry>{lo} << QString();
        QTest::newRow("a real interface without an address beats loopback")
            << std::vector<AdapterEntry>{lo, flagged("wlan0", "disabled ", 0)} << QStringLiteral("wlan0");
        QTest::newRow("the default route wins over a lease")
            << std::vector<AdapterEntry>{lo, flagged("eth0", "primary dynamic ", kUp | kAddress),
                                         flagged("tun0", "primary ", kUp | kAddress | kRoute)}
            << QStringLiteral("tun0");
        QTest::newRow("the lowest route metric wins")
            << std::vector<AdapterEntry>{flagged("eth0", "primary dynamic ", kUp | kAddress | kRoute, 600),
                                         flagged("wlan0", "primary dynamic ", kUp | kAddress | kRoute, 100)}
            << QStringLiteral("wlan0");
        QTest::newRow("a lease wins over a static address")
            << std::vector<AdapterEntry>{lo, flagged("virbr0", "primary ", kUp | kAddress),
                                         flagged("wlan0", "primary dynamic ", kUp | kAddress)}
            << QStringLiteral("wlan0");
        QTest::newRow("among equals the first")
            << std::vector<AdapterEntry>{lo, flagged("eth0", "primary dynamic ", kUp | kAddress),
                                         flagged("wlan0", "primary dynamic ", kUp | kAddress)}
            << QStringLiteral("eth0");
        // The "disabled " word demotes even a lease below a static address.
        QTest::newRow("connected with an address before merely switched on")
            << std::vector<AdapterEntry>{flagged("eth0", "primary dynamic disabled ", kUp | kAddress),
                                         flagged("eth1", "primary ", kUp | kAddress)}
            << QStringLiteral("eth1");
        QTest::newRow("switched on before switched off")
            << std::vector<AdapterEntry>{flagged("eth0", "disabled ", 0), flagged("eth1", "disabled ", kUp)}
            << QStringLiteral("eth1");
    }
    void defaultAdapter()
    {
        QFETCH(std::vector<AdapterEntry>, entries);
        QFETCH(QString, expected);
        QCOMPARE(DefaultAdapter(entries), expected);
    }

    // The source is reset before the comparisons, because a failing QCOMPARE returns from the slot
    // and would leave the fake source in place for later tests.
    void sourceSeamReplacesTheSystem()
    {
        SetAdapterSource([] { return std::vector<AdapterEntry>{entry("fake0", "primary dynamic ")}; });
        const auto entries = EnumerateAdapters();
        SetAdapterSource({});
        QCOMPARE(entries.size(), std::size_t(1));
        QCOMPARE(entries[0].name, QStringLiteral("fake0"));
    }

    // The parser returns false until it meets NLMSG_DONE and appends to the same vector across
    // calls. So a dump split over two buffers builds one list.
    void parseLinkDump()
    {
        MessageWriter w;
        writeLink(w, 1, "lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, 0, 0, true);
        // rx32 is 5000000000 wrapped to 32 bits (5000000000 − 4294967296 = 705032704), so reading
        // IFLA_STATS instead would give a different result.
        writeLink(w, 2, "enp3s0", IFF_UP, 5000000000ULL, 7000000001ULL, true, 705032704u, 1u);
        // with64 is false, so only the 32-bit counters exist for this link.
        writeLink(w, 3, "old0", IFF_UP | IFF_RUNNING, 0, 0, false, 1234u, 5678u);
        std::vector<LinkRow> rows;
        // Without NLMSG_DONE the dump goes on in the next buffer.
        QVERIFY(!platform::ParseLinkMessages(w.bytes().constData(), std::size_t(w.bytes().size()), rows));
        MessageWriter end;
        end.done();
        QVERIFY(platform::ParseLinkMessages(end.bytes().constData(), std::size_t(end.bytes().size()), rows));
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[0].name, QStringLiteral("lo"));
        QVERIFY(rows[0].flags & IFF_LOOPBACK);
        QCOMPARE(rows[1].index, 2);
        QCOMPARE(rows[1].name, QStringLiteral("enp3s0"));
        QCOMPARE(rows[1].rxBytes, quint64(5000000000ULL)); // 64-bit counters win over the 32-bit ones
        QCOMPARE(rows[1].txBytes, quint64(7000000001ULL));
        QCOMPARE(rows[2].rxBytes, quint64(1234)); // a kernel without 64-bit counters
        QCOMPARE(rows[2].txBytes, quint64(5678));
    }

    void parseAddressDump()
    {
        MessageWriter w;
        writeAddress(w, AF_INET, 1, "127.0.0.1", IFA_F_PERMANENT, IFA_F_PERMANENT);
        writeAddress(w, AF_INET6, 1, "::1", IFA_F_PERMANENT, IFA_F_PERMANENT);
        // The 8-bit flags cannot hold IFA_F_NOPREFIXROUTE; IFA_FLAGS wins.
        writeAddress(w, AF_INET, 2, "192.168.1.7", 0, IFA_F_NOPREFIXROUTE | IFA_F_SECONDARY);
        // There is no IFA_FLAGS here, and the peer differs from the local address. The parser must
        // fall back to the 8-bit flags and take IFA_LOCAL.
        writeAddress(w, AF_INET, 3, "10.8.0.2", IFA_F_SECONDARY, std::nullopt, "10.8.0.1");
        w.done();
        std::vector<AddressRow> rows;
        QVERIFY(platform::ParseAddressMessages(w.bytes().constData(), std::size_t(w.bytes().size()), rows));
        QCOMPARE(rows.size(), std::size_t(3)); // IPv6 left out
        QCOMPARE(rows[0].index, 1);
        QCOMPARE(rows[0].address, quint32(0x7F000001));
        QCOMPARE(rows[0].flags, quint32(IFA_F_PERMANENT));
        // This is the fixed 24 that writeAddress puts in ifa_prefixlen.
        QCOMPARE(rows[0].prefixLength, 24);
        QCOMPARE(rows[1].address, quint32(0xC0A80107));
        QCOMPARE(rows[1].flags, quint32(IFA_F_NOPREFIXROUTE | IFA_F_SECONDARY));
        // Point-to-point: our address is IFA_LOCAL, not the peer's.
        QCOMPARE(rows[2].address, quint32(0x0A080002));
        QCOMPARE(rows[2].flags, quint32(IFA_F_SECONDARY));
    }

    void malformedDumpsAreRejected_data()
    {
        // Each number selects one case of the switch in the test below.
        QTest::addColumn<int>("fault");
        QTest::newRow("error answer") << 0;
        QTest::newRow("truncated message") << 1;
        QTest::newRow("message length beyond the buffer") << 2;
        QTest::newRow("attribute length beyond the message") << 3;
        QTest::newRow("short link header") << 4;
    }
    // Each case damages an otherwise valid link dump. The parser must throw std::runtime_error
    // rather than return a result.
    void malformedDumpsAreRejected()
    {
        QFETCH(int, fault);
        MessageWriter w;
        writeLink(w, 1, "lo", IFF_UP, 0, 0, true);
        QByteArray bytes;
        switch (fault) {
        case 0: {
            MessageWriter e;
            e.error(-EPERM);
            // The error answer comes after a good link message, so rows already parsed do not
            // prevent the throw.
            bytes = w.bytes() + e.bytes();
            break;
        }
        // Dropping the last 10 bytes leaves nlmsg_len claiming more than the buffer holds.
        case 1: bytes = w.bytes().left(w.bytes().size() - 10); break;
        case 2:
            bytes = w.bytes();
            // Raises the first byte of nlmsg_len by 64, so the header claims more bytes than were
            // written.
            bytes[0] = char(bytes[0] + 64);
            break;
        case 3: {
            bytes = w.bytes();
            // The first attribute follows the two headers; claim 4000 bytes.
            const qsizetype at = qsizetype(NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifinfomsg)));
            const quint16 huge = 4000;
            // The first two bytes of an rtattr are rta_len, so only the attribute length changes.
            std::memcpy(bytes.data() + at, &huge, sizeof huge);
            break;
        }
        case 4: {
            MessageWriter s;
            int tiny = 0;
            // An int payload is 4 bytes, shorter than ifinfomsg, so this RTM_NEWLINK cannot hold a
            // link header.
            s.begin(RTM_NEWLINK, tiny);
            s.end();
            bytes = s.bytes();
            break;
        }
        }
        std::vector<LinkRow> rows;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 platform::ParseLinkMessages(bytes.constData(), std::size_t(bytes.size()), rows));
    }

    // Only the plain main-table route and the two hops of the multipath route should come out as
    // rows. A 24-bit destination, the local table, an unreachable type and the table given by
    // RTA_TABLE 1000 all fall out.
    void parseRouteDump()
    {
        MessageWriter w;
        // Empty optionals leave out RTA_TABLE or RTA_PRIORITY, and an oif of zero leaves out
        // RTA_OIF.
        auto route = [&w](unsigned char dstLen, unsigned char table, unsigned char type, int oif,
                          std::optional<quint32> metric, std::optional<quint32> bigTable = std::nullopt) {
            rtmsg r{};
            r.rtm_family = AF_INET;
            r.rtm_dst_len = dstLen;
            r.rtm_table = table;
            r.rtm_type = type;
            w.begin(RTM_NEWROUTE, r);
            if (bigTable)
                w.attr(RTA_TABLE, &*bigTable, sizeof *bigTable);
            if (metric)
                w.attr(RTA_PRIORITY, &*metric, sizeof *metric);
            if (oif)
                w.attr(RTA_OIF, &oif, sizeof oif);
            w.end();
        };
        // This is the one plain default route kept; its metric comes from RTA_PRIORITY.
        route(0, RT_TABLE_MAIN, RTN_UNICAST, 2, 100u);
        route(24, RT_TABLE_MAIN, RTN_UNICAST, 3, std::nullopt); // not a default route
        route(0, RT_TABLE_LOCAL, RTN_UNICAST, 4, std::nullopt); // another table
        route(0, RT_TABLE_MAIN, RTN_UNREACHABLE, 0, 5u);        // no way out
        route(0, RT_TABLE_UNSPEC, RTN_UNICAST, 6, 7u, 1000u);   // a policy table named by RTA_TABLE
        {
            // A multipath default route over two interfaces.
            rtmsg r{};
            // rtm_dst_len stays zero from value-initialisation, which makes this a default route.
            r.rtm_family = AF_INET;
            r.rtm_table = RT_TABLE_MAIN;
            r.rtm_type = RTN_UNICAST;
            w.begin(RTM_NEWROUTE, r);
            QByteArray hops;
            for (int index : {8, 9}) {
                rtnexthop nh{};
                // Each hop is only the bare rtnexthop with no nested attributes, so the hops sit
                // back to back in the attribute.
                nh.rtnh_len = sizeof nh;
                nh.rtnh_ifindex = index;
                hops.append(reinterpret_cast<const char *>(&nh), sizeof nh);
            }
            w.attr(RTA_MULTIPATH, hops.constData(), std::size_t(hops.size()));
            w.end();
        }
        w.done();
        std::vector<platform::DefaultRouteRow> rows;
        QVERIFY(platform::ParseDefaultRouteMessages(w.bytes().constData(), std::size_t(w.bytes().size()), rows));
        // The multipath route yields one row per hop, in order: 8, then 9.
        QCOMPARE(rows.size(), std::size_t(3));
        QCOMPARE(rows[0].index, 2);
        QCOMPARE(rows[0].metric, quint32(100));
        QCOMPARE(rows[1].index, 8);
        QCOMPARE(rows[2].index, 9);
    }

    // An NLMSG_ERROR with zero is passed over like any other non-link message, and parsing goes on
    // to the link and NLMSG_DONE.
    void otherSequencesAndAcknowledgementsAreSkipped()
    {
        MessageWriter w;
        w.error(0); // an acknowledgement, not an error
        writeLink(w, 5, "eth5", IFF_UP, 1, 2, true);
        w.done();
        std::vector<LinkRow> rows;
        QVERIFY(platform::ParseLinkMessages(w.bytes().constData(), std::size_t(w.bytes().size()), rows));
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].name, QStringLiteral("eth5"));
    }
};

// This creates a QCoreApplication with no GUI. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestAdapters)
#include "tst_adapters.moc"
