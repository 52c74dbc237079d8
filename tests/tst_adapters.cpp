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
    template <typename Header> void begin(quint16 type, const Header &header, quint32 seq = 1)
    {
        m_start = m_buf.size();
        nlmsghdr h{};
        h.nlmsg_type = type;
        h.nlmsg_seq = seq;
        h.nlmsg_flags = NLM_F_MULTI;
        append(&h, sizeof h);
        append(&header, sizeof header);
        pad();
    }
    void attr(unsigned short type, const void *data, std::size_t len)
    {
        rtattr a{};
        a.rta_type = type;
        a.rta_len = RTA_LENGTH(len);
        append(&a, sizeof a);
        append(data, len);
        pad();
    }
    void attrString(unsigned short type, const char *s) { attr(type, s, std::strlen(s) + 1); }
    void end()
    {
        const quint32 len = quint32(m_buf.size() - m_start);
        std::memcpy(m_buf.data() + m_start, &len, sizeof len);
    }
    void done(quint32 seq = 1)
    {
        int zero = 0;
        begin(NLMSG_DONE, zero, seq);
        end();
    }
    void error(int err, quint32 seq = 1)
    {
        nlmsgerr e{};
        e.error = err;
        begin(NLMSG_ERROR, e, seq);
        end();
    }
    QByteArray &bytes() { return m_buf; }

private:
    void append(const void *p, std::size_t n) { m_buf.append(static_cast<const char *>(p), qsizetype(n)); }
    void pad()
    {
        while (m_buf.size() % NLMSG_ALIGNTO)
            m_buf.append('\0');
    }
    QByteArray m_buf;
    qsizetype m_start = 0;
};

void writeLink(MessageWriter &w, int index, const char *name, unsigned flags, quint64 rx64, quint64 tx64, bool with64,
               quint32 rx32 = 0, quint32 tx32 = 0)
{
    ifinfomsg ifi{};
    ifi.ifi_family = AF_UNSPEC;
    ifi.ifi_index = index;
    ifi.ifi_flags = flags;
    w.begin(RTM_NEWLINK, ifi);
    w.attrString(IFLA_IFNAME, name);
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
    if (flags)
        w.attr(IFA_FLAGS, &*flags, sizeof *flags);
    w.end();
}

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

AddressRow address(int index, quint32 flags, quint32 addr = 0x0A000001)
{
    AddressRow a;
    a.index = index;
    a.flags = flags;
    a.address = addr;
    return a;
}

AdapterEntry entry(const char *name, const char *words)
{
    AdapterEntry e;
    e.name = QString::fromUtf8(name);
    e.addressWords = QString::fromUtf8(words);
    return e;
}

} // namespace

class TestAdapters : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addressWords_data()
    {
        QTest::addColumn<quint32>("addressFlags");
        QTest::addColumn<unsigned>("linkFlags");
        QTest::addColumn<QString>("words");
        const unsigned up = IFF_UP | IFF_RUNNING;
        QTest::newRow("static address") << quint32(IFA_F_PERMANENT) << up << QStringLiteral("primary ");
        QTest::newRow("lease") << quint32(0) << up << QStringLiteral("primary dynamic ");
        QTest::newRow("lease, no carrier")
            << quint32(0) << unsigned(IFF_UP) << QStringLiteral("primary dynamic disabled ");
        QTest::newRow("lease, interface down") << quint32(0) << 0u << QStringLiteral("primary dynamic disabled ");
        QTest::newRow("secondary static")
            << quint32(IFA_F_SECONDARY | IFA_F_PERMANENT) << up << QStringLiteral("unknown ");
        QTest::newRow("secondary lease") << quint32(IFA_F_SECONDARY) << up << QStringLiteral("dynamic ");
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
        QTest::newRow("other bits ignored")
            << quint32(IFA_F_PERMANENT | IFA_F_NOPREFIXROUTE | IFA_F_NODAD) << up << QStringLiteral("primary ");
    }
    void addressWords()
    {
        QFETCH(quint32, addressFlags);
        QFETCH(unsigned, linkFlags);
        QFETCH(QString, words);
        QCOMPARE(AddressWords(addressFlags, linkFlags), words);
    }

    void entriesFollowIndexOrderAndSkipInterfacesWithoutIPv4()
    {
        InterfaceTables t;
        // The dump order is not trusted: entries come by interface index.
        t.links = {link(7, "wlan0", IFF_UP | IFF_RUNNING, 5000000000ULL, 6000000000ULL), link(1, "lo"),
                   link(3, "enp3s0", IFF_UP), link(4, "docker0")};
        t.addresses = {address(3, 0, 0xC0A80002), address(1, IFA_F_PERMANENT, 0x7F000001),
                       address(7, IFA_F_PERMANENT | IFA_F_SECONDARY, 0x0A000005), address(7, 0, 0x0A000006)};
        const auto entries = BuildAdapterEntries(t);
        QCOMPARE(entries.size(), std::size_t(3));
        QCOMPARE(entries[0].name, QStringLiteral("lo"));
        QCOMPARE(entries[0].addressWords, QStringLiteral("primary "));
        QCOMPARE(entries[0].ifIndex, 1);
        QCOMPARE(entries[1].name, QStringLiteral("enp3s0"));
        QCOMPARE(entries[1].addressWords, QStringLiteral("primary dynamic disabled "));
        QCOMPARE(entries[1].ifIndex, 3);
        // The first address row of the interface describes it, not the best.
        QCOMPARE(entries[2].name, QStringLiteral("wlan0"));
        QCOMPARE(entries[2].addressWords, QStringLiteral("unknown "));
        QCOMPARE(entries[2].ifIndex, 7);
        // Counters beyond 32 bits come through whole.
        QCOMPARE(entries[2].inOctets, quint64(5000000000ULL));
        QCOMPARE(entries[2].outOctets, quint64(6000000000ULL));
    }

    void noAddressesNoEntries()
    {
        InterfaceTables t;
        t.links = {link(1, "lo"), link(2, "eth0")};
        QVERIFY(BuildAdapterEntries(t).empty());
        QVERIFY(BuildAdapterEntries(InterfaceTables{}).empty());
    }

    void defaultAdapter_data()
    {
        QTest::addColumn<std::vector<AdapterEntry>>("entries");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << std::vector<AdapterEntry>{} << QString();
        QTest::newRow("later primary dynamic wins")
            << std::vector<AdapterEntry>{entry("lo", "primary "), entry("eth0", "primary dynamic "),
                                         entry("wlan0", "primary dynamic "), entry("tun0", "primary ")}
            << QStringLiteral("wlan0");
        QTest::newRow("none primary dynamic: the last")
            << std::vector<AdapterEntry>{entry("lo", "primary "), entry("eth0", "primary dynamic disabled "),
                                         entry("virbr0", "unknown ")}
            << QStringLiteral("virbr0");
        QTest::newRow("disabled does not count")
            << std::vector<AdapterEntry>{entry("eth0", "primary dynamic "), entry("eth1", "primary dynamic disabled ")}
            << QStringLiteral("eth0");
    }
    void defaultAdapter()
    {
        QFETCH(std::vector<AdapterEntry>, entries);
        QFETCH(QString, expected);
        QCOMPARE(DefaultAdapter(entries), expected);
    }

    void sourceSeamReplacesTheSystem()
    {
        SetAdapterSource([] { return std::vector<AdapterEntry>{entry("fake0", "primary dynamic ")}; });
        const auto entries = EnumerateAdapters();
        SetAdapterSource({});
        QCOMPARE(entries.size(), std::size_t(1));
        QCOMPARE(entries[0].name, QStringLiteral("fake0"));
    }

    void parseLinkDump()
    {
        MessageWriter w;
        writeLink(w, 1, "lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, 0, 0, true);
        writeLink(w, 2, "enp3s0", IFF_UP, 5000000000ULL, 7000000001ULL, true, 705032704u, 1u);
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
        writeAddress(w, AF_INET, 3, "10.8.0.2", IFA_F_SECONDARY, std::nullopt, "10.8.0.1");
        w.done();
        std::vector<AddressRow> rows;
        QVERIFY(platform::ParseAddressMessages(w.bytes().constData(), std::size_t(w.bytes().size()), rows));
        QCOMPARE(rows.size(), std::size_t(3)); // IPv6 left out
        QCOMPARE(rows[0].index, 1);
        QCOMPARE(rows[0].address, quint32(0x7F000001));
        QCOMPARE(rows[0].flags, quint32(IFA_F_PERMANENT));
        QCOMPARE(rows[0].prefixLength, 24);
        QCOMPARE(rows[1].address, quint32(0xC0A80107));
        QCOMPARE(rows[1].flags, quint32(IFA_F_NOPREFIXROUTE | IFA_F_SECONDARY));
        // Point-to-point: our address is IFA_LOCAL, not the peer's.
        QCOMPARE(rows[2].address, quint32(0x0A080002));
        QCOMPARE(rows[2].flags, quint32(IFA_F_SECONDARY));
    }

    void malformedDumpsAreRejected_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("error answer") << 0;
        QTest::newRow("truncated message") << 1;
        QTest::newRow("message length beyond the buffer") << 2;
        QTest::newRow("attribute length beyond the message") << 3;
        QTest::newRow("short link header") << 4;
    }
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
            bytes = w.bytes() + e.bytes();
            break;
        }
        case 1: bytes = w.bytes().left(w.bytes().size() - 10); break;
        case 2:
            bytes = w.bytes();
            bytes[0] = char(bytes[0] + 64);
            break;
        case 3: {
            bytes = w.bytes();
            // The first attribute follows the two headers; claim 4000 bytes.
            const qsizetype at = qsizetype(NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifinfomsg)));
            const quint16 huge = 4000;
            std::memcpy(bytes.data() + at, &huge, sizeof huge);
            break;
        }
        case 4: {
            MessageWriter s;
            int tiny = 0;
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

QTEST_GUILESS_MAIN(TestAdapters)
#include "tst_adapters.moc"
