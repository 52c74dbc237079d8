// A value of another type, or none, planted in each value that the workers
// read, one at a time, while the sampler thread counts traffic on a veth
// pair and the probe pings the peer behind it: counting and probing go on
// every time. Root only (namespaces).
#include "NetMain.h"
#include "TestSupport.h"

#include "platform/IcmpClient.h"
#include "probe/Ping.h"
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "store/Settings.h"
#include "traffic/InetStatistics.h"
#include "traffic/Rules.h"

#include <QDate>
#include <QTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <cstdio>
#include <sys/mount.h>
#include <unistd.h>

using namespace qvol;

namespace {

constexpr quint16 kPort = 47141;
const QString kPeerName = QStringLiteral("qvp-planted.test");
const QString kRule = QStringLiteral("planted");

QString RecordKey(const QString &adapter)
{
    return layout::StatisticsRecordKey(DateKey(QDate::currentDate()), adapter);
}

// InData of today's record; -1 while it is missing or no finite number.
double StoredIn(const QString &adapter)
{
    const double d = test::StoredFigure(DateKey(QDate::currentDate()), adapter, layout::kInData).value_or(-1);
    return std::isfinite(d) ? d : -1;
}

void Plant(const QString &key, const QString &name, quint32 type, const QByteArray &data)
{
    TRegistry reg;
    reg.OpenKey(key, true);
    if (type == REG_NONE)
        reg.DeleteValue(name);
    else
        reg.WriteRaw(name, type, data);
    reg.CloseKey();
}

QByteArray Float(double d)
{
    return QByteArray(reinterpret_cast<const char *>(&d), sizeof d);
}

} // namespace

class TestNetPlantedValues : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedUserDirs> m_dirs;
    test::PeerNamespace m_peer{29};
    int m_localFd = -1;
    int m_peerFd = -1;
    std::unique_ptr<test::SteadyTraffic> m_traffic;
    std::unique_ptr<IcmpClient> m_client;
    std::unique_ptr<ProbeCycle> m_probe;
    std::atomic<int> m_samplerCycles{0};
    int m_results = 0;

    // The settings and a rule as the program keeps them, all well-formed.
    void writeGoodValues()
    {
        TRegistry reg;
        reg.OpenKey(layout::kProductKey, true);
        reg.WriteString(layout::kHost, m_peer.peerAddress());
        reg.WriteInteger(layout::kTimeout, 400);
        reg.WriteInteger(layout::kSounds, 0);
        reg.OpenKey(layout::NotificationRuleKey(kRule), true);
        reg.WriteString(layout::kRuleAdapter, m_peer.localLink());
        reg.WriteInteger(layout::kRulePeriod, 0);
        reg.WriteInteger(layout::kRuleCondition, 0);
        reg.WriteInteger(layout::kRuleDataCount, 1000000); // never reached
        reg.WriteString(layout::kRuleDayMark, QStringLiteral("01.01.2000"));
        reg.WriteInteger(layout::kRuleMonthMark, 1);
        reg.CloseKey();
    }

public:
    ~TestNetPlantedValues() override
    {
        m_traffic.reset();
        if (m_localFd >= 0)
            ::close(m_localFd);
        if (m_peerFd >= 0)
            ::close(m_peerFd);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!test::IsRoot())
            QSKIP("needs root for network namespaces");
        QVERIFY2(test::PrivateNetwork().isolated, qPrintable(test::PrivateNetwork().error));
        m_dirs = std::make_unique<test::ScopedUserDirs>();
        QByteArray log;
        QVERIFY2(m_peer.Create(&log), log.constData());
        QVERIFY(test::RewriteInPlace(
            test::PrivateNetwork().hostsFile(),
            QStringLiteral("127.0.0.1 localhost\n%1 %2\n").arg(m_peer.peerAddress(), kPeerName).toUtf8()));
        m_localFd = test::BoundUdpSocket(kPort);
        QVERIFY(test::InNamespace(m_peer.name(), [&] { m_peerFd = test::BoundUdpSocket(kPort); }));
        QVERIFY(m_localFd >= 0 && m_peerFd >= 0);
        writeGoodValues();

        // The probe's cycles run on this thread (the thread only adds its
        // pause); the sampler runs on its own thread with a short pause.
        ProbeHooks hooks;
        hooks.nameHost = [] { return kPeerName; };
        hooks.everyCycle = [this](const ProbeResult &) { ++m_results; };
        hooks.notPermitted = [](const QString &program) { qWarning("not permitted: %s", qPrintable(program)); };
        m_client = std::make_unique<IcmpClient>();
        m_probe = std::make_unique<ProbeCycle>(*m_client, hooks, Clock::System());

        m_traffic = std::make_unique<test::SteadyTraffic>(m_localFd, m_peer.localAddress().toUtf8(), m_peerFd,
                                                          m_peer.peerAddress().toUtf8(), kPort, 600);
        InetStatistics::Hooks samplerHooks;
        const QString adapter = m_peer.localLink();
        samplerHooks.chosenAdapter = [adapter] { return adapter; };
        samplerHooks.handOver = [this](const TrafficSample &) { ++m_samplerCycles; };
        samplerHooks.ruleNotice = [](const RuleNotice &) {};
        auto *sampler = new InetStatistics(samplerHooks, 100);
        sampler->start(); // runs for the life of the process, as in the program
        for (int i = 0; i < 100 && StoredIn(adapter) < 2; ++i)
            QTest::qWait(100);
        QVERIFY2(StoredIn(adapter) >= 2, "the sampler does not count");
    }

    void cleanupTestCase() { m_peer.Destroy(); }

    void workersGoOn_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("type"); // REG_NONE: the value deleted
        QTest::addColumn<QByteArray>("data");
        const QString product = layout::kProductKey;
        const QString rule = layout::NotificationRuleKey(kRule);
        const QString record = QStringLiteral("<record>");
        const QByteArray dword(4, '\x05'), three(3, '\x01'), text = QByteArray("5\0\0\0", 4);
        const QByteArray nan = Float(std::numeric_limits<double>::quiet_NaN());
        QTest::newRow("Host: dword") << product << layout::kHost << quint32(REG_DWORD) << dword;
        QTest::newRow("Host: binary") << product << layout::kHost << quint32(REG_BINARY) << three;
        QTest::newRow("Host: missing") << product << layout::kHost << quint32(REG_NONE) << QByteArray();
        QTest::newRow("Timeout: string") << product << layout::kTimeout << quint32(REG_SZ) << text;
        QTest::newRow("Timeout: 3 bytes") << product << layout::kTimeout << quint32(REG_BINARY) << three;
        QTest::newRow("Sounds: string") << product << layout::kSounds << quint32(REG_SZ) << text;
        for (const QString &name : {layout::kInData, layout::kOutData, layout::kMaxInSpeed, layout::kMaxOutSpeed}) {
            QTest::addRow("%s: string", qPrintable(name)) << record << name << quint32(REG_SZ) << text;
            QTest::addRow("%s: dword", qPrintable(name)) << record << name << quint32(REG_DWORD) << dword;
            QTest::addRow("%s: 3 bytes", qPrintable(name)) << record << name << quint32(REG_BINARY) << three;
            QTest::addRow("%s: not a number", qPrintable(name)) << record << name << quint32(REG_BINARY) << nan;
        }
        QTest::newRow("rule Adapter: dword") << rule << layout::kRuleAdapter << quint32(REG_DWORD) << dword;
        QTest::newRow("rule Period: string") << rule << layout::kRulePeriod << quint32(REG_SZ) << text;
        QTest::newRow("rule Condition: binary") << rule << layout::kRuleCondition << quint32(REG_BINARY) << three;
        QTest::newRow("rule DataCount: string") << rule << layout::kRuleDataCount << quint32(REG_SZ) << text;
        QTest::newRow("rule DataCount: missing") << rule << layout::kRuleDataCount << quint32(REG_NONE) << QByteArray();
        QTest::newRow("rule CD: dword") << rule << layout::kRuleDayMark << quint32(REG_DWORD) << dword;
        QTest::newRow("rule CM: string") << rule << layout::kRuleMonthMark << quint32(REG_SZ) << text;
    }
    void workersGoOn()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(quint32, type);
        QFETCH(QByteArray, data);
        const QString adapter = m_peer.localLink();
        test::CapturedLog log; // what the workers report goes to the log, not to the test's output
        if (key == QLatin1String("<record>"))
            key = RecordKey(adapter);
        Plant(key, name, type, data);
        const double before = StoredIn(adapter);

        // Counting goes on: a few cycles later, today's InData is a number
        // again and grows.
        const int cycles = m_samplerCycles;
        double now = -1;
        for (int i = 0; i < 100 && (m_samplerCycles < cycles + 3 || now < qMax(before, 0.0) + 1); ++i) {
            QTest::qWait(100);
            now = StoredIn(adapter);
        }
        QVERIFY2(m_samplerCycles >= cycles + 3, "the sampler thread stopped");
        QVERIFY2(now >= qMax(before, 0.0) + 1, qPrintable(QStringLiteral("InData %1 -> %2").arg(before).arg(now)));

        // Probing goes on: the name host answers, and so does the address
        // host unless it was the planted value (then it is the default
        // address, which no route reaches here).
        for (int i = 0; i < 2; ++i) {
            const int results = m_results;
            const ProbeResult result = m_probe->Run();
            QCOMPARE(m_results, results + 1);
            const bool answered = result.replyBytes > 0;
            if (result.host == kPeerName)
                QVERIFY2(answered, "the name host did not answer");
            else if (name == layout::kHost)
                QCOMPARE(result.host, setting::kHost.defaultValue);
            else
                QVERIFY2(answered && result.host == m_peer.peerAddress(), qPrintable(result.host));
        }
        writeGoodValues();
    }
};

int main(int argc, char **argv)
{
    test::PrivateNetworkRun run;
    run.threadsOutliveRun = true; // the sampler thread never ends
    return test::RunInPrivateNetwork<TestNetPlantedValues>(argc, argv, run);
}

#include "tst_net_plantedvalues.moc"
