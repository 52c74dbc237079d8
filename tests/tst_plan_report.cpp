// quorvane-ostrelink --report --rules [--json]: every rule with its status
// for a known store, the rules that cannot be read, the command line, and a
// run of the program itself that creates nothing in the store.
#include "TestSupport.h"

#include "store/Layout.h"
#include "store/Registry.h"
#include "viewer/Report.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace qvol;

namespace {

// The fixed report date, 20.09.2014, handed to RunReport so that every period, days_left and
// forecast below comes out the same on every run.
const QDate kToday(2014, 9, 20);

// Stores one day's received (in) and sent (out) figures for one adapter under that day's
// statistics record key, which is where the report sums its used amounts from.
void writeRecord(const QString &hive, const QString &day, const QString &adapter, double in, double out)
{
    TRegistry reg(hive);
    reg.OpenKey(layout::StatisticsRecordKey(day, adapter), true);
    reg.WriteFloat(layout::kInData, in);
    reg.WriteFloat(layout::kOutData, out);
    reg.CloseKey();
}

// name, then value names and values: a QString is written as a string, an
// int as an Integer.
void writeRule(const QString &hive, const QString &name, const QList<std::pair<QString, QVariant>> &values)
{
    // The key is opened with its second argument true before anything is written, the same way
    // writeRecord opens its record key.
    TRegistry reg(hive);
    reg.OpenKey(layout::NotificationRuleKey(name), true);
    // The QVariant type decides the stored type, so a rule can be given a deliberately wrong type,
    // as rule "e" gets for its start day.
    for (const auto &[value, v] : values) {
        if (v.typeId() == QMetaType::QString)
            reg.WriteString(value, v.toString());
        else
            reg.WriteInteger(value, v.toInt());
    }
    reg.CloseKey();
}

// Five rules: a period from the 15th on all traffic, dismissed for this
// period; a day on received data; one without its amount; one without a
// period; a month of another adapter whose start day is a string.
void buildStore(const QString &hive)
{
    // The 14th's 999 Mb lies one day before rule "a"'s period starts on the 15th and must be left
    // out: a uses 50+50 on the 15th plus 100+50 on the 20th, which makes 250 of 1000.
    writeRecord(hive, QStringLiteral("14.09.2014"), QStringLiteral("eth0"), 999, 0);
    writeRecord(hive, QStringLiteral("15.09.2014"), QStringLiteral("eth0"), 50, 50);
    writeRecord(hive, QStringLiteral("20.09.2014"), QStringLiteral("eth0"), 100, 50);
    writeRecord(hive, QStringLiteral("16.09.2014"), QStringLiteral("wlan0"), 10, 20);
    using namespace layout;
    // The quotes and Cyrillic in the name check escaping in both the JSON and the text. The period
    // mark equals the current period's start, 15.09.2014, so the rule reports as acknowledged.
    writeRule(hive, QStringLiteral("a \"кв\""),
              {{kRuleAdapter, QStringLiteral("eth0")},
               {kRuleCondition, 2},
               {kRuleDataCount, 1000},
               {kRulePeriod, 1},
               {kRuleStartDay, 15},
               {kRulePeriodMark, QStringLiteral("15.09.2014")}});
    // Rule "b" has no start day, and the report gives start_day 1. Received data on the 20th is
    // 100, so it stands at 100 of 100 Mb, 100 %.
    writeRule(hive, QStringLiteral("b"),
              {{kRuleAdapter, QStringLiteral("eth0")}, {kRuleCondition, 0}, {kRuleDataCount, 100}, {kRulePeriod, 0}});
    // Rule "c" has no DataCount, so it is listed only with an error that names that value.
    writeRule(hive, QStringLiteral("c"),
              {{kRuleAdapter, QStringLiteral("eth0")}, {kRuleCondition, 0}, {kRulePeriod, 0}});
    // Period -1 gives a fixed error text, but unlike "c" the adapter is still listed.
    writeRule(hive, QStringLiteral("d"),
              {{kRuleAdapter, QStringLiteral("eth0")}, {kRuleCondition, 2}, {kRuleDataCount, 5}, {kRulePeriod, -1}});
    // A start day stored as a string cannot be read, so the calendar month 01.09–30.09 is used.
    // Sent data on wlan0 is 20 Mb over 20 days, which gives a forecast of 20/20×30 = 30 Mb with 11
    // days left, today included.
    writeRule(hive, QStringLiteral("e"),
              {{kRuleAdapter, QStringLiteral("wlan0")},
               {kRuleCondition, 1},
               {kRuleDataCount, 500},
               {kRulePeriod, 1},
               {kRuleStartDay, QStringLiteral("15")}});
}

// status is RunReport's return value, out is the raw standard output bytes and err is the error
// output decoded as UTF-8.
struct Result {
    int status;
    QByteArray out;
    QString err;
};

// Runs the report inside the test process, with kToday as its date, rather than starting the
// program.
Result report(const QString &hive, const QStringList &args)
{
    QByteArray out, err;
    const int status = RunReport(args, hive, kToday, out, err);
    return {status, out, QString::fromUtf8(err)};
}

// Only this start of rule "c"'s message is fixed, in both text and JSON. The rest is checked only
// for naming DataCount.
const QString kUnreadablePrefix = QStringLiteral("Оповещение «c» пропущено: ");

} // namespace

class TestPlanReport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Each test function gets its own user directories and hive path, so stores written by one
        // test never reach another.
        m_dirs = std::make_unique<test::ScopedUserDirs>();
        m_hive = m_dirs->hivePath();
    }
    // Destroying the object ends the directories made for this test before init makes the next
    // ones.
    void cleanup() { m_dirs.reset(); }

    void json()
    {
        buildStore(m_hive);
        // Dump taken before the report runs, so the store can be compared byte for byte
        // afterwards.
        const QByteArray before = test::StoreDump(m_hive);
        const Result r =
            report(m_hive, {QStringLiteral("--report"), QStringLiteral("--rules"), QStringLiteral("--json")});
        QCOMPARE(r.status, 0);
        // The calendar month stands in for the bad start day, and says so.
        QVERIFY2(r.err.startsWith(QStringLiteral("quorvane-ostrelink: Rule \"e\": StartDay cannot be read")),
                 qPrintable(r.err));
        // Exactly one line on the error output: only rule "e"'s start day is warned about there.
        // Rules "c" and "d" are reported in the output instead.
        QCOMPARE(r.err.count(u'\n'), 1);
        // The members in the order they are documented in.
        QVERIFY2(r.out.startsWith(
                     QStringLiteral("{\"date\": \"20.09.2014\", \"rules\": [{\"name\": \"a \\\"кв\\\"\", \"adapter\": "
                                    "\"eth0\", \"period\": \"month\", \"start_day\": 15, \"condition\": \"total\", "
                                    "\"threshold_mb\": 1000, \"used_mb\": 250, \"percent\": 25, \"period_start\": "
                                    "\"15.09.2014\", \"period_end\": \"14.10.2014\", \"days_left\": 25, "
                                    "\"forecast_mb\": 1250, \"acknowledged\": true}, {\"name\": \"b\"")
                         .toUtf8()),
                 r.out.constData());
        // The document ends right after the rules array, with a single newline.
        QVERIFY(r.out.endsWith("]}\n"));

        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray rules = doc.object().value(QStringLiteral("rules")).toArray();
        // Unreadable rules still count: all five are listed, in the order a, b, c, d, e that the
        // indexes below depend on.
        QCOMPARE(rules.size(), 5);
        QCOMPARE(rules[1].toObject(), (QJsonObject{{"name", "b"},
                                                   {"adapter", "eth0"},
                                                   {"period", "day"},
                                                   {"start_day", 1},
                                                   {"condition", "received"},
                                                   {"threshold_mb", 100},
                                                   {"used_mb", 100},
                                                   {"percent", 100},
                                                   {"period_start", "20.09.2014"},
                                                   {"period_end", "20.09.2014"},
                                                   {"days_left", 1},
                                                   {"forecast_mb", 100},
                                                   {"acknowledged", false}}));
        // What cannot be read is listed with an error instead of figures.
        const QJsonObject c = rules[2].toObject();
        // keys() comes back sorted. An unreadable rule carries only its name and the error, with
        // no adapter and no figures.
        QCOMPARE(c.keys(), (QStringList{"error", "name"}));
        QVERIFY2(c.value("error").toString().startsWith(kUnreadablePrefix) &&
                     c.value("error").toString().contains(layout::kRuleDataCount),
                 qPrintable(c.value("error").toString()));
        QCOMPARE(rules[3].toObject(),
                 (QJsonObject{{"name", "d"},
                              {"adapter", "eth0"},
                              {"error", "период не выбран (Period = -1), оповещение не срабатывает"}}));
        // Same figures as traced at rule "e" in buildStore, with start_day reported as 1 and not
        // the unreadable "15".
        QCOMPARE(rules[4].toObject(), (QJsonObject{{"name", "e"},
                                                   {"adapter", "wlan0"},
                                                   {"period", "month"},
                                                   {"start_day", 1},
                                                   {"condition", "sent"},
                                                   {"threshold_mb", 500},
                                                   {"used_mb", 20},
                                                   {"percent", 4},
                                                   {"period_start", "01.09.2014"},
                                                   {"period_end", "30.09.2014"},
                                                   {"days_left", 11},
                                                   {"forecast_mb", 30},
                                                   {"acknowledged", false}}));
        // Read-only, like the statistics report: not even the adapter keys
        // a sampler's reader would create.
        QCOMPARE(test::StoreDump(m_hive), before);
    }

    void text()
    {
        buildStore(m_hive);
        // The options are accepted in either order.
        const Result r = report(m_hive, {QStringLiteral("--rules"), QStringLiteral("--report")});
        QCOMPARE(r.status, 0);
        const QString out = QString::fromUtf8(r.out);
        const QStringList lines = out.split(u'\n');
        // One header line, three each for "a", "b" and "e", one for "c", two for "d", and an empty
        // string after the final newline make 14.
        QCOMPARE(lines.size(), 14);
        // Rule "c"'s line is checked by prefix alone, and the remaining lines are compared whole.
        QVERIFY2(lines[7].startsWith(kUnreadablePrefix), qPrintable(lines[7]));
        QCOMPARE(QStringList(lines.mid(0, 7)) + QStringList(lines.mid(8)),
                 (QStringList{"Оповещения на 20.09.2014",
                              "«a \"кв\"» (eth0): объём всех данных превышает 1000 Мб за месяц с 15 числа",
                              "  Использовано 250 из 1000 Мб (25 %), до конца периода 25 дн., прогноз 1250 Мб",
                              "  Период: с 15.09.2014 по 14.10.2014, оповещение за период закрыто",
                              "«b» (eth0): объём загруженных данных превышает 100 Мб за сутки",
                              "  Использовано 100 из 100 Мб (100 %), до конца периода 1 дн., прогноз 100 Мб",
                              "  Период: с 20.09.2014 по 20.09.2014", "«d» (eth0): объём всех данных превышает 5 Мб",
                              "  период не выбран (Period = -1), оповещение не срабатывает",
                              "«e» (wlan0): объём отданных данных превышает 500 Мб за месяц",
                              "  Использовано 20 из 500 Мб (4 %), до конца периода 11 дн., прогноз 30 Мб",
                              "  Период: с 01.09.2014 по 30.09.2014", ""}));
    }

    void noStoreNoRules()
    {
        // A hive path that does not exist. The report must treat it as a store with no rules and
        // must not create it.
        const QString missing = m_dirs->hivePath() + QStringLiteral(".none");
        const Result r =
            report(missing, {QStringLiteral("--report"), QStringLiteral("--rules"), QStringLiteral("--json")});
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QByteArray("{\"date\": \"20.09.2014\", \"rules\": []}\n"));
        // Checked after the JSON run and before the text run, so a store created by the first run
        // would be caught here.
        QVERIFY(!QFileInfo::exists(missing));
        const Result text = report(missing, {QStringLiteral("--report"), QStringLiteral("--rules")});
        // With no rules, the text report is the header followed by one line saying there are none.
        QCOMPARE(QString::fromUtf8(text.out), QStringLiteral("Оповещения на 20.09.2014\nОповещений нет\n"));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // The adapter and period options are refused here even though they are valid for other
        // reports, and a bare word counts as a stray argument.
        QTest::newRow("an adapter") << QStringList{"--report", "--rules", "--adapter", "eth0"}
                                    << "неизвестный параметр «--adapter»";
        QTest::newRow("a period") << QStringList{"--report", "--rules", "--from=01.09.2014"}
                                  << "неизвестный параметр «--from»";
        QTest::newRow("a stray word") << QStringList{"--report", "--rules", "всё"} << "лишний аргумент «всё»";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        buildStore(m_hive);
        const Result r = report(m_hive, args);
        // Status 2 with nothing on standard output, and the error output holds the message
        // followed by the usage line.
        QCOMPARE(r.status, 2);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, QStringLiteral("quorvane-ostrelink: ") + message +
                            QStringLiteral("\nИспользование: quorvane-ostrelink --report --rules [--json]\n"));
    }

    // The program itself, in a network namespace of its own, without a
    // display.
    void theProgram()
    {
        // Probes whether unshare -n can run at all and skips the test where it cannot.
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
            QSKIP("needs a network namespace of its own (root)");
        buildStore(m_hive);
        const QByteArray before = test::StoreDump(m_hive);
        QProcess p;
        // The display variables are removed so the program has to produce its report without any
        // display. The rest of the environment is inherited.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        // No store path is passed on the command line, yet the child is expected to list the five
        // rules written to m_hive.
        p.start(QStringLiteral("unshare"),
                {QStringLiteral("-n"), QStringLiteral("--"), test::BinaryDir() + QStringLiteral("/quorvane-ostrelink"),
                 QStringLiteral("--report"), QStringLiteral("--rules"), QStringLiteral("--json")});
        // Fails the test rather than hanging if the program does not finish within 60 seconds.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
        QVERIFY(doc.isObject());
        QCOMPARE(doc.object().value("rules").toArray().size(), 5);
        QCOMPARE(doc.object().value("rules").toArray()[0].toObject().value("name").toString(),
                 QStringLiteral("a \"кв\""));
        // The separate program must also leave the store exactly as it found it.
        QCOMPARE(test::StoreDump(m_hive), before);
    }

    // A "DataCount" with its top bit set (4294967295, or -1 through
    // qvol-reg: the same bits) is no threshold: the rule is listed as one
    // that cannot be read, with the stored value as the DWORD it is.
    void badThresholdIsUnreadable()
    {
        using namespace layout;
        // Only rule "f" is in the store, and there are no records. -1 is written as an Integer,
        // which is the same bits as 4294967295.
        writeRule(
            m_hive, QStringLiteral("f"),
            {{kRuleAdapter, QStringLiteral("eth0")}, {kRuleCondition, 2}, {kRuleDataCount, -1}, {kRulePeriod, 0}});
        // The same sentence is expected as the text line and as the JSON error.
        const QString expected = QStringLiteral("Оповещение «f» пропущено: Порог «DataCount» равен 4294967295 (со "
                                                "знаком -1), а наибольший допустимый — 2147483647 Мб");
        const Result text = report(m_hive, {QStringLiteral("--report"), QStringLiteral("--rules")});
        QCOMPARE(text.status, 0);
        QCOMPARE(QString::fromUtf8(text.out), QStringLiteral("Оповещения на 20.09.2014\n") + expected + u'\n');
        // Unlike the unreadable start day, the bad threshold puts nothing on the error output.
        QCOMPARE(text.err, QString());
        const Result json =
            report(m_hive, {QStringLiteral("--report"), QStringLiteral("--rules"), QStringLiteral("--json")});
        QCOMPARE(json.status, 0);
        const QJsonArray rules = QJsonDocument::fromJson(json.out).object().value(QStringLiteral("rules")).toArray();
        QCOMPARE(rules.size(), 1);
        // Like rule "c", it has only a name and an error, with no adapter.
        QCOMPARE(rules[0].toObject(), (QJsonObject{{"name", "f"}, {"error", expected}}));
    }

private:
    // Owned by the test object and replaced in init and cleanup around every test function.
    std::unique_ptr<test::ScopedUserDirs> m_dirs;
    QString m_hive;
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestPlanReport)
#include "tst_plan_report.moc"
