// The texts of the viewer's command line that a user reads, made from the
// values the report hands over, in the "Report" translation context.
#pragma once

#include <QString>

#include <optional>

namespace qvol {

// What the report's option parser refused.
enum class ReportOptionError {
    UnknownOption,   // an option the report does not know
    MissingValue,    // a value option last on the line
    UnexpectedValue, // a flag given a value with "="
    Other,           // anything the parser refused beyond these
};

// "неизвестный параметр «--all»" and its kin; `option` as it was typed.
QString ReportOptionErrorText(ReportOptionError error, const QString &option);

} // namespace qvol

// The connection report's texts, in the "Report" context.
namespace qvol {

QString ConnectionReportUsage();
QString NotADateText(const QString &text);
QString EndBeforeStartText(const QString &from, const QString &to);
QString JsonAndCsvText();
QString HistoryUnreadableText(const QString &cause);
// A duration as "1 ч 02 мин 05 с" (hours only when there are some).
QString DurationText(qint64 ms);
QString OutageKindText(bool noAnswer);
// The report as text, line by line, from the values handed over.
struct ConnectionReportLines {
    QString from, to;
    std::optional<double> availabilityPercent, dataPercent, lossPercent, rttMedianMs, rttP95Ms;
    int outageCount = 0;
    qint64 downtimeMs = 0, longestMs = 0;
};
QString ConnectionReportHeader(const ConnectionReportLines &lines);
QString ConnectionOutageLine(const QString &start, const QString &end, qint64 durationMs, bool noAnswer,
                             bool endedByStop);

} // namespace qvol
