// SIGKILL at random instants: a sampler child counting real traffic on a veth
// pair, qvol-reg importing a large file, and a program rebuilding a store of
// 4 KB pages with smaller ones, are killed again and again and started anew.
// After every kill the store file passes SQLite's integrity check, no day
// total of any record has gone down, a killed sampler lost at most what it
// had not yet committed, an import is in the store whole or not at all, and
// a killed rebuild left a store that opens with all its data. Root only
// (namespaces); the number of kills is QVOL_KILLS (30 by default,
// bench/killsafety.sh asks 200), the random seed QVOL_KILL_SEED (printed, so
// a failure can be replayed).
#include "NetMain.h"
#include "TestSupport.h"

#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/Adapters.h"
#include "traffic/Sampler.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// The megabytes of all records together, in octets.
Totals Sum(const QMap<QString, Totals> &records)
{
    Totals sum;
    for (const Totals &t : records) {
        sum.in += t.in * 1e6;
        sum.out += t.out * 1e6;
    }
    return sum;
}

// The octet counters of the named interface now, read as the sampler reads
// them.
bool LinkCounters(const QString &link, quint64 *in, quint64 *out)
{
    for (const AdapterEntry &e : EnumerateAdapters())
        if (e.name == link) {
            *in = e.inOctets;
            *out = e.outOctets;
            return true;
        }
    return false;
}

// What one run of the sampler child counted: the counters of its first
// cycle and of the last cycle whose commit it reported, with the octets
// below a whole megabyte it then held back ("stored IN OUT RESTIN RESTOUT"
// lines, one per cycle).
struct Counted {
    bool any = false;
    quint64 firstIn = 0, firstOut = 0, lastIn = 0, lastOut = 0;
    qint64 restIn = 0, restOut = 0;
};
Counted ParseStored(const QByteArray &output)
{
    Counted c;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 5 || f[0] != "stored")
            continue;
        c.lastIn = f[1].toULongLong();
        c.lastOut = f[2].toULongLong();
        c.restIn = f[3].toLongLong();
        c.restOut = f[4].toLongLong();
        if (!c.any) {
            c.firstIn = c.lastIn;
            c.firstOut = c.lastOut;
            c.any = true;
        }
    }
    return c;
}

// One direction of one run. The link's counters from the child's first
// reading to the instant after the kill are what the peer sent (received)
// and what was sent to it; `growth` is what the store gained meanwhile. A
// commit holds every whole megabyte counted up to it (the rest below a
// megabyte waits in memory for the next cycles), so the store must hold all
// that the last reported commit counted but its rest: what a kill loses is
// at most that rest (below a megabyte) plus what came after that commit
// (the interrupted cycle's octets and those after its reading), never an
// earlier cycle's. It can never hold more than went over the link. Empty
// when both hold.
QString CheckAccount(const char *direction, double growth, quint64 first, quint64 lastStored, qint64 rest,
                     quint64 afterKill)
{
    const double committed = double(lastStored - first) - double(rest);
    const double onLink = double(afterKill - first);
    if (rest < 0 || rest > 999999)
        return QStringLiteral("%1: a cycle held back %2 octets, more than the rest below a megabyte")
            .arg(QLatin1String(direction))
            .arg(rest);
    if (growth < committed)
        return QStringLiteral("%1: the store gained %2 octets, but the commits before the kill had stored %3 "
                              "(the rest held back: %4): a committed cycle was lost")
            .arg(QLatin1String(direction))
            .arg(growth, 0, 'f', 0)
            .arg(committed, 0, 'f', 0)
            .arg(rest);
    if (growth > onLink)
        return QStringLiteral("%1: the store gained %2 octets, more than the %3 on the link")
            .arg(QLatin1String(direction))
            .arg(growth, 0, 'f', 0)
            .arg(onLink, 0, 'f', 0);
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

// Statistics records of `days` days from 1 January 2015 for `adapters`
// adapters, in one transaction.
void FillYears(const QString &hive, int days, int adapters)
{
    RegistryTransaction t(hive);
    TRegistry reg(hive);
    const QDate start(2015, 1, 1);
    for (int d = 0; d < days; ++d)
        for (int a = 0; a < adapters; ++a) {
            reg.OpenKey(layout::StatisticsRecordKey(DateKey(start.addDays(d)), QStringLiteral("eth%1").arg(a)), true);
            reg.WriteFloat(layout::kInData, 100 + d % 50 + a);
            reg.WriteFloat(layout::kOutData, 10 + d % 7 + a);
            reg.WriteFloat(layout::kMaxInSpeed, 1000000 + (d * 7919 + a) % 500000);
            reg.WriteFloat(layout::kMaxOutSpeed, 200000 + (d * 104729 + a) % 90000);
        }
    reg.CloseKey();
    t.Commit();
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
        QVERIFY2(test::PrivateNetwork().isolated, qPrintable(test::PrivateNetwork().error));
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
        double onLink = 0, stored = 0, worstMissing = 0, worstUncommitted = 0;
        const int kills = KillCount();
        for (int i = 0; i < kills; ++i) {
            QProcess child;
            startSampler(child);
            QVERIFY(child.waitForStarted(10000));
            // A random instant within its first 700 ms: in start-up, opening
            // the store, or in the middle of a cycle's commit.
            const int delay = int(m_random.bounded(700));
            QTest::qWait(delay);
            QVERIFY2(child.state() == QProcess::Running, "the sampler child ended on its own");
            QByteArray output = child.readAllStandardOutput();
            Kill(child);
            quint64 killIn = 0, killOut = 0;
            QVERIFY(LinkCounters(m_peer.localLink(), &killIn, &killOut));
            output += child.readAllStandardOutput();
            const QString context = QStringLiteral("kill %1 after %2 ms: ").arg(i).arg(delay);
            // A kill in the first start-up, before the child made its store,
            // leaves no file: that is allowed only while nothing was stored.
            if (!QFileInfo::exists(hive)) {
                QVERIFY2(last.isEmpty(), qPrintable(context + QStringLiteral("the store is gone")));
                QVERIFY2(!ParseStored(output).any, qPrintable(context + QStringLiteral("counted without a store")));
                continue;
            }
            const QString integrity = IntegrityCheck(hive);
            QVERIFY2(integrity == QLatin1String("ok"), qPrintable(context + integrity));
            const QMap<QString, Totals> now = StoredTotals(hive);
            const QString down = CompareTotals(last, now);
            QVERIFY2(down.isEmpty(), qPrintable(context + down));

            const Totals before = Sum(last), after = Sum(now);
            const Counted run = ParseStored(output);
            if (!run.any) {
                // Its first cycle only takes a reading: nothing to store yet.
                QVERIFY2(after.in == before.in && after.out == before.out,
                         qPrintable(context + QStringLiteral("the store grew before the first cycle")));
            } else {
                ++counted;
                for (const QString &wrong :
                     {CheckAccount("received", after.in - before.in, run.firstIn, run.lastIn, run.restIn, killIn),
                      CheckAccount("sent", after.out - before.out, run.firstOut, run.lastOut, run.restOut, killOut)})
                    QVERIFY2(wrong.isEmpty(), qPrintable(context + wrong));
                onLink += double(killIn - run.firstIn) + double(killOut - run.firstOut);
                stored += (after.in - before.in) + (after.out - before.out);
                worstMissing = std::max({worstMissing, double(killIn - run.firstIn) - (after.in - before.in),
                                         double(killOut - run.firstOut) - (after.out - before.out)});
                worstUncommitted =
                    std::max({worstUncommitted, double(killIn - run.lastIn), double(killOut - run.lastOut)});
            }
            last = now;
        }
        std::printf("%d kills, %d of them while counting\n", kills, counted);
        std::printf("octets over the link while a sampler counted: %.0f, of them in the store: %.0f (%.2f %%)\n"
                    "most missing after one kill: %.0f octets, within the bound of the rest below a megabyte "
                    "(999999) plus what came after the last finished commit (at most %.0f)\n",
                    onLink, stored, onLink > 0 ? 100.0 * stored / onLink : 0.0, worstMissing, worstUncommitted);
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

    // A store of 4 KB pages, as earlier versions made it, is rebuilt with
    // smaller pages at its first open. Killed at any instant of that, it
    // still passes the integrity check, holds every key and value, and the
    // next open succeeds and completes the rebuild.
    void rebuildKilled()
    {
        test::ScopedUserDirs dirs;
        const QString hive = dirs.hivePath();
        const QString pristine = dirs.root() + QStringLiteral("/old-store.db");
        // On a thread of its own, whose connection closes with it.
        QCOMPARE(test::RunOnThread([&] { FillYears(pristine, 3650, 3); }), QString());
        QCOMPARE(test::RebuildWithPageSize(pristine, 4096), QString());
        const QByteArray content = test::StoreDump(pristine);
        QVERIFY2(content.count('\n') > 40000, content.left(200).constData());

        QVERIFY(QDir().mkpath(QFileInfo(hive).absolutePath()));
        auto restore = [&] {
            for (const char *suffix : {"", "-wal", "-shm", "-journal"})
                QFile::remove(hive + QLatin1String(suffix));
            return QFile::copy(pristine, hive);
        };
        auto openStore = [&](QProcess &p) {
            p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open-child"), hive});
        };
        auto openedWhole = [&](const QString &context) {
            QProcess p;
            openStore(p);
            if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
                return context + QStringLiteral("the store does not open: ") +
                       QString::fromUtf8(p.readAllStandardOutput());
            if (test::SqlText(hive, "PRAGMA page_size") != QLatin1String("1024"))
                return context + QStringLiteral("not rebuilt by an open without company");
            if (test::StoreDump(hive) != content)
                return context + QStringLiteral("the data changed in the rebuild");
            const QByteArray out = p.readAllStandardOutput();
            return QString::fromUtf8(out.mid(out.indexOf("opened ")).trimmed());
        };

        // One whole rebuild first, to time it.
        QVERIFY(restore());
        const QString first = openedWhole(QString());
        QVERIFY2(first.startsWith(QLatin1String("opened ")), qPrintable(first));
        const int span = qMax(20, first.mid(7).toInt() * 6 / 5);

        const int kills = KillCount();
        int before = 0, after = 0;
        for (int i = 0; i < kills; ++i) {
            QVERIFY(restore());
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            openStore(p);
            QVERIFY(p.waitForStarted(10000));
            QByteArray out;
            for (int w = 0; w < 100 && !out.contains("ready\n"); ++w) {
                p.waitForReadyRead(100);
                out += p.readAllStandardOutput();
            }
            QVERIFY2(out.contains("ready\n"), "the child did not start opening the store");
            const int delay = int(m_random.bounded(span));
            QTest::qWait(delay);
            Kill(p);
            const QString context = QStringLiteral("kill %1 after %2 ms: ").arg(i).arg(delay);
            const QString integrity = IntegrityCheck(hive);
            QVERIFY2(integrity == QLatin1String("ok"), qPrintable(context + integrity));
            QVERIFY2(test::StoreDump(hive) == content, qPrintable(context + QStringLiteral("data lost or changed")));
            ++(test::SqlText(hive, "PRAGMA page_size") == QLatin1String("1024") ? after : before);
            const QString reopened = openedWhole(context);
            QVERIFY2(reopened.startsWith(QLatin1String("opened ")), qPrintable(reopened));
        }
        std::printf("%d kills in a page-size rebuild (~%d ms): %d left the old file, %d the rebuilt one; "
                    "every store whole and usable\n",
                    kills, span * 5 / 6, before, after);
    }
};

namespace {

// Opens the store at the path as the program does (which rebuilds a store
// of another page size), after saying "ready"; then says "opened MS", the
// time the open took.
int OpenChild(const char *path)
{
    std::printf("ready\n");
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    try {
        TRegistry reg(QString::fromLocal8Bit(path));
        reg.OpenKey(QStringLiteral("SOFTWARE"), false);
        reg.CloseKey();
    } catch (const RegistryError &e) {
        std::printf("%s\n", e.what());
        return 1;
    }
    std::printf("opened %lld\n", static_cast<long long>(timer.elapsed()));
    return 0;
}

// The sampler as the program runs it, but with a short period so that kills
// often land in a commit: one cycle every 5 ms on the named adapter, for at
// most 120 s. After each cycle whose record update went through it prints
// "stored IN OUT RESTIN RESTOUT": the adapter's counters that cycle read and
// the octets below a whole megabyte it holds back for the next cycles.
int SamplerChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString adapter = QString::fromLocal8Bit(argv[2]);
    AdapterEntry seen;
    SamplerCycle cycle(Clock::System(), [&] {
        std::vector<AdapterEntry> all = EnumerateAdapters();
        for (const AdapterEntry &e : all)
            if (e.name == adapter)
                seen = e;
        return all;
    });
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 120000) {
        if (cycle.Run(adapter) && cycle.LastError().isEmpty()) {
            std::printf("stored %llu %llu %lld %lld\n", static_cast<unsigned long long>(seen.inOctets),
                        static_cast<unsigned long long>(seen.outOctets),
                        static_cast<long long>(cycle.PendingReceived()), static_cast<long long>(cycle.PendingSent()));
            std::fflush(stdout);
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
    if (argc > 2 && std::strcmp(argv[1], "--open-child") == 0)
        return OpenChild(argv[2]);
    return test::RunInPrivateNetwork<TestNetKillSafety>(argc, argv);
}

#include "tst_net_killsafety.moc"
