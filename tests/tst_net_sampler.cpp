// The sampler on real interfaces: two network namespaces made here, joined by
// a veth pair, with IPv6 off and static neighbour entries so that only the
// datagrams sent by the test cross the link. Needs root.
#include "NetFixture.h"
#include "TestSupport.h"

#include "platform/Netlink.h"
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/Adapters.h"
#include "traffic/Format.h"
#include "traffic/Sampler.h"

#include <QProcess>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace qvol;

namespace {

// The process id goes into every name, so two runs at once make distinct namespaces and
// interfaces.
const int kPid = int(::getpid());
const QString kNsA = QStringLiteral("qvtsa%1").arg(kPid);
const QString kNsB = QStringLiteral("qvtsb%1").arg(kPid);
const QString kVethA = QStringLiteral("qsa%1").arg(kPid);
const QString kVethB = QStringLiteral("qsb%1").arg(kPid);
const char *const kAddrA = "10.213.77.1";
const char *const kAddrB = "10.213.77.2";
// Fixed addresses let makeVeth write the permanent neighbour entries while creating the pair,
// before any frame has crossed.
const char *const kMacA = "02:00:0a:d5:4d:01";
const char *const kMacB = "02:00:0a:d5:4d:02";
constexpr quint16 kPort = 47123;
// Each datagram is counted with this on top of its payload: 1400 octets of payload count as 1442
// on the wire.
constexpr int kWireOverhead = 42; // Ethernet 14 + IPv4 20 + UDP 8

// Runs "ip -n <ns> …", so the command acts inside that namespace without this process entering it.
bool ip(const QString &ns, const QStringList &args)
{
    return test::RunOrWarn(QStringList{QStringLiteral("ip"), QStringLiteral("-n"), ns} + args);
}

// A socket belongs to the namespace it was created in, so making it inside ns ties it to that
// stack; fd stays -1 if the lambda never runs.
int udpSocket(const QString &ns)
{
    int fd = -1;
    test::InNamespace(ns, [&] { fd = test::BoundUdpSocket(kPort); });
    return fd;
}

struct Day {
    // -1 marks a figure that was never stored, so it differs from a stored zero.
    qint64 in = -1, out = -1;
};

// Reads today's stored receive and send figures for the adapter; a missing one becomes -1.
Day storedDay(const QString &adapter)
{
    const QString day = DateKey(QDate::currentDate());
    return {qint64(test::StoredFigure(day, adapter, layout::kInData).value_or(-1)),
            qint64(test::StoredFigure(day, adapter, layout::kOutData).value_or(-1))};
}

} // namespace

class TestNetSampler : public QObject {
    Q_OBJECT

    bool m_made = false;
    int m_sockA = -1;
    int m_sockB = -1;

    // The && chain stops at the first failed command and leaves whatever it made for removeAll to
    // delete with the namespaces. Permanent neighbour entries mean no address resolution frames
    // cross the link. The B end comes up only on request, so the carrier test can see the A end
    // without carrier first.
    bool makeVeth(bool bringPeerUp)
    {
        return ip(kNsA, {QStringLiteral("link"), QStringLiteral("add"), kVethA, QStringLiteral("address"),
                         QLatin1String(kMacA), QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
                         QStringLiteral("name"), kVethB, QStringLiteral("address"), QLatin1String(kMacB),
                         QStringLiteral("netns"), kNsB}) &&
               ip(kNsA, {QStringLiteral("addr"), QStringLiteral("add"), QLatin1String(kAddrA) + QStringLiteral("/24"),
                         QStringLiteral("dev"), kVethA}) &&
               ip(kNsB, {QStringLiteral("addr"), QStringLiteral("add"), QLatin1String(kAddrB) + QStringLiteral("/24"),
                         QStringLiteral("dev"), kVethB}) &&
               ip(kNsA, {QStringLiteral("neigh"), QStringLiteral("replace"), QLatin1String(kAddrB),
                         QStringLiteral("lladdr"), QLatin1String(kMacB), QStringLiteral("dev"), kVethA,
                         QStringLiteral("nud"), QStringLiteral("permanent")}) &&
               ip(kNsB, {QStringLiteral("neigh"), QStringLiteral("replace"), QLatin1String(kAddrA),
                         QStringLiteral("lladdr"), QLatin1String(kMacA), QStringLiteral("dev"), kVethB,
                         QStringLiteral("nud"), QStringLiteral("permanent")}) &&
               ip(kNsA, {QStringLiteral("link"), QStringLiteral("set"), kVethA, QStringLiteral("up")}) &&
               (!bringPeerUp ||
                ip(kNsB, {QStringLiteral("link"), QStringLiteral("set"), kVethB, QStringLiteral("up")}));
    }

    // Deleting the namespaces also removes the veth pair inside them. Resetting the sockets and
    // m_made lets both cleanupTestCase and the destructor call this, with the second call doing
    // nothing.
    void removeAll()
    {
        if (m_sockA >= 0)
            ::close(m_sockA);
        if (m_sockB >= 0)
            ::close(m_sockB);
        m_sockA = m_sockB = -1;
        if (m_made) {
            test::RunOrWarn({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), kNsA});
            test::RunOrWarn({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), kNsB});
            m_made = false;
        }
    }

    std::vector<AdapterEntry> enumerateIn(const QString &ns)
    {
        std::vector<AdapterEntry> entries;
        // Enumeration runs inside ns, so it lists only that namespace's interfaces.
        test::InNamespace(ns, [&] { entries = EnumerateAdapters(); });
        return entries;
    }

    // Returns a pointer into entries, or nullptr if no entry has that name; the pointer lives only
    // as long as the vector.
    static const AdapterEntry *find(const std::vector<AdapterEntry> &entries, const QString &name)
    {
        for (const AdapterEntry &e : entries)
            if (e.name == name)
                return &e;
        return nullptr;
    }

public:
    ~TestNetSampler() override { removeAll(); }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to make network namespaces");
        // Set before anything is created, so a setup that fails halfway is still removed.
        m_made = true;
        // Setting both "all" and "default" also reaches interfaces made later, such as the veth
        // ends.
        for (const QString &ns : {kNsA, kNsB}) {
            QVERIFY(test::RunOrWarn({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), ns}));
            QVERIFY(test::RunOrWarn({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), ns,
                                     QStringLiteral("sysctl"), QStringLiteral("-qw"),
                                     QStringLiteral("net.ipv6.conf.all.disable_ipv6=1"),
                                     QStringLiteral("net.ipv6.conf.default.disable_ipv6=1")}));
        }
    }
    void cleanupTestCase() { removeAll(); }

    // The parser on the kernel's own answers: a fresh namespace has only a
    // loopback interface, listed while it is down and without its address
    // as a disconnected one, never the default.
    void enumerationOfAFreshNamespace()
    {
        // Enumerated before loopback is brought up, so it is down and has no address.
        auto down = enumerateIn(kNsA);
        QCOMPARE(down.size(), std::size_t(1));
        QCOMPARE(down[0].name, QStringLiteral("lo"));
        QCOMPARE(down[0].addressWords, QStringLiteral("disabled "));
        QVERIFY(down[0].loopback && !down[0].up && !down[0].hasAddress);
        QCOMPARE(DefaultAdapter(down), QString());
        // Bringing lo up gives it its address, which the raw netlink tables are then checked for.
        QVERIFY(ip(kNsA, {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}));
        std::optional<platform::InterfaceTables> tables;
        QVERIFY(test::InNamespace(kNsA, [&] { tables = platform::ReadInterfaceTables(); }));
        QVERIFY(tables);
        QCOMPARE(tables->links.size(), std::size_t(1));
        QCOMPARE(tables->links[0].name, QStringLiteral("lo"));
        QCOMPARE(tables->addresses.size(), std::size_t(1));
        QCOMPARE(tables->addresses[0].index, tables->links[0].index);
        QCOMPARE(tables->addresses[0].address, quint32(0x7F000001));
        QCOMPARE(tables->addresses[0].prefixLength, 8);

        const auto entries = enumerateIn(kNsA);
        QCOMPARE(entries.size(), std::size_t(1));
        QCOMPARE(entries[0].name, QStringLiteral("lo"));
        QCOMPARE(entries[0].addressWords, QStringLiteral("primary ")); // permanent, so not "dynamic "
    }

    void enumerationFollowsTheCarrier()
    {
        // The peer end stays down, so the A end has no carrier.
        QVERIFY(makeVeth(false));
        // The peer is down: no carrier, so not running.
        auto entries = enumerateIn(kNsA);
        QCOMPARE(entries.size(), std::size_t(2));
        QCOMPARE(entries[1].name, kVethA);
        QCOMPARE(entries[1].addressWords, QStringLiteral("primary disabled "));
        // The veth end is made after lo and is expected to come second, with a higher index.
        QVERIFY(entries[1].ifIndex > entries[0].ifIndex);
        QVERIFY(ip(kNsB, {QStringLiteral("link"), QStringLiteral("set"), kVethB, QStringLiteral("up")}));
        // The carrier comes up asynchronously; bounded wait.
        for (int i = 0; i < 50; ++i) {
            entries = enumerateIn(kNsA);
            if (entries.size() == 2 && entries[1].addressWords == QStringLiteral("primary "))
                break;
            QTest::qWait(100);
        }
        QCOMPARE(entries[1].addressWords, QStringLiteral("primary "));
        QCOMPARE(DefaultAdapter(entries), kVethA); // never loopback
    }

    void countsWhatCrossesTheLink()
    {
        // Relies on the previous function's pair, since the functions run in order.
        QVERIFY(find(enumerateIn(kNsA), kVethA));
        test::ScopedUserDirs dirs;
        m_sockA = udpSocket(kNsA);
        m_sockB = udpSocket(kNsB);
        QVERIFY(m_sockA >= 0 && m_sockB >= 0);

        // A single cycle serves every sample, so each speed and each stored increase comes from
        // two consecutive readings.
        SamplerCycle cycle; // the real clocks and the real enumeration
        // A failed QVERIFY here returns only from the lambda; the test is marked failed but the
        // caller goes on.
        auto sample = [&] {
            bool found = false;
            QVERIFY(test::InNamespace(kNsA, [&] { found = cycle.Run(kVethA); }));
            QVERIFY(found);
            QVERIFY2(cycle.LastError().isEmpty(), qPrintable(cycle.LastError()));
        };
        qint64 received = 0, sent = 0; // wire octets that must be counted
        // Sends in both directions at once; spreadMs 0 sends as fast as it can.
        auto exchange = [&](int toA, int payloadA, int toB, int payloadB, int spreadMs) {
            int sentToA = 0, sentToB = 0;
            // B sends to A on its own thread while this thread sends A to B, so both directions
            // flow at the same time.
            std::thread b([&] { sentToA = test::SendDatagrams(m_sockB, kAddrA, kPort, toA, payloadA, spreadMs); });
            sentToB = test::SendDatagrams(m_sockA, kAddrB, kPort, toB, payloadB, spreadMs);
            b.join();
            if (sentToA != toA || sentToB != toB)
                qWarning() << "short send:" << sentToA << toA << sentToB << toB;
            return std::pair<qint64, qint64>(qint64(sentToA) * (payloadA + kWireOverhead),
                                             qint64(sentToB) * (payloadB + kWireOverhead));
        };

        // The first reading sets the baseline: no speed yet and nothing stored beyond zero.
        sample();
        QCOMPARE(cycle.ReceiveSpeed(), 0);
        QCOMPARE(storedDay(kVethA).in, 0);

        // A steady stream both ways for 4 s: 8000 x 1442 octets in and
        // 6000 x 1042 out. The speed is taken between two readings made
        // while it flows; the amounts after it ended.
        constexpr int kSpreadMs = 4000;
        std::pair<qint64, qint64> stream;
        // The stream runs on its own thread so that samples can be taken while it flows.
        std::thread streamer([&] { stream = exchange(8000, 1400, 6000, 1000, kSpreadMs); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        sample();
        const qint64 inSpeed = cycle.ReceiveSpeed(), outSpeed = cycle.SendSpeed();
        const QString shown = cycle.Texts().downloadSpeed;
        streamer.join();
        // Taken after the stream ended, so the stored amounts include all of it.
        sample();
        received += stream.first;
        sent += stream.second;
        // The expected speed is the average over the spread: 11,536,000 × 1000 / 4000 = 2,884,000
        // octets a second in, each side allowed 5 %.
        const double inRate = double(stream.first) * 1000 / kSpreadMs;
        const double outRate = double(stream.second) * 1000 / kSpreadMs;
        QVERIFY2(qAbs(inSpeed - inRate) <= inRate * 0.05,
                 qPrintable(QStringLiteral("%1 against %2").arg(inSpeed).arg(inRate)));
        QVERIFY2(qAbs(outSpeed - outRate) <= outRate * 0.05,
                 qPrintable(QStringLiteral("%1 against %2").arg(outSpeed).arg(outRate)));
        QCOMPARE(shown, SpeedText(inSpeed));
        // Stored figures are whole millions of octets, truncated: 11,536,000 in stores 11 and
        // 6,252,000 out stores 6.
        QCOMPARE(storedDay(kVethA).in, received / 1000000);
        QCOMPARE(storedDay(kVethA).out, sent / 1000000);

        // Less than a megabyte a cycle still adds up.
        for (const auto &[toA, toB] : {std::pair{200, 700}, std::pair{300, 200}, std::pair{350, 100}}) {
            auto [in, out] = exchange(toA, 1400, toB, 1000, 0);
            sample();
            received += in;
            sent += out;
            QCOMPARE(storedDay(kVethA).in, received / 1000000);
            QCOMPARE(storedDay(kVethA).out, sent / 1000000);
        }
        QCOMPARE(cycle.Texts().received, VolumeText(received / 1000000));

        // The interface goes away and comes back with a new index and fresh
        // counters that already exceed the old ones: no jump is counted.
        const int oldIndex = find(enumerateIn(kNsA), kVethA)->ifIndex;
        // Deleting one veth end removes its peer too, so the adapter is gone from namespace A.
        QVERIFY(ip(kNsA, {QStringLiteral("link"), QStringLiteral("del"), kVethA}));
        bool found = true;
        // Run reports false while the named adapter is absent.
        QVERIFY(test::InNamespace(kNsA, [&] { found = cycle.Run(kVethA); }));
        QVERIFY(!found);
        QVERIFY(makeVeth(true));
        // Waits up to about 5 s for the new pair to get its carrier.
        for (int i = 0; i < 50 && find(enumerateIn(kNsA), kVethA)->addressWords != QStringLiteral("primary "); ++i)
            QTest::qWait(100);
        // By now received is 12,761,700 and sent 7,294,000, so 11000 × 1442 and 8000 × 1042 put
        // the new counters above both; the result is discarded because none of it may be counted.
        exchange(11000, 1400, 8000, 1000, 0); // 15.9 MB in, 8.3 MB out
        const AdapterEntry *fresh = find(enumerateIn(kNsA), kVethA);
        QVERIFY(fresh && fresh->ifIndex != oldIndex);
        QVERIFY(fresh->inOctets > quint64(received));
        QVERIFY(fresh->outOctets > quint64(sent));
        sample();
        // The reading on the new index only becomes the new baseline, so speed is zero and the
        // stored figures are unchanged.
        QCOMPARE(cycle.ReceiveSpeed(), 0);
        QCOMPARE(storedDay(kVethA).in, received / 1000000);
        QCOMPARE(storedDay(kVethA).out, sent / 1000000);

        // After that baseline, traffic on the new interface is counted as usual.
        auto [in2, out2] = exchange(1000, 1400, 900, 1000, 0);
        sample();
        received += in2;
        sent += out2;
        QCOMPARE(storedDay(kVethA).in, received / 1000000);
        QCOMPARE(storedDay(kVethA).out, sent / 1000000);
    }
};

// Runs the tests with a QCoreApplication, which has no GUI.
QTEST_GUILESS_MAIN(TestNetSampler)
#include "tst_net_sampler.moc"
