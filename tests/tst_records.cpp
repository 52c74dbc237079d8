// The update of a day's statistics record.
#include "TestSupport.h"

#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/DailyRecord.h"

#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

using namespace qvol;

namespace {

// The one day and adapter whose record every test here writes and reads back, apart from the
// record made under wlan0.
const QString kDay = QStringLiteral("05.09.2014");
const QString kAdapter = QStringLiteral("enp3s0");

// A stored value of a record for the test tables: absent, a double, or raw
// bytes of another type.
struct Stored {
    // Absent entries are left out by writeRecord, so a Record can describe a record that lacks
    // some of its values.
    bool present = false;
    quint32 type = REG_BINARY;
    QByteArray data;
};
using Record = QMap<QString, Stored>;

// Eight little-endian bytes of an IEEE double, the form in which the record keeps its numbers;
// storedNumber reads this same layout back.
QByteArray doubleBytes(double d)
{
    QByteArray b(8, '\0');
    qToLittleEndian(d, b.data());
    return b;
}

// A present REG_BINARY value holding d, the normal form of each of the four values.
Stored num(double d)
{
    return {true, REG_BINARY, doubleBytes(d)};
}
// Any type and bytes. Used for the damaged values and for whatever readRecord finds in the store.
Stored raw(quint32 type, const QByteArray &data)
{
    return {true, type, data};
}

// Hands only the present values to test::WriteRecord under kDay and kAdapter, so Record{} passes
// an empty list of values.
void writeRecord(const Record &r)
{
    QList<test::RecordValue> values;
    for (auto it = r.begin(); it != r.end(); ++it)
        if (it->present)
            values << test::RecordValue::Raw(it.key(), it->type, it->data);
    test::WriteRecord(QString(), kDay, kAdapter, values);
}

// Reads the four known names raw from the record's key. A name the key lacks stays out of the map,
// so the checks below can tell absent from damaged.
Record readRecord()
{
    Record r;
    TRegistry reg;
    reg.OpenKey(layout::StatisticsRecordKey(kDay, kAdapter), true);
    for (const QString &name : {layout::kInData, layout::kOutData, layout::kMaxInSpeed, layout::kMaxOutSpeed}) {
        if (auto v = reg.ReadRaw(name))
            r[name] = raw(v->type, v->data);
    }
    reg.CloseKey();
    return r;
}

// Gives a number only for a REG_BINARY value of exactly 8 bytes; a wrong type or size reads as
// nullopt.
std::optional<double> storedNumber(const Record &r, const QString &name)
{
    if (!r.contains(name) || r[name].type != REG_BINARY || r[name].data.size() != 8)
        return std::nullopt;
    return qFromLittleEndian<double>(r[name].data.constData());
}

// The four values of the record as numbers: InData, OutData, MaxInSpeed,
// MaxOutSpeed.
void compareStored(const QList<double> &expected)
{
    // Each of the four values must be present as a double; QVERIFY2 names the missing one in the
    // failure.
    const Record r = readRecord();
    const QString names[4] = {layout::kInData, layout::kOutData, layout::kMaxInSpeed, layout::kMaxOutSpeed};
    for (int i = 0; i < 4; ++i) {
        const auto v = storedNumber(r, names[i]);
        QVERIFY2(v, qPrintable(names[i]));
        QCOMPARE(*v, expected[i]);
    }
}

// A whole record (InData 5, OutData 6, MaxInSpeed 100, MaxOutSpeed 200)
// with one value replaced by `bad`, written to the store.
Record writeWithOneBad(const QString &name, const Stored &bad)
{
    // Starts from the same whole record every time, so only the replaced value differs from one
    // row to the next. The record is returned as written, so a test can compare the store with it
    // afterwards.
    Record r{{layout::kInData, num(5)},
             {layout::kOutData, num(6)},
             {layout::kMaxInSpeed, num(100)},
             {layout::kMaxOutSpeed, num(200)}};
    r[name] = bad;
    writeRecord(r);
    return r;
}

} // namespace

// Declared so that QTest::addColumn and QFETCH can carry these types in data rows.
Q_DECLARE_METATYPE(Stored)
Q_DECLARE_METATYPE(Record)

class TestRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void update_data()
    {
        QTest::addColumn<Record>("before");
        QTest::addColumn<qint64>("inDelta");
        QTest::addColumn<qint64>("outDelta");
        QTest::addColumn<qint64>("inSpeed");
        QTest::addColumn<qint64>("outSpeed");
        // Expected stored values afterwards: InData, OutData, MaxInSpeed, MaxOutSpeed.
        QTest::addColumn<QList<double>>("after");

        // An empty record with nothing counted still ends with all four values stored, each as 0.
        QTest::newRow("first cycle of a day")
            << Record{} << qint64(0) << qint64(0) << qint64(0) << qint64(0) << QList<double>{0, 0, 0, 0};
        // Whole megabytes of 1,000,000 bytes are added. 2,500,000 gives 2, so InData goes 10 to
        // 12; 999,999 gives 0, so OutData stays 3. Peaks keep the larger value: 500000 beats 100,
        // and 199999 loses to 300000.
        QTest::newRow("2,500,000 adds 2; 999,999 adds 0") << Record{{layout::kInData, num(10)},
                                                                    {layout::kOutData, num(3)},
                                                                    {layout::kMaxInSpeed, num(100)},
                                                                    {layout::kMaxOutSpeed, num(300000)}}
                                                          << qint64(2500000) << qint64(999999) << qint64(500000)
                                                          << qint64(199999) << QList<double>{12, 3, 500000, 300000};
        // Stored peaks are compared as whole numbers. 5000 equals the truncated 5000.75, so
        // 5000.75 stays; 7001 beats the truncated 7000, so it is written.
        QTest::newRow("a peak equal to the stored one is not rewritten")
            // 5000.75 reads back as 5000; a rewrite would store 5000 exactly.
            << Record{{layout::kInData, num(1)},
                      {layout::kOutData, num(1)},
                      {layout::kMaxInSpeed, num(5000.75)},
                      {layout::kMaxOutSpeed, num(7000.5)}}
            << qint64(0) << qint64(0) << qint64(5000) << qint64(7001) << QList<double>{1, 1, 5000.75, 7001};
        // A missing value counts from zero. OutData becomes 4,000,000 / 1,000,000 = 4, and the
        // missing peaks take this cycle's speeds 1 and 2.
        QTest::newRow("InData but no OutData")
            << Record{{layout::kInData, num(42)}} << qint64(3000000) << qint64(4000000) << qint64(1) << qint64(2)
            << QList<double>{45, 4, 1, 2};
        // Stored fractions truncate toward zero: 7.9 becomes 7, and one megabyte more gives 8.
        // -0.5 becomes 0 and is stored back as 0, even though no OutData was counted.
        QTest::newRow("stored fractions truncate")
            << Record{{layout::kInData, num(7.9)}, {layout::kOutData, num(-0.5)}} << qint64(1000000) << qint64(0)
            << qint64(0) << qint64(0) << QList<double>{8, 0, 0, 0};
        // 7,000,000,000 bytes and a speed of 3e9 need more than 32 bits. InData goes from 5e12 to
        // 5e12 + 7000 megabytes.
        QTest::newRow("totals beyond 32 bits")
            << Record{{layout::kInData, num(5e12)}, {layout::kOutData, num(0)}} << qint64(7000000000LL) << qint64(0)
            << qint64(3000000000LL) << qint64(0) << QList<double>{5e12 + 7000, 0, 3e9, 0};
    }
    // The returned totals are the day's megabytes after the update, so they must match the first
    // two stored values.
    void update()
    {
        QFETCH(Record, before);
        QFETCH(qint64, inDelta);
        QFETCH(qint64, outDelta);
        QFETCH(qint64, inSpeed);
        QFETCH(qint64, outSpeed);
        QFETCH(QList<double>, after);
        test::ScopedUserDirs dirs;
        writeRecord(before);

        TRegistry reg;
        const DayTotals totals = UpdateDailyRecord(reg, kDay, kAdapter, inDelta, outDelta, inSpeed, outSpeed);
        QCOMPARE(totals.received, qint64(after[0]));
        QCOMPARE(totals.sent, qint64(after[1]));

        compareStored(after);
    }

    // Without a whole megabyte or a new peak nothing is written, so the
    // update neither waits for nor takes the write lock: it goes through
    // while another connection holds that lock. A megabyte more has to wait.
    void updateWithoutChangeTakesNoWriteLock()
    {
        test::ScopedUserDirs dirs;
        // The stored value is replaced by the same num(5), so the record holds InData 5, OutData
        // 6, MaxInSpeed 100 and MaxOutSpeed 200.
        writeWithOneBad(layout::kInData, num(5));
        std::mutex mutex;
        std::condition_variable cv;
        bool locked = false, release = false;
        // The writer takes the lock, reports it under the mutex, then holds the lock until the
        // main thread sets release.
        std::thread writer([&] {
            RegistryTransaction tx; // takes the write lock at once
            std::unique_lock<std::mutex> lock(mutex);
            locked = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            // The update below must not start until the other connection really holds the write
            // lock.
            QVERIFY(cv.wait_for(lock, std::chrono::seconds(10), [&] { return locked; }));
        }
        bool quiet = false, busy = false;
        DayTotals totals;
        try {
            TRegistry reg;
            // 999,999 bytes is under a megabyte each way, and speeds 100 and 200 only equal the
            // stored peaks. Nothing needs writing, so this call has to finish while the lock is
            // held.
            totals = UpdateDailyRecord(reg, kDay, kAdapter, 999999, 999999, 100, 200);
            quiet = true;
            TRegistry more;
            // A whole megabyte needs a write, and with the lock still held this call has to fail
            // with RegistryError.
            UpdateDailyRecord(more, kDay, kAdapter, 1000000, 0, 0, 0);
        } catch (const RegistryError &) {
            busy = true;
        }
        {
            // release is set under the mutex, so the writer's wait predicate cannot miss it; the
            // notify follows.
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        cv.notify_all();
        writer.join();
        QVERIFY(quiet);
        QVERIFY(busy);
        // The quiet update still reports the stored totals, 5 and 6.
        QCOMPARE(totals.received, qint64(5));
        QCOMPARE(totals.sent, qint64(6));
        compareStored({5, 6, 100, 200});
    }

    void recordIsCreatedUnderTheDayAndAdapter()
    {
        test::ScopedUserDirs dirs;
        TRegistry reg;
        // The adapter's record has to be made under the day's key, and the day then holds wlan0 as
        // its only subkey.
        UpdateDailyRecord(reg, kDay, QStringLiteral("wlan0"), 1, 1, 1, 1);
        QVERIFY(reg.KeyExists(layout::StatisticsRecordKey(kDay, QStringLiteral("wlan0"))));
        reg.OpenKey(layout::DayKey(kDay), true);
        QCOMPARE(reg.GetKeyNames(), QStringList{QStringLiteral("wlan0")});
    }

    // A value that is no number fails the update as a whole: nothing of the
    // record changes, and the caller learns of it.
    void unreadableValueLeavesRecordUntouched_data()
    {
        // Each row damages one value: wrong type, wrong size, NaN, infinity, or 1e300, which is
        // far beyond the qint64 range.
        QTest::addColumn<QString>("name");
        QTest::addColumn<Stored>("bad");
        QTest::newRow("InData as an integer") << layout::kInData << raw(REG_DWORD, QByteArray(4, '\1'));
        QTest::newRow("OutData as a string") << layout::kOutData << raw(REG_SZ, QByteArray("1\0\0\0", 4));
        QTest::newRow("MaxOutSpeed of 4 bytes") << layout::kMaxOutSpeed << raw(REG_BINARY, QByteArray(4, '\0'));
        QTest::newRow("InData not a number") << layout::kInData << num(std::numeric_limits<double>::quiet_NaN());
        QTest::newRow("OutData infinite") << layout::kOutData << num(std::numeric_limits<double>::infinity());
        QTest::newRow("MaxInSpeed beyond 64 bits") << layout::kMaxInSpeed << num(1e300);
    }
    void unreadableValueLeavesRecordUntouched()
    {
        QFETCH(QString, name);
        QFETCH(Stored, bad);
        test::ScopedUserDirs dirs;
        const Record before = writeWithOneBad(name, bad);
        {
            TRegistry reg;
            // Without a list of damaged values the update throws. The inner scope ends reg before
            // the store is read back.
            QVERIFY_THROWS_EXCEPTION(RegistryError,
                                     UpdateDailyRecord(reg, kDay, kAdapter, 9000000, 9000000, 999999, 999999));
        }
        const Record after = readRecord();
        // All four values, the intact ones too, must keep their type and bytes, so the update
        // wrote nothing at all.
        for (const QString &n : {layout::kInData, layout::kOutData, layout::kMaxInSpeed, layout::kMaxOutSpeed}) {
            QCOMPARE(after[n].type, before[n].type);
            QCOMPARE(after[n].data, before[n].data);
        }
    }

    // Where the caller asks for it, a value that is no number is taken as
    // absent and overwritten with what this update counts; the rest of the
    // record goes on from what it holds.
    void damagedValueIsReplaced_data()
    {
        // 9,000,000 bytes is 9 megabytes. A damaged InData starts from 0 and gives 9, while the
        // intact OutData gives 6 + 9 = 15. A damaged peak is simply replaced by 999,999, and an
        // intact peak of 100 or 200 loses to it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<Stored>("bad");
        QTest::addColumn<QList<double>>("after");
        // Before: InData 5, OutData 6, MaxInSpeed 100, MaxOutSpeed 200; the
        // update adds 9 MB both ways at 999,999 bytes/s.
        QTest::newRow("InData as an integer")
            << layout::kInData << raw(REG_DWORD, QByteArray(4, '\1')) << QList<double>{9, 15, 999999, 999999};
        QTest::newRow("OutData as a string")
            << layout::kOutData << raw(REG_SZ, QByteArray("1\0\0\0", 4)) << QList<double>{14, 9, 999999, 999999};
        QTest::newRow("MaxOutSpeed of 4 bytes")
            << layout::kMaxOutSpeed << raw(REG_BINARY, QByteArray(4, '\0')) << QList<double>{14, 15, 999999, 999999};
        QTest::newRow("InData not a number")
            << layout::kInData << num(std::numeric_limits<double>::quiet_NaN()) << QList<double>{9, 15, 999999, 999999};
        QTest::newRow("MaxInSpeed beyond 64 bits")
            << layout::kMaxInSpeed << num(1e300) << QList<double>{14, 15, 999999, 999999};
    }
    void damagedValueIsReplaced()
    {
        QFETCH(QString, name);
        QFETCH(Stored, bad);
        QFETCH(QList<double>, after);
        test::ScopedUserDirs dirs;
        writeWithOneBad(name, bad);

        QStringList damaged;
        TRegistry reg;
        // Passing the list makes the update repair the damage instead of throwing. It reports
        // exactly one entry, which names the damaged value.
        const DayTotals totals = UpdateDailyRecord(reg, kDay, kAdapter, 9000000, 9000000, 999999, 999999, &damaged);
        QCOMPARE(totals.received, qint64(after[0]));
        QCOMPARE(totals.sent, qint64(after[1]));
        QCOMPARE(damaged.size(), 1);
        QVERIFY2(damaged[0].contains(name), qPrintable(damaged[0]));

        compareStored(after);
        // compareStored's checks return only from compareStored itself, so a failure there is
        // looked up here before the second update runs.
        if (QTest::currentTestFailed())
            return;
        // Replaced once: the next update finds nothing wrong.
        damaged.clear();
        TRegistry again;
        // A zero update with the list again must report nothing, because the repair left a
        // readable double behind.
        UpdateDailyRecord(again, kDay, kAdapter, 0, 0, 0, 0, &damaged);
        QVERIFY(damaged.isEmpty());
    }
};

// Runs the test class without a GUI application.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
