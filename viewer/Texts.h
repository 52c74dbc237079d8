// The texts of the viewer's command line that a user reads, made from the
// values the report hands over, in the "Report" translation context.
#pragma once

#include <QString>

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

// Why the rules report gives a rule no figures.
enum class RuleReportFault {
    None,
    Unreadable, // a value cannot be read: the store's own description follows
    NoPeriod,   // "Period" is neither a day nor a month: the rule never fires
};
QString RuleReportFaultText(RuleReportFault fault, const QString &detail, qint32 period);

// The rules report's texts, from the values it hands over.
QString RulesReportHeading(const QString &date);
QString RulesReportRuleLine(const QString &name, const QString &adapter, qint32 condition, qint32 period, int startDay,
                            qint32 threshold);
QString RulesReportStatusLine(qint64 used, qint64 threshold, int percent, int daysLeft, qint64 forecast);
QString RulesReportPeriodLine(const QString &first, const QString &last, bool acknowledged);
QString RulesReportNoRules();
QString RulesReportUsage();

} // namespace qvol
