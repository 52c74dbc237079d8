/*
 * Builds and prints the notification rules report. ComputeRulesReport opens the store read-only
 * and lists the sub-keys of the notifications key. It reads each sub-key as a rule, together with
 * that rule's status on the given day, and records a fault or warnings for each entry.
 * RulesReportText and RulesReportJson both render that one RulesReport: the text through the
 * phrase functions of viewer/Texts, the JSON assembled by hand. RunRulesReport parses the command
 * line with the shared ParseReportOptions, then computes the report and writes it, turning a bad
 * command line into status 2 and a RegistryError into status 1.
 */
#include "viewer/RulesReport.h"

#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "viewer/Report.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace qvol {

namespace {

// Kept with its two dashes so IsRulesReportRequest can compare whole arguments; the parser option
// is built from it with mid(2), which leaves the bare name rules.
const QString kRulesOption = QStringLiteral("--rules");

// The received and total constants are checked first, so every other stored value, unknown ones
// included, is written as sent in the JSON.
QString ConditionName(qint32 condition)
{
    if (condition == kConditionReceived)
        return QStringLiteral("received");
    if (condition == kConditionTotal)
        return QStringLiteral("total");
    return QStringLiteral("sent"); // what the evaluation counts for any other value
}

// A JSON string of any text, escaped as the JSON writer escapes it.
QString JsonString(const QString &text)
{
    // Wrapping the text as the only element of a compact array lets QJsonDocument do the escaping.
    // For a text ab the array is ["ab"], and mid(1, size - 2) drops the brackets and keeps the
    // quoted string "ab".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

bool IsRulesReportRequest(const QStringList &args)
{
    // Arguments are scanned in order, and a bare -- ends the scan, so a --rules after it does not
    // select this report.
    for (const QString &arg : args) {
        if (arg == QLatin1String("--"))
            return false;
        if (arg == kRulesOption)
            return true;
    }
    return false;
}

RulesReport ComputeRulesReport(const QString &hivePath, const QDate &today)
{
    RulesReport report;
    report.today = today;
    // Opening a store file that is not there would make one.
    if (!QFileInfo::exists(hivePath))
        return report;
    // Set up before any handle exists and held to the end of the function, as every report does,
    // so the reading below neither creates nor changes keys.
    const RegistryReadOnly readOnly(hivePath);
    TRegistry reg(hivePath);
    // The false argument asks that the key not be created; a store without notifications gives an
    // empty report, like a store file that is missing.
    if (!reg.OpenKey(layout::kNotificationsKey, false))
        return report;
    // The names are read once, and their order becomes the report's order; the handle is then
    // closed and passed to ReadRule and StatusOfRule for each rule.
    const QStringList names = reg.GetKeyNames();
    reg.CloseKey();
    for (const QString &name : names) {
        RuleReportEntry entry;
        entry.name = name;
        QStringList problems;
        QString unreadable;
        entry.rule = ReadRule(reg, name, &problems, &unreadable);
        // An unreadable rule keeps only its name and the store's message; the problems gathered
        // while reading it are not added to the warnings.
        if (!entry.rule) {
            entry.fault = RuleReportFault::Unreadable;
            entry.detail = unreadable;
        } else {
            // RecordKeys::ReadOnly makes the lookup of daily records create none. An empty status
            // marks a rule with no usable period (NoPeriod). The warnings of both reads are kept
            // either way.
            entry.status = StatusOfRule(reg, *entry.rule, today, &problems, RecordKeys::ReadOnly);
            if (!entry.status)
                entry.fault = RuleReportFault::NoPeriod;
            report.warnings += problems;
        }
        report.rules.push_back(std::move(entry));
    }
    return report;
}

QString RulesReportText(const RulesReport &report)
{
    // The heading, dated with the date key of the report day, always comes first; with no rules,
    // one no-rules line follows instead of any entries.
    QString text = RulesReportHeading(DateKey(report.today)) + u'\n';
    if (report.rules.empty())
        text += RulesReportNoRules() + u'\n';
    for (const RuleReportEntry &e : report.rules) {
        // A rule that could not be read gets one fault line; period 0 is passed because there is
        // no stored period to show.
        if (!e.rule) {
            text += RuleReportFaultText(e.fault, e.name, e.detail, 0) + u'\n'; // names the rule
            continue;
        }
        const StoredRule &r = *e.rule;
        text += RulesReportRuleLine(e.name, r.adapter, r.condition, r.period, r.startDay, r.threshold) + u'\n';
        if (!e.status) {
            text += QStringLiteral("  ") + RuleReportFaultText(e.fault, e.name, e.detail, r.period) + u'\n';
            continue;
        }
        const RuleStatus &s = *e.status;
        // A rule with a status gets two indented lines under its rule line: use against the
        // threshold with the days left and the forecast, then the period's first and last date
        // keys, marked when the notice was dismissed.
        text += QStringLiteral("  ") + RulesReportStatusLine(s.used, s.threshold, s.percent, s.daysLeft, s.forecast) +
                u'\n';
        text += QStringLiteral("  ") +
                RulesReportPeriodLine(DateKey(s.period.first), DateKey(s.period.last), s.acknowledged) + u'\n';
    }
    return text;
}

QByteArray RulesReportJson(const RulesReport &report)
{
    // Written by hand so that the members keep the order they are listed in.
    QStringList rules;
    for (const RuleReportEntry &e : report.rules) {
        // Every object starts with name; adapter follows only when the rule could be read.
        QStringList members{QStringLiteral("\"name\": ") + JsonString(e.name)};
        if (e.rule)
            members << QStringLiteral("\"adapter\": ") + JsonString(e.rule->adapter);
        // Both faults end up here, because an unreadable rule never gets a status; the object then
        // carries one error member holding the same text as the text report.
        if (!e.status) {
            members << QStringLiteral("\"error\": ") +
                           JsonString(RuleReportFaultText(e.fault, e.name, e.detail, e.rule ? e.rule->period : 0));
        } else {
            // A status is set only for a rule that was read, so both rule and status are present
            // in this branch.
            const StoredRule &r = *e.rule;
            const RuleStatus &s = *e.status;
            // Numbers are written bare, while period, condition and dates are quoted; any period
            // other than the day constant is written as month.
            members << QStringLiteral("\"period\": \"%1\"").arg(r.period == kPeriodDay ? "day" : "month")
                    << QStringLiteral("\"start_day\": %1").arg(r.startDay)
                    << QStringLiteral("\"condition\": \"%1\"").arg(ConditionName(r.condition))
                    << QStringLiteral("\"threshold_mb\": %1").arg(r.threshold)
                    << QStringLiteral("\"used_mb\": %1").arg(s.used) << QStringLiteral("\"percent\": %1").arg(s.percent)
                    << QStringLiteral("\"period_start\": \"%1\"").arg(DateKey(s.period.first))
                    << QStringLiteral("\"period_end\": \"%1\"").arg(DateKey(s.period.last))
                    << QStringLiteral("\"days_left\": %1").arg(s.daysLeft)
                    << QStringLiteral("\"forecast_mb\": %1").arg(s.forecast)
                    << QStringLiteral("\"acknowledged\": %1").arg(s.acknowledged ? "true" : "false");
        }
        rules << u'{' + members.join(QStringLiteral(", ")) + u'}';
    }
    // The top object holds date, then rules, and ends with a newline; with no rules it reads
    // {"date": "<key>", "rules": []}.
    return QStringLiteral("{\"date\": \"%1\", \"rules\": [%2]}\n")
        .arg(DateKey(report.today), rules.join(QStringLiteral(", ")))
        .toUtf8();
}

int RunRulesReport(const QStringList &args, const QString &hivePath, const QDate &today, QByteArray &out,
                   QByteArray &err)
{
    // The period and adapter options are the statistics report's; the
    // rules have their own.
    QCommandLineParser parser;
    const QCommandLineOption jsonOption(QStringLiteral("json"));
    // report and rules are declared as flags so that the arguments selecting this report are
    // accepted. --adapter, --from and --to are not declared, so they fail as unknown options with
    // status 2.
    if (const auto wrong = ParseReportOptions(
            parser, {QCommandLineOption(QStringLiteral("report")), QCommandLineOption(kRulesOption.mid(2)), jsonOption},
            args)) {
        // The usage error goes to err as the problem, then the rules usage, each on its own line.
        err += (QStringLiteral("quorvane-ostrelink: ") + *wrong + u'\n' + RulesReportUsage() + u'\n').toUtf8();
        return 2;
    }
    const bool json = parser.isSet(jsonOption);
    // Warnings reach err even when the report succeeds. A RegistryError thrown while the report is
    // being computed leaves out untouched and gives status 1.
    try {
        const RulesReport report = ComputeRulesReport(hivePath, today);
        for (const QString &w : report.warnings)
            err += (QStringLiteral("quorvane-ostrelink: ") + w + u'\n').toUtf8();
        out += json ? RulesReportJson(report) : RulesReportText(report).toUtf8();
        return 0;
    } catch (const RegistryError &e) {
        err += (QStringLiteral("quorvane-ostrelink: ") + e.message() + u'\n').toUtf8();
        return 1;
    }
}

} // namespace qvol
