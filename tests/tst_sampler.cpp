// The sampling cycle over a made-up adapter list and clock, and the sampler
// thread.
#include "TestSupport.h"

#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/InetStatistics.h"
#include "traffic/Rules.h"
#include "traffic/Sampler.h"
#include "traffic/Texts.h"

#include <QtTest>

#include <QFileInfo>
#include <QMutex>

#include <optional>
#include <pthread.h>
#include <unistd.h>

using namespace qvol;

namespace {

// The adapter table and the clocks that a test drives by hand.
struct FakeWorld {
    std::vector<AdapterEntry> entries;
    qint64 ms = 1000000;
    QDateTime now{QDate(2014, 9, 5), QTime(12, 0, 0)};

    Clock clock()
    {
        return {[this] { return ms; }, [this] { return now; }};
    }
    AdapterSource source()
    {
        return [this] { return entries; };
    }
    void set(const QString &name, int index, quint64 in, quint64 out)
    {
        for (AdapterEntry &e : entries)
            if (e.name == name) {
                e.ifIndex = index;
                e.inOctets = in;
                e.outOctets = out;
                return;
            }
        AdapterEntry e;
        e.name = name;
        e.addressWords = QStringLiteral("primary dynamic ");
        e.ifIndex = index;
        e.inOctets = in;
        e.outOctets = out;
        entries.push_back(e);
    }
    void remove(const QString &name)
    {
        std::erase_if(entries, [&](const AdapterEntry &e) { return e.name == name; });
    }
    // Moves the counters of an adapter on and lets time pass.
    void step(const QString &name, quint64 in, quint64 out, qint64 elapsedMs = 5000)
    {
        for (AdapterEntry &e : entries)
            if (e.name == name) {
                e.inOctets += in;
                e.outOctets += out;
            }
        ms += elapsedMs;
        now = now.addMSecs(elapsedMs);
    }
};

struct StoredRecord {
    bool exists = false;
    qint64 in = -1, out = -1, maxIn = -1, maxOut = -1;
};

StoredRecord record(const QString &dateKey, const QString &adapter)
{
    StoredRecord r;
    TRegistry reg;
    if (!reg.KeyExists(layout::StatisticsRecordKey(dateKey, adapter)))
        return r;
    r.exists = true;
    reg.OpenKey(layout::StatisticsRecordKey(dateKey, adapter), true);
    auto read = [&](const QString &n) { return reg.ValueExists(n) ? qint64(reg.ReadFloat(n)) : -1; };
    r.in = read(layout::kInData);
    r.out = read(layout::kOutData);
    r.maxIn = read(layout::kMaxInSpeed);
    r.maxOut = read(layout::kMaxOutSpeed);
    reg.CloseKey();
    return r;
}

// Points the store at a folder that cannot be created (below a plain file,
// which even root cannot get past) while it lives: every update fails.
class BrokenStore {
public:
    BrokenStore() : m_good(qgetenv("XDG_DATA_HOME"))
    {
        QFile f(m_blocker.filePath(QStringLiteral("file")));
        if (f.open(QIODevice::WriteOnly))
            f.close();
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_blocker.filePath(QStringLiteral("file/data"))));
    }
    ~BrokenStore() { qputenv("XDG_DATA_HOME", m_good); }

private:
    QTemporaryDir m_blocker;
    QByteArray m_good;
};

void plantWrongType(const QString &dateKey, const QString &adapter, const QString &name)
{
    TRegistry reg;
    reg.OpenKey(layout::StatisticsRecordKey(dateKey, adapter), true);
    reg.WriteInteger(name, 2);
    reg.CloseKey();
}

const QString kEth = QStringLiteral("eth0");

void writeInData(const QString &dateKey, const QString &adapter, double megabytes)
{
    TRegistry reg;
    reg.OpenKey(layout::StatisticsRecordKey(dateKey, adapter), true);
    reg.WriteFloat(layout::kInData, megabytes);
    reg.CloseKey();
}

// Runs cycles with a trickle of traffic, far below a megabyte and the peaks.
void trickle(FakeWorld &w, SamplerCycle &cycle, int cycles)
{
    for (int i = 0; i < cycles; ++i) {
        w.step(kEth, 100, 50);
        QVERIFY(cycle.Run(kEth));
    }
}

// The figures of the cycle's sample as the windows show them; all empty
// while it has none.
struct ShownFigures {
    QString downloadSpeed, uploadSpeed, received, sent, adapter;
};
ShownFigures Shown(const SamplerCycle &cycle)
{
    const std::optional<TrafficSample> &s = cycle.Sample();
    if (!s)
        return {};
    return {SpeedText(s->receiveSpeed), SpeedText(s->sendSpeed), VolumeText(s->day.received), VolumeText(s->day.sent),
            s->adapter};
}

const QString kWlan = QStringLiteral("wlan0");
const QString kToday = QStringLiteral("05.09.2014");

// Ways a store's file system refuses writes.
enum Refusal { DiskFull, ReadOnly, NoPermission };

bool g_privateMounts = false;

} // namespace

class TestSampler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstCycleOnlyTakesAReading()
    {
        test::ScopedUserDirs dirs;
        FakeWorld w;
        w.set(kEth, 2, 900000000, 800000000);
        SamplerCycle cycle(w.clock(), w.source());
        QVERIFY(cycle.Run(kEth));
        QCOMPARE(cycle.ReceiveSpeed(), 0);
        QCOMPARE(cycle.SendSpeed(), 0);
        QCOMPARE(Shown(cycle).downloadSpeed, QStringLiteral("0 Кб/с"));
        QCOMPARE(Shown(cycle).received, QStringLiteral("0 Мб"));
        QCOMPARE(Shown(cycle).adapter, kEth);
        const StoredRecord r = record(kToday, kEth);
        QVERIFY(r.exists);
        QCOMPARE(r.in, 0);
        QCOMPARE(r.out, 0);
        QCOMPARE(r.maxIn, 0); // a first peak is written even when 0
        QCOMPARE(r.maxOut, 0);
    }

    // The speed is the delta over the time measured between the readings.
    void speedOverMeasuredInterval_data()
    {
        QTest::addColumn<qint64>("delta");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<qint64>("speed");
        QTest::addColumn<QString>("text");
        QTest::newRow("5 MB in 5 s") << qint64(5000000) << qint64(5000) << qint64(1000000)
                                     << QStringLiteral("1000 Кб/с");
        QTest::newRow("a slow cycle") << qint64(5000000) << qint64(6250) << qint64(800000)
                                      << QStringLiteral("800 Кб/с");
        QTest::newRow("just above 1 MB/s")
            << qint64(5000005) << qint64(5000) << qint64(1000001) << QStringLiteral("1.0 Мб/с");
        QTest::newRow("10 Gbit/s for 5 s")
            << qint64(6250000000LL) << qint64(5000) << qint64(1250000000LL) << QStringLiteral("1250.0 Мб/с");
        QTest::newRow("no time passed") << qint64(1000) << qint64(0) << qint64(0) << QStringLiteral("0 Кб/с");
    }
    void speedOverMeasuredInterval()
    {
        QFETCH(qint64, delta);
        QFETCH(qint64, elapsedMs);
        QFETCH(qint64, speed);
        QFETCH(QString, text);
        test::ScopedUserDirs dirs;
        FakeWorld w;
        w.set(kEth, 2, 1000, 2000);
        SamplerCycle cycle(w.clock(), w.source());
        cycle.Run(kEth);
        w.step(kEth, quint64(delta), quint64(delta / 2), elapsedMs);
        cycle.Run(kEth);
        QCOMPARE(cycle.ReceiveSpeed(), speed);
        QCOMPARE(Shown(cycle).downloadSpeed, text);
        QCOMPARE(record(kToday, kEth).maxIn, speed);
        // The sample carries the day's peaks and the cycle's time.
        QCOMPARE(cycle.Sample()->day.peakReceive, speed);
        QCOMPARE(cycle.Sample()->time, w.now);
    }

    // Octets below a whole megabyte are carried to the next cycle, so a
    // steady trickle adds up.
    void carryAcrossCycles()
    {
        test::ScopedUserDirs dirs;
        FakeWorld w;
        w.set(kEth, 2, 0, 0);
        SamplerCycle cycle(w.clock(), w.source());
        cycle.Run(kEth);
        // 150 000 bytes/s received, 999 999 octets sent per cycle.
        for (int i = 1; i <= 8; ++i) {
            w.step(kEth, 750000, 999999);
            cycle.Run(kEth);
            QCOMPARE(cycle.Totals().received, qint64(750000) * i / 1000000);
            QCOMPARE(cycle.Totals().sent, qint64(999999) * i / 1000000);
            QCOMPARE(cycle.ReceiveSpeed(), qint64(150000));
        }
        QCOMPARE(cycle.PendingReceived(), 0);
        QCOMPARE(cycle.PendingSent(), 8 * 999999 - 7000000);
        const StoredRecord r = record(kToday, kEth);
        QCOMPARE(r.in, 6);
        QCOMPARE(r.out, 7);
        QCOMPARE(Shown(cycle).received, QStringLiteral("6 Мб"));
        QCOMPARE(Shown(cycle).sent, QStringLiteral("7 Мб"));
    }

    // Cases where the last reading may not be compared with the new one: the
    // first delta after them is 0.
    void readingStartsAfresh_data()
    {
        QTest::addColumn<int>("event");
        QTest::newRow("another adapter chosen") << 0;
        QTest::newRow("interface re-created with a new index") << 1;
        QTest::newRow("counters reset") << 2;
    }
    void readingStartsAfresh()
    {
        QFETCH(int, event);
        test::ScopedUserDirs dirs;
        FakeWorld w;
        w.set(kEth, 2, 5000000, 5000000);
        w.set(kWlan, 3, 90000000, 90000000);
        SamplerCycle cycle(w.clock(), w.source());
        cycle.Run(kEth);
        w.step(kEth, 1500000, 0);
        cycle.Run(kEth);
        QCOMPARE(cycle.Totals().received, 1);
        QCOMPARE(cycle.PendingReceived(), 500000);

        QString chosen = kEth;
        switch (event) {
        case 0: chosen = kWlan; break;
        case 1: w.set(kEth, 9, 80000000, 80000000); break; // higher counters, new index
        case 2: w.set(kEth, 2, 1000, 1000); break;
        }
        w.step(chosen, 0, 0);
        QVERIFY(cycle.Run(chosen));
        QCOMPARE(cycle.ReceiveSpeed(), 0);
        QCOMPARE(cycle.SendSpeed(), 0);
        const StoredRecord r = record(kToday, chosen);
        QCOMPARE(r.in, event == 0 ? 0 : 1);
        QCOMPARE(r.out, 0);
        QCOMPARE(r.maxIn, event == 0 ? 0 : 300000);
        // The carry belongs to the adapter it was counted on.
        QCOMPARE(cycle.PendingReceived(), event == 0 ? 0 : 500000);

        // Measuring goes on from the new reading.
        w.step(chosen, 2600000, 1000000);
        cycle.Run(chosen);
        QCOMPARE(cycle.ReceiveSpeed(), 520000);
        QCOMPARE(record(kToday, chosen).in, event == 0 ? 2 : 4);
        QCOMPARE(record(kToday, chosen).out, 1);
    }

    // While the adapter is missing the texts stay; when it is back, its
    // delta is measured against the last reading over the whole gap.
    void adapterMissingForAWhile()
    {
        test::ScopedUserDirs dirs;
        FakeWorld w;
        w.set(kEth, 2, 0, 0);
        SamplerCycle cycle(w.clock(), w.source());
        cycle.Run(kEth);
        w.step(kEth, 5000000, 2500000);
        cycle.Run(kEth);
        const ShownFigures before = Shown(cycle);
        QCOMPARE(before.downloadSpeed, QStringLiteral("1000 Кб/с"));

        const AdapterEntry kept = w.entries[0];
        w.remove(kEth);
        w.step(kEth, 0, 0);
        QVERIFY(!cycle.Run(kEth));
        QCOMPARE(Shown(cycle).downloadSpeed, before.downloadSpeed);
        QCOMPARE(Shown(cycle).received, before.received);
        QCOMPARE(Shown(cycle).adapter, before.adapter);

        w.entries.push_back(kept);
        w.step(kEth, 10000000, 0);
        QVERIFY(cycle.Run(kEth));
        QCOMPARE(cycle.ReceiveSpeed(), 1000000); // 10 MB over the 10 s since the last reading
        QCOMPARE(record(kToday, kEth).in, 15);
    }

    void nothingFoundBeforeTheFirstCycle()
    {
        test::ScopedUserDirs dirs;
        FakeWorld w;
        w.set(kEth, 2, 0, 0);
        SamplerCycle cycle(w.clock(), w.source());
        QVERIFY(!cycle.Run(QStringLiteral("ETH0"))); // names compare exactly
        QVERIFY(!cycle.Run(QString()));
        // Nothing to show: the windows keep their "no data" texts.
        QVERIFY(!cycle.Sample());
        QVERIFY(!TRegistry().KeyExists(layout::kStatisticsKey));
    }

    // The lines the windows make of a sample.
    void trafficLines_data()
    {
        QTest::addColumn<qint64>("receiveSpeed");
        QTest::addColumn<qint64>("sendSpeed");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<QString>("adapter");
        QTest::addColumn<QStringList>("lines"); // download, hint, upload, hint, adapter
        QTest::newRow("figures") << qint64(12000) << qint64(2300000) << qint64(1050) << qint64(7)
                                 << QStringLiteral("enp3s0")
                                 << QStringList{QStringLiteral("12 Кб/с (1.05 Гб)"),
                                                QStringLiteral("Скорость загрузки: 12 Кб/с (1.05 Гб)"),
                                                QStringLiteral("2.3 Мб/с (7 Мб)"),
                                                QStringLiteral("Скорость выгрузки: 2.3 Мб/с (7 Мб)"),
                                                QStringLiteral("Сетевой адаптер: enp3s0")};
        QTest::newRow("a name with placeholders and markup is taken as it is")
            << qint64(0) << qint64(999) << qint64(0) << qint64(1001) << QStringLiteral("%1 <b>%2</b>")
            << QStringList{QStringLiteral("0 Кб/с (0 Мб)"), QStringLiteral("Скорость загрузки: 0 Кб/с (0 Мб)"),
                           QStringLiteral("0 Кб/с (1.00 Гб)"), QStringLiteral("Скорость выгрузки: 0 Кб/с (1.00 Гб)"),
                           QStringLiteral("Сетевой адаптер: %1 <b>%2</b>")};
    }
    void trafficLines()
    {
        QFETCH(qint64, receiveSpeed);
        QFETCH(qint64, sendSpeed);
        QFETCH(qint64, received);
        QFETCH(qint64, sent);
        QFETCH(QString, adapter);
        QFETCH(QStringList, lines);
        const TrafficLines h = MakeTrafficLines({adapter, receiveSpeed, sendSpeed, {received, sent}, {}});
        QCOMPARE((QStringList{h.download, h.hintDownload, h.upload, h.hintUpload, h.adapter}), lines);
    }

    // The first cycle after local midnight opens the new day's record with
    // that cycle's whole delta; the old day is not written again.
    void midnight()
    {
        test::ScopedUserDirs dirs;
        FakeWorld w;
        w.now = QDateTime(QDate(2014, 12, 31), QTime(23, 59, 56));
        w.set(kEth, 2, 0, 0);
        SamplerCycle cycle(w.clock(), w.source());
        cycle.Run(kEth);
        w.step(kEth, 3000000, 1000000, 3000); // 23:59:59
        cycle.Run(kEth);
        const StoredRecord old = record(QStringLiteral("31.12.2014"), kEth);
        QCOMPARE(old.in, 3);
        QCOMPARE(old.out, 1);

        w.step(kEth, 4000000, 2000000, 2000); // 00:00:01
        cycle.Run(kEth);
        const StoredRecord fresh = record(QStringLiteral("01.01.2015"), kEth);
        QVERIFY(fresh.exists);
        QCOMPARE(fresh.in, 4);
        QCOMPARE(fresh.out, 2);
        QCOMPARE(fresh.maxIn, 2000000);
        QCOMPARE(Shown(cycle).received, QStringLiteral("4 Мб"));
        const StoredRecord oldAfter = record(QStringLiteral("31.12.2014"), kEth);
        QCOMPARE(oldAfter.in, 3);
        QCOMPARE(oldAfter.out, 1);
        QCOMPARE(oldAfter.maxIn, 1000000);
    }

    // A cycle whose update fails keeps its octets; the next good update
    // counts them. The sampler itself never throws for it, and says once in
    // the log why it cannot store.
    void failingUpdateLosesNothing()
    {
        test::ScopedUserDirs dirs;
        FakeWorld w;
        w.set(kEth, 2, 0, 0);
        SamplerCycle cycle(w.clock(), w.source());
        cycle.Run(kEth);
        w.step(kEth, 2500000, 1200000);
        cycle.Run(kEth);
        QCOMPARE(Shown(cycle).received, QStringLiteral("2 Мб"));

        {
            test::CapturedLog log;
            BrokenStore broken;
            for (int i = 0; i < 3; ++i) {
                w.step(kEth, 1000000, 400000);
                QVERIFY(cycle.Run(kEth));
                QVERIFY(!cycle.LastError().isEmpty());
                QCOMPARE(cycle.ReceiveSpeed(), 200000); // the speeds are still shown
                QCOMPARE(Shown(cycle).received, QStringLiteral("2 Мб"));
            }
            QCOMPARE(cycle.PendingReceived(), 3500000);
            QCOMPARE(log.lines().size(), 1);
        }
        w.step(kEth, 0, 0);
        QVERIFY(cycle.Run(kEth));
        QVERIFY(cycle.LastError().isEmpty());
        const StoredRecord r = record(kToday, kEth);
        QCOMPARE(r.in, 5);  // 2 + 3.5 whole megabytes
        QCOMPARE(r.out, 2); // 1.2 + 1.2
        QCOMPARE(r.maxIn, 500000);
        QCOMPARE(cycle.PendingReceived(), 500000);
        QCOMPARE(cycle.PendingSent(), 400000);
    }

    // A value of today's record that is no number is reported once and
    // replaced by what is counted from then on: counting never stops.
    void damagedValueIsReplacedAndReportedOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("InData") << layout::kInData;
        QTest::newRow("MaxOutSpeed") << layout::kMaxOutSpeed;
    }
    void damagedValueIsReplacedAndReportedOnce()
    {
        QFETCH(QString, name);
        test::ScopedUserDirs dirs;
        FakeWorld w;
        w.set(kEth, 2, 0, 0);
        SamplerCycle cycle(w.clock(), w.source());
        cycle.Run(kEth);
        w.step(kEth, 7000000, 3000000);
        cycle.Run(kEth);
        QCOMPARE(record(kToday, kEth).in, 7);

        test::CapturedLog log;
        plantWrongType(kToday, kEth, name);
        for (int i = 1; i <= 4; ++i) {
            w.step(kEth, 10000000, 5000000);
            QVERIFY(cycle.Run(kEth));
            QVERIFY2(cycle.LastError().isEmpty(), qPrintable(cycle.LastError()));
            const StoredRecord r = record(kToday, kEth);
            QCOMPARE(r.in, name == layout::kInData ? 10 * i : 7 + 10 * i);
            QCOMPARE(r.out, 3 + 5 * i);
            QCOMPARE(r.maxOut, 1000000);
            QCOMPARE(Shown(cycle).received, VolumeText(r.in));
        }
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines()[0].contains(name), qPrintable(log.lines()[0]));
    }

    // Octets measured while updates fail go to the record of the day they
    // were measured on, also when midnight passes before the store is back.
    void trafficBelongsToTheDayItPassed()
    {
        test::ScopedUserDirs dirs;
        FakeWorld w;
        w.now = QDateTime(QDate(2014, 9, 5), QTime(23, 59, 30));
        w.set(kEth, 2, 0, 0);
        SamplerCycle cycle(w.clock(), w.source());
        cycle.Run(kEth);
        w.step(kEth, 1500000, 0, 5000); // 23:59:35
        cycle.Run(kEth);
        QCOMPARE(record(kToday, kEth).in, 1);
        {
            BrokenStore broken;
            for (int i = 0; i < 4; ++i) { // up to 23:59:55: 40 MB at 2 MB/s
                w.step(kEth, 10000000, 1000000, 5000);
                cycle.Run(kEth);
            }
            for (int i = 0; i < 3; ++i) { // 00:00:10 the next day: 15 MB
                w.step(kEth, 5000000, 0, 5000);
                cycle.Run(kEth);
            }
            QVERIFY(!cycle.LastError().isEmpty());
            QCOMPARE(cycle.WaitingRecords(), 1);
        }
        w.step(kEth, 0, 0, 5000);
        QVERIFY(cycle.Run(kEth));
        QVERIFY(cycle.LastError().isEmpty());
        QCOMPARE(cycle.WaitingRecords(), 0);
        const StoredRecord day1 = record(kToday, kEth);
        QCOMPARE(day1.in, 41); // 1.5 + 40: the half megabyte goes on into the next day
        QCOMPARE(day1.out, 4);
        QCOMPARE(day1.maxIn, 2000000);
        const StoredRecord day2 = record(QStringLiteral("06.09.2014"), kEth);
        QCOMPARE(day2.in, 15); // 0.5 + 15
        QCOMPARE(day2.out, 0);
        QCOMPARE(day2.maxIn, 1000000);
        QCOMPARE(Shown(cycle).received, QStringLiteral("15 Мб"));
    }

    // The adapter changes while updates fail: what the first one measured
    // still reaches its own record.
    void adapterChangedWhileUpdatesFail()
    {
        test::ScopedUserDirs dirs;
        FakeWorld w;
        w.set(kEth, 2, 0, 0);
        w.set(kWlan, 3, 0, 0);
        SamplerCycle cycle(w.clock(), w.source());
        cycle.Run(kEth);
        {
            BrokenStore broken;
            w.step(kEth, 3500000, 2000000);
            cycle.Run(kEth);
            cycle.Run(kWlan);
            w.step(kWlan, 2200000, 0);
            cycle.Run(kWlan);
            QCOMPARE(cycle.WaitingRecords(), 1);
        }
        w.step(kWlan, 0, 0);
        cycle.Run(kWlan);
        QCOMPARE(cycle.WaitingRecords(), 0);
        QCOMPARE(record(kToday, kEth).in, 3);
        QCOMPARE(record(kToday, kEth).out, 2);
        QCOMPARE(record(kToday, kWlan).in, 2);
        QCOMPARE(Shown(cycle).adapter, kWlan);
        QCOMPARE(Shown(cycle).received, QStringLiteral("2 Мб"));
    }

    // The store's file system refuses writes: full, read-only, or not the
    // user's to write. The log names the cause once, and so does the error;
    // the traffic waits, and once writing works again one line says it was
    // stored, to the byte.
    void storeRefusedNamesItsCause_data()
    {
        QTest::addColumn<int>("kind"); // a Refusal
        QTest::addColumn<QString>("logCause");
        QTest::addColumn<QString>("errorCause");
        QTest::newRow("disk full") << int(DiskFull) << QStringLiteral("the disk is full")
                                   << QStringLiteral("на диске нет свободного места");
        QTest::newRow("read-only file system") << int(ReadOnly) << QStringLiteral("read-only file system")
                                               << QStringLiteral("файловая система доступна только для чтения");
        QTest::newRow("no permission") << int(NoPermission) << QStringLiteral("no permission to write")
                                       << QStringLiteral("нет прав на запись в файл или его папку");
    }
    void storeRefusedNamesItsCause()
    {
        QFETCH(int, kind);
        QFETCH(QString, logCause);
        QFETCH(QString, errorCause);
        if (!g_privateMounts)
            QSKIP("needs a mount namespace of its own (root)");
        test::ScopedUserDirs dirs;
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        test::TestMount mount(data, kind == DiskFull ? test::TestMount::SmallTmpfs : test::TestMount::Bind);
        QVERIFY2(mount.Error().isEmpty(), qPrintable(mount.Error()));
        const QString folder = QFileInfo(TRegistry::DefaultHivePath()).absolutePath();

        // A disk fills up under the connection the sampler has open; a
        // read-only or forbidden store is met by a sampler that opens it
        // (each phase on a thread of its own, whose connection ends with it).
        const auto phase = [&](const std::function<void()> &fn) {
            if (kind == DiskFull) {
                fn();
                return QString();
            }
            return test::RunOnThread(fn);
        };
        FakeWorld w;
        w.set(kEth, 2, 0, 0);
        SamplerCycle cycle(w.clock(), w.source());
        QVERIFY(phase([&] {
                    cycle.Run(kEth);
                    w.step(kEth, 3000000, 1000000);
                    cycle.Run(kEth);
                }).isEmpty());
        QCOMPARE(Shown(cycle).received, QStringLiteral("3 Мб"));

        switch (kind) {
        case DiskFull:
            QVERIFY(mount.Fill());
            QVERIFY(test::UseUpStoreRoom()); // what the store's files had left
            break;
        case ReadOnly: QVERIFY(mount.SetReadOnly(true)); break;
        case NoPermission:
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            QVERIFY(QFile::setPermissions(TRegistry::DefaultHivePath(), QFile::ReadOwner));
            break;
        }
        test::CapturedLog log;
        QStringList errors;
        QVERIFY(phase([&] {
                    std::optional<test::NoFileOverride> asUser;
                    if (kind == NoPermission)
                        asUser.emplace();
                    for (int i = 0; i < 4; ++i) {
                        w.step(kEth, 1500000, 700000);
                        cycle.Run(kEth);
                        errors << cycle.LastError();
                    }
                }).isEmpty());
        QCOMPARE(errors.size(), 4);
        for (const QString &e : std::as_const(errors)) {
            QVERIFY2(e.contains(errorCause), qPrintable(e));
            QVERIFY2(!e.contains(QLatin1String("rollback")), qPrintable(e));
        }
        QCOMPARE(cycle.PendingReceived(), 6000000);
        QCOMPARE(cycle.PendingSent(), 2800000);
        QCOMPARE(Shown(cycle).received, QStringLiteral("3 Мб")); // what is stored
        const QStringList warnings = log.warnings();
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].contains(QStringLiteral("Statistics cannot be stored: ") + logCause),
                 qPrintable(warnings[0]));
        QCOMPARE(log.lines().size(), 1);

        switch (kind) {
        case DiskFull: mount.Free(); break;
        case ReadOnly: QVERIFY(mount.SetReadOnly(false)); break;
        case NoPermission:
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            QVERIFY(QFile::setPermissions(TRegistry::DefaultHivePath(), QFile::ReadOwner | QFile::WriteOwner));
            break;
        }
        QVERIFY(phase([&] {
                    w.step(kEth, 500000, 100000);
                    cycle.Run(kEth);
                    w.step(kEth, 0, 0);
                    cycle.Run(kEth);
                }).isEmpty());
        QVERIFY2(cycle.LastError().isEmpty(), qPrintable(cycle.LastError()));
        QCOMPARE(log.warnings().size(), 1);
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[1].startsWith(QStringLiteral("Statistics stored again: the traffic kept since 2014-09-05 "
                                                    "12:00:10 (4 failed updates) is in the records")),
                 qPrintable(lines[1]));
        StoredRecord r;
        QVERIFY(test::RunOnThread([&] { r = record(kToday, kEth); }).isEmpty());
        QCOMPARE(r.in, 9);  // 3 + 4 x 1.5 + 0.5
        QCOMPARE(r.out, 3); // 1 + 4 x 0.7 + 0.1
        QCOMPARE(cycle.PendingReceived(), 500000);
        QCOMPARE(cycle.PendingSent(), 900000);
        QCOMPARE(Shown(cycle).received, QStringLiteral("9 Мб"));
    }

    // A store whose journal files a crash left behind is opened for reading
    // only where it cannot be written; the sampler's connection writes again
    // once the file system can be written, without a restart.
    void readOnlyOpenedStoreWritesAgain()
    {
        if (!g_privateMounts)
            QSKIP("needs a mount namespace of its own (root)");
        test::ScopedUserDirs dirs;
        test::TestMount mount(qEnvironmentVariable("XDG_DATA_HOME"), test::TestMount::Bind);
        QVERIFY2(mount.Error().isEmpty(), qPrintable(mount.Error()));
        const QString hive = TRegistry::DefaultHivePath();
        FakeWorld w;
        w.set(kEth, 2, 0, 0);
        SamplerCycle cycle(w.clock(), w.source());
        QByteArray wal, shm;
        const auto readFile = [](const QString &name) {
            QFile f(name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QVERIFY(test::RunOnThread([&] {
                    cycle.Run(kEth);
                    w.step(kEth, 3000000, 1000000);
                    cycle.Run(kEth);
                    wal = readFile(hive + QStringLiteral("-wal"));
                    shm = readFile(hive + QStringLiteral("-shm"));
                }).isEmpty());
        QVERIFY(!wal.isEmpty() && !shm.isEmpty());
        for (const auto &[suffix, bytes] : {std::pair{"-wal", wal}, std::pair{"-shm", shm}}) {
            QFile f(hive + QLatin1String(suffix));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        }
        QVERIFY(mount.SetReadOnly(true));

        test::CapturedLog log;
        QStringList errors;
        bool writable = false;
        QVERIFY(test::RunOnThread([&] {
                    for (int i = 0; i < 3; ++i) {
                        w.step(kEth, 1500000, 0);
                        cycle.Run(kEth);
                        errors << cycle.LastError();
                    }
                    writable = mount.SetReadOnly(false);
                    w.step(kEth, 500000, 0);
                    cycle.Run(kEth);
                }).isEmpty());
        QVERIFY(writable);
        QCOMPARE(errors.size(), 3);
        for (const QString &e : std::as_const(errors))
            QVERIFY2(e.contains(QStringLiteral("файловая система доступна только для чтения")), qPrintable(e));
        QVERIFY2(cycle.LastError().isEmpty(), qPrintable(cycle.LastError()));
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains(QLatin1String("read-only file system")), qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith(QLatin1String("Statistics stored again")), qPrintable(lines[1]));
        StoredRecord r;
        QVERIFY(test::RunOnThread([&] { r = record(kToday, kEth); }).isEmpty());
        QCOMPARE(r.in, 8); // 3 + 3 x 1.5 + 0.5
        QCOMPARE(r.out, 1);
    }

    // When the first cycle that finds the adapter cannot store its record
    // there is nothing true to show: the texts stay empty, so the windows
    // keep their "no data" texts.
    void firstCycleFailingShowsNothing()
    {
        test::ScopedUserDirs dirs;
        FakeWorld w;
        w.set(kEth, 2, 0, 0);
        SamplerCycle cycle(w.clock(), w.source());
        {
            BrokenStore broken;
            QVERIFY(cycle.Run(kEth));
            QVERIFY(!cycle.LastError().isEmpty());
            QVERIFY(Shown(cycle).adapter.isEmpty());
            QVERIFY(Shown(cycle).received.isEmpty());
            QVERIFY(Shown(cycle).downloadSpeed.isEmpty());
        }
        w.step(kEth, 1000000, 0);
        QVERIFY(cycle.Run(kEth));
        QCOMPARE(Shown(cycle).adapter, kEth);
        QCOMPARE(Shown(cycle).received, QStringLiteral("1 Мб"));
        QCOMPARE(Shown(cycle).downloadSpeed, QStringLiteral("200 Кб/с"));
    }

    // The thread: named "IS", one cycle and one hand-over per pause, and a
    // cycle that throws does not end it.
    void samplerThreadGoesOnAfterErrors()
    {
        test::ScopedUserDirs dirs;
        FakeWorld w;
        w.set(kEth, 2, 0, 0);
        QMutex mutex;
        int calls = 0;
        QStringList threadNames;
        QList<TrafficSample> shown;
        InetStatistics::Hooks hooks;
        hooks.chosenAdapter = [&] {
            QMutexLocker lock(&mutex);
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            threadNames << QString::fromLatin1(name);
            if (++calls == 2)
                throw std::runtime_error("a failing source of the adapter name");
            return kEth;
        };
        hooks.handOver = [&](const TrafficSample &t) {
            QMutexLocker lock(&mutex);
            shown << t;
            if (shown.size() == 3)
                throw std::runtime_error("a failing hand-over");
        };
        // The fake counters move by 1 MB per cycle; the clock by 5 s.
        AdapterSource source = [&] {
            QMutexLocker lock(&mutex);
            w.step(kEth, 1000000, 0);
            return w.entries;
        };
        Clock clock{[&] { return w.ms; }, [&] { return w.now; }};
        InetStatistics sampler(hooks, 10, clock, source);
        QCOMPARE(sampler.objectName(), QStringLiteral("IS"));
        sampler.start();
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     QMutexLocker lock(&mutex);
                                     return shown.size() >= 6;
                                 }()),
                                 10000);
        sampler.requestInterruption();
        QVERIFY(sampler.wait(10000));
        QMutexLocker lock(&mutex);
        QCOMPARE(threadNames.first(), QStringLiteral("IS"));
        QCOMPARE(shown.size(), calls); // every cycle hands over, the failed one too
        QCOMPARE(MakeTrafficLines(shown.first()).adapter, QStringLiteral("Сетевой адаптер: eth0"));
        QCOMPARE(MakeTrafficLines(shown.last()).download, QStringLiteral("200 Кб/с (%1 Мб)").arg(shown.size() - 2));
    }

    // Cycles that have nothing to add may leave the store alone, but what
    // anyone else changed meanwhile shows at the next cycle: an edit of this
    // thread, of another thread (the windows), a deleted record (a reset)
    // and the next day.
    void quietCyclesMissNoChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("shown"); // the day's received total after it
        QTest::newRow("edited on this thread") << QStringLiteral("thread") << QStringLiteral("40 Мб");
        QTest::newRow("edited on another thread") << QStringLiteral("other") << QStringLiteral("40 Мб");
        QTest::newRow("record deleted") << QStringLiteral("delete") << QStringLiteral("0 Мб");
        QTest::newRow("midnight") << QStringLiteral("midnight") << QStringLiteral("0 Мб");
    }
    void quietCyclesMissNoChange()
    {
        QFETCH(QString, change);
        QFETCH(QString, shown);
        test::ScopedUserDirs dirs;
        FakeWorld w;
        w.now = QDateTime(QDate(2014, 9, 5), QTime(23, 50, 0));
        w.set(kEth, 2, 0, 0);
        SamplerCycle cycle(w.clock(), w.source());
        cycle.Run(kEth);
        w.step(kEth, 3000000, 1000000);
        QVERIFY(cycle.Run(kEth));
        trickle(w, cycle, 3);
        QCOMPARE(Shown(cycle).received, QStringLiteral("3 Мб"));
        QCOMPARE(Shown(cycle).downloadSpeed, SpeedText(20));
        QCOMPARE(cycle.Sample()->time, w.now); // quiet cycles give their speeds and time too

        if (change == QLatin1String("thread")) {
            writeInData(kToday, kEth, 40);
        } else if (change == QLatin1String("other")) {
            QCOMPARE(test::RunOnThread([] { writeInData(kToday, kEth, 40); }), QString());
        } else if (change == QLatin1String("delete")) {
            QCOMPARE(test::RunOnThread([] { TRegistry().DeleteKey(layout::DayKey(kToday)); }), QString());
        } else {
            w.now = QDateTime(QDate(2014, 9, 6), QTime(0, 0, 1));
        }
        trickle(w, cycle, 1);
        QCOMPARE(Shown(cycle).received, shown);
        const QString day = change == QLatin1String("midnight") ? QStringLiteral("06.09.2014") : kToday;
        QVERIFY(record(day, kEth).exists);
        trickle(w, cycle, 2);
        QCOMPARE(Shown(cycle).received, shown);
    }

    // A speed above the day's peak is stored even when no whole megabyte
    // has passed; one below it changes nothing.
    void newPeakBelowAMegabyteIsStored()
    {
        test::ScopedUserDirs dirs;
        FakeWorld w;
        w.set(kEth, 2, 0, 0);
        SamplerCycle cycle(w.clock(), w.source());
        cycle.Run(kEth);
        w.step(kEth, 1000000, 500000); // 200000 and 100000 bytes/s
        cycle.Run(kEth);
        trickle(w, cycle, 3);
        w.step(kEth, 800000, 0); // 160000: below the peak
        cycle.Run(kEth);
        QCOMPARE(record(kToday, kEth).maxIn, 200000);
        w.step(kEth, 900000, 0, 2000); // 450000
        cycle.Run(kEth);
        trickle(w, cycle, 2);
        const StoredRecord r = record(kToday, kEth);
        QCOMPARE(r.maxIn, 450000);
        QCOMPARE(r.maxOut, 100000);
        QCOMPARE(r.in, 2); // 1 + 0.8 + 0.9 + the trickle
    }

    // A rule added while the cycles are quiet fires at the next cycle, and
    // one that fires is shown again every cycle until it is dismissed.
    void ruleAddedWhileQuietFires()
    {
        test::ScopedUserDirs dirs;
        QStringList notices;
        FakeWorld w;
        w.set(kEth, 2, 0, 0);
        SamplerCycle cycle(w.clock(), w.source(), [&](const RuleNotice &n) { notices << n.ruleName; });
        cycle.Run(kEth);
        w.step(kEth, 3000000, 0);
        cycle.Run(kEth);
        trickle(w, cycle, 3);
        QVERIFY(notices.isEmpty());

        QCOMPARE(test::RunOnThread([] {
                     TRegistry reg;
                     reg.OpenKey(layout::NotificationRuleKey(QStringLiteral("limit")), true);
                     reg.WriteString(layout::kRuleAdapter, kEth);
                     reg.WriteInteger(layout::kRulePeriod, 0);
                     reg.WriteInteger(layout::kRuleCondition, 0);
                     reg.WriteInteger(layout::kRuleDataCount, 3);
                 }),
                 QString());
        trickle(w, cycle, 3);
        QCOMPARE(notices, QStringList(3, QStringLiteral("limit")));

        AcknowledgeRule(QStringLiteral("limit"), kDayNoticeMode, w.now);
        trickle(w, cycle, 3);
        QCOMPARE(notices.size(), 3);
    }

    // Before the chosen adapter is found for the first time the windows keep
    // their "no data" texts: the thread hands nothing over.
    void noHandOverBeforeTheAdapterIsFound()
    {
        test::ScopedUserDirs dirs;
        FakeWorld w;
        w.set(kEth, 2, 0, 0);
        QMutex mutex;
        int calls = 0;
        QList<int> handedOverAt;
        InetStatistics::Hooks hooks;
        hooks.chosenAdapter = [&] {
            QMutexLocker lock(&mutex);
            return ++calls <= 3 ? QStringLiteral("wlan0") : kEth;
        };
        hooks.handOver = [&](const TrafficSample &) {
            QMutexLocker lock(&mutex);
            handedOverAt << calls;
        };
        AdapterSource source = [&] {
            QMutexLocker lock(&mutex);
            return w.entries;
        };
        Clock clock{[&] { return w.ms; }, [&] { return w.now; }};
        InetStatistics sampler(hooks, 10, clock, source);
        sampler.start();
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     QMutexLocker lock(&mutex);
                                     return handedOverAt.size() >= 2;
                                 }()),
                                 10000);
        sampler.requestInterruption();
        QVERIFY(sampler.wait(10000));
        QMutexLocker lock(&mutex);
        QCOMPARE(handedOverAt.first(), 4);
    }

    // The thread hands each notice of a firing rule to its hook, as the
    // values of the rule and the cycle's day.
    void threadHandsRuleNoticesToItsHook()
    {
        test::ScopedUserDirs dirs;
        {
            TRegistry reg;
            reg.OpenKey(layout::NotificationRuleKey(QStringLiteral("limit")), true);
            reg.WriteString(layout::kRuleAdapter, kEth);
            reg.WriteInteger(layout::kRulePeriod, kPeriodMonth);
            reg.WriteInteger(layout::kRuleCondition, 1);
            reg.WriteInteger(layout::kRuleDataCount, 2);
            reg.CloseKey();
        }
        FakeWorld w;
        w.set(kEth, 2, 0, 0);
        QMutex mutex;
        QList<RuleNotice> notices;
        InetStatistics::Hooks hooks;
        hooks.chosenAdapter = [] { return kEth; };
        hooks.ruleNotice = [&](const RuleNotice &n) {
            QMutexLocker lock(&mutex);
            notices << n;
        };
        AdapterSource source = [&] {
            QMutexLocker lock(&mutex);
            w.step(kEth, 0, 1000000);
            return w.entries;
        };
        InetStatistics sampler(hooks, 10, Clock{[&] { return w.ms; }, [&] { return w.now; }}, source);
        sampler.start();
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     QMutexLocker lock(&mutex);
                                     return !notices.isEmpty();
                                 }()),
                                 10000);
        sampler.requestInterruption();
        QVERIFY(sampler.wait(10000));
        QMutexLocker lock(&mutex);
        const RuleNotice expected{QStringLiteral("limit"), kPeriodMonth, 1, 2, QDate(2014, 9, 5)};
        QCOMPARE(notices.first(), expected);
        QCOMPARE(RuleNoticeText(notices.first()),
                 QStringLiteral("Объём отданных данных превысил 2 Мб за месяц (сентябрь)."));
    }
};

int main(int argc, char **argv)
{
    // Before any thread: the file systems the tests mount stay their own.
    g_privateMounts = ::geteuid() == 0 && test::EnterPrivateMounts();
    QCoreApplication app(argc, argv);
    TestSampler t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_sampler.moc"
