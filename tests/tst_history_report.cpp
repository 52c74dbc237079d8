// "--report --connection": the figures and outages of a history file as
// text, JSON and CSV, and the errors of its command line.
#include "store/ConnectionHistory.h"
#include "store/Registry.h"
#include "viewer/ConnectionReport.h"
#include "viewer/Report.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace qvol;

// Each slot calls RunReport in-process through run(), against one fixture history written once in
// initTestCase; the last two slots pass hives of their own.
class TestHistoryReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void json();
    void csv();
    void text();
    void nearlyPerfectIsNotShownPerfect();
    void badCommandLine_data();
    void badCommandLine();
    void missingHistoryIsEmptyAndNotCreated();
    void unreadableHistory();

private:
    // Clears both buffers first, so each check sees only this call's output; an empty hive stands
    // for the fixture's.
    int run(const QStringList &args, QByteArray &out, QByteArray &err, const QString &hive = QString());
    test::ScopedUserDirs m_dirs;
    QString m_hive;
};

namespace {
// Passed to RunReport as today: a report without --from and --to covers 17.12.2026, which has no
// rows, while every fixture day lies before it.
const QDate kToday(2026, 12, 17);

// 16.12.2026: 10:00-10:09 connected, 40 ms each minute but 90 ms at 10:05,
// a 21 s outage at 10:03:30 (no answer), a DNS outage at 10:07:00 of 9 s
// ended by a stop; 15.12.2026 one minute with a 60 s outage.
void WriteFixture(const QString &path)
{
    // Every row and outage goes into one batch, committed once at the end.
    HistoryStore store(path, HistoryStore::Mode::ReadWrite);
    HistoryBatch b;
    // Local wall-clock time in milliseconds; minute keys are these divided by 1000, while outages
    // keep milliseconds.
    const auto at = [](int day, int h, int m, int s = 0) {
        return QDateTime(QDate(2026, 12, day), QTime(h, m, s)).toMSecsSinceEpoch();
    };
    for (int m = 0; m < 10; ++m) {
        HistoryRow r;
        r.startSec = at(16, 10, m) / 1000;
        r.cycles = 20;
        // Minute 3 answers 13 of 20 and is connected 39 s of 60, because the 21 s outage at
        // 10:03:30 lies inside it. Minute 5 averages 90 ms against 40 elsewhere, which the report
        // gives as the 95th percentile while the median stays 40.
        r.answered = m == 3 ? 13 : 20;
        r.lost = 20 - r.answered;
        r.rttSumMs = r.answered * (m == 5 ? 90 : 40);
        r.rttMinMs = 30;
        r.rttMaxMs = m == 5 ? 120 : 50;
        r.msConnected = m == 3 ? 39000 : 60000;
        r.msDisconnected = 60000 - r.msConnected;
        // Keyed by start second, so a second row for the same minute would replace the first.
        b.minutes[r.startSec] = r;
    }
    // 15.12 at 08:00: every echo lost, no answers and so no round-trip figures, the whole minute
    // disconnected.
    HistoryRow old;
    old.startSec = at(15, 8, 0) / 1000;
    old.cycles = 20;
    old.lost = 20;
    old.msDisconnected = 60000;
    b.minutes[old.startSec] = old;
    // endMs is start plus duration; every outage is closed, and only the DNS one is ended by a
    // stop.
    const auto outage = [](quint64 seq, qint64 start, qint64 ms, OutageKind kind, bool byStop) {
        Outage o;
        o.seq = seq;
        o.startMs = start;
        o.durationMs = ms;
        o.endMs = start + ms;
        o.kind = kind;
        o.open = false;
        o.endedByStop = byStop;
        return o;
    };
    // 14.12.2026: 1,100 minutes of answers from 00:00 on, then a minute
    // with one echo lost and an outage of 10 ms.
    for (int m = 0; m <= 1100; ++m) {
        HistoryRow r;
        r.startSec = at(14, 0, 0) / 1000 + m * 60;
        r.cycles = 20;
        // Minute 1100 starts at 18:20 and loses one echo of 20; the 10 ms outage at 18:20:30 falls
        // inside it, so msConnected drops to 59,990.
        r.answered = m == 1100 ? 19 : 20;
        r.lost = 20 - r.answered;
        r.rttSumMs = r.answered * 40;
        r.rttMinMs = 40;
        r.rttMaxMs = 40;
        r.msConnected = m == 1100 ? 59990 : 60000;
        r.msDisconnected = 60000 - r.msConnected;
        b.minutes[r.startSec] = r;
    }
    // Sequence numbers do not follow start times: 4 is the earliest, on 14.12.
    b.outages = {outage(4, at(14, 18, 20, 30), 10, OutageKind::Disconnected, false),
                 outage(1, at(15, 8, 0), 60000, OutageKind::Disconnected, false),
                 outage(2, at(16, 10, 3, 30), 21000, OutageKind::Disconnected, false),
                 outage(3, at(16, 10, 7, 0), 9000, OutageKind::Dns, true)};
    // Commit fills this map; the fixture does not use it.
    std::map<quint64, qint64> ids;
    store.Commit(b, ids);
}
} // namespace

void TestHistoryReport::initTestCase()
{
    m_hive = m_dirs.hivePath();
    // Written once beside the hive, where RunReport finds the history; slots that pass no other
    // hive all read this file.
    WriteFixture(HistoryStore::PathBeside(m_hive));
}

int TestHistoryReport::run(const QStringList &args, QByteArray &out, QByteArray &err, const QString &hive)
{
    out.clear();
    err.clear();
    return RunReport(args, hive.isEmpty() ? m_hive : hive, kToday, out, err);
}

void TestHistoryReport::json()
{
    QByteArray out, err;
    QCOMPARE(run({"--report", "--connection", "--from", "16.12.2026", "--to", "16.12.2026", "--json"}, out, err), 0);
    QVERIFY2(err.isEmpty(), err.constData());
    QJsonParseError perr;
    const QJsonObject o = QJsonDocument::fromJson(out, &perr).object();
    QCOMPARE(perr.error, QJsonParseError::NoError);
    QCOMPARE(o["from"].toString(), "16.12.2026");
    QCOMPARE(o["to"].toString(), "16.12.2026");
    // 600 s with data, 21 s down.
    QCOMPARE(o["availability_percent"].toDouble(), 100.0 * 579.0 / 600.0);
    // 7 echoes lost of 10 minutes × 20 cycles = 200.
    QCOMPARE(o["loss_percent"].toDouble(), 100.0 * 7.0 / 200.0);
    QCOMPARE(o["rtt_ms"].toObject()["median"].toDouble(), 40.0);
    QCOMPARE(o["rtt_ms"].toObject()["p95"].toDouble(), 90.0);
    // Downtime sums both outages, 21 + 9 = 30 s, while availability matches the rows' connected
    // time, 9 × 60 + 39 = 579 s, since minute 7's row stays fully connected.
    QCOMPARE(o["downtime_seconds"].toDouble(), 30.0);
    QCOMPARE(o["data_seconds"].toDouble(), 600.0);
    const QJsonArray outages = o["outages"].toArray();
    // The 15.12 outage lies outside the one-day range.
    QCOMPARE(outages.size(), 2);
    // Newest first.
    QCOMPARE(outages[0].toObject()["start"].toString(), "16.12.2026 10:07:00");
    QCOMPARE(outages[0].toObject()["end"].toString(), "16.12.2026 10:07:09");
    QCOMPARE(outages[0].toObject()["kind"].toString(), "dns");
    QCOMPARE(outages[0].toObject()["ended_by_stop"].toBool(), true);
    QCOMPARE(outages[1].toObject()["start"].toString(), "16.12.2026 10:03:30");
    QCOMPARE(outages[1].toObject()["seconds"].toDouble(), 21.0);
    QCOMPARE(outages[1].toObject()["kind"].toString(), "disconnected");
    QCOMPARE(outages[1].toObject()["ended_by_stop"].toBool(), false);

    // Two days take the other outage in; today alone has no data.
    QCOMPARE(run({"--report", "--connection", "--from", "15.12.2026", "--to", "16.12.2026", "--json"}, out, err), 0);
    QCOMPARE(QJsonDocument::fromJson(out).object()["outages"].toArray().size(), 3);
    // Without --from and --to the range is kToday alone.
    QCOMPARE(run({"--report", "--connection", "--json"}, out, err), 0);
    const QJsonObject today = QJsonDocument::fromJson(out).object();
    QCOMPARE(today["from"].toString(), "17.12.2026");
    // No data gives null rather than 0 or 100, and an empty outage list.
    QVERIFY(today["availability_percent"].isNull());
    QCOMPARE(today["outages"].toArray().size(), 0);
}

void TestHistoryReport::csv()
{
    QByteArray out, err;
    QCOMPARE(run({"--report", "--connection", "--from", "16.12.2026", "--to", "16.12.2026", "--csv"}, out, err), 0);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    QCOMPARE(lines.size(), 11); // the header and one line per minute
    QVERIFY(lines[0].startsWith("start,length_s,cycles,answered,lost"));
    QCOMPARE(lines[4], QByteArray("16.12.2026 10:03,60,20,13,7,0,30,40.0,50,39.0,21.0,0.0"));
}

void TestHistoryReport::text()
{
    QByteArray out, err;
    QCOMPARE(run({"--report", "--connection", "--from", "16.12.2026", "--to", "16.12.2026"}, out, err), 0);
    const QString text = QString::fromUtf8(out);
    QVERIFY2(text.contains(QStringLiteral("Качество подключения с 16.12.2026 по 16.12.2026")), qPrintable(text));
    // 579 of 600 s is 96.5 %, written with a comma and two decimals.
    QVERIFY2(text.contains(QStringLiteral("Доступность: 96,50 %")), qPrintable(text));
    // Count, total and longest from the two outages: 2, 21 + 9 = 30 s, 21 s.
    QVERIFY2(text.contains(QStringLiteral("Перерывов: 2, время без связи: 30 с, самый долгий: 21 с")),
             qPrintable(text));
    // The DNS kind gets its own wording, and a stop-ended outage is marked as such.
    QVERIFY2(text.contains(QStringLiteral("16.12.2026 10:07:00 — 16.12.2026 10:07:09, 9 с, имя не разрешается "
                                          "(завершён остановкой программы)")),
             qPrintable(text));
}

// 99.99998 % available with an outage, one echo in 22,000 lost: rounding
// shows neither a perfect connection nor no loss.
void TestHistoryReport::nearlyPerfectIsNotShownPerfect()
{
    QByteArray out, err;
    // 1,101 minutes on 14.12 (0 to 1100 inclusive): 66,060,000 ms with 10 ms down, and one echo
    // lost of 22,020.
    QCOMPARE(run({"--report", "--connection", "--from", "14.12.2026", "--to", "14.12.2026"}, out, err), 0);
    const QString text = QString::fromUtf8(out);
    // 10 / 66,060,000 is about 0.000015 % down; rounding to two decimals alone would print 100,00.
    QVERIFY2(text.contains(QStringLiteral("Доступность: 99,99 %")), qPrintable(text));
    // 1 / 22,020 is about 0.0045 %, which plain rounding would print as 0,00.
    QVERIFY2(text.contains(QStringLiteral("Потери: 0,01 %")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Перерывов: 1,")), qPrintable(text));
}

void TestHistoryReport::badCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // The ISO form is refused: dates are written day.month.year.
    QTest::newRow("not a date") << QStringList{"--from", "2026-12-01"} << "«2026-12-01» не является датой";
    // The right form, but a day that does not exist.
    QTest::newRow("no such day") << QStringList{"--to", "31.02.2026"} << "«31.02.2026» не является датой";
    QTest::newRow("end before start") << QStringList{"--from", "10.12.2026", "--to", "09.12.2026"}
                                      << "конечная дата 09.12.2026 раньше начальной 10.12.2026";
    QTest::newRow("json and csv") << QStringList{"--json", "--csv"} << "--json и --csv";
    QTest::newRow("unknown option") << QStringList{"--adapter", "eth0"} << "неизвестный параметр «--adapter»";
}

void TestHistoryReport::badCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QByteArray out, err;
    // Exit code 2 for a bad command line, against 1 for an unreadable history; the mode prefix is
    // added here so the rows list only what follows it.
    QCOMPARE(run(QStringList{"--report", "--connection"} + args, out, err), 2);
    QVERIFY(out.isEmpty());
    QVERIFY2(QString::fromUtf8(err).contains(message), err.constData());
    // The message also names the command it was given for.
    QVERIFY(err.contains("--report --connection"));
}

void TestHistoryReport::missingHistoryIsEmptyAndNotCreated()
{
    // A hive in a folder that does not exist.
    const QString hive = m_dirs.root() + QStringLiteral("/elsewhere/registry.db");
    QByteArray out, err;
    // A missing history reports as no data with exit code 0, not as an error.
    QCOMPARE(run({"--report", "--connection", "--json"}, out, err, hive), 0);
    QVERIFY(QJsonDocument::fromJson(out).isObject());
    // Reading creates neither the history file nor the hive's folder.
    QVERIFY(!QFileInfo::exists(HistoryStore::PathBeside(hive)));
    QVERIFY(!QFileInfo::exists(QFileInfo(hive).absolutePath()));
}

void TestHistoryReport::unreadableHistory()
{
    // 4096 bytes of 'x' under the history's file name beside dir/registry.db: a file that exists
    // but cannot be read as history.
    const QString dir = m_dirs.root() + QStringLiteral("/garbage");
    QVERIFY(QDir().mkpath(dir));
    QFile f(dir + QStringLiteral("/connection-history.db"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    QByteArray out, err;
    // Exit code 1 for a history that exists but cannot be read, with nothing on standard output.
    QCOMPARE(run({"--report", "--connection"}, out, err, dir + QStringLiteral("/registry.db")), 1);
    QVERIFY(out.isEmpty());
    QVERIFY2(QString::fromUtf8(err).contains(QStringLiteral("историю подключения прочитать не удалось")),
             err.constData());
}

// A QCoreApplication suffices: the report uses no widgets.
QTEST_GUILESS_MAIN(TestHistoryReport)
#include "tst_history_report.moc"
