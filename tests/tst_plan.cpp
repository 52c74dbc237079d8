// The data plan on the notification rules: the period that starts on a
// rule's start day, the condition on all traffic, the period marker beside
// the calendar month's marker, and the status of a rule.
#include "TestSupport.h"

#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/Rules.h"
#include "traffic/Texts.h"

#include <QtTest>

#include <limits>

using namespace qvol;

namespace {

// Parses a date key in the "dd.MM.yyyy" form the rows use. A string that does not parse gives an
// invalid QDate.
QDate D(const char *dateKey)
{
    return QDate::fromString(QString::fromLatin1(dateKey), QStringLiteral("dd.MM.yyyy"));
}

// Noon by default, so the moment lies well inside its day. The acknowledgement rows pass 0 to
// click at midnight.
QDateTime At(const char *dateKey, int h = 12)
{
    return QDateTime(D(dateKey), QTime(h, 0));
}

// A value as a test writes it: "" absent, "'text" a string, else an Integer.
void WriteValue(TRegistry &reg, const QString &name, const QString &desc)
{
    // An empty description writes nothing, so the rule simply lacks that value.
    if (desc.isEmpty())
        return;
    // A leading apostrophe makes a string from the rest, so "'15" stores the text 15 and not the
    // Integer. This is how rows give a start day of the wrong type.
    if (desc.startsWith(u'\''))
        reg.WriteString(name, desc.mid(1));
    else
        reg.WriteInteger(name, desc.toInt());
}

// "name|adapter|period|condition|count|StartDay|CM|CP"; StartDay and CM as
// WriteValue, CP a string whenever given.
void WriteRule(const QString &desc)
{
    // Splitting keeps empty fields, so "d|eth0|0|2|500|||" still gives eight fields, the last
    // three empty.
    const QStringList f = desc.split(u'|');
    QCOMPARE(f.size(), 8);
    TRegistry reg;
    // The rule's key is created if missing. The adapter is always a string, while period,
    // condition and count go through WriteValue as Integers.
    reg.OpenKey(layout::NotificationRuleKey(f[0]), true);
    reg.WriteString(layout::kRuleAdapter, f[1]);
    WriteValue(reg, layout::kRulePeriod, f[2]);
    WriteValue(reg, layout::kRuleCondition, f[3]);
    WriteValue(reg, layout::kRuleDataCount, f[4]);
    WriteValue(reg, layout::kRuleStartDay, f[5]);
    WriteValue(reg, layout::kRuleMonthMark, f[6]);
    // CP skips WriteValue, so a date key such as "15.09.2014" is stored as a plain string with no
    // apostrophe.
    if (!f[7].isEmpty())
        reg.WriteString(layout::kRulePeriodMark, f[7]);
    reg.CloseKey();
}

// "dateKey|in|out" of adapter eth0.
void WriteRecord(const QString &desc)
{
    const QStringList f = desc.split(u'|');
    QCOMPARE(f.size(), 3);
    TRegistry reg;
    reg.OpenKey(layout::StatisticsRecordKey(f[0], QStringLiteral("eth0")), true);
    reg.WriteFloat(layout::kInData, f[1].toDouble());
    reg.WriteFloat(layout::kOutData, f[2].toDouble());
    reg.CloseKey();
}

// Turns each notice into "name|mode|text", the same shape as the expected column of the evaluation
// rows.
QStringList Describe(const std::vector<RuleNotice> &notices)
{
    QStringList out;
    for (const RuleNotice &n : notices)
        out << n.ruleName + u'|' + NoticeMode(n) + u'|' + RuleNoticeText(n);
    return out;
}

} // namespace

// The member directories last as long as the test object. Every test that writes rules or records
// also makes its own local test::ScopedUserDirs before writing.
class TestPlan : public QObject {
    Q_OBJECT
    test::ScopedUserDirs m_processDirs;

private Q_SLOTS:
    // Each row gives a date and a start day, then the first and last day of the period that holds
    // it. A period ends the day before the next one starts.
    void billingPeriod_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("startDay");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        const auto row = [](const char *name, const char *date, int start, const char *first, const char *last) {
            QTest::newRow(name) << D(date) << start << D(first) << D(last);
        };
        row("1: the calendar month", "15.04.2023", 1, "01.04.2023", "30.04.2023");
        row("1: February of a leap year", "29.02.2024", 1, "01.02.2024", "29.02.2024");
        row("1: December", "31.12.2023", 1, "01.12.2023", "31.12.2023");
        row("15: on the start day", "15.03.2023", 15, "15.03.2023", "14.04.2023");
        row("15: a date before the start day", "14.03.2023", 15, "15.02.2023", "14.03.2023");
        row("15: December into January", "20.12.2023", 15, "15.12.2023", "14.01.2024");
        row("15: January, begun in December", "05.01.2024", 15, "15.12.2023", "14.01.2024");
        row("28: February of a common year", "28.02.2023", 28, "28.02.2023", "27.03.2023");
        row("28: February of a leap year", "29.02.2024", 28, "28.02.2024", "27.03.2024");
        // A start day past the month's end falls on its last day. With 29 in February 2023 the
        // period starts on 28.02 and runs to 28.03, the day before 29.03.
        row("29: common February starts on its last day", "28.02.2023", 29, "28.02.2023", "28.03.2023");
        row("29: common February, the day before", "27.02.2023", 29, "29.01.2023", "27.02.2023");
        row("29: leap February starts on the 29th", "29.02.2024", 29, "29.02.2024", "28.03.2024");
        row("29: leap February, the 28th", "28.02.2024", 29, "29.01.2024", "28.02.2024");
        // The January period starting 30.01 ends on 27.02, because February's period, clamped to
        // its last day, starts on 28.02.
        row("30: a January period ends before February's last day", "15.02.2023", 30, "30.01.2023", "27.02.2023");
        row("30: common February", "28.02.2023", 30, "28.02.2023", "29.03.2023");
        row("30: leap February", "29.02.2024", 30, "29.02.2024", "29.03.2024");
        row("31: 30 April", "30.04.2023", 31, "30.04.2023", "30.05.2023");
        // 15.04 comes before April's clamped start of 30.04, so it belongs to the period begun on
        // 31.03, which ends on 29.04.
        row("31: before 30 April", "15.04.2023", 31, "31.03.2023", "29.04.2023");
        row("31: leap February", "29.02.2024", 31, "29.02.2024", "30.03.2024");
        row("31: common February", "28.02.2023", 31, "28.02.2023", "30.03.2023");
        row("31: December into January", "10.01.2024", 31, "31.12.2023", "30.01.2024");
    }
    void billingPeriod()
    {
        QFETCH(QDate, date);
        QFETCH(int, startDay);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        // The extra parentheses keep the brace initializer's comma out of the macro's arguments.
        QCOMPARE(BillingPeriod(date, startDay), (RulePeriod{first, last}));
    }

    // Over four years, for every start day, the periods follow one another
    // without a gap or an overlap and each holds the date it was asked for.
    void billingPeriodsTileTheCalendar()
    {
        for (int start = kFirstStartDay; start <= kLastStartDay; ++start) {
            // The seed period is the one holding 31.12.2022, so 1 January 2023 is checked against
            // the real period before it.
            RulePeriod previous = BillingPeriod(QDate(2022, 12, 31), start);
            for (QDate d(2023, 1, 1); d <= QDate(2026, 12, 31); d = d.addDays(1)) {
                const RulePeriod p = BillingPeriod(d, start);
                QVERIFY(p.first <= d && d <= p.last);
                QVERIFY(p.Days() >= 28 && p.Days() <= 31);
                // A change of first day must land exactly the day after the previous last day, on
                // the day being checked. It must also fall on the start day clamped to its month,
                // e.g. 30.04 for start day 31.
                if (p.first != previous.first) {
                    QCOMPARE(p.first, previous.last.addDays(1));
                    QCOMPARE(p.first, d);
                    QCOMPARE(p.first.day(), std::min(start, p.first.daysInMonth()));
                }
                previous = p;
            }
        }
    }

    void conditionAmounts()
    {
        QCOMPARE(ConditionAmount(kConditionReceived, 300, 200), 300);
        QCOMPARE(ConditionAmount(kConditionSent, 300, 200), 200);
        QCOMPARE(ConditionAmount(kConditionTotal, 300, 200), 500);
        // Conditions 7 and -1 are none of the three named ones and yield the sent amount, 200.
        QCOMPARE(ConditionAmount(7, 300, 200), 200); // any other value: sent, as always
        QCOMPARE(ConditionAmount(-1, 300, 200), 200);
    }

    void evaluation_data()
    {
        QTest::addColumn<QStringList>("rules");   // name|adapter|period|condition|count|StartDay|CM|CP
        QTest::addColumn<QStringList>("records"); // dateKey|in|out, eth0
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<qint64>("dayIn");
        QTest::addColumn<qint64>("dayOut");
        QTest::addColumn<QStringList>("expected"); // name|mode|message
        QTest::addColumn<int>("problems");
        const QStringList none;
        // Template notices for total traffic; rows with another threshold replace the "500" in
        // them.
        const QString totalSep500 = QStringLiteral("m|2|Объём всех данных превысил 500 Мб за месяц (сентябрь).");
        const QString totalOct500 = QStringLiteral("m|2|Объём всех данных превысил 500 Мб за месяц (октябрь).");
        // Before the 15th, on it and after it; then to the end of the
        // period and the first day of the next.
        const QStringList records{"14.09.2014|900|900", "15.09.2014|100|100", "20.09.2014|150|150"};
        // The records hold 1800 MB on 14.09, 200 on 15.09 and 300 on 20.09; October adds 100 on
        // 14.10 and 1800 on 15.10.
        const QStringList october = records + QStringList{"14.10.2014|40|60", "15.10.2014|900|900"};

        // Day totals 300 in and 200 out make 500, which reaches a 500 threshold. The next row, one
        // below, stays silent, so reaching counts as exceeding.
        QTest::newRow("day: received and sent reach the threshold together")
            << QStringList{"d|eth0|0|2|500|||"} << none << At("05.09.2014") << 300LL << 200LL
            << QStringList{"d|1|Объём всех данных превысил 500 Мб за сутки (05.09.2014)."} << 0;
        QTest::newRow("day: together one below")
            << QStringList{"d|eth0|0|2|500|||"} << none << At("05.09.2014") << 300LL << 199LL << none << 0;
        // A daily rule ignores its start day, so even the string "x" gives no problem.
        QTest::newRow("day: a start day means nothing, even a bad one")
            << QStringList{"d|eth0|0|2|500|'x||"} << none << At("05.09.2014") << 0LL << 500LL
            << QStringList{"d|1|Объём всех данных превысил 500 Мб за сутки (05.09.2014)."} << 0;

        // From 15.09 the sum is 200 + 300 = 500, one below 501. The 1800 of 14.09 is left out.
        QTest::newRow("from the 15th: traffic before the start day does not count")
            << QStringList{"m|eth0|1|2|501|15||"} << records << At("20.09.2014") << 0LL << 0LL << none << 0;
        QTest::newRow("from the 15th: the sum since the start day reaches it")
            << QStringList{"m|eth0|1|2|500|15||"} << records << At("20.09.2014") << 0LL << 0LL
            << QStringList{totalSep500} << 0;
        // On 14.10 the period is still 15.09–14.10, so 500 + 100 = 600 fires. The message names
        // October, the month of the moment given.
        QTest::newRow("from the 15th: October still counts September's days")
            << QStringList{"m|eth0|1|2|600|15||"} << october << At("14.10.2014") << 0LL << 0LL
            << QStringList{QString(totalOct500).replace(QStringLiteral("500"), QStringLiteral("600"))} << 0;
        // The period from 15.10 holds only 15.10's 1800, one below 1801.
        QTest::newRow("from the 15th: a new period starts from its own days")
            << QStringList{"m|eth0|1|2|1801|15||"} << october << At("15.10.2014") << 0LL << 0LL << none << 0;
        QTest::newRow("from the 15th, received only")
            << QStringList{"m|eth0|1|0|250|15||"} << records << At("20.09.2014") << 0LL << 0LL
            << QStringList{"m|2|Объём загруженных данных превысил 250 Мб за месяц (сентябрь)."} << 0;
        // The calendar month takes 1800 + 200 + 300 = 2300, which reaches 2300.
        QTest::newRow("the calendar month counts the 14th")
            << QStringList{"m|eth0|1|2|2300|||"} << records << At("20.09.2014") << 0LL << 0LL
            << QStringList{QString(totalSep500).replace(QStringLiteral("500"), QStringLiteral("2300"))} << 0;

        // A period marker equal to the current period's first day, 15.09.2014, silences the rule.
        // The marker of 15.08 in the next row does not.
        QTest::newRow("period marker of this period holds the rule")
            << QStringList{"m|eth0|1|2|500|15||15.09.2014"} << records << At("20.09.2014") << 0LL << 0LL << none << 0;
        QTest::newRow("period marker of the last period does not")
            << QStringList{"m|eth0|1|2|500|15||15.08.2014"} << records << At("20.09.2014") << 0LL << 0LL
            << QStringList{totalSep500} << 0;
        QTest::newRow("the period marker holds into the next month")
            << QStringList{"m|eth0|1|2|600|15||15.09.2014"} << october << At("14.10.2014") << 0LL << 0LL << none << 0;
        // A month marker (9) silences only rules counting calendar months, start day 1 or absent.
        // The period marker is ignored for those.
        QTest::newRow("a month marker does not hold a rule of another start day")
            << QStringList{"m|eth0|1|2|500|15|9|"} << records << At("20.09.2014") << 0LL << 0LL
            << QStringList{totalSep500} << 0;
        QTest::newRow("start day 1 keeps the month marker")
            << QStringList{"m|eth0|1|2|500|1|9|"} << records << At("20.09.2014") << 0LL << 0LL << none << 0;
        QTest::newRow("start day 1 ignores a period marker")
            << QStringList{"m|eth0|1|2|500|1||01.09.2014"} << records << At("20.09.2014") << 0LL << 0LL
            << QStringList{totalSep500} << 0;

        // Each invalid start day falls back to the calendar month and adds one entry to the
        // problem list.
        QTest::newRow("a start day that is no Integer counts as absent")
            << QStringList{"m|eth0|1|2|2300|'15||"} << records << At("20.09.2014") << 0LL << 0LL
            << QStringList{QString(totalSep500).replace(QStringLiteral("500"), QStringLiteral("2300"))} << 1;
        QTest::newRow("start day 0 counts as absent")
            << QStringList{"m|eth0|1|2|2300|0||"} << records << At("20.09.2014") << 0LL << 0LL
            << QStringList{QString(totalSep500).replace(QStringLiteral("500"), QStringLiteral("2300"))} << 1;
        // With start day 32 taken as absent, month marker 9 applies and silences the rule.
        QTest::newRow("start day 32 counts as absent, and its marker is the month's")
            << QStringList{"m|eth0|1|2|500|32|9|"} << records << At("20.09.2014") << 0LL << 0LL << none << 1;
        // Rule a, by calendar month, sums 2300 and fires. Rule b, from the 15th, sums 500 and does
        // not.
        QTest::newRow("rules of two start days count their own periods")
            << QStringList{"a|eth0|1|2|2300|1||", "b|eth0|1|2|2300|15||"} << records << At("20.09.2014") << 0LL << 0LL
            << QStringList{"a|2|Объём всех данных превысил 2300 Мб за месяц (сентябрь)."} << 0;
    }
    void evaluation()
    {
        QFETCH(QStringList, rules);
        QFETCH(QStringList, records);
        QFETCH(QDateTime, now);
        QFETCH(qint64, dayIn);
        QFETCH(qint64, dayOut);
        QFETCH(QStringList, expected);
        QFETCH(int, problems);
        test::ScopedUserDirs dirs;
        for (const QString &r : rules)
            WriteRule(r);
        for (const QString &r : records)
            WriteRecord(r);
        TRegistry reg;
        QStringList found;
        // The problem list is passed in, and its size must match the row's count. On failure the
        // list is printed.
        QCOMPARE(Describe(FiringRules(reg, QStringLiteral("eth0"), now, DayTotals{dayIn, dayOut}, &found)), expected);
        QVERIFY2(found.size() == problems, qPrintable(found.join(u'\n')));
    }

    // A bad start day is logged when it appears, not every cycle.
    void aBadStartDayIsLoggedOnce()
    {
        test::ScopedUserDirs dirs;
        test::CapturedLog log;
        // Start day 40 is out of range. The first evaluation logs one line naming StartDay and 40;
        // the second call on the same evaluator logs nothing.
        WriteRule(QStringLiteral("m|eth0|1|2|500|40||"));
        RuleEvaluator rules;
        rules.Evaluate(QStringLiteral("eth0"), At("05.09.2014"), {});
        const QStringList first = log.Take();
        QCOMPARE(first.size(), 1);
        QVERIFY2(first[0].contains(QStringLiteral("StartDay")) && first[0].contains(QStringLiteral("40")),
                 qPrintable(first[0]));
        rules.Evaluate(QStringLiteral("eth0"), At("05.09.2014"), {});
        QCOMPARE(log.Take(), QStringList());
    }

    void acknowledgement_data()
    {
        QTest::addColumn<QString>("startDay"); // as WriteValue
        QTest::addColumn<QDateTime>("clickTime");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QVariant>("value");
        // No start day, start day 1 or one that is no Integer mark the month by its number. A
        // valid start day above 1 marks the period by its first day's date key.
        QTest::newRow("no start day: the month number")
            << QString() << At("20.09.2014") << layout::kRuleMonthMark << QVariant(9);
        QTest::newRow("start day 1: the month number")
            << QStringLiteral("1") << At("20.09.2014") << layout::kRuleMonthMark << QVariant(9);
        QTest::newRow("start day 15: the period's first day")
            << QStringLiteral("15") << At("20.09.2014") << layout::kRulePeriodMark
            << QVariant(QStringLiteral("15.09.2014"));
        // Midnight of 01.01.2015 lies before the 15th, so the period and its marker are those
        // begun on 15.12.2014.
        QTest::newRow("start day 15, before it: the period begun last month")
            << QStringLiteral("15") << At("01.01.2015", 0) << layout::kRulePeriodMark
            << QVariant(QStringLiteral("15.12.2014"));
        QTest::newRow("start day 31 in April") << QStringLiteral("31") << At("30.04.2015") << layout::kRulePeriodMark
                                               << QVariant(QStringLiteral("30.04.2015"));
        QTest::newRow("a bad start day: the month number")
            << QStringLiteral("'15") << At("20.09.2014") << layout::kRuleMonthMark << QVariant(9);
    }
    // The dismissal writes the marker of the rule's own kind and nothing
    // else, and that marker keeps the rule silent for the rest of the period.
    void acknowledgement()
    {
        QFETCH(QString, startDay);
        QFETCH(QDateTime, clickTime);
        QFETCH(QString, marker);
        QFETCH(QVariant, value);
        test::ScopedUserDirs dirs;
        // Threshold 1 on total traffic, and a record of 1 + 1 on the click's day. Without a marker
        // the rule would fire, so the final empty check shows that the marker silences it.
        WriteRule(QStringLiteral("r|eth0|1|2|1|%1||").arg(startDay));
        WriteRecord(DateKey(clickTime.date()) + QStringLiteral("|1|1"));
        AcknowledgeRule(QStringLiteral("r"), kMonthNoticeMode, clickTime);
        TRegistry reg;
        QVERIFY(reg.OpenKey(layout::NotificationRuleKey(QStringLiteral("r")), false));
        // Only one marker may be written: the one of the other kind must be absent.
        const QString other = marker == layout::kRuleMonthMark ? layout::kRulePeriodMark : layout::kRuleMonthMark;
        QVERIFY(!reg.ValueExists(other));
        // Month markers are Integers and period markers strings, so the value's type picks the
        // read.
        if (value.typeId() == QMetaType::Int)
            QCOMPARE(reg.ReadInteger(marker), value.toInt());
        else
            QCOMPARE(reg.ReadString(marker), value.toString());
        reg.CloseKey();
        QCOMPARE(Describe(FiringRules(reg, QStringLiteral("eth0"), clickTime, {}, nullptr)), QStringList());
    }

    void status_data()
    {
        QTest::addColumn<QString>("rule"); // as WriteRule
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("daysLeft");
        QTest::addColumn<qint64>("forecast");
        QTest::addColumn<bool>("acknowledged");
        // 14.09: 999 before the start day; 15.09 and 20.09: 150 each in all.
        QTest::newRow("from the 15th, on the sixth day")
            << "r|eth0|1|2|1000|15||" << D("20.09.2014") << D("15.09.2014") << D("14.10.2014") << 250LL << 25 << 25
            << 1250LL << false;
        // Received only, from 15.08 to 14.09, gives 999. 999 * 100 / 1000 = 99.9 shows as 99, and
        // on the last day the forecast equals what was used.
        QTest::newRow("the day before the start day ends the last period")
            << "r|eth0|1|0|1000|15||" << D("14.09.2014") << D("15.08.2014") << D("14.09.2014") << 999LL << 99 << 1
            << 999LL << false;
        // Sent only gives 50 + 50 = 100 against 40, so 250 percent. The period marker makes it
        // acknowledged.
        QTest::newRow("on the last day, acknowledged")
            << "r|eth0|1|1|40|15||15.09.2014" << D("14.10.2014") << D("15.09.2014") << D("14.10.2014") << 100LL << 250
            << 1 << 100LL << true;
        // All traffic in September is 999 + 150 + 250 = 1249, or 41 percent of 3000. Eleven days
        // remain counting today, and 1249 over 20 of 30 days projects to 1873.5, shown as 1874.
        QTest::newRow("the calendar month, by its month marker")
            << "r|eth0|1|2|3000||9|" << D("20.09.2014") << D("01.09.2014") << D("30.09.2014") << 1249LL << 41 << 11
            << 1874LL << true;
        // A daily rule counts 20.09 alone: 100 + 50 = 150 against 100.
        QTest::newRow("a day: today's record alone") << "r|eth0|0|2|100|||" << D("20.09.2014") << D("20.09.2014")
                                                     << D("20.09.2014") << 150LL << 150 << 1 << 150LL << false;
        // From 16.10 to 14.11 is 30 days counting today, and no records fall in that period.
        QTest::newRow("no traffic yet") << "r|eth0|1|2|100|15||" << D("16.10.2014") << D("15.10.2014")
                                        << D("14.11.2014") << 0LL << 0 << 30 << 0LL << false;
    }
    // What the editor's status line and the report show, read without
    // creating anything in the store.
    void status()
    {
        QFETCH(QString, rule);
        QFETCH(QDate, today);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(qint64, used);
        QFETCH(int, percent);
        QFETCH(int, daysLeft);
        QFETCH(qint64, forecast);
        QFETCH(bool, acknowledged);
        test::ScopedUserDirs dirs;
        WriteRule(rule);
        // For the first row these give 50 + 50 + 100 + 50 = 250 from 15.09. Days left are 25 from
        // 20.09 to 14.10, and 250 over 6 of 30 days projects to 1250.
        for (const char *r : {"14.09.2014|999|0", "15.09.2014|50|50", "20.09.2014|100|50"})
            WriteRecord(QString::fromLatin1(r));
        {
            // A wlan0 record creates 16.09 as a day with no eth0 record. The last check shows that
            // a read-only status does not add eth0's key there.
            TRegistry reg; // a day with no record of eth0
            reg.OpenKey(layout::StatisticsRecordKey(QStringLiteral("16.09.2014"), QStringLiteral("wlan0")), true);
            reg.CloseKey();
        }
        TRegistry reg;
        const std::optional<StoredRule> stored = ReadRule(reg, QStringLiteral("r"), nullptr);
        QVERIFY(stored);
        const std::optional<RuleStatus> s = StatusOfRule(reg, *stored, today, nullptr, RecordKeys::ReadOnly);
        QVERIFY(s);
        QCOMPARE(s->period, (RulePeriod{first, last}));
        QCOMPARE(s->used, used);
        QCOMPARE(s->threshold, qint64(stored->threshold));
        QCOMPARE(s->percent, percent);
        QCOMPARE(s->daysLeft, daysLeft);
        QCOMPARE(s->forecast, forecast);
        QCOMPARE(s->acknowledged, acknowledged);
        QVERIFY(!reg.KeyExists(layout::StatisticsRecordKey(QStringLiteral("16.09.2014"), QStringLiteral("eth0"))));
    }

    void statusSaturates_data()
    {
        QTest::addColumn<QStringList>("records"); // as WriteRecord, in the calendar month of 20.09.2014
        QTest::addColumn<qint64>("used");
        QTest::addColumn<int>("percent");
        QTest::addColumn<qint64>("forecast");
        // The ends of the types at which results are held.
        constexpr qint64 most = std::numeric_limits<qint64>::max(), least = std::numeric_limits<qint64>::min();
        constexpr int all = std::numeric_limits<int>::max();
        // 1e17 * 100 is past qint64's range, so percent stops at the int maximum. The forecast is
        // 1e17 over 20 of 30 days, 1.5e17.
        QTest::newRow("10^17 MB: used * 100 leaves qint64")
            << QStringList{"20.09.2014|1e17|0"} << qint64(1e17) << all << qint64(1.5e17);
        QTest::newRow("two days whose sum leaves qint64")
            << QStringList{"15.09.2014|9e18|0", "20.09.2014|9e18|0"} << most << all << most;
        QTest::newRow("received and sent whose sum leaves qint64")
            << QStringList{"20.09.2014|9e18|9e18"} << most << all << most;
        // A negative sum gives percent 0, while used and forecast stay negative: -5e18 * 30 / 20 =
        // -7.5e18.
        QTest::newRow("a negative record: no negative share")
            << QStringList{"20.09.2014|-5e18|0"} << qint64(-5e18) << 0 << qint64(-7.5e18);
        QTest::newRow("two negative ones beyond qint64")
            << QStringList{"15.09.2014|-9e18|0", "20.09.2014|-9e18|0"} << least << 0 << least;
    }
    // Damaged records give huge figures, held at the ends of their types,
    // never ones that wrapped round into a negative share.
    void statusSaturates()
    {
        QFETCH(QStringList, records);
        QFETCH(qint64, used);
        QFETCH(int, percent);
        QFETCH(qint64, forecast);
        test::ScopedUserDirs dirs;
        WriteRule(QStringLiteral("r|eth0|1|2|1000|||"));
        for (const QString &r : records)
            WriteRecord(r);
        TRegistry reg;
        const std::optional<StoredRule> stored = ReadRule(reg, QStringLiteral("r"), nullptr);
        QVERIFY(stored);
        const std::optional<RuleStatus> s = StatusOfRule(reg, *stored, D("20.09.2014"), nullptr, RecordKeys::ReadOnly);
        QVERIFY(s);
        QCOMPARE(s->used, used);
        QCOMPARE(s->percent, percent);
        QCOMPARE(s->forecast, forecast);
    }

    void noStatusWithoutAPeriod()
    {
        test::ScopedUserDirs dirs;
        // Period -1 still reads as a rule, but it has no period and so no status.
        WriteRule(QStringLiteral("r|eth0|-1|2|1|||"));
        TRegistry reg;
        const std::optional<StoredRule> stored = ReadRule(reg, QStringLiteral("r"), nullptr);
        QVERIFY(stored);
        QVERIFY(!StatusOfRule(reg, *stored, D("20.09.2014"), nullptr, RecordKeys::ReadOnly));
    }
};

QTEST_MAIN(TestPlan)
#include "tst_plan.moc"
