// SIGKILL at random instants: a sampler child counting real traffic on a veth
// pair, and qvol-reg importing a large file, are killed again and again and
// started anew. After every kill the store file passes SQLite's integrity
// check, no day total of any record has gone down, and an import is in the
// store whole or not at all. Root only (namespaces); the number of kills is
// QVOL_KILLS (30 by default, bench/killsafety.sh asks 200), the random seed
// QVOL_KILL_SEED (printed, so a failure can be replayed).
#include "NetFixture.h"
#include "TestSupport.h"

#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/Sampler.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

using namespace qvol;

namespace {

bool g_isolated = false;
QString g_isolationError;
QString g_workDir;

constexpr quint16 kPort = 47139;
const QString kImportRoot = QStringLiteral("SOFTWARE\\KillSafety");
constexpr int kImportKeys = 200;
constexpr int kValuesPerKey = 40;

int KillCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QVOL_KILLS", &ok);
    return ok && n > 0 ? qMin(n, 1000) : 30;
}

quint32 Seed()
{
    bool ok = false;
    const quint32 seed = quint32(qEnvironmentVariable("QVOL_KILL_SEED").toUInt(&ok));
    return ok ? seed : quint32(QDateTime::currentMSecsSinceEpoch());
}

// PRAGMA integrity_check of the store file: "ok", or what it found.
QString IntegrityCheck(const QString &hivePath)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(hivePath).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return QStringLiteral("cannot open: ") + error;
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *st = nullptr;
    QStringList rows;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        if (rc != SQLITE_DONE)
            rows << QStringLiteral("step: ") + QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        rows << QStringLiteral("prepare: ") + QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows.join(u'\n');
}

struct Totals {
    double in = 0, out = 0;
};

// InData and OutData of every statistics record ("date\adapter").
QMap<QString, Totals> StoredTotals(const QString &hivePath)
{
    QMap<QString, Totals> all;
    TRegistry reg(hivePath);
    if (!reg.OpenKey(layout::kStatisticsKey, false))
        return all;
    const QStringList days = reg.GetKeyNames();
    for (const QString &day : days) {
        if (!reg.OpenKey(layout::DayKey(day), false))
            continue;
        const QStringList adapters = reg.GetKeyNames();
        for (const QString &adapter : adapters) {
            if (!reg.OpenKey(layout::StatisticsRecordKey(day, adapter), false))
                continue;
            Totals t;
            if (reg.ValueExists(layout::kInData))
                t.in = reg.ReadFloat(layout::kInData);
            if (reg.ValueExists(layout::kOutData))
                t.out = reg.ReadFloat(layout::kOutData);
            all.insert(day + u'\\' + adapter, t);
        }
    }
    reg.CloseKey();
    return all;
}

// Empty when no total went down from before to after.
QString CompareTotals(const QMap<QString, Totals> &before, const QMap<QString, Totals> &after)
{
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const auto now = after.constFind(it.key());
        if (now == after.cend())
            return QStringLiteral("record %1 vanished").arg(it.key());
        if (now->in < it->in || now->out < it->out)
            return QStringLiteral("record %1 went down: in %2 -> %3, out %4 -> %5")
                .arg(it.key())
                .arg(it->in)
                .arg(now->in)
                .arg(it->out)
                .arg(now->out);
    }
    return {};
}

// A REGEDIT4 file of kImportKeys keys below kImportRoot\<run>, each with
// kValuesPerKey values.
QByteArray ImportFile(const QString &run)
{
    QByteArray text = "REGEDIT4\r\n";
    for (int k = 0; k < kImportKeys; ++k) {
        text += "\r\n[HKEY_LOCAL_MACHINE\\" + (kImportRoot + u'\\' + run).toUtf8() + "\\K" + QByteArray::number(k) +
                "]\r\n";
        for (int v = 0; v < kValuesPerKey; ++v)
            text += "\"v" + QByteArray::number(v) + "\"=\"" + QByteArray(40, char('a' + v % 26)) + "\"\r\n";
    }
    return text + "\r\n";
}

// Values of an imported run found in the store (0 .. keys x values).
int ImportedValues(const QString &hivePath, const QString &run)
{
    TRegistry reg(hivePath);
    int count = 0;
    for (int k = 0; k < kImportKeys; ++k)
        if (reg.OpenKey(kImportRoot + u'\\' + run + QStringLiteral("\\K") + QString::number(k), false))
            count += int(reg.GetValueNames().size());
    reg.CloseKey();
    return count;
}

void Kill(QProcess &p)
{
    if (p.state() != QProcess::NotRunning) {
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(10000);
    }
}

} // namespace

class TestNetKillSafety : public QObject {
    Q_OBJECT

    test::PeerNamespace m_peer{23};
    int m_localFd = -1;
    int m_peerFd = -1;
    QRandomGenerator m_random;

    void startSampler(QProcess &p)
    {
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--sampler-child"), m_peer.localLink()});
    }

public:
    ~TestNetKillSafety() override
    {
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
        QVERIFY2(g_isolated, qPrintable(g_isolationError));
        QByteArray log;
        QVERIFY2(m_peer.Create(&log), log.constData());
        m_localFd = test::BoundUdpSocket(kPort);
        QVERIFY(test::InNamespace(m_peer.name(), [&] { m_peerFd = test::BoundUdpSocket(kPort); }));
        QVERIFY(m_localFd >= 0 && m_peerFd >= 0);
        const quint32 seed = Seed();
        std::printf("QVOL_KILL_SEED=%u\n", seed);
        m_random.seed(seed);
    }

    void cleanupTestCase() { m_peer.Destroy(); }

    void samplerKilledWhileCounting()
    {
        test::ScopedUserDirs dirs;
        const QString hive = dirs.hivePath();
        test::SteadyTraffic traffic(m_localFd, m_peer.localAddress().toUtf8(), m_peerFd, m_peer.peerAddress().toUtf8(),
                                    kPort, 600);
        QMap<QString, Totals> last;
        int counted = 0; // kills after which the child had said it counts
        const int kills = KillCount();
        for (int i = 0; i < kills; ++i) {
            QProcess child;
            startSampler(child);
            QVERIFY(child.waitForStarted(10000));
            // A random instant within its first 700 ms: in start-up, opening
            // the store, or in the middle of a cycle's commit.
            const int delay = int(m_random.bounded(700));
            QTest::qWait(delay);
            if (child.readAllStandardOutput().contains("cycle"))
                ++counted;
            QVERIFY2(child.state() == QProcess::Running, "the sampler child ended on its own");
            Kill(child);
            const QString integrity = IntegrityCheck(hive);
            QVERIFY2(integrity == QLatin1String("ok"),
                     qPrintable(QStringLiteral("kill %1 after %2 ms: %3").arg(i).arg(delay).arg(integrity)));
            const QMap<QString, Totals> now = StoredTotals(hive);
            const QString down = CompareTotals(last, now);
            QVERIFY2(down.isEmpty(), qPrintable(QStringLiteral("kill %1 after %2 ms: %3").arg(i).arg(delay).arg(down)));
            last = now;
        }
        std::printf("%d kills, %d of them while counting\n", kills, counted);
        // Counting went on across the kills; a last run that is not killed
        // adds to the same record.
        QVERIFY(counted > 0);
        QCOMPARE(last.size(), 1);
        QVERIFY2(last.first().in >= 1 && last.first().out >= 1,
                 qPrintable(QStringLiteral("%1 / %2").arg(last.first().in).arg(last.first().out)));
        QProcess child;
        startSampler(child);
        QVERIFY(child.waitForStarted(10000));
        QMap<QString, Totals> grown = last;
        for (int i = 0; i < 100 && grown.first().in < last.first().in + 2; ++i) {
            QTest::qWait(100);
            grown = StoredTotals(hive);
        }
        Kill(child);
        QVERIFY2(grown.first().in >= last.first().in + 2,
                 qPrintable(QStringLiteral("%1 -> %2").arg(last.first().in).arg(grown.first().in)));
    }

    // qvol-reg killed while it imports, with the sampler counting beside it.
    void importKilledWhileRunning()
    {
        test::ScopedUserDirs dirs;
        const QString hive = dirs.hivePath();
        const QString tool = test::BinaryDir() + QStringLiteral("/tools/qvol-reg");
        QVERIFY2(QFile::exists(tool), qPrintable(tool));
        test::SteadyTraffic traffic(m_localFd, m_peer.localAddress().toUtf8(), m_peerFd, m_peer.peerAddress().toUtf8(),
                                    kPort, 600);
        QProcess sampler;
        startSampler(sampler);
        QVERIFY(sampler.waitForStarted(10000));

        const int all = kImportKeys * kValuesPerKey;
        auto writeFile = [&](const QString &run) {
            const QString name = dirs.root() + u'/' + run + QStringLiteral(".reg");
            QFile f(name);
            if (!f.open(QIODevice::WriteOnly))
                return QString();
            f.write(ImportFile(run));
            return name;
        };
        auto startImport = [&](QProcess &p, const QString &file) {
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(tool, {QStringLiteral("import"), file, QStringLiteral("/hive"), hive});
        };

        // One whole import first, to time it.
        QElapsedTimer timer;
        timer.start();
        {
            QProcess p;
            startImport(p, writeFile(QStringLiteral("R0")));
            QVERIFY(p.waitForFinished(60000));
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAll().constData());
        }
        const int span = qMax(50, int(timer.elapsed() * 6 / 5));
        QCOMPARE(ImportedValues(hive, QStringLiteral("R0")), all);

        const int kills = KillCount();
        int whole = 0, none = 0;
        QMap<QString, Totals> last = StoredTotals(hive);
        for (int i = 1; i <= kills; ++i) {
            const QString run = QStringLiteral("R%1").arg(i);
            const QString file = writeFile(run);
            QVERIFY(!file.isEmpty());
            QProcess p;
            startImport(p, file);
            QVERIFY(p.waitForStarted(10000));
            const int delay = int(m_random.bounded(span));
            QTest::qWait(delay);
            Kill(p);
            const QString integrity = IntegrityCheck(hive);
            QVERIFY2(integrity == QLatin1String("ok"),
                     qPrintable(QStringLiteral("kill %1 after %2 ms: %3").arg(i).arg(delay).arg(integrity)));
            const int found = ImportedValues(hive, run);
            QVERIFY2(found == 0 || found == all,
                     qPrintable(
                         QStringLiteral("kill %1 after %2 ms: %3 of %4 values").arg(i).arg(delay).arg(found).arg(all)));
            ++(found == all ? whole : none);
            QCOMPARE(ImportedValues(hive, QStringLiteral("R0")), all);
            const QMap<QString, Totals> now = StoredTotals(hive);
            const QString down = CompareTotals(last, now);
            QVERIFY2(down.isEmpty(), qPrintable(down));
            last = now;
            QVERIFY2(sampler.state() == QProcess::Running, "the sampler child ended");
        }
        std::printf("%d import kills: %d imports whole, %d not at all (import takes ~%d ms)\n", kills, whole, none,
                    span * 5 / 6);
        // A killed import blocks nothing: the next one goes through.
        QProcess p;
        startImport(p, writeFile(QStringLiteral("R1")));
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAll().constData());
        QCOMPARE(ImportedValues(hive, QStringLiteral("R1")), all);
        Kill(sampler);
        QCOMPARE(IntegrityCheck(hive), QStringLiteral("ok"));
    }
};

namespace {

// The sampler as the program runs it, but with a short period so that kills
// often land in a commit: one cycle every 5 ms on the named adapter, for at
// most 120 s. Prints "cycle" once a cycle has found the adapter.
int SamplerChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString adapter = QString::fromLocal8Bit(argv[2]);
    SamplerCycle cycle;
    bool said = false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 120000) {
        if (cycle.Run(adapter) && !said) {
            std::printf("cycle\n");
            std::fflush(stdout);
            said = true;
        }
        ::usleep(5000);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--sampler-child") == 0)
        return SamplerChild(argc, argv);
    if (test::IsRoot()) {
        g_workDir = QStringLiteral("/tmp/qvk%1-etc").arg(::getpid());
        g_isolated =
            test::EnterPrivateNetwork(g_workDir, "127.0.0.1 localhost\n", "nameserver 127.0.0.1\n", &g_isolationError);
    }
    QCoreApplication app(argc, argv);
    TestNetKillSafety test;
    const int rc = QTest::qExec(&test, argc, argv);
    if (!g_workDir.isEmpty()) {
        ::umount2("/etc/hosts", MNT_DETACH);
        ::umount2("/etc/resolv.conf", MNT_DETACH);
        QDir(g_workDir).removeRecursively();
    }
    return rc;
}

#include "tst_net_killsafety.moc"
