// What the reports on the command line share: one meaning of --from and
// --to (both days counted) in the statistics report, the chart and the
// connection report; one reading of the options in all four (a repeated
// option refused, an option without its value named); an adapter without
// records refused; and reading only: a store and a history on a read-only
// mount, with and without their log files, read whole and left byte for
// byte as they were.
#include "TestSupport.h"

#include "store/ConnectionHistory.h"
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/Adapters.h"
#include "viewer/ChartReport.h"
#include "viewer/Report.h"
#include "viewer/TrafficChart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <thread>

#include <unistd.h>

using namespace qvol;

namespace {

const QDate kToday(2026, 3, 4);
const QString kEth = QStringLiteral("eth0");
bool g_privateMounts = false;

// Day d of March 2026 (1 to 4) holds 2^(d-1) MB received and a history
// minute of 2^(d-1) cycles, so a sum names the days it counts.
qint64 Weight(const QDate &day)
{
    return day.year() == 2026 && day.month() == 3 && day.day() >= 1 && day.day() <= 4 ? qint64(1) << (day.day() - 1)
                                                                                      : 0;
}
qint64 WeightOf(const QDate &first, const QDate &last)
{
    qint64 sum = 0;
    for (QDate d = first; d <= last; d = d.addDays(1))
        sum += Weight(d);
    return sum;
}

void WriteStoreDay(const QString &hive, int day)
{
    const QDate date(2026, 3, day);
    test::WriteRecord(
        hive, DateKey(date), kEth,
        {test::RecordValue(layout::kInData, double(Weight(date))), test::RecordValue(layout::kOutData, 1.0)});
}

void WriteHistoryDay(HistoryStore &store, int day)
{
    const QDate date(2026, 3, day);
    HistoryBatch b;
    HistoryRow r;
    r.startSec = QDateTime(date, QTime(12, 0)).toSecsSinceEpoch();
    r.cycles = int(Weight(date));
    r.answered = r.cycles;
    r.rttSumMs = 40 * r.answered;
    r.rttMinMs = 40;
    r.rttMaxMs = 40;
    r.msConnected = 60000;
    b.minutes[r.startSec] = r;
    std::map<quint64, qint64> ids;
    store.Commit(b, ids);
}

// The store and the history of days 1 to 3, written and closed as the
// program leaves them at its exit: without log files. The connections of
// the store belong to the thread that made them, so a thread of its own
// makes them and closes them as it ends.
void WriteClosedFixture(const QString &dir, bool withDay4)
{
    std::thread([&] {
        const QString hive = dir + QStringLiteral("/registry.db");
        for (int day = 1; day <= (withDay4 ? 4 : 3); ++day)
            WriteStoreDay(hive, day);
        TRegistry reg(hive);
        reg.OpenKey(layout::kProductKey, true);
        reg.WriteString(layout::kCurrentAdapter, kEth);
        reg.CloseKey();
        test::WriteRule(hive, QStringLiteral("день"), kEth, 0, 0, 200);
        HistoryStore history(HistoryStore::PathBeside(hive), HistoryStore::Mode::ReadWrite);
        for (int day = 1; day <= (withDay4 ? 4 : 3); ++day)
            WriteHistoryDay(history, day);
    }).join();
}

QStringList FileNames(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QMap<QString, QByteArray> Files(const QString &dir)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : FileNames(dir))
        files[name] = test::FileBytes(dir + u'/' + name);
    return files;
}

QJsonObject JsonOf(const QByteArray &out)
{
    return QJsonDocument::fromJson(out).object();
}

struct Run {
    int status = -1;
    QByteArray out;
    QString err;
};
Run Report(const QString &hive, const QStringList &args)
{
    Run r;
    QByteArray err;
    r.status = RunReport(args, hive, kToday, r.out, err);
    r.err = QString::fromUtf8(err);
    return r;
}

} // namespace

class TestReportCli : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The adapter of the settings is the report's only while it is there.
        SetAdapterSource([] {
            AdapterEntry e;
            e.name = kEth;
            e.addressWords = QStringLiteral("primary dynamic ");
            return std::vector<AdapterEntry>{e};
        });
        m_hive = m_dirs.root() + QStringLiteral("/data/registry.db");
        QVERIFY(QDir().mkpath(QFileInfo(m_hive).absolutePath()));
        WriteClosedFixture(QFileInfo(m_hive).absolutePath(), true);
    }

    // The days of one command line, the same in every report that takes
    // dates; the chart alone, without --from, shows 30 days up to the end.
    void oneMeaningOfTheDates_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::addColumn<QDate>("chartFirst");
        const QDate d1(2026, 3, 1), d2(2026, 3, 2), d3(2026, 3, 3);
        QTest::newRow("two days") << QStringList{"--from", "01.03.2026", "--to", "02.03.2026"} << d1 << d2 << d1;
        QTest::newRow("one day") << QStringList{"--from", "02.03.2026", "--to", "02.03.2026"} << d2 << d2 << d2;
        QTest::newRow("the end given as =") << QStringList{"--from=01.03.2026", "--to=03.03.2026"} << d1 << d3 << d1;
        QTest::newRow("no dates: today") << QStringList{} << kToday << kToday << kToday.addDays(-29);
        QTest::newRow("from a day up to today") << QStringList{"--from", "02.03.2026"} << d2 << kToday << d2;
        QTest::newRow("from a day ahead: that day")
            << QStringList{"--from", "06.03.2026"} << QDate(2026, 3, 6) << QDate(2026, 3, 6) << QDate(2026, 3, 6);
        QTest::newRow("from today up to a day ahead")
            << QStringList{"--to", "05.03.2026"} << kToday << QDate(2026, 3, 5) << QDate(2026, 2, 4);
        QTest::newRow("the end of a month") << QStringList{"--from", "27.02.2026", "--to", "01.03.2026"}
                                            << QDate(2026, 2, 27) << d1 << QDate(2026, 2, 27);
    }
    void oneMeaningOfTheDates()
    {
        QFETCH(QStringList, options);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        QFETCH(QDate, chartFirst);
        const qint64 weight = WeightOf(first, last);

        const Run stats = Report(m_hive, QStringList{"--report", "--adapter", kEth, "--json"} + options);
        QCOMPARE(stats.status, 0);
        QCOMPARE(stats.err, QString());
        const QJsonObject period = JsonOf(stats.out)["period"].toObject();
        QCOMPARE(period["from"].toString(), DateKey(first));
        QCOMPARE(period["to"].toString(), DateKey(last));
        QCOMPARE(period["totals"].toObject()["received_mb"].toInteger(), weight);

        const Run text = Report(m_hive, QStringList{"--report", "--adapter", kEth} + options);
        QVERIFY2(text.out.contains(
                     QStringLiteral("Период: с %1 по %2 включительно\n").arg(DateKey(first), DateKey(last)).toUtf8()),
                 text.out.constData());

        const Run connection = Report(m_hive, QStringList{"--report", "--connection", "--json"} + options);
        QCOMPARE(connection.status, 0);
        QCOMPARE(connection.err, QString());
        const QJsonObject figures = JsonOf(connection.out);
        QCOMPARE(figures["from"].toString(), DateKey(first));
        QCOMPARE(figures["to"].toString(), DateKey(last));
        QCOMPARE(figures["cycles"].toInteger(), weight);
        QCOMPARE(figures["period_seconds"].toInteger(), first.startOfDay().secsTo(last.addDays(1).startOfDay()));

        const QString file = m_dirs.root() + QStringLiteral("/chart.png");
        QFile::remove(file);
        const Run chart = Report(m_hive, QStringList{"--report", "--chart", file, "--adapter", kEth} + options);
        QCOMPARE(chart.status, 0);
        QCOMPARE(chart.err, QString());
        QImageReader reader(file, "png");
        const QImage written = reader.read();
        TrafficChart expected(ReadChartData(m_hive, kEth, chartFirst, last.addDays(1)));
        QCOMPARE(expected.data().days.size(), size_t(chartFirst.daysTo(last) + 1));
        QCOMPARE(written.convertToFormat(QImage::Format_RGB32), DrawChartImage(expected));
    }

    // Every report reads its command line the same way: the message, the
    // report's own usage, exit 2, nothing printed and nothing drawn.
    void oneReadingOfTheOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("usage");
        const QString file = m_dirs.root() + QStringLiteral("/refused.png");
        using Command = std::tuple<const char *, QStringList, QString>;
        const QList<Command> reports{
            Command{"statistics", QStringList{"--report"}, QStringLiteral("--report [--adapter ИМЯ]")},
            Command{"chart", QStringList{"--report", "--chart", file}, QStringLiteral("--report --chart ФАЙЛ.png")},
            Command{"connection", QStringList{"--report", "--connection"},
                    QStringLiteral("--report --connection [--from")},
            Command{"rules", QStringList{"--report", "--rules"}, QStringLiteral("--report --rules [--json]")},
        };
        for (const auto &[name, command, usage] : reports) {
            const bool rules = QByteArray(name) == "rules";
            const bool dates = !rules;
            const auto row = [&](const char *what, const QStringList &args, const QString &message) {
                QTest::addRow("%s: %s", name, what) << command + args << message << usage;
            };
            row("--report twice", {"--report"}, QStringLiteral("параметр --report указан дважды"));
            row("--json twice", {"--json", "--json"}, QStringLiteral("параметр --json указан дважды"));
            row("a stray word", {"всё"}, QStringLiteral("лишний аргумент «всё»"));
            if (!dates) {
                row("--from", {"--from", "01.03.2026"}, QStringLiteral("неизвестный параметр «--from»"));
                continue;
            }
            row("--to twice, the same day", {"--to", "02.03.2026", "--to", "02.03.2026"},
                QStringLiteral("параметр --to указан дважды"));
            row("--from twice, once with =", {"--from=01.03.2026", "--from", "02.03.2026"},
                QStringLiteral("параметр --from указан дважды"));
            row("--to without its value", {"--from", "01.03.2026", "--to"},
                QStringLiteral("после параметра --to не указано значение"));
            row("--from without its value", {"--from"}, QStringLiteral("после параметра --from не указано значение"));
            row("the end before the start", {"--from", "03.03.2026", "--to", "02.03.2026"},
                QStringLiteral("конечная дата 02.03.2026 раньше начальной 03.03.2026"));
            row("--to alone before today", {"--to", "03.03.2026"},
                QByteArray(name) == "chart" ? QString() : QStringLiteral("конечная дата 03.03.2026 раньше начальной"));
            row("not a date", {"--to", "2.3.2026"}, QStringLiteral("«2.3.2026» не является датой вида дд.ММ.гггг"));
            if (QByteArray(name) == "connection") {
                row("--adapter", {"--adapter", kEth}, QStringLiteral("неизвестный параметр «--adapter»"));
                row("--connection twice", {"--connection"}, QStringLiteral("параметр --connection указан дважды"));
            } else {
                row("--adapter without its value", {"--adapter"},
                    QStringLiteral("после параметра --adapter не указано значение"));
                row("--adapter twice", {"--adapter", kEth, "--adapter", kEth},
                    QStringLiteral("параметр --adapter указан дважды"));
            }
        }
    }
    void oneReadingOfTheOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QFETCH(QString, usage);
        const QString file = m_dirs.root() + QStringLiteral("/refused.png");
        QFile::remove(file);
        const Run r = Report(m_hive, args);
        if (message.isEmpty()) { // valid for this report
            QCOMPARE(r.status, 0);
            return;
        }
        QCOMPARE(r.status, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith(QStringLiteral("quorvane-ostrelink: ") + message), qPrintable(r.err));
        QVERIFY2(r.err.contains(usage), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(file));
    }

    // --help prints every report's usage and what the dates mean.
    void help()
    {
        for (const QStringList &args : {QStringList{"--help"}, QStringList{"--report", "--connection", "-h"}}) {
            const Run r = Report(m_hive, args);
            QCOMPARE(r.status, 0);
            QCOMPARE(r.err, QString());
            const QString text = QString::fromUtf8(r.out);
            for (const char *usage : {"--report --chart ФАЙЛ.png", "--report --connection", "--report --rules"})
                QVERIFY2(text.contains(QString::fromUtf8(usage)), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("с --from по --to, оба включительно")), qPrintable(text));
        }
    }

    // An adapter named with --adapter that has no record on any day is a
    // mistyped name: said, exit 1, nothing drawn. Names compare without
    // letter case, as the store's keys do.
    void adapterWithoutRecords_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("statistics") << QStringList{"--report"};
        QTest::newRow("statistics, JSON") << QStringList{"--report", "--json"};
        QTest::newRow("chart") << QStringList{"--report", "--chart", m_dirs.root() + QStringLiteral("/none.png")};
    }
    void adapterWithoutRecords()
    {
        QFETCH(QStringList, command);
        const QString file = m_dirs.root() + QStringLiteral("/none.png");
        QFile::remove(file);
        const Run r = Report(m_hive, command + QStringList{"--adapter", "eht0"});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, QStringLiteral("quorvane-ostrelink: в статистике нет записей адаптера «eht0»\n"));
        QVERIFY(!QFileInfo::exists(file));

        const Run known = Report(m_hive, command + QStringList{"--adapter", "ETH0"});
        QCOMPARE(known.status, 0);
        QCOMPARE(known.err, QString());
    }

    // A store and a history as the program leaves them at its exit (no log
    // files), as it leaves them while it runs or was killed (log and its
    // index), and as a copy of the two files may be (the log alone): every
    // report reads them whole, the last commit in the log included, in a
    // folder mounted read-only and in a writable one, and no file is made,
    // removed or changed.
    void readOnly_data()
    {
        QTest::addColumn<QString>("files");
        QTest::addColumn<bool>("mounted");
        for (const bool mounted : {true, false})
            for (const char *files : {"no log", "log and index", "log alone"})
                QTest::addRow("%s, %s", files, mounted ? "read-only mount" : "writable folder")
                    << QString::fromLatin1(files) << mounted;
    }
    void readOnly()
    {
        QFETCH(QString, files);
        QFETCH(bool, mounted);
        if (mounted && !g_privateMounts)
            QSKIP("needs a mount namespace of its own (root)");
        const QString source = m_dirs.root() + QStringLiteral("/source-") + QString::number(m_sources++);
        const QString dir = m_dirs.root() + QStringLiteral("/copy-") + QString::number(m_sources);
        QVERIFY(QDir().mkpath(source));
        QVERIFY(QDir().mkpath(dir));
        const QString hive = source + QStringLiteral("/registry.db");
        const QString historyPath = HistoryStore::PathBeside(hive);
        {
            WriteClosedFixture(source, files == QLatin1String("no log"));
            // Day 4 committed to the logs of a program still running: its
            // connections stay open while the files are copied.
            std::optional<HistoryStore> history;
            if (files != QLatin1String("no log")) {
                WriteStoreDay(hive, 4);
                history.emplace(historyPath, HistoryStore::Mode::ReadWrite);
                WriteHistoryDay(*history, 4);
            }
            for (const QString &name : FileNames(source)) {
                if (files == QLatin1String("log alone") && name.endsWith(QLatin1String("-shm")))
                    continue;
                QVERIFY(QFile::copy(source + u'/' + name, dir + u'/' + name));
            }
        }
        const QStringList expectedNames =
            files == QLatin1String("no log") ? QStringList{"connection-history.db", "registry.db"}
            : files == QLatin1String("log alone")
                ? QStringList{"connection-history.db", "connection-history.db-wal", "registry.db", "registry.db-wal"}
                : QStringList{"connection-history.db", "connection-history.db-shm", "connection-history.db-wal",
                              "registry.db",           "registry.db-shm",           "registry.db-wal"};
        QCOMPARE(FileNames(dir), expectedNames);
        if (files != QLatin1String("no log"))
            for (const QString &log :
                 {QStringLiteral("/registry.db-wal"), QStringLiteral("/connection-history.db-wal")})
                QVERIFY2(QFileInfo(dir + log).size() > 0, qPrintable(log)); // day 4 is only there

        std::optional<test::TestMount> mount;
        if (mounted) {
            mount.emplace(dir, test::TestMount::Bind);
            QVERIFY2(mount->Error().isEmpty(), qPrintable(mount->Error()));
            QVERIFY2(mount->SetReadOnly(true), qPrintable(mount->Error()));
        }
        const QMap<QString, QByteArray> before = Files(dir);
        const QString copy = dir + QStringLiteral("/registry.db");
        const QString chartFile = m_dirs.root() + QStringLiteral("/readonly.png");

        // The statistics of the four days, with the adapter of the settings.
        const Run stats = Report(copy, {"--report", "--json", "--from", "01.03.2026", "--to", "04.03.2026"});
        QCOMPARE(stats.err, QString());
        QCOMPARE(stats.status, 0);
        QCOMPARE(JsonOf(stats.out)["adapter"].toString(), kEth);
        QCOMPARE(JsonOf(stats.out)["period"].toObject()["totals"].toObject()["received_mb"].toInteger(), 15);
        const Run named = Report(copy, {"--report", "--adapter", kEth});
        QCOMPARE(named.err, QString());
        QCOMPARE(named.status, 0);

        const Run rules = Report(copy, {"--report", "--rules", "--json"});
        QCOMPARE(rules.err, QString());
        QCOMPARE(rules.status, 0);
        QVERIFY2(rules.out.contains("\"name\": \"день\"") && rules.out.contains("\"used_mb\": 8"),
                 rules.out.constData());

        const Run connection =
            Report(copy, {"--report", "--connection", "--json", "--from", "01.03.2026", "--to", "04.03.2026"});
        QCOMPARE(connection.err, QString());
        QCOMPARE(connection.status, 0);
        QCOMPARE(JsonOf(connection.out)["cycles"].toInteger(), 15);
        const Run csv = Report(copy, {"--report", "--connection", "--csv"});
        QCOMPARE(csv.status, 0);

        const Run chart = Report(copy, {"--report", "--chart", chartFile, "--from", "01.03.2026"});
        QCOMPARE(chart.err, QString());
        QCOMPARE(chart.status, 0);
        QVERIFY(QFileInfo(chartFile).size() > 0);

        // Nothing made, removed or changed. Beside a live log the index is
        // shared memory that readers may write to in a writable folder.
        QMap<QString, QByteArray> after = Files(dir);
        QCOMPARE(after.keys(), before.keys());
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (!mounted && it.key().endsWith(QLatin1String("-shm")))
                continue;
            QVERIFY2(after[it.key()] == it.value(), qPrintable(it.key()));
        }
    }

private:
    test::ScopedUserDirs m_dirs;
    QString m_hive;
    int m_sources = 0;
};

int main(int argc, char **argv)
{
    // Before any thread: the read-only mounts stay the test's own.
    g_privateMounts = ::geteuid() == 0 && test::EnterPrivateMounts();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestReportCli t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_report_cli.moc"
