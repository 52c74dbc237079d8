// The texts of amounts, speeds and date keys.
#include "store/DateKey.h"
#include "traffic/Texts.h"

#include <QtTest>

using namespace qvol;

namespace {

// Month of a key, or nullopt when SplitDateKey rejects it, so a bad key is refused through each
// field as well.
std::optional<int> DateKeyMonth(const QString &key)
{
    const auto f = SplitDateKey(key);
    return f ? std::optional<int>(f->month) : std::nullopt;
}

std::optional<int> DateKeyYear(const QString &key)
{
    const auto f = SplitDateKey(key);
    return f ? std::optional<int>(f->year) : std::nullopt;
}

} // namespace

class TestFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Up to 1000 Мб the text stays in megabytes; above that it is divided by 1000 with two
    // decimals, truncated: 1999 gives 1.99 Гб, not 2.00.
    void volumeText_data()
    {
        QTest::addColumn<qint64>("megabytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 Мб");
        QTest::newRow("1000") << qint64(1000) << QStringLiteral("1000 Мб");
        QTest::newRow("1001") << qint64(1001) << QStringLiteral("1.00 Гб");
        QTest::newRow("1050") << qint64(1050) << QStringLiteral("1.05 Гб");
        QTest::newRow("1234") << qint64(1234) << QStringLiteral("1.23 Гб");
        QTest::newRow("1999") << qint64(1999) << QStringLiteral("1.99 Гб");
        QTest::newRow("25000") << qint64(25000) << QStringLiteral("25.00 Гб");
        // Five billion megabytes checks that amounts beyond 32 bits keep their value.
        QTest::newRow("beyond 32 bits") << qint64(5000000000LL) << QStringLiteral("5000000.00 Гб");
    }
    void volumeText()
    {
        QFETCH(qint64, megabytes);
        QFETCH(QString, text);
        QCOMPARE(VolumeText(megabytes), text);
    }

    // Speeds are divided by 1000 and truncated, so 999 gives 0 Кб/с; above 1000000 they are shown
    // in Мб/с with one decimal, so 2345678 gives 2.3.
    void speedText_data()
    {
        QTest::addColumn<qint64>("speed");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 Кб/с");
        QTest::newRow("999") << qint64(999) << QStringLiteral("0 Кб/с");
        QTest::newRow("1000000") << qint64(1000000) << QStringLiteral("1000 Кб/с");
        QTest::newRow("1000001") << qint64(1000001) << QStringLiteral("1.0 Мб/с");
        QTest::newRow("2345678") << qint64(2345678) << QStringLiteral("2.3 Мб/с");
    }
    void speedText()
    {
        QFETCH(qint64, speed);
        QFETCH(QString, text);
        QCOMPARE(SpeedText(speed), text);
    }

    void unitsUseCyrillicEs()
    {
        // The speed unit ends in the Cyrillic "с" (U+0441), never the Latin c.
        QVERIFY(SpeedText(5000).endsWith(QChar(0x0441)));
        // The second value takes the Мб/с branch, so both units are checked.
        QVERIFY(SpeedText(5000000).endsWith(QChar(0x0441)));
    }

    // Keys are day.month.year, each padded with zeros: 5 September 2014 gives "05.09.2014".
    void dateKey()
    {
        QCOMPARE(DateKey(QDate(2014, 9, 5)), QStringLiteral("05.09.2014"));
        QCOMPARE(DateKey(QDate(2026, 12, 31)), QStringLiteral("31.12.2026"));
        QCOMPARE(DateKeyMonth(QStringLiteral("05.09.2014")), std::optional<int>(9));
        QCOMPARE(DateKeyYear(QStringLiteral("05.09.2014")), std::optional<int>(2014));
    }

    // Each row is refused for a different reason: wrong field count, a month out of range, a day
    // that its month lacks, or non-digits; NextDayText gives an empty text for all of them.
    void notADateKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << QString();
        QTest::newRow("word") << QStringLiteral("Adapter");
        QTest::newRow("two fields") << QStringLiteral("05.09");
        QTest::newRow("four fields") << QStringLiteral("05.09.2014.1");
        QTest::newRow("month 13") << QStringLiteral("05.13.2014");
        QTest::newRow("day 31 of April") << QStringLiteral("31.04.2014");
        QTest::newRow("letters") << QStringLiteral("aa.bb.cccc");
    }
    void notADateKey()
    {
        QFETCH(QString, key);
        QVERIFY(!SplitDateKey(key));
        QVERIFY(!DateKeyMonth(key));
        QVERIFY(!DateKeyYear(key));
        QVERIFY(NextDayText(key).isEmpty());
    }

    // The rows follow the Gregorian leap rule: 2100 is a century year and not a leap year, while
    // 2000, being divisible by 400, is one.
    void nextDayText_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("next");
        QTest::newRow("leap 2024") << QStringLiteral("28.02.2024") << QStringLiteral("29.02.2024");
        QTest::newRow("common 2023") << QStringLiteral("28.02.2023") << QStringLiteral("01.03.2023");
        QTest::newRow("century 2100") << QStringLiteral("28.02.2100") << QStringLiteral("01.03.2100");
        QTest::newRow("400 years 2000") << QStringLiteral("28.02.2000") << QStringLiteral("29.02.2000");
        QTest::newRow("end of April") << QStringLiteral("30.04.2014") << QStringLiteral("01.05.2014");
        QTest::newRow("new year") << QStringLiteral("31.12.2014") << QStringLiteral("01.01.2015");
        QTest::newRow("29 Feb") << QStringLiteral("29.02.2024") << QStringLiteral("01.03.2024");
        QTest::newRow("plain day") << QStringLiteral("05.09.2014") << QStringLiteral("06.09.2014");
    }
    void nextDayText()
    {
        QFETCH(QString, key);
        QFETCH(QString, next);
        QCOMPARE(NextDayText(key), next);
    }
};

QTEST_GUILESS_MAIN(TestFormat)
#include "tst_format.moc"
