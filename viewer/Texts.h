// The viewer's texts that a user reads outside its window: the report on
// the command line, the figures as text and why a statistics file was
// refused or could not be written. Made here from the codes and values the
// report, the sums and the .reg reader hand over, in the "qvol::ViewerTexts"
// translation context, with today's Russian as the source text.
#pragma once

#include "viewer/RegFile.h"
#include "viewer/Report.h"
#include "viewer/StatisticsSummary.h"

#include <QDate>
#include <QString>

#include <optional>

namespace qvol {

// What the report's command line got wrong.
enum class ReportOptionError {
    UnknownOption,   // an option the report does not know
    MissingValue,    // a value option last on the line
    UnexpectedValue, // a flag given a value with "="
    Other,           // anything the parser refused beyond these
    ExtraArgument,   // an argument that is no option
    RepeatedOption,  // a value option given twice (its name without dashes)
    NotADate,        // a --from or --to that is no date dd.MM.yyyy
};

// "неизвестный параметр «--all»" and its kin; `value` is the option as it
// was typed, the argument or the date.
QString ReportOptionErrorText(ReportOptionError error, const QString &value);

// The lines that show how the report and the chart are called, each with
// its line end.
QString ReportUsageText();

// The usage of every report, printed by --help, with the meaning of the
// dates: --from to --to, both counted.
QString ReportHelpText();

// --adapter names an adapter that has no record in the store.
QString ReportNoSuchAdapterText(const QString &adapter);

// "выбранный адаптер не прочитан: " and "статистику прочитать не
// удалось: " with the store's reason.
QString ReportAdapterUnreadText(const QString &reason);
QString ReportStoreUnreadText(const QString &reason);

// The four texts of a StatTotals as the window and the report show them:
// amounts by VolumeText, speeds by SpeedText.
struct StatTexts {
    QString InData, OutData, MaxInSpeed, MaxOutSpeed;
};
StatTexts TotalsTexts(const StatTotals &totals);

// The report's figures as ten lines of text, as the window captions them.
QString ReportText(const ReportFigures &figures);

// Why a file was refused or not written: the message alone ("значение вне
// ключа"), and with its line ("строка 3: значение вне ключа") where one
// applies.
QString RegFileErrorMessage(const RegFileError &error);
QString RegFileErrorText(const RegFileError &error);

// The traffic chart's texts: the legend of a series ("получено",
// "отправлено"), the caption naming the adapter and the days drawn (the
// first and the last), and the command line's complaints about a chart.
QString ChartLegendText(bool sent);
QString ChartCaptionText(const QString &adapter, const QDate &first, const QDate &last);
enum class ChartReportError {
    TooLong,    // more days than the chart draws
    WithJson,   // --json asked for with --chart
    NoFileName, // --chart with an empty file name
    NotWritten, // the file could not be written (`text`: file, then reason)
    Unreadable, // a value left out (`text`: what, in the log's words)
};
QString ChartReportErrorText(ChartReportError error, const QString &text, const QString &more = QString());

// Why the rules report gives a rule no figures.
enum class RuleReportFault {
    None,
    Unreadable, // a value cannot be read: the store's own description follows
    NoPeriod,   // "Period" is neither a day nor a month: the rule never fires
};
QString RuleReportFaultText(RuleReportFault fault, const QString &rule, const QString &detail, qint32 period);

// The rules report's texts, from the values it hands over.
QString RulesReportHeading(const QString &date);
QString RulesReportRuleLine(const QString &name, const QString &adapter, qint32 condition, qint32 period, int startDay,
                            qint32 threshold);
QString RulesReportStatusLine(qint64 used, qint64 threshold, int percent, int daysLeft, qint64 forecast);
QString RulesReportPeriodLine(const QString &first, const QString &last, bool acknowledged);
QString RulesReportNoRules();
QString RulesReportUsage();

} // namespace qvol

// The connection report's texts.
namespace qvol {

QString ConnectionReportUsage();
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
