// The statistics window's computation without the window: the end of a
// period, the period walk, the all-time sums over a small store, the keys
// it leaves behind (or not, read-only), and a value it cannot read.
#include "TestSupport.h"

#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "viewer/StatisticsSummary.h"
#include "viewer/Texts.h"

#include <QFileInfo>
#include <QtTest>

#include <limits>

using namespace qvol;

namespace {

// Every record in this file is written under this adapter name, except where a test adds a second
// adapter to show it is not counted. AllTime also finds it when asked for "ETH0".
const QString kEth = QStringLiteral("eth0");

// Every day of the table gets InData = a power of two of its own, so that a
// period's sum tells exactly which days it counted.
const QStringList kDays{
    QStringLiteral("26.02.2024"), QStringLiteral("27.02.2024"), QStringLiteral("28.02.2024"),
    QStringLiteral("29.02.2024"), QStringLiteral("01.03.2024"), QStringLiteral("29.12.2013"),
    QStringLiteral("30.12.2013"), QStringLiteral("31.12.2013"), QStringLiteral("01.01.2014"),
    QStringLiteral("02.01.2014"), QStringLiteral("10.05.2014"), QStringLiteral("11.05.2014"),
};

// Builds the InData a period should yield by adding 1 << (position in kDays) for each listed day.
// For example, {27.02.2024, 28.02.2024} sits at positions 1 and 2, giving 2 + 4 = 6. An empty list
// gives 0, the expected sum of an empty period.
qint64 bitsOf(const QStringList &days)
{
    qint64 sum = 0;
    for (const QString &d : days)
        sum += qint64(1) << kDays.indexOf(d);
    return sum;
}

} // namespace

// Exercises StatisticsSummary, PeriodEndKey and TotalsTexts directly against a store file. Each
// test starts from its own fresh user directories.
class TestStatistics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Qt Test calls init before every test function, so each test gets new directories.
        // Records written by one test therefore never reach another. m_hive is the store's file
        // inside them.
        m_dirs = std::make_unique<test::ScopedUserDirs>();
        m_hive = m_dirs->hivePath();
    }
    // Destroying the ScopedUserDirs after each test function releases that test's directories
    // before the next init.
    void cleanup() { m_dirs.reset(); }

    // The rule these rows pin down: an end not before the start is kept as given, otherwise the
    // day after the start is used. The comparison is by whole date. "year before, later month"
    // (31.01.2015 to 01.12.2014) is earlier despite its larger month, so it becomes 01.02.2015.
    // "next year, earlier month" is kept because its year is later.
    void periodEndKey_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("used");
        QTest::newRow("end after start") << QStringLiteral("10.05.2014") << QStringLiteral("12.05.2014")
                                         << QStringLiteral("12.05.2014");
        QTest::newRow("equal") << QStringLiteral("10.05.2014") << QStringLiteral("10.05.2014")
                               << QStringLiteral("10.05.2014");
        QTest::newRow("day before") << QStringLiteral("10.05.2014") << QStringLiteral("03.05.2014")
                                    << QStringLiteral("11.05.2014");
        QTest::newRow("month before, later day")
            << QStringLiteral("10.05.2014") << QStringLiteral("30.04.2014") << QStringLiteral("11.05.2014");
        QTest::newRow("year before, later month")
            << QStringLiteral("31.01.2015") << QStringLiteral("01.12.2014") << QStringLiteral("01.02.2015");
        QTest::newRow("next year, earlier month")
            << QStringLiteral("01.12.2014") << QStringLiteral("31.01.2015") << QStringLiteral("31.01.2015");
        // The day after 29.02.2024 is 01.03.2024, so the replacement end must roll over a leap
        // February correctly.
        QTest::newRow("start at the end of a leap February")
            << QStringLiteral("29.02.2024") << QStringLiteral("01.01.2024") << QStringLiteral("01.03.2024");
    }
    void periodEndKey()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, used);
        // The comparison is on date-key strings in the dd.MM.yyyy form, not on QDate values.
        QCOMPARE(PeriodEndKey(start, end), used);
    }

    // The walk from the start up to, not including, the end.
    void period_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("counted");
        QTest::newRow("one day") << QStringLiteral("10.05.2014") << QStringLiteral("11.05.2014")
                                 << QStringList{QStringLiteral("10.05.2014")};
        QTest::newRow("same date: empty")
            << QStringLiteral("10.05.2014") << QStringLiteral("10.05.2014") << QStringList();
        // This matches PeriodEndKey: an end before the start becomes start + 1, so the walk covers
        // the start day alone.
        QTest::newRow("end before start: the start day alone")
            << QStringLiteral("10.05.2014") << QStringLiteral("03.05.2014")
            << QStringList{QStringLiteral("10.05.2014")};
        // 30.12.2013, 31.12.2013 and 01.01.2014 sit at positions 6, 7 and 8 of kDays, so the
        // expected InData is 64 + 128 + 256 = 448. The end, 02.01.2014, adds nothing.
        QTest::newRow("across the new year")
            << QStringLiteral("30.12.2013") << QStringLiteral("02.01.2014")
            << QStringList{QStringLiteral("30.12.2013"), QStringLiteral("31.12.2013"), QStringLiteral("01.01.2014")};
        QTest::newRow("into a leap day") << QStringLiteral("27.02.2024") << QStringLiteral("29.02.2024")
                                         << QStringList{QStringLiteral("27.02.2024"), QStringLiteral("28.02.2024")};
        // Positions 2, 3 and 4 give 4 + 8 + 16 = 28, so a walk that skipped 29.02 would yield 20
        // instead.
        QTest::newRow("over a leap day") << QStringLiteral("28.02.2024") << QStringLiteral("02.03.2024")
                                         << QStringList{QStringLiteral("28.02.2024"), QStringLiteral("29.02.2024"),
                                                        QStringLiteral("01.03.2024")};
    }
    void period()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QStringList, counted);
        // The store is filled with all twelve days before any summary is built. Each day gets
        // exactly 2^i as a double, and every such power up to 2^11 is exact in a double.
        for (int i = 0; i < kDays.size(); ++i)
            test::WriteRecord(m_hive, kDays[i], kEth, {{layout::kInData, double(qint64(1) << i)}});
        // Both key modes must yield the same figures. Only whether keys are left behind differs
        // between them, as keysLeftBehind checks.
        for (const auto keys : {StatisticsSummary::Keys::Create, StatisticsSummary::Keys::ReadOnly}) {
            StatisticsSummary summary(m_hive, keys);
            QCOMPARE(summary.Period(start, end, kEth).InData, bitsOf(counted));
        }
    }

    // All time over a small store: sums and maxima, truncation, partial
    // records, other adapters, a sub-key that is no date.
    void allTimeAndPeriodOverAStore()
    {
        using namespace layout;
        // InData 2.9 is expected to count as 2 and MaxInSpeed 1000000.9 as 1000000, so fractions
        // are dropped rather than rounded.
        test::WriteRecord(m_hive, QStringLiteral("05.09.2014"), kEth,
                          {{kInData, 2.9}, {kOutData, 1}, {kMaxInSpeed, 1000000.9}, {kMaxOutSpeed, 5000}});
        // This record lacks OutData and MaxInSpeed. The expected totals show that a missing value
        // adds nothing and cannot raise a maximum.
        test::WriteRecord(m_hive, QStringLiteral("06.09.2014"), kEth, {{kInData, 1500}, {kMaxOutSpeed, 2345678}});
        // wlan0's 7000 and 9e6 appear in none of the expected eth0 figures below.
        test::WriteRecord(m_hive, QStringLiteral("06.09.2014"), QStringLiteral("wlan0"),
                          {{kInData, 7000}, {kMaxInSpeed, 9e6}});
        // AllTime counts this non-date sub-key, whose 3e6 becomes the all-time MaxInSpeed. Period
        // skips it, as the checks below show.
        test::WriteRecord(m_hive, QStringLiteral("Imported"), kEth, {{kInData, 100}, {kMaxInSpeed, 3e6}});
        // Negative values are summed as they are (OutData 1 - 3 = -2), while MaxInSpeed -5 never
        // beats a positive maximum.
        test::WriteRecord(m_hive, QStringLiteral("07.09.2014"), kEth, {{kMaxInSpeed, -5}, {kOutData, -3}});

        StatisticsSummary summary(m_hive);
        const StatTotals all = summary.AllTime(QStringLiteral("ETH0")); // names compare without case
        // The fields are ordered InData, OutData, MaxInSpeed, MaxOutSpeed.
        QCOMPARE(all, (StatTotals{2 + 1500 + 100, 1 - 3, 3000000, 2345678}));
        // From the expected texts: 1602 shows as "1.60 Гб" (units of 1000, two decimals), 3000000
        // as "3.0 Мб/с" and 2345678 as "2.3 Мб/с".
        const StatTexts texts = TotalsTexts(all);
        QCOMPARE(texts.InData, QStringLiteral("1.60 Гб"));
        QCOMPARE(texts.OutData, QStringLiteral("-2 Мб"));
        QCOMPARE(texts.MaxInSpeed, QStringLiteral("3.0 Мб/с"));
        QCOMPARE(texts.MaxOutSpeed, QStringLiteral("2.3 Мб/с"));

        // The period never counts "Imported"; 1000000.9 shows as 1000 Кб/с.
        const StatTotals period = summary.Period(QStringLiteral("05.09.2014"), QStringLiteral("06.09.2014"), kEth);
        // The end 06.09.2014 is excluded, so only 05.09.2014 counts, with its truncated 2 and
        // 1000000.
        QCOMPARE(period, (StatTotals{2, 1, 1000000, 5000}));
        QCOMPARE(TotalsTexts(period).MaxInSpeed, QStringLiteral("1000 Кб/с"));
        // A wide range takes in 05.09, 06.09 and 07.09 but not "Imported". That gives InData 2 +
        // 1500 = 1502, OutData 1 - 3 = -2, and MaxInSpeed 1000000, since the 3e6 from "Imported"
        // is left out.
        QCOMPARE(summary.Period(QStringLiteral("01.01.2000"), QStringLiteral("01.01.2030"), kEth),
                 (StatTotals{1502, -2, 1000000, 2345678}));
        // Nothing chosen: nothing matches.
        QCOMPARE(summary.AllTime(QString()), StatTotals());
    }

    // As every reader of the store, the window leaves the adapter's key
    // behind under every day it looked at; read-only, nothing is created.
    void keysLeftBehind()
    {
        const QString day = QStringLiteral("05.09.2014");
        test::WriteRecord(m_hive, day, QStringLiteral("wlan0"), {{layout::kInData, 1}});
        // The day holds only a wlan0 record, so an eth0 key under it can exist afterwards only if
        // the summary created it.
        const QString record = layout::StatisticsRecordKey(day, kEth);
        const QString periodDay = layout::StatisticsRecordKey(QStringLiteral("01.01.2020"), kEth);

        StatisticsSummary readOnly(m_hive, StatisticsSummary::Keys::ReadOnly);
        readOnly.AllTime(kEth);
        readOnly.Period(QStringLiteral("01.01.2020"), QStringLiteral("03.01.2020"), kEth);
        TRegistry reg(m_hive);
        // In ReadOnly mode neither AllTime nor Period may create keys, not even for a period day
        // that was never stored.
        QVERIFY(!reg.KeyExists(record));
        QVERIFY(!reg.KeyExists(periodDay));

        StatisticsSummary window(m_hive);
        window.AllTime(kEth);
        window.Period(QStringLiteral("01.01.2020"), QStringLiteral("03.01.2020"), kEth);
        // In the default mode, AllTime creates eth0's key under each stored day, and Period
        // creates it under each walked day, even days with no record.
        QVERIFY(reg.KeyExists(record));
        QVERIFY(reg.KeyExists(periodDay));
        QVERIFY(reg.KeyExists(layout::StatisticsRecordKey(QStringLiteral("02.01.2020"), kEth)));
        // 03.01.2020 is the excluded end of the period, so no key is made for it.
        QVERIFY(!reg.KeyExists(layout::StatisticsRecordKey(QStringLiteral("03.01.2020"), kEth)));
        QVERIFY(reg.OpenKey(record, false));
        // The keys left behind hold no values, so they add nothing to later sums.
        QVERIFY(reg.GetValueNames().isEmpty());
    }

    void emptyStore()
    {
        StatisticsSummary readOnly(m_hive, StatisticsSummary::Keys::ReadOnly);
        // With no store file, reads return all-zero totals rather than failing.
        QCOMPARE(readOnly.AllTime(kEth), StatTotals());
        QCOMPARE(readOnly.Period(QStringLiteral("01.01.2020"), QStringLiteral("02.01.2020"), kEth), StatTotals());
        QVERIFY(!QFileInfo::exists(m_hive)); // not even the file

        StatisticsSummary window(m_hive);
        const StatTexts texts = TotalsTexts(window.AllTime(kEth));
        // Zero totals show as "0 Мб" and "0 Кб/с", not as "Нет данных".
        QCOMPARE(texts.InData, QStringLiteral("0 Мб"));
        QCOMPARE(texts.MaxInSpeed, QStringLiteral("0 Кб/с"));
        TRegistry reg(m_hive);
        // The default mode creates at least the statistics key in a new store file.
        QVERIFY(reg.KeyExists(layout::kStatisticsKey));
    }

    // A value that is no 8-byte number stops the computation with an error
    // naming it; once repaired, the figures are those of a first run.
    void unreadableValue()
    {
        test::WriteRecord(m_hive, QStringLiteral("05.09.2014"), kEth, {{layout::kInData, 4}});
        test::WriteRecord(m_hive, QStringLiteral("06.09.2014"), kEth, {{layout::kInData, 8}});
        StatisticsSummary summary(m_hive);
        // This is the baseline the repaired store must reproduce at the end.
        const StatTotals expected = summary.AllTime(kEth);
        QCOMPARE(expected.InData, 12);

        const QString record = layout::StatisticsRecordKey(QStringLiteral("06.09.2014"), kEth);
        TRegistry reg(m_hive);
        reg.OpenKey(record, true);
        // The same digits, written as a string value, must be refused rather than converted.
        reg.WriteString(layout::kInData, QStringLiteral("8"));
        reg.CloseKey();
        try {
            summary.AllTime(kEth);
            QFAIL("a string was read as a number");
        } catch (const RegistryError &e) {
            // The error names both the value and the day whose record holds it.
            QVERIFY(e.message().contains(layout::kInData));
            QVERIFY(e.message().contains(QStringLiteral("06.09.2014")));
        }
        // Not a finite number either.
        reg.OpenKey(record, true);
        // NaN is rejected too, so the check covers the number itself and not only the value's
        // type.
        reg.WriteFloat(layout::kInData, std::numeric_limits<double>::quiet_NaN());
        reg.CloseKey();
        QVERIFY_THROWS_EXCEPTION(RegistryError, summary.AllTime(kEth));

        reg.OpenKey(record, true);
        reg.WriteFloat(layout::kInData, 8);
        reg.CloseKey();
        // The same summary object reads the repaired record correctly, so a failed computation
        // leaves it usable.
        QCOMPARE(summary.AllTime(kEth), expected);
    }

    // Damaged records cannot overflow the sums.
    void sumsSaturate()
    {
        // Each 9e18 fits in a qint64, but the two together exceed its maximum of about 9.22e18.
        // The same holds below the minimum for the two -9e18.
        test::WriteRecord(m_hive, QStringLiteral("05.09.2014"), kEth,
                          {{layout::kInData, 9e18}, {layout::kOutData, -9e18}});
        test::WriteRecord(m_hive, QStringLiteral("06.09.2014"), kEth,
                          {{layout::kInData, 9e18}, {layout::kOutData, -9e18}});
        const StatTotals all = StatisticsSummary(m_hive).AllTime(kEth);
        // The sums are clamped at the qint64 limits instead of wrapping around to the opposite
        // sign.
        QCOMPARE(all.InData, std::numeric_limits<qint64>::max());
        QCOMPARE(all.OutData, std::numeric_limits<qint64>::min());
    }

private:
    // Held through a unique_ptr so that init and cleanup can create and destroy the directories
    // around each test function.
    std::unique_ptr<test::ScopedUserDirs> m_dirs;
    QString m_hive;
};

// No widget is built here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestStatistics)
#include "tst_statistics.moc"
