// The notification rules: which rules fire in a cycle, the texts of their
// notices, and the sampler that evaluates them after each record update
// (the window that shows them: tst_rule_notice).
#include "RuleRig.h"
#include "TestSupport.h"

#include "platform/Log.h"
#include "platform/Sound.h"
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/Rules.h"
#include "traffic/Sampler.h"
#include "traffic/Texts.h"

#include <QtTest>

#include <limits>

using namespace qvol;
using test::At;
using test::WriteRecord;
using test::WriteRule;

namespace {

// Turns notices into name|mode|text strings so a whole list compares in one QCOMPARE. In the
// expected strings, mode 1 is a day notice and mode 2 a month notice.
QStringList Describe(const std::vector<RuleNotice> &notices)
{
    QStringList out;
    for (const RuleNotice &n : notices)
        out << n.ruleName + u'|' + NoticeMode(n) + u'|' + RuleNoticeText(n);
    return out;
}

// Builds one adapter-table entry with fixed address words and ifIndex 3. Only the name and the two
// octet counters change between calls.
AdapterEntry Adapter(const QString &name, quint64 in, quint64 out)
{
    AdapterEntry e;
    e.name = name;
    e.addressWords = QStringLiteral("primary ");
    e.ifIndex = 3;
    e.inOctets = in;
    e.outOctets = out;
    return e;
}

} // namespace

// Tests of rule evaluation through FiringRules, RuleEvaluator and SamplerCycle, and of the notice
// texts.
class TestRules : public QObject {
    Q_OBJECT
    test::ScopedUserDirs m_processDirs;

private Q_SLOTS:
    void cleanup() { SetSoundHook({}); }

    // Condition 0 is worded as received data, 1 as sent and 2 as all data. The December row shows
    // that condition 5 is worded like 1. Period 0 names the date as dd.MM.yyyy, and period 1 names
    // the month.
    void messages_data()
    {
        QTest::addColumn<int>("condition");
        QTest::addColumn<int>("period");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("expected");
        QTest::newRow("received per day") << 0 << 0 << At(2014, 9, 5)
                                          << QStringLiteral("Объём загруженных данных превысил 500 Мб за сутки "
                                                            "(05.09.2014).");
        QTest::newRow("sent per month") << 1 << 1 << At(2014, 9, 5)
                                        << QStringLiteral("Объём отданных данных превысил 500 Мб за месяц (сентябрь).");
        QTest::newRow("January") << 0 << 1 << At(2015, 1, 1)
                                 << QStringLiteral("Объём загруженных данных превысил 500 Мб за месяц (январь).");
        QTest::newRow("December") << 5 << 1 << At(2015, 12, 31)
                                  << QStringLiteral("Объём отданных данных превысил 500 Мб за месяц (декабрь).");
        QTest::newRow("all traffic per day")
            << 2 << 0 << At(2014, 9, 5) << QStringLiteral("Объём всех данных превысил 500 Мб за сутки (05.09.2014).");
        QTest::newRow("all traffic per month")
            << 2 << 1 << At(2014, 9, 5) << QStringLiteral("Объём всех данных превысил 500 Мб за месяц (сентябрь).");
    }
    void messages()
    {
        QFETCH(int, condition);
        QFETCH(int, period);
        QFETCH(QDateTime, when);
        QFETCH(QString, expected);
        // The notice is built from the rule name, period, condition, a threshold of 500 and the
        // date. Only the date's day, month and year reach the text.
        QCOMPARE(RuleNoticeText({QStringLiteral("r"), period, condition, 500, when.date()}), expected);
    }

    // MonthName accepts 1 to 12 only. Month 0 and month 13, one step outside each end, both give
    // an empty string.
    void monthNames()
    {
        const QStringList names{QStringLiteral("январь"),  QStringLiteral("февраль"), QStringLiteral("март"),
                                QStringLiteral("апрель"),  QStringLiteral("май"),     QStringLiteral("июнь"),
                                QStringLiteral("июль"),    QStringLiteral("август"),  QStringLiteral("сентябрь"),
                                QStringLiteral("октябрь"), QStringLiteral("ноябрь"),  QStringLiteral("декабрь")};
        for (int m = 1; m <= 12; ++m)
            QCOMPARE(MonthName(m), names[m - 1]);
        QCOMPARE(MonthName(0), QString());
        QCOMPARE(MonthName(13), QString());
    }

    // Day rules compare the dayIn and dayOut totals passed in. Month rules add up the stored
    // records of that month and year for eth0. A rule fires when the total is at least the
    // threshold, so 500 fires and 499 does not. The problems column counts the texts collected for
    // unreadable values.
    void evaluation_data()
    {
        QTest::addColumn<QStringList>("rules");   // name|adapter|period|condition|count|CD|CM
        QTest::addColumn<QStringList>("records"); // dateKey|adapter|in|out
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<qint64>("dayIn");
        QTest::addColumn<qint64>("dayOut");
        QTest::addColumn<QStringList>("expected"); // name|mode|message
        QTest::addColumn<int>("problems");

        // Expected lines for a day rule "d" and a month rule "m" with a threshold of 500 received
        // on 05.09.2014.
        const QDateTime sep5 = At(2014, 9, 5);
        const QString dayIn500 = QStringLiteral("d|1|Объём загруженных данных превысил 500 Мб за сутки (05.09.2014).");
        const QString monthIn500 = QStringLiteral("m|2|Объём загруженных данных превысил 500 Мб за месяц (сентябрь).");
        const QStringList none;

        QTest::newRow("day: received equal to the threshold fires")
            << QStringList{"d|eth0|0|0|500||"} << none << sep5 << 500LL << 0LL << QStringList{dayIn500} << 0;
        QTest::newRow("day: one below stays silent")
            << QStringList{"d|eth0|0|0|500||"} << none << sep5 << 499LL << 900LL << none << 0;
        QTest::newRow("day: sent") << QStringList{"d|eth0|0|1|500||"} << none << sep5 << 0LL << 501LL
                                   << QStringList{"d|1|Объём отданных данных превысил 500 Мб за сутки (05.09.2014)."}
                                   << 0;
        QTest::newRow("day: a sent rule ignores received data")
            << QStringList{"d|eth0|0|1|500||"} << none << sep5 << 900LL << 499LL << none << 0;
        QTest::newRow("day: dismissed today")
            << QStringList{"d|eth0|0|0|500|05.09.2014|"} << none << sep5 << 900LL << 0LL << none << 0;
        QTest::newRow("day: dismissed another day")
            << QStringList{"d|eth0|0|0|500|04.09.2014|"} << none << sep5 << 500LL << 0LL << QStringList{dayIn500} << 0;
        QTest::newRow("day: a month marker does not hold a day rule")
            << QStringList{"d|eth0|0|0|500||9"} << none << sep5 << 500LL << 0LL << QStringList{dayIn500} << 0;
        // The adapter must match exactly: "eth1" differs, and so does "Eth0", which differs from
        // "eth0" only by case.
        QTest::newRow("another adapter never fires")
            << QStringList{"d|eth1|0|0|1||", "m|Eth0|1|0|1||"} << QStringList{"05.09.2014|eth0|900|900"} << sep5
            << 900LL << 900LL << none << 0;
        QTest::newRow("period -1 never fires")
            << QStringList{"n|eth0|-1|0|1||"} << QStringList{"05.09.2014|eth0|900|900"} << sep5 << 900LL << 900LL
            << none << 0;
        // The rules are written b then a but reported a then b. The order follows the store's
        // listing of rule keys, not the order of writing.
        QTest::newRow("two rules fire in one cycle, in listed order")
            << QStringList{"b|eth0|0|1|10||", "a|eth0|0|0|20||"} << none << sep5 << 20LL << 10LL
            << QStringList{"a|1|Объём загруженных данных превысил 20 Мб за сутки (05.09.2014).",
                           "b|1|Объём отданных данных превысил 10 Мб за сутки (05.09.2014)."}
            << 0;

        // Received values are 300 + 150 + 50 = 500 for September, including a record dated after
        // "now". The threshold-500 rule fires and the threshold-501 rule does not. Today's dayIn
        // of 50 is already among them and is not added a second time. Sent values add to 7.
        const QStringList september{"01.09.2014|eth0|300|7", "30.09.2014|eth0|150|0", "05.09.2014|eth0|50|0"};
        QTest::newRow("month: the days of the month add up")
            << QStringList{"m|eth0|1|0|500||"} << september << sep5 << 50LL << 0LL << QStringList{monthIn500} << 0;
        QTest::newRow("month: one below")
            << QStringList{"m|eth0|1|0|501||"} << september << sep5 << 50LL << 0LL << none << 0;
        QTest::newRow("month: sent") << QStringList{"m|eth0|1|1|7||"} << september << sep5 << 50LL << 0LL
                                     << QStringList{"m|2|Объём отданных данных превысил 7 Мб за месяц (сентябрь)."}
                                     << 0;
        QTest::newRow("month: the same month of another year does not count")
            << QStringList{"m|eth0|1|0|500||"}
            << QStringList{"05.09.2013|eth0|450|0", "05.09.2015|eth0|450|0", "05.09.2014|eth0|50|0"} << sep5 << 50LL
            << 0LL << none << 0;
        QTest::newRow("month: neighbouring months do not count")
            << QStringList{"m|eth0|1|0|500||"}
            << QStringList{"31.08.2014|eth0|450|0", "01.10.2014|eth0|450|0", "05.09.2014|eth0|50|0"} << sep5 << 50LL
            << 0LL << none << 0;
        QTest::newRow("month: other adapters' records do not count")
            << QStringList{"m|eth0|1|0|500||"} << QStringList{"01.09.2014|wlan0|450|0", "05.09.2014|eth0|50|0"} << sep5
            << 50LL << 0LL << none << 0;
        QTest::newRow("month: dismissed this month")
            << QStringList{"m|eth0|1|0|500||9"} << september << sep5 << 50LL << 0LL << none << 0;
        QTest::newRow("month: dismissed another month")
            << QStringList{"m|eth0|1|0|500||8"} << september << sep5 << 50LL << 0LL << QStringList{monthIn500} << 0;
        // The month marker holds no year, so a 9 written in 2014 still silences the rule on
        // 05.09.2015 with 900 received.
        QTest::newRow("month: a September dismissal holds next September too (the mark is the month alone)")
            << QStringList{"m|eth0|1|0|500||9"} << QStringList{"05.09.2015|eth0|900|0"} << At(2015, 9, 5) << 900LL
            << 0LL << none << 0;
        // A marker of 9 does not cover October. The rule stays quiet on 1 October only because no
        // October records exist yet. Once a 500 record for 01.10 exists, it fires with the October
        // name.
        QTest::newRow("month change: October starts from nothing")
            << QStringList{"m|eth0|1|0|500||9"} << september << At(2014, 10, 1, 0, 0, 5) << 0LL << 0LL << none << 0;
        QTest::newRow("month change: October's own records")
            << QStringList{"m|eth0|1|0|500||9"} << (september + QStringList{"01.10.2014|eth0|500|0"})
            << At(2014, 10, 1, 0, 5) << 500LL << 0LL
            << QStringList{"m|2|Объём загруженных данных превысил 500 Мб за месяц (октябрь)."} << 0;
        QTest::newRow("year change: January does not count December")
            << QStringList{"m|eth0|1|0|500||"} << QStringList{"31.12.2014|eth0|900|0", "01.01.2015|eth0|1|0"}
            << At(2015, 1, 1, 0, 0, 5) << 1LL << 0LL << none << 0;
        // The record for 29.02.2016 counts toward February even though now is 1 February. The
        // month sum looks only at the record keys.
        QTest::newRow("leap day counts")
            << QStringList{"m|eth0|1|0|500||"} << QStringList{"29.02.2016|eth0|500|0"} << At(2016, 2, 1) << 0LL << 0LL
            << QStringList{"m|2|Объём загруженных данных превысил 500 Мб за месяц (февраль)."} << 0;

        // Empty fields and fields starting with an apostrophe are unreadable here. Rules a, b, c
        // and e each add one problem and are skipped, while d still fires.
        QTest::newRow("broken rules are skipped, the others fire")
            << QStringList{"a|eth0||0|1||", "b|eth0|0|'x|1||", "c|eth0|0|0|||", "d|eth0|0|0|500||", "e|eth0|'0|0|1||"}
            << none << sep5 << 500LL << 0LL << QStringList{dayIn500} << 4;
        QTest::newRow("an unreadable marker counts as none")
            << QStringList{"d|eth0|0|0|500||'9"} << none << sep5 << 500LL << 0LL << QStringList{dayIn500} << 1;
        // Keys that are not dd.MM.yyyy dates, such as junk and 5.9.2014, are skipped without a
        // problem. Only the unreadable amount adds one. The 500 of 03.09 alone reaches the
        // threshold.
        QTest::newRow("keys that are no dates and unreadable amounts are left out")
            << QStringList{"m|eth0|1|0|500||"}
            << QStringList{"junk|eth0|900|0", "5.9.2014|eth0|900|0", "02.09.2014|eth0|'lots|0", "03.09.2014|eth0|500|0"}
            << sep5 << 0LL << 0LL << QStringList{monthIn500} << 1;
    }
    // Writes the row's rules and records into a fresh store, then evaluates for eth0. On a failed
    // count, the collected problem texts are printed to explain it.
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
        const auto notices = FiringRules(reg, QStringLiteral("eth0"), now, DayTotals{dayIn, dayOut}, &found);
        QCOMPARE(Describe(notices), expected);
        QVERIFY2(found.size() == problems, qPrintable(found.join(u'\n')));
    }

    // The month's scan looks at the days of that month only; under each of
    // them the adapter's key is created, as every reader of a record does.
    void monthScanCreatesTheAdapterKeyUnderThatMonthOnly()
    {
        test::ScopedUserDirs dirs;
        WriteRule(QStringLiteral("m|eth0|1|0|500||"));
        for (const char *r :
             {"01.09.2014|wlan0|1|1", "20.09.2014|wlan0|1|1", "20.08.2014|wlan0|1|1", "20.09.2013|wlan0|1|1"})
            WriteRecord(QString::fromLatin1(r));
        TRegistry reg;
        // Zero totals are passed, so nothing fires. The call is made only for what it creates in
        // the store.
        FiringRules(reg, QStringLiteral("eth0"), At(2014, 9, 5), {}, nullptr);
        for (const auto &[day, created] : {std::pair{"01.09.2014", true}, std::pair{"20.09.2014", true},
                                           std::pair{"20.08.2014", false}, std::pair{"20.09.2013", false}})
            QVERIFY2(reg.KeyExists(layout::StatisticsRecordKey(QString::fromLatin1(day), QStringLiteral("eth0"))) ==
                         created,
                     day);
        QVERIFY(!reg.KeyExists(layout::DayKey(QStringLiteral("05.09.2014")))); // no day is made up
    }

    // What cannot be read is logged when it appears, not every cycle.
    void problemsAreLoggedOnceWhileTheyLast()
    {
        // One RuleEvaluator must remember which problems it has already logged. The first
        // evaluation logs a line naming «bad»; an identical second one logs nothing.
        test::ScopedUserDirs dirs;
        test::CapturedLog log;
        WriteRule(QStringLiteral("bad|eth0|'1|0|1||"));
        RuleEvaluator rules;
        rules.Evaluate(QStringLiteral("eth0"), At(2014, 9, 5), {});
        const QStringList first = log.Take();
        QCOMPARE(first.size(), 1);
        QVERIFY2(first[0].contains(QStringLiteral("«bad»")), qPrintable(first[0]));
        rules.Evaluate(QStringLiteral("eth0"), At(2014, 9, 5), {});
        QCOMPARE(log.Take(), QStringList());
        // The value is repaired and evaluated once, so the evaluator forgets the problem. Breaking
        // it again logs the same line as the first time.
        WriteRule(QStringLiteral("bad|eth0|1|0|1||"));
        rules.Evaluate(QStringLiteral("eth0"), At(2014, 9, 5), {});
        WriteRule(QStringLiteral("bad|eth0|'1|0|1||"));
        rules.Evaluate(QStringLiteral("eth0"), At(2014, 9, 5), {});
        QCOMPARE(log.Take(), first);
    }

    // DataCount is given as text to the store tool. -1 and 4294967295 are the same 32 bits, and
    // 2147483647 is the largest value that counts as a threshold.
    void badThresholds_data()
    {
        QTest::addColumn<QString>("count"); // "DataCount" as qvol-reg takes it
        QTest::addColumn<bool>("bad");
        QTest::newRow("4294967295, the largest DWORD") << "4294967295" << true;
        QTest::newRow("-1: the same bits") << "-1" << true;
        QTest::newRow("-5") << "-5" << true;
        QTest::newRow("2147483648, the top bit alone") << "2147483648" << true;
        QTest::newRow("-2147483648") << "-2147483648" << true;
        QTest::newRow("2147483647, the largest threshold") << "2147483647" << false;
        QTest::newRow("1") << "1" << false;
    }
    // "DataCount" is a DWORD: one with its top bit set, a large number or
    // one written with a minus, is no threshold. The rule never fires, is
    // logged once while it lasts, and says why in the store's place.
    void badThresholds()
    {
        QFETCH(QString, count);
        QFETCH(bool, bad);
        test::ScopedUserDirs dirs;
        // Condition 2 counts all data against the tested threshold. A good rule with threshold 1
        // sits beside it, so one bad rule must not stop the other.
        WriteRule(QStringLiteral("r|eth0|0|2|%1||").arg(count));
        WriteRule(QStringLiteral("good|eth0|0|2|1||"));
        // Half of the qint64 maximum keeps received plus sent within range when the all-data
        // condition adds the two totals.
        const qint64 most = std::numeric_limits<qint64>::max() / 2;
        TRegistry reg;
        QStringList problems;
        const auto notices = FiringRules(reg, QStringLiteral("eth0"), At(2014, 9, 5), DayTotals{most, most}, &problems);
        QString unreadable;
        const std::optional<StoredRule> rule = ReadRule(reg, QStringLiteral("r"), nullptr, &unreadable);
        if (!bad) {
            QCOMPARE(notices.size(), size_t(2));
            QCOMPARE(problems, QStringList());
            QVERIFY(rule);
            // A valid threshold reads back as the exact decimal text it was written from.
            QCOMPARE(QString::number(rule->threshold), count);
            return;
        }
        QCOMPARE(Describe(notices), QStringList{"good|1|Объём всех данных превысил 1 Мб за сутки (05.09.2014)."});
        QCOMPARE(problems.size(), 1);
        // The text goes through long long and is cut to 32 bits. For example, "-1" gives
        // 4294967295, "-5" gives 4294967291 and "-2147483648" gives 2147483648.
        const QString dword = QString::number(quint32(count.toLongLong()));
        QVERIFY2(problems[0].contains(QStringLiteral("«r»")) &&
                     problems[0].contains(QStringLiteral("DataCount ") + dword),
                 qPrintable(problems[0]));
        QVERIFY(!rule);
        // ReadRule rejects the rule, and the reason it reports equals RuleThresholdText for the
        // same bits as a qint32. That reason names both the stored DWORD and the 2147483647 Мб
        // limit.
        QCOMPARE(unreadable, RuleThresholdText(qint32(quint32(count.toLongLong()))));
        QVERIFY2(unreadable.contains(dword) && unreadable.contains(QStringLiteral("2147483647 Мб")),
                 qPrintable(unreadable));

        // With zero totals nothing fires and both evaluations are Quiet. The log holds exactly the
        // one problem text, written at the first evaluation only.
        test::CapturedLog log;
        RuleEvaluator rules;
        QCOMPARE(rules.Evaluate(QStringLiteral("eth0"), At(2014, 9, 5), {0, 0}), RulesOutcome::Quiet);
        QCOMPARE(rules.Evaluate(QStringLiteral("eth0"), At(2014, 9, 5), {0, 0}), RulesOutcome::Quiet);
        QCOMPARE(log.Take(), problems);
    }

    // The sampler evaluates the rules after each record update, with the
    // day's totals just written, and goes on past rules it cannot read.
    void theSamplerEvaluatesAfterTheUpdate()
    {
        // The broken rule has an empty threshold. A sent total of 1 is stored on 01.09 so the
        // month rule starts one megabyte ahead of today's traffic.
        test::ScopedUserDirs dirs;
        WriteRule(QStringLiteral("broken|eth0|0|0|||"));
        WriteRule(QStringLiteral("day|eth0|0|0|3||"));
        WriteRule(QStringLiteral("month|eth0|1|1|3||"));
        WriteRecord(QStringLiteral("01.09.2014|eth0|0|1"));
        std::vector<RuleNotice> seen;

        // The counters start at 1000, not at zero. The first Run only takes a reading, so these
        // starting values are never counted.
        quint64 in = 1000, out = 1000;
        ManualClock clock(At(2014, 9, 5));
        SamplerCycle cycle(
            clock.Clock(), [&] { return std::vector<AdapterEntry>{Adapter(QStringLiteral("eth0"), in, out)}; },
            [&](const RuleNotice &n) { seen.push_back(n); });
        QVERIFY(cycle.Run(QStringLiteral("eth0")));
        QVERIFY(seen.empty());
        in += 2'000'000;
        out += 1'000'000;
        // Each cycle advances the clock by 5000 ms. After this one, today has 2 MB received and
        // the month has 1 + 1 = 2 MB sent, both below the threshold of 3.
        clock.Advance(5000);
        QVERIFY(cycle.Run(QStringLiteral("eth0")));
        QVERIFY(seen.empty()); // 2 MB received today, 2 MB sent this month: not yet
        in += 1'000'000;
        out += 1'000'000;
        clock.Advance(5000);
        // One more megabyte each way brings today's received total to 3 and the month's sent total
        // to 3, so both rules fire in the same cycle. LastError stays empty despite the broken
        // rule.
        QVERIFY(cycle.Run(QStringLiteral("eth0")));
        QCOMPARE(cycle.LastError(), QString());
        QCOMPARE(Describe(seen), (QStringList{"day|1|Объём загруженных данных превысил 3 Мб за сутки (05.09.2014).",
                                              "month|2|Объём отданных данных превысил 3 Мб за месяц (сентябрь)."}));
    }
};

QTEST_MAIN(TestRules)
#include "tst_rules.moc"
