// Adapters on real interfaces: the whole test runs in a network namespace of
// its own, with a peer namespace behind a veth pair made while it runs, IPv6
// off and static neighbour entries, so that only the datagrams the test
// sends cross the link. An interface created after start, addresses added
// later, a default route, and a damaged record value while traffic flows;
// the adapter lists of the settings dialog, the statistics window and the
// rules editor as the chosen adapter appears. Needs root.
#include "NetFixture.h"
#include "TestSupport.h"

#include "platform/LinkMonitor.h"
#include "platform/ui/Dialogs.h"
#include "settings/ui/Unit4.h"
#include "settings/ui/Unit8.h"
#include "shell/ui/Application.h"
#include "shell/ui/Forms.h"
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/AdapterChoice.h"
#include "traffic/Adapters.h"
#include "traffic/Format.h"
#include "traffic/Sampler.h"
#include "viewer/ui/Unit6.h"

#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace qvol;

namespace {

const int kPid = int(::getpid());
const QString kPeerNs = QStringLiteral("qvnap%1").arg(kPid);
const QString kWan = QStringLiteral("qvw%1").arg(kPid);  // ours, created after start
const QString kPeer = QStringLiteral("qvp%1").arg(kPid); // its other end, in the peer namespace
const char *const kAddrUs = "10.214.9.1";
const char *const kAddrPeer = "10.214.9.2";
const char *const kMacUs = "02:00:0a:d6:09:01";
const char *const kMacPeer = "02:00:0a:d6:09:02";
constexpr quint16 kPort = 47124;
constexpr int kPayload = 1400;
constexpr int kWireOctets = kPayload + 42; // Ethernet 14 + IPv4 20 + UDP 8

// `ip` in the test's own namespace (children inherit the main thread's).
bool ip(const QStringList &args)
{
    return test::RunOrWarn(QStringList{QStringLiteral("ip")} + args);
}
bool ipPeer(const QStringList &args)
{
    return test::RunOrWarn(QStringList{QStringLiteral("ip"), QStringLiteral("-n"), kPeerNs} + args);
}

// Sends count datagrams from the peer to us, spread over spreadMs.
int sendToUs(int fd, int count, int spreadMs = 0)
{
    return test::SendDatagrams(fd, kAddrUs, kPort, count, kPayload, spreadMs);
}

const AdapterEntry *find(const std::vector<AdapterEntry> &entries, const QString &name)
{
    for (const AdapterEntry &e : entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

QStringList items(const QComboBox *box)
{
    QStringList l;
    for (int i = 0; i < box->count(); ++i)
        l << box->itemText(i);
    return l;
}

// The adapter choice and the three windows that show it, wired as the
// program wires them (the dialog last, as it loads the settings), for as
// long as the object lives.
struct AdapterWindows {
    AdapterChoice adapters;
    TForm6 statistics;
    TForm8 rules;
    std::unique_ptr<TForm4> dialog;

    AdapterWindows()
    {
        adapters.Enumerate();
        Adapters = &adapters;
        Form6 = &statistics;
        Form8 = &rules;
        ui::ConnectAdapterLists();
        dialog = std::make_unique<TForm4>(adapters);
        Form4 = dialog.get();
        ui::ConnectSettingsDialog();
    }
    ~AdapterWindows()
    {
        Form4 = nullptr;
        Form6 = nullptr;
        Form8 = nullptr;
        Adapters = nullptr;
    }
};

qint64 storedInData(const QString &adapter)
{
    return qint64(test::StoredFigure(DateKey(QDate::currentDate()), adapter, layout::kInData).value_or(-1));
}

} // namespace

class TestNetAdapters : public QObject {
    Q_OBJECT

    bool m_isolated = false;
    bool m_peerMade = false;

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to make network namespaces");
        // Only this (the main) thread moves; the processes it starts follow.
        QVERIFY(::unshare(CLONE_NEWNET) == 0);
        m_isolated = true;
        QVERIFY(ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}));
        const QStringList noIpv6{QStringLiteral("sysctl"), QStringLiteral("-qw"),
                                 QStringLiteral("net.ipv6.conf.all.disable_ipv6=1"),
                                 QStringLiteral("net.ipv6.conf.default.disable_ipv6=1")};
        QVERIFY(test::RunOrWarn(noIpv6));
        QVERIFY(test::RunOrWarn({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), kPeerNs}));
        m_peerMade = true;
        QVERIFY(test::RunOrWarn(
            QStringList{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), kPeerNs} + noIpv6));
        ui::SetMessageHook([](const QString &text, ui::MsgKind) {
            qWarning() << "message box:" << text;
            return QMessageBox::Ok;
        });
    }

    void cleanupTestCase()
    {
        if (m_peerMade)
            test::RunOrWarn({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), kPeerNs});
    }

    // The monitor names each interface once: a new one, a renamed one; a
    // change of a known one is only a change.
    void monitorReportsEachNewNameOnce()
    {
        platform::LinkMonitor monitor;
        QVERIFY(monitor.IsWatching());
        QVERIFY(monitor.KnownNames().contains(QStringLiteral("lo")));
        QSignalSpy appeared(&monitor, &platform::LinkMonitor::interfaceAppeared);
        QSignalSpy changed(&monitor, &platform::LinkMonitor::networkChanged);
        const QString a = QStringLiteral("qva%1").arg(kPid), b = QStringLiteral("qvb%1").arg(kPid),
                      c = QStringLiteral("qvc%1").arg(kPid);
        QVERIFY(ip({QStringLiteral("link"), QStringLiteral("add"), a, QStringLiteral("type"), QStringLiteral("veth"),
                    QStringLiteral("peer"), QStringLiteral("name"), b}));
        QTRY_COMPARE_WITH_TIMEOUT(appeared.size(), 2, 5000);
        QStringList names{appeared[0][0].toString(), appeared[1][0].toString()};
        names.sort();
        QCOMPARE(names, (QStringList{a, b}));
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 1, 5000);

        QVERIFY(ip({QStringLiteral("link"), QStringLiteral("set"), b, QStringLiteral("name"), c}));
        QTRY_COMPARE_WITH_TIMEOUT(appeared.size(), 3, 5000);
        QCOMPARE(appeared[2][0].toString(), c);

        changed.clear();
        QVERIFY(ip({QStringLiteral("link"), QStringLiteral("set"), a, QStringLiteral("up")}));
        QVERIFY(ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.214.8.1/24"),
                    QStringLiteral("dev"), a}));
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() >= 1, 5000);
        QCOMPARE(appeared.size(), 3);
        QVERIFY(ip({QStringLiteral("link"), QStringLiteral("del"), a}));
    }

    // Nothing stored and no adapter but loopback at start: when an interface
    // with the default route comes up, the lists that the user did not set
    // by hand select it, as a load of the settings would have, and it is
    // counted; a pick in the statistics window and a name typed into the
    // rules editor stay.
    void defaultFoundAfterStartKeepsHandSelections()
    {
        test::ScopedUserDirs dirs;
        AdapterWindows windows;
        AdapterChoice &adapters = windows.adapters;
        TForm4 &dialog = *windows.dialog;
        TForm6 &statistics = windows.statistics;
        TForm8 &rules = windows.rules;
        QCOMPARE(adapters.Adapters(), QStringList{QStringLiteral("lo")});
        QCOMPARE(adapters.DefaultAdapter(), QString());
        ui::WatchAdapters();
        auto *dialogList = qvol::test::Control<QComboBox>(&dialog, "ComboBox1");
        auto *statisticsList = qvol::test::Control<QComboBox>(&statistics, "ComboBox1");
        auto *rulesField = qvol::test::Control<QComboBox>(&rules, "ComboBox3");
        QCOMPARE(dialogList->currentIndex(), -1);

        // By hand: "lo" in the statistics window, a name in the rules editor.
        statistics.show();
        statisticsList->setFocus();
        QTest::keyClick(statisticsList, Qt::Key_Down);
        QCOMPARE(statisticsList->currentText(), QStringLiteral("lo"));
        rules.show();
        QTest::keyClicks(rulesField->lineEdit(), QStringLiteral("ppp0"));
        QCOMPARE(rulesField->currentText(), QStringLiteral("ppp0"));

        const QString link = QStringLiteral("qvd%1").arg(kPid), linkPeer = QStringLiteral("qve%1").arg(kPid);
        // Removed again however the test ends: the tests below start without it.
        const auto removed = qScopeGuard([&link] { ip({QStringLiteral("link"), QStringLiteral("del"), link}); });
        QVERIFY(ip({QStringLiteral("link"), QStringLiteral("add"), link, QStringLiteral("type"), QStringLiteral("veth"),
                    QStringLiteral("peer"), QStringLiteral("name"), linkPeer, QStringLiteral("netns"), kPeerNs}));
        QVERIFY(ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.214.11.1/24"),
                    QStringLiteral("dev"), link}));
        QVERIFY(ipPeer({QStringLiteral("link"), QStringLiteral("set"), linkPeer, QStringLiteral("up")}));
        QVERIFY(ip({QStringLiteral("link"), QStringLiteral("set"), link, QStringLiteral("up")}));
        QVERIFY(ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("via"),
                    QStringLiteral("10.214.11.2"), QStringLiteral("dev"), link}));

        QTRY_COMPARE_WITH_TIMEOUT(adapters.DefaultAdapter(), link, 5000);
        QCOMPARE(dialogList->currentText(), link);
        QCOMPARE(statisticsList->currentText(), QStringLiteral("lo"));
        QCOMPARE(rulesField->currentText(), QStringLiteral("ppp0"));
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&rules, "AdapterNameBuffer")->text(), link);
        QCOMPARE(adapters.Published(), link);
    }

    // The user's adapter is not there when the program starts (a network
    // that comes up after login): the dialog keeps it, OK keeps it, and when
    // it appears it joins the three lists, is selected in each of them as
    // the load would have selected it, and is counted from then on; once it
    // has its addresses, traffic is counted, also while a damaged value sits
    // in today's record, and the statistics window, opened without the
    // settings dialog ever being shown, shows it with its figures.
    void interfaceCreatedAfterStart()
    {
        test::ScopedUserDirs dirs;
        {
            TRegistry reg;
            reg.OpenKey(layout::kProductKey, true);
            reg.WriteString(layout::kCurrentAdapter, kWan);
            reg.CloseKey();
        }
        AdapterWindows windows;
        AdapterChoice &adapters = windows.adapters;
        TForm4 &dialog = *windows.dialog;
        TForm6 &statistics = windows.statistics;
        TForm8 &rules = windows.rules;
        QCOMPARE(items(qvol::test::Control<QComboBox>(&dialog, "ComboBox1")), QStringList{QStringLiteral("lo")});
        QCOMPARE(qvol::test::Control<QComboBox>(&dialog, "ComboBox1")->currentIndex(), -1);
        QCOMPARE(adapters.Chosen(), kWan);
        QCOMPARE(adapters.Published(), kWan); // what the sampler reads
        ui::WatchAdapters();

        SamplerCycle cycle; // the real clocks and the real enumeration
        QVERIFY(!cycle.Run(adapters.Published()));

        // Created without an address and down, its other end elsewhere.
        QVERIFY(
            ip({QStringLiteral("link"), QStringLiteral("add"), kWan, QStringLiteral("address"), QLatin1String(kMacUs),
                QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), kPeer,
                QStringLiteral("address"), QLatin1String(kMacPeer), QStringLiteral("netns"), kPeerNs}));
        QTRY_VERIFY_WITH_TIMEOUT(adapters.Lists(kWan), 5000);
        const QStringList both{QStringLiteral("lo"), kWan};
        QCOMPARE(items(qvol::test::Control<QComboBox>(&dialog, "ComboBox1")), both);
        QCOMPARE(items(qvol::test::Control<QComboBox>(&statistics, "ComboBox1")), both);
        QCOMPARE(items(qvol::test::Control<QComboBox>(&rules, "ComboBox3")), both);
        // What the load asked for, selected in all three lists.
        QCOMPARE(qvol::test::Control<QComboBox>(&dialog, "ComboBox1")->currentText(), kWan);
        QCOMPARE(qvol::test::Control<QComboBox>(&statistics, "ComboBox1")->currentText(), kWan);
        QCOMPARE(qvol::test::Control<QComboBox>(&rules, "ComboBox3")->currentText(), kWan);
        const AdapterEntry *listed = find(EnumerateAdapters(), kWan);
        QVERIFY(listed);
        QCOMPARE(listed->addressWords, QStringLiteral("disabled "));

        // Found at once, without an address: the first reading.
        QVERIFY(cycle.Run(adapters.Published()));
        QCOMPARE(storedInData(kWan), 0);
        const quint64 baseline = find(EnumerateAdapters(), kWan)->inOctets;

        // The addresses come later (a lease after login).
        QVERIFY(ip({QStringLiteral("addr"), QStringLiteral("add"), QLatin1String(kAddrUs) + QStringLiteral("/24"),
                    QStringLiteral("dev"), kWan}));
        QVERIFY(ipPeer({QStringLiteral("addr"), QStringLiteral("add"), QLatin1String(kAddrPeer) + QStringLiteral("/24"),
                        QStringLiteral("dev"), kPeer}));
        QVERIFY(ip({QStringLiteral("neigh"), QStringLiteral("replace"), QLatin1String(kAddrPeer),
                    QStringLiteral("lladdr"), QLatin1String(kMacPeer), QStringLiteral("dev"), kWan,
                    QStringLiteral("nud"), QStringLiteral("permanent")}));
        QVERIFY(ipPeer({QStringLiteral("neigh"), QStringLiteral("replace"), QLatin1String(kAddrUs),
                        QStringLiteral("lladdr"), QLatin1String(kMacUs), QStringLiteral("dev"), kPeer,
                        QStringLiteral("nud"), QStringLiteral("permanent")}));
        QVERIFY(ip({QStringLiteral("link"), QStringLiteral("set"), kWan, QStringLiteral("up")}));
        QVERIFY(ipPeer({QStringLiteral("link"), QStringLiteral("set"), kPeer, QStringLiteral("up")}));
        for (int i = 0; i < 50 && find(EnumerateAdapters(), kWan)->addressWords != QStringLiteral("primary "); ++i)
            QTest::qWait(100);
        QCOMPARE(find(EnumerateAdapters(), kWan)->addressWords, QStringLiteral("primary "));

        // Our end takes the datagrams (no port-unreachable answers).
        const int sink = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(kPort);
        QVERIFY(::bind(sink, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0);
        const int source = test::UdpSocketIn(kPeerNs);
        QVERIFY(source >= 0);

        QCOMPARE(sendToUs(source, 3000), 3000); // 4.3 MB
        QVERIFY(cycle.Run(adapters.Published()));
        QVERIFY2(cycle.LastError().isEmpty(), qPrintable(cycle.LastError()));
        QCOMPARE(storedInData(kWan), qint64(3000) * kWireOctets / 1000000);

        // The statistics window, opened as the main window's button opens
        // it: the adapter and its figures, all time and today.
        statistics.setVisible(true);
        QCOMPARE(qvol::test::Control<QComboBox>(&statistics, "ComboBox1")->currentText(), kWan);
        const QString received = VolumeText(qint64(3000) * kWireOctets / 1000000);
        QCOMPARE(received, QStringLiteral("4 Мб"));
        for (const char *label : {"Label5", "Label11"})
            QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&statistics, label)->text(), received);
        for (const char *label : {"Label6", "Label13"})
            QVERIFY2(qvol::test::Control<qvol::ui::TLabel>(&statistics, label)->text() != SpeedText(0),
                     label); // the peak receive speed of the measured cycle
        statistics.hide();

        // A value of the wrong type lands in today's record while a stream
        // flows: reported once, replaced, and counting goes on.
        test::CapturedLog log;
        std::atomic<int> streamed{0};
        std::thread streamer([&] { streamed = sendToUs(source, 6000, 3000); });
        QTest::qWait(700);
        QVERIFY(cycle.Run(kWan));
        const qint64 beforePlant = storedInData(kWan);
        {
            TRegistry reg;
            reg.OpenKey(layout::StatisticsRecordKey(DateKey(QDate::currentDate()), kWan), true);
            reg.WriteString(layout::kInData, QStringLiteral("damaged"));
            reg.CloseKey();
        }
        for (int i = 0; i < 4; ++i) {
            QTest::qWait(600);
            QVERIFY(cycle.Run(kWan));
            QVERIFY2(cycle.LastError().isEmpty(), qPrintable(cycle.LastError()));
        }
        streamer.join();
        QCOMPARE(streamed.load(), 6000);
        QVERIFY(cycle.Run(kWan));
        const quint64 total = find(EnumerateAdapters(), kWan)->inOctets;
        // Everything since the first reading, less what was stored before
        // the damage.
        QCOMPARE(storedInData(kWan), qint64(total - baseline) / 1000000 - beforePlant);
        QCOMPARE(qint64(total - baseline), qint64(9000) * kWireOctets);
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines()[0].contains(layout::kInData), qPrintable(log.lines()[0]));

        // OK keeps the adapter.
        Q_EMIT qvol::test::Control<qvol::ui::TLabel>(&dialog, "BtnOK")->mouseDown(Qt::LeftButton, QPoint());
        {
            TRegistry reg;
            reg.OpenKey(layout::kProductKey, true);
            QCOMPARE(reg.ReadString(layout::kCurrentAdapter), kWan);
            reg.CloseKey();
        }
        ::close(sink);
        ::close(source);
    }

    // The default adapter is the one the default route leaves by, even
    // beside an interface with a lease; without the route, the lease wins.
    void defaultFollowsTheDefaultRoute()
    {
        // kWan, connected with a static address, comes from the test above.
        QVERIFY(find(EnumerateAdapters(), kWan));
        const QString lease = QStringLiteral("qvl%1").arg(kPid), leasePeer = QStringLiteral("qvm%1").arg(kPid);
        QVERIFY(ip({QStringLiteral("link"), QStringLiteral("add"), lease, QStringLiteral("type"),
                    QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), leasePeer}));
        // A finite lifetime: an address as a DHCP client sets it.
        QVERIFY(ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.214.10.1/24"),
                    QStringLiteral("dev"), lease, QStringLiteral("valid_lft"), QStringLiteral("3600"),
                    QStringLiteral("preferred_lft"), QStringLiteral("3600")}));
        QVERIFY(ip({QStringLiteral("link"), QStringLiteral("set"), leasePeer, QStringLiteral("up")}));
        QVERIFY(ip({QStringLiteral("link"), QStringLiteral("set"), lease, QStringLiteral("up")}));
        for (int i = 0; i < 50 && find(EnumerateAdapters(), lease)->addressWords != QStringLiteral("primary dynamic ");
             ++i)
            QTest::qWait(100);
        QCOMPARE(find(EnumerateAdapters(), lease)->addressWords, QStringLiteral("primary dynamic "));
        QCOMPARE(DefaultAdapter(EnumerateAdaptersWithRoutes()), lease);

        QVERIFY(ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("via"),
                    QLatin1String(kAddrPeer), QStringLiteral("dev"), kWan}));
        const auto entries = EnumerateAdaptersWithRoutes();
        QVERIFY(find(entries, kWan)->defaultRoute);
        QVERIFY(!find(entries, lease)->defaultRoute);
        QCOMPARE(DefaultAdapter(entries), kWan);
        QVERIFY(ip({QStringLiteral("link"), QStringLiteral("del"), lease}));
    }

    // A thread keeps its route socket between enumerations; one that moves
    // to another namespace sees that namespace's interfaces, not those of
    // the one its socket was made in.
    void enumerationFollowsTheThreadsNamespace()
    {
        QVERIFY(find(EnumerateAdapters(), kWan)); // from the tests above
        bool oursBefore = false, peerBefore = true, oursAfter = true, peerAfter = false, moved = false;
        std::thread t([&] {
            for (int i = 0; i < 2; ++i) { // the second time on the kept socket
                const auto entries = EnumerateAdapters();
                oursBefore = find(entries, kWan) != nullptr;
                peerBefore = find(entries, kPeer) != nullptr;
            }
            const int ns =
                ::open(QFile::encodeName(QStringLiteral("/run/netns/") + kPeerNs).constData(), O_RDONLY | O_CLOEXEC);
            if (ns < 0)
                return;
            moved = ::setns(ns, CLONE_NEWNET) == 0;
            ::close(ns);
            const auto entries = EnumerateAdapters();
            oursAfter = find(entries, kWan) != nullptr;
            peerAfter = find(entries, kPeer) != nullptr;
        });
        t.join();
        QVERIFY(oursBefore);
        QVERIFY(!peerBefore);
        QVERIFY(moved);
        QVERIFY(!oursAfter);
        QVERIFY(peerAfter);
    }
};

QTEST_MAIN(TestNetAdapters)
#include "tst_net_adapters.moc"
