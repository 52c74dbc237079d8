// The probe on real networks the test builds itself: the whole test runs in
// private network and mount namespaces (own hosts and resolv.conf) joined to
// a peer namespace by a veth pair. Needs root; skips otherwise.
#include "NetMain.h"
#include "TestSupport.h"
#include "TrayState.h"

#include "platform/IcmpClient.h"
#include "probe/Ping.h"
#include "probe/ui/Texts.h"
#include "probe/ui/Unit2.h"
#include "shell/ui/Forms.h"
#include "shell/ui/ProbeWiring.h"
#include "shell/ui/Unit1.h"
#include "shell/ui/Unit7.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "store/Settings.h"

#include <QApplication>
#include <QDirIterator>
#include <QtTest>

#include <cstdio>
#include <mutex>
#include <unistd.h>

using namespace qvol;
using namespace qvol::test;

Q_DECLARE_METATYPE(qvol::IcmpMethod)
Q_DECLARE_METATYPE(qvol::test::ReplyDamage)

namespace {

const QString kPeerName = QStringLiteral("qvp-peer.test");
const QString kMissingName = QStringLiteral("qvp-missing.test");

QByteArray ResolvConf(const QString &nameserver, int timeoutSec)
{
    return QStringLiteral("nameserver %1\noptions timeout:%2 attempts:1\n").arg(nameserver).arg(timeoutSec).toUtf8();
}

// Child mode: picks a way of sending as the program does, pings loopback
// once and prints what happened.
int RunMethodChild()
{
    int argc = 1;
    char name[] = "child";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    IcmpClient client;
    client.SetHost(QStringLiteral("127.0.0.1"));
    client.SetReceiveTimeout(2000);
    int bytes = 0;
    client.SetOnReply([&](const IcmpReply &r) { bytes = r.bytes; });
    QString error = QStringLiteral("-");
    try {
        client.Ping();
    } catch (const IcmpError &e) {
        error = e.code() == IcmpError::Code::NotPermitted ? QStringLiteral("not-permitted") : QStringLiteral("other");
    }
    std::printf("method=%s bytes=%d error=%s\n", qPrintable(IcmpMethodName(client.Method())), bytes, qPrintable(error));
    return 0;
}

void WriteSetting(const QString &name, const QVariant &value)
{
    TRegistry reg;
    reg.OpenKey(layout::kProductKey, true);
    if (value.typeId() == QMetaType::Int)
        reg.WriteInteger(name, value.toInt());
    else
        reg.WriteString(name, value.toString());
    reg.CloseKey();
}

} // namespace

class TestNetProbe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void methodSelection_data();
    void methodSelection();
    void delayedAnswer_data();
    void delayedAnswer();
    void damagedOrForeignAnswerIgnored_data();
    void damagedOrForeignAnswerIgnored();
    void silentResolverIsBounded();

    void peerAnswering();
    void echoRequestsDropped();
    void peerLinkDown();
    void nameHostNotResolving();
    void settingsOfTheWrongType();
    void storedTimeout_data();
    void storedTimeout();
    void zeroTimeoutPeerAnswering();
    void probeThreadRuns();

private:
    void cycle(int count = 1);
    QString memo() const { return qvol::test::Control<QPlainTextEdit>(Form2, "Memo1")->toPlainText(); }

    std::unique_ptr<ScopedUserDirs> m_dirs;
    std::unique_ptr<PeerNamespace> m_peer;
    std::unique_ptr<IcmpClient> m_client;
    ProbeHooks m_hooks;
    std::unique_ptr<ProbeCycle> m_probe;
    ProbeResult m_last; // of the latest cycle
    QString m_nameHost;
};

void TestNetProbe::initTestCase()
{
    if (!IsRoot())
        QSKIP("needs root to build network namespaces");
    QVERIFY2(PrivateNetwork().isolated, qPrintable(PrivateNetwork().error));
    m_dirs = std::make_unique<ScopedUserDirs>();
    m_peer = std::make_unique<PeerNamespace>();
    QByteArray log;
    QVERIFY2(m_peer->Create(&log), log.constData());
    QVERIFY(
        RewriteInPlace(PrivateNetwork().hostsFile(),
                       QStringLiteral("127.0.0.1 localhost\n%1 %2\n").arg(m_peer->peerAddress(), kPeerName).toUtf8()));

    Form1 = new TForm1;
    qvol::test::Control<QTimer>(Form1, "Timer3")->stop(); // the start-up work is not under test here
    Form2 = new TForm2;
    Form7 = new TForm7;
    m_hooks.nameHost = [this] { return m_nameHost; };
    m_hooks.show = &ui::ShowProbeResult;
}

void TestNetProbe::cleanupTestCase()
{
    if (m_peer)
        m_peer->Destroy();
}

void TestNetProbe::init()
{
    if (!m_peer)
        return;
    m_peer->DropEchoRequests(false);
    m_peer->SetLink(true);
    WriteSetting(layout::kHost, m_peer->peerAddress());
    WriteSetting(layout::kTimeout, 400);
    WriteSetting(layout::kSounds, 0);
    m_nameHost = kPeerName;
    m_client = std::make_unique<IcmpClient>();
    m_probe = std::make_unique<ProbeCycle>(*m_client, m_hooks, Clock::System()); // starts at the address host
    qvol::test::Control<QPlainTextEdit>(Form2, "Memo1")->clear();
}

void TestNetProbe::cycle(int count)
{
    for (int i = 0; i < count; ++i)
        m_last = m_probe->Run();
}

// Which way is chosen as the system permits more or less, each in a fresh
// namespace of its own pinging its loopback.
void TestNetProbe::methodSelection_data()
{
    QTest::addColumn<QString>("pingGroupRange");
    QTest::addColumn<QStringList>("setpriv");
    QTest::addColumn<QString>("expected");

    QTest::newRow("ping sockets allowed")
        << QStringLiteral("0 2147483647") << QStringList() << QStringLiteral("method=datagram bytes=1032 error=-");
    QTest::newRow("ping sockets refused, CAP_NET_RAW")
        << QStringLiteral("1 0") << QStringList() << QStringLiteral("method=raw bytes=1032 error=-");
    QTest::newRow("ordinary user: the system's ping")
        << QStringLiteral("1 0")
        << QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups")}
        << QStringLiteral("method=ping bytes=1032 error=-");
    QTest::newRow("nothing permitted") << QStringLiteral("1 0")
                                       << QStringList{QStringLiteral("--bounding-set=-net_raw"),
                                                      QStringLiteral("--inh-caps=-net_raw")}
                                       << QStringLiteral("method=none bytes=0 error=not-permitted");
}

void TestNetProbe::methodSelection()
{
    QFETCH(QString, pingGroupRange);
    QFETCH(QStringList, setpriv);
    QFETCH(QString, expected);
    QStringList child{QStringLiteral("setpriv")};
    child += setpriv;
    child << QCoreApplication::applicationFilePath() << QStringLiteral("--qvp-method-child");
    const QString script = QStringLiteral("ip link set lo up && echo '%1' > /proc/sys/net/ipv4/ping_group_range && "
                                          "exec \"$@\"")
                               .arg(pingGroupRange);
    QByteArray out;
    const int rc = Run(
        QStringLiteral("unshare"),
        QStringList{QStringLiteral("-n"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh")} +
            child,
        &out);
    QVERIFY2(rc == 0, out.constData());
    QVERIFY2(out.contains(expected.toUtf8()), out.constData());
}

void TestNetProbe::delayedAnswer_data()
{
    QTest::addColumn<IcmpMethod>("method");
    QTest::newRow("datagram socket") << IcmpMethod::Datagram;
    QTest::newRow("raw socket") << IcmpMethod::Raw;
    QTest::newRow("system ping") << IcmpMethod::SystemPing;
}

// An answer that comes 60 ms late is still the answer, with its time.
void TestNetProbe::delayedAnswer()
{
    QFETCH(IcmpMethod, method);
    QVERIFY(RewriteInPlace(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"), "0 2147483647"));
    QProcess responder;
    QVERIFY(StartResponder(responder, *m_peer, 60));
    auto stop = qScopeGuard([&] { StopResponder(responder); });

    IcmpClient client;
    client.ForceMethod(method);
    client.SetHost(m_peer->peerAddress());
    client.SetReceiveTimeout(2000);
    IcmpReply reply;
    client.SetOnReply([&](const IcmpReply &r) { reply = r; });
    for (int i = 0; i < 2; ++i) {
        reply = IcmpReply{};
        client.Ping();
        QCOMPARE(reply.bytes, 8 + 1024);
        QVERIFY2(reply.rttMs >= 60, qPrintable(QString::number(reply.rttUs)));
        QCOMPARE(reply.fromAddress, m_peer->peerAddress());
    }
    // Too late for a shorter time-out: unanswered, and that late answer is
    // not taken for the next request's.
    if (method != IcmpMethod::SystemPing) {
        client.SetReceiveTimeout(20);
        client.Ping();
        QCOMPARE(reply.bytes, 0);
        QTest::qWait(100);
        client.SetReceiveTimeout(2000);
        client.Ping();
        QCOMPARE(reply.bytes, 8 + 1024);
        QVERIFY(reply.rttMs >= 60);
    }
}

void TestNetProbe::damagedOrForeignAnswerIgnored_data()
{
    QTest::addColumn<IcmpMethod>("method");
    QTest::addColumn<ReplyDamage>("damage");
    QTest::addColumn<int>("bytes");
    const std::pair<const char *, IcmpMethod> methods[] = {
        {"datagram socket", IcmpMethod::Datagram},
        {"raw socket", IcmpMethod::Raw},
        {"system ping", IcmpMethod::SystemPing},
    };
    const std::pair<const char *, ReplyDamage> damages[] = {
        {"intact", ReplyDamage::None},
        {"someone else's payload", ReplyDamage::Cookie},
        {"wrong checksum", ReplyDamage::Checksum},
        {"cut to 24 bytes", ReplyDamage::CutShort},
        {"last data byte changed", ReplyDamage::LastByte},
    };
    for (const auto &[methodName, method] : methods)
        for (const auto &[damageName, damage] : damages) {
            // The system's ping fills the payload's first bytes with its
            // send time, not a cookie: another one only changes the time.
            // It uses a datagram socket here (ping_group_range allows it),
            // and for that the kernel drops a reply with a wrong checksum;
            // through a raw socket ping itself takes such a reply without a
            // word, and the program, which sees only its output, cannot tell.
            if (method == IcmpMethod::SystemPing && damage == ReplyDamage::Cookie)
                continue;
            QTest::addRow("%s, %s", methodName, damageName)
                << method << damage << (damage == ReplyDamage::None ? 8 + 1024 : 0);
        }
}

// The peer answers with the right identifier and sequence number, but the
// reply is damaged or carries someone else's payload: no answer, by every
// way of sending.
void TestNetProbe::damagedOrForeignAnswerIgnored()
{
    QFETCH(IcmpMethod, method);
    QFETCH(ReplyDamage, damage);
    QFETCH(int, bytes);
    QVERIFY(RewriteInPlace(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"), "0 2147483647"));
    QProcess responder;
    QVERIFY(StartResponder(responder, *m_peer, 0, damage));
    auto stop = qScopeGuard([&] { StopResponder(responder); });

    IcmpClient client;
    client.ForceMethod(method);
    client.SetHost(m_peer->peerAddress());
    client.SetReceiveTimeout(300);
    int calls = 0, got = -1;
    client.SetOnReply([&](const IcmpReply &r) {
        ++calls;
        got = r.bytes;
    });
    client.Ping();
    QCOMPARE(calls, 1);
    QCOMPARE(got, bytes);
}

void TestNetProbe::silentResolverIsBounded()
{
    // A name server in the peer that swallows every question.
    QVERIFY(m_peer->Nft(QStringLiteral("add table inet qvpdns\n"
                                       "add chain inet qvpdns input { type filter hook input priority 0; }\n"
                                       "add rule inet qvpdns input udp dport 53 drop\n"
                                       "add rule inet qvpdns input tcp dport 53 drop\n")));
    const QString resolv = PrivateNetwork().resolvConfFile();
    QVERIFY(RewriteInPlace(resolv, ResolvConf(m_peer->peerAddress(), 5)));
    auto restore = qScopeGuard([&] {
        RewriteInPlace(resolv, ResolvConf(QStringLiteral("127.0.0.1"), 1));
        m_peer->Exec({QStringLiteral("nft"), QStringLiteral("delete"), QStringLiteral("table"), QStringLiteral("inet"),
                      QStringLiteral("qvpdns")});
    });
    try {
        ResolveIPv4(kMissingName, 300);
        QFAIL("the name resolved");
    } catch (const IcmpError &e) {
        QCOMPARE(e.code(), IcmpError::Code::Resolve);
        // Given up by the probe, not answered by the resolver.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("timed out")), e.what());
    }
    // The hosts file still answers at once.
    QCOMPARE(ResolveIPv4(kPeerName, 300), ResolveIPv4(m_peer->peerAddress(), 300));
}

void TestNetProbe::peerAnswering()
{
    cycle(); // address host
    QCOMPARE(m_last.host, m_peer->peerAddress());
    QCOMPARE(m_probe->State(), Connected);
    QCOMPARE(m_last.replyBytes, 8 + 1024);
    cycle(); // name host, through the hosts file
    QCOMPARE(m_last.host, kPeerName);
    QCOMPARE(m_probe->State(), Connected);
    QVERIFY(m_probe->NameHostAnswered());
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label1")->text(), ui::StateHeadlineText(Connected));
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label12")->text(), QStringLiteral("DNS: ошибок нет"));
    QCOMPARE(qvol::test::Control<qvol::ui::TShape>(Form1, "Shape1")->color(), quint32(0xB98D00));
    QCOMPARE(qvol::test::ShownTrayState(Form1), QStringLiteral("TrayIcon1"));
    QCOMPARE(qvol::test::Control<QPlainTextEdit>(Form2, "Memo1")->blockCount(), 1);
    QVERIFY(memo().endsWith(QStringLiteral(" - ") + ui::StateHeadlineText(Connected)));
}

void TestNetProbe::echoRequestsDropped()
{
    cycle(2);
    QCOMPARE(m_probe->State(), Connected);
    QVERIFY(m_peer->DropEchoRequests(true));
    cycle(); // address host: silence
    QCOMPARE(m_probe->State(), Disconnected);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label1")->text(), ui::StateHeadlineText(Disconnected));
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label6")->text(),
             QStringLiteral("Время ожидания ответа превышено."));
    QCOMPARE(qvol::test::ShownTrayState(Form1), QStringLiteral("TrayIcon2"));
    cycle(); // name host: silence changes nothing
    QCOMPARE(m_probe->State(), Disconnected);
    QCOMPARE(qvol::test::Control<QPlainTextEdit>(Form2, "Memo1")->blockCount(), 2);

    // Recovery.
    QVERIFY(m_peer->DropEchoRequests(false));
    cycle(); // address host answers; the name host's silence still counts
    QCOMPARE(m_probe->State(), Connected);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label1")->text(), ui::StateHeadlineText(Connected));
    QCOMPARE(qvol::test::ShownTrayState(Form1), QStringLiteral("TrayIcon3"));
    cycle(); // name host answers
    QCOMPARE(qvol::test::ShownTrayState(Form1), QStringLiteral("TrayIcon1"));
    const QStringList lines = memo().split(u'\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].endsWith(ui::StateHeadlineText(Connected)));
    QVERIFY(lines[1].endsWith(ui::StateHeadlineText(Disconnected)));
    QVERIFY(lines[2].endsWith(ui::StateHeadlineText(Connected)));
}

void TestNetProbe::peerLinkDown()
{
    cycle();
    QCOMPARE(m_probe->State(), Connected);
    QVERIFY(m_peer->SetLink(false));
    cycle(2);
    QCOMPARE(m_probe->State(), Disconnected);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label12")->text(), QStringLiteral("DNS: ошибка"));
    QVERIFY(m_peer->SetLink(true));
    // The link needs a moment before it carries traffic again; bounded.
    for (int i = 0; i < 10 && m_probe->State() != Connected; ++i)
        cycle();
    QCOMPARE(m_probe->State(), Connected);
}

// The address host answers but the name host cannot be resolved: the DNS
// error look, without a log line.
void TestNetProbe::nameHostNotResolving()
{
    m_nameHost = kMissingName;
    cycle(3); // address, name, address
    QCOMPARE(m_probe->State(), Connected);
    QVERIFY(!m_probe->NameHostAnswered());
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label4")->text(),
             ui::ProbeDetailText(ProbeDetail::DnsError));
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label12")->text(), QStringLiteral("DNS: ошибка"));
    QCOMPARE(qvol::test::Control<qvol::ui::TShape>(Form1, "Shape1")->color(), quint32(0x00AFFF));
    QCOMPARE(qvol::test::ShownTrayState(Form1), QStringLiteral("TrayIcon3"));
    QCOMPARE(qvol::test::Control<QPlainTextEdit>(Form2, "Memo1")->blockCount(), 1);

    // The name comes back.
    m_nameHost = kPeerName;
    cycle(); // name host
    QVERIFY(m_probe->NameHostAnswered());
    QCOMPARE(qvol::test::ShownTrayState(Form1), QStringLiteral("TrayIcon1"));
}

// Values of the wrong type count as absent; the cycle goes on. The default
// address host cannot be reached from this namespace (no route).
void TestNetProbe::settingsOfTheWrongType()
{
    WriteSetting(layout::kHost, 5);
    WriteSetting(layout::kTimeout, QStringLiteral("fast"));
    WriteSetting(layout::kSounds, QStringLiteral("yes"));
    cycle();
    QCOMPARE(m_last.addressHost, setting::kHost.defaultValue);
    QCOMPARE(m_last.timeoutMs, setting::kTimeout.defaultValue);
    QCOMPARE(m_last.soundsEnabled, false);
    QCOMPARE(m_probe->State(), Disconnected);
    // A value put right is taken at the next cycle.
    WriteSetting(layout::kHost, m_peer->peerAddress());
    WriteSetting(layout::kTimeout, 400);
    cycle(2);
    QCOMPARE(m_last.addressHost, m_peer->peerAddress());
    QCOMPARE(m_probe->State(), Connected);
}

// What the store holds under "Timeout" against the time-out the cycle uses:
// what the settings dialog cannot save counts as absent (1024 ms) and is
// logged once per cycle with the value.
void TestNetProbe::storedTimeout_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: no value
    QTest::addColumn<int>("used");
    QTest::addColumn<bool>("logged");
    QTest::newRow("absent") << QVariant() << 1024 << false;
    QTest::newRow("wrong type") << QVariant(QStringLiteral("1500")) << 1024 << false;
    QTest::newRow("0") << QVariant(0) << 1024 << true;
    QTest::newRow("-1 (0xFFFFFFFF)") << QVariant(-1) << 1024 << true;
    QTest::newRow("1") << QVariant(1) << 1 << false;
    QTest::newRow("999") << QVariant(999) << 999 << false;
    QTest::newRow("1000") << QVariant(1000) << 1000 << false;
    QTest::newRow("9999") << QVariant(9999) << 9999 << false;
    QTest::newRow("10000") << QVariant(10000) << 1024 << true;
    QTest::newRow("0x7FFFFFFF") << QVariant(0x7FFFFFFF) << 1024 << true;
}

void TestNetProbe::storedTimeout()
{
    QFETCH(QVariant, stored);
    QFETCH(int, used);
    QFETCH(bool, logged);
    if (stored.isValid()) {
        WriteSetting(layout::kTimeout, stored);
    } else {
        TRegistry reg;
        reg.OpenKey(layout::kProductKey, true);
        reg.DeleteValue(layout::kTimeout);
        reg.CloseKey();
    }
    if (logged)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("\"Timeout\" = %1 ").arg(stored.toInt())));
    cycle();
    QCOMPARE(m_last.timeoutMs, used);
    QCOMPARE(m_client->ReceiveTimeout(), used);
}

// A stored time-out of 0 once made every echo count as unanswered while the
// peer answered them all.
void TestNetProbe::zeroTimeoutPeerAnswering()
{
    WriteSetting(layout::kTimeout, 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("\"Timeout\" = 0 ")));
    cycle();
    QCOMPARE(m_probe->State(), Connected);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label1")->text(), ui::StateHeadlineText(Connected));

    // The longest stored value with a silent peer: the cycle ends after the
    // default wait, and the lost connection is shown.
    QVERIFY(m_peer->DropEchoRequests(true));
    WriteSetting(layout::kTimeout, 0x7FFFFFFF);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("\"Timeout\" = 2147483647 ")));
    m_probe = std::make_unique<ProbeCycle>(*m_client, m_hooks, Clock::System()); // next target: the address host
    cycle();
    QCOMPARE(m_last.timeoutMs, setting::kTimeout.defaultValue);
    QCOMPARE(m_probe->State(), Disconnected);
}

void TestNetProbe::probeThreadRuns()
{
    // What the thread's cycles handed over, seen by the observer of every
    // cycle on the probe thread; never freed, like the thread.
    struct Seen {
        std::mutex mutex;
        ConnectionState state = Unknown;
        QString host;
    };
    auto *seen = new Seen;
    ProbeHooks hooks = m_hooks;
    hooks.nameHost = [] { return kPeerName; };
    hooks.everyCycle = [seen](const ProbeResult &r) {
        std::lock_guard<std::mutex> lock(seen->mutex);
        seen->state = r.view.state;
        seen->host = r.host;
    };
    const auto state = [seen] {
        std::lock_guard<std::mutex> lock(seen->mutex);
        return seen->state;
    };
    const auto host = [seen] {
        std::lock_guard<std::mutex> lock(seen->mutex);
        return seen->host;
    };
    auto *thread = new Ping(hooks, Clock::System()); // lives until the process ends
    thread->start();
    QTRY_COMPARE_WITH_TIMEOUT(state(), Connected, 20000);
    bool named = false;
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QFile comm(tasks.next() + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "doPing")
            named = true;
    }
    QVERIFY(named);
    // The first two cycles probe the address host and then the name host.
    QTRY_COMPARE_WITH_TIMEOUT(host(), kPeerName, 20000);
    QVERIFY(thread->isRunning());
}

int main(int argc, char *argv[])
{
    if (argc >= 4 && qstrcmp(argv[1], "--qvp-responder") == 0)
        return RunEchoResponder(atoi(argv[2]), ReplyDamage(atoi(argv[3])), 600);
    if (argc >= 2 && qstrcmp(argv[1], "--qvp-method-child") == 0)
        return RunMethodChild();

    PrivateNetworkRun run;
    run.resolvConf = ResolvConf(QStringLiteral("127.0.0.1"), 1);
    run.threadsOutliveRun = true; // the probe thread never ends
    return RunInPrivateNetwork<TestNetProbe, QApplication>(argc, argv, run);
}

#include "tst_net_probe.moc"
