/*
 * Turns the command-line connection report into bytes on out or err and an exit status.
 * RunConnectionReport parses the options, asks ReportDays for the counted days and has
 * ComputeConnectionReport read the history between the start of the first day and the start of the
 * day after the last one. The result is printed as text, one JSON object or the CSV of the minute
 * rows. Wrong options give status 2 with the usage text, and an unreadable history gives status 1.
 */
#include "viewer/ConnectionReport.h"

#include "store/Texts.h"
#include "viewer/Report.h"
#include "viewer/Texts.h"

#include <QCommandLineParser>

namespace qvol {

namespace {

const QString kDateFormat = QStringLiteral("dd.MM.yyyy");
const QString kTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// Midnight of the day in local time, as epoch seconds; QDate::startOfDay uses the local zone by
// default.
qint64 dayStartSec(const QDate &day)
{
    return day.startOfDay().toSecsSinceEpoch();
}

// Absent figures become JSON null. Present ones get up to 12 significant digits, so 99.5 prints as
// 99.5 and not with trailing zeros.
QString jsonNumber(const std::optional<double> &value)
{
    return value ? QString::number(*value, 'g', 12) : QStringLiteral("null");
}

// Milliseconds as seconds with up to 15 significant digits, so 1500 prints as 1.5 and 60000 as 60.
QString jsonSeconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'g', 15);
}

// Local wall-clock time of a millisecond timestamp, in the same day format the dates use, followed
// by the time.
QString wallText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(kTimeFormat);
}

} // namespace

// Stops at "--" so that anything after it is never taken for an option. Both the double-dash and
// the single-dash spelling count.
bool IsConnectionReportRequest(const QStringList &args)
{
    for (const QString &arg : args) {
        if (arg == QLatin1String("--"))
            break;
        if (arg == QLatin1String("--connection") || arg == QLatin1String("-connection"))
            return true;
    }
    return false;
}

ConnectionReport ComputeConnectionReport(const QString &historyPath, const QDate &from, const QDate &to)
{
    ConnectionReport r;
    r.from = from;
    r.to = to;
    // The range is half-open in seconds. For from = to = 01.03 it runs from the start of 01.03 to
    // the start of 02.03, so the last day counts whole.
    const qint64 fromSec = dayStartSec(from);
    const qint64 toSec = dayStartSec(to.addDays(1));
    r.history = ReadHistory(historyPath, fromSec, toSec);
    r.figures = ComputeConnectionFigures(r.history.rows, r.history.outages, fromSec, toSec);
    return r;
}

// Everything is built from the report already computed, so nothing is written unless the history
// was read. Dates and wall times come only from QDate and QDateTime formatting, so they go between
// quotes without escaping.
QByteArray ConnectionReportJson(const ConnectionReport &r)
{
    const ConnectionFigures &f = r.figures;
    QString outages;
    // Newest first, as the window lists them.
    for (auto it = r.history.outages.rbegin(); it != r.history.outages.rend(); ++it) {
        if (!outages.isEmpty())
            outages += QStringLiteral(", ");
        outages += QStringLiteral("{\"start\": \"%1\", \"end\": \"%2\", \"seconds\": %3, \"kind\": \"%4\", "
                                  "\"ended_by_stop\": %5, \"open\": %6}")
                       .arg(wallText(it->startMs), wallText(it->endMs), jsonSeconds(it->durationMs),
                            it->kind == OutageKind::Dns ? QStringLiteral("dns") : QStringLiteral("disconnected"),
                            it->endedByStop ? QStringLiteral("true") : QStringLiteral("false"),
                            it->open ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // QString::arg fills the lowest-numbered placeholders first. The first call takes %1 to %9,
    // and the second then takes %10 to %13. period_seconds is the length of the half-open range,
    // 86400 for one day.
    const QString json =
        QStringLiteral("{\"from\": \"%1\", \"to\": \"%2\", \"availability_percent\": %3, \"loss_percent\": %4, "
                       "\"rtt_ms\": {\"median\": %5, \"p95\": %6}, \"downtime_seconds\": %7, "
                       "\"longest_outage_seconds\": %8, \"outage_count\": %9, \"data_seconds\": %10, "
                       "\"period_seconds\": %11, \"cycles\": %12, \"outages\": [%13]}\n")
            .arg(r.from.toString(kDateFormat), r.to.toString(kDateFormat), jsonNumber(f.availabilityPercent),
                 jsonNumber(f.lossPercent), jsonNumber(f.rttMedianMs), jsonNumber(f.rttP95Ms),
                 jsonSeconds(f.downtimeMs), jsonSeconds(f.longestOutageMs), QString::number(f.outageCount))
            .arg(jsonSeconds(f.dataMs), QString::number(f.toSec - f.fromSec), QString::number(f.cycles), outages);
    return json.toUtf8();
}

namespace {
QString reportText(const ConnectionReport &r)
{
    const ConnectionFigures &f = r.figures;
    ConnectionReportLines lines;
    lines.from = r.from.toString(kDateFormat);
    lines.to = r.to.toString(kDateFormat);
    // As the window shows them: two places.
    lines.availabilityPercent = ShownAvailability(f, 2);
    // Only a non-empty period gives a share of time with data, which avoids a division by zero.
    // For example, 43,200,000 ms of data in one day (86400 s) gives 50.
    if (f.toSec > f.fromSec)
        lines.dataPercent = 100.0 * double(f.dataMs) / (1000.0 * double(f.toSec - f.fromSec));
    lines.lossPercent = ShownLoss(f, 2);
    lines.rttMedianMs = f.rttMedianMs;
    lines.rttP95Ms = f.rttP95Ms;
    lines.outageCount = f.outageCount;
    lines.downtimeMs = f.downtimeMs;
    lines.longestMs = f.longestOutageMs;
    QString text = ConnectionReportHeader(lines);
    for (auto it = r.history.outages.rbegin(); it != r.history.outages.rend(); ++it)
        text += ConnectionOutageLine(wallText(it->startMs), wallText(it->endMs), it->durationMs,
                                     it->kind == OutageKind::Disconnected, it->endedByStop) +
                u'\n';
    return text;
}
} // namespace

int RunConnectionReport(const QStringList &args, const QString &historyPath, const QDate &today, QByteArray &out,
                        QByteArray &err)
{
    QCommandLineParser parser;
    const QCommandLineOption report(QStringLiteral("report"));
    const QCommandLineOption connection(QStringLiteral("connection"));
    const QCommandLineOption from(QStringLiteral("from"), QString(), QStringLiteral("date"));
    const QCommandLineOption to(QStringLiteral("to"), QString(), QStringLiteral("date"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption csv(QStringLiteral("csv"));
    // Each wrong command line appends the message and the usage to err and yields exit status 2.
    const auto usageError = [&](const QString &message) {
        err += (QStringLiteral("quorvane-ostrelink: ") + message + u'\n' + ConnectionReportUsage() + u'\n').toUtf8();
        return 2;
    };
    if (const auto wrong = ParseReportOptions(parser, {report, connection, from, to, json, csv}, args))
        return usageError(*wrong);
    // --json and --csv choose the output form, so asking for both is a usage error before any day
    // or file is looked at.
    if (parser.isSet(json) && parser.isSet(csv))
        return usageError(JsonAndCsvText());
    const auto given = [&](const QCommandLineOption &o) {
        return parser.isSet(o) ? std::optional<QString>(parser.value(o)) : std::nullopt;
    };
    ReportDayRange days;
    if (const auto wrong = ReportDays(given(from), given(to), today, std::nullopt, days))
        return usageError(*wrong);
    // The report is computed before anything is appended to out, so a HistoryError leaves out
    // untouched and gives status 1 with the reason on err.
    try {
        const ConnectionReport r = ComputeConnectionReport(historyPath, days.first, days.last);
        if (parser.isSet(json))
            out += ConnectionReportJson(r);
        else if (parser.isSet(csv))
            out += HistoryCsv(r.history.rows);
        else
            out += reportText(r).toUtf8();
        return 0;
    } catch (const HistoryError &e) {
        err += (QStringLiteral("quorvane-ostrelink: ") + HistoryUnreadableText(HistoryErrorText(e)) + u'\n').toUtf8();
        return 1;
    }
}

} // namespace qvol
