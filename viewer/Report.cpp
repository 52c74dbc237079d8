/*
 * Runs the command-line report: it decides whether the arguments ask for one, parses and checks
 * the options, works out the day range and the adapter, and appends the figures as text or JSON to
 * out and messages to err. RunReport first handles help, then hands off to the connection and
 * rules reports, then the chart, and only then computes the totals; all of it runs while the store
 * is held read-only. Status 0 means success, 1 a store failure or an unknown adapter, and 2 a
 * usage error.
 */
#include "viewer/Report.h"

#include "store/DateKey.h"
#include "store/Registry.h"
#include "store/Settings.h"
#include "traffic/AdapterChoice.h"
#include "viewer/ChartReport.h"
#include "viewer/ConnectionReport.h"
#include "viewer/RulesReport.h"
#include "viewer/Texts.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cstring>

namespace qvol {

namespace {

QString jsonString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

QString jsonTotals(const StatTotals &t)
{
    // The four totals, unquoted, in the order of the keys.
    return QStringLiteral("{\"received_mb\": %1, \"sent_mb\": %2, \"max_receive_bytes_per_second\": %3, "
                          "\"max_send_bytes_per_second\": %4}")
        .arg(t.InData)
        .arg(t.OutData)
        .arg(t.MaxInSpeed)
        .arg(t.MaxOutSpeed);
}

// What the option parser refused: the first unknown option, value option
// without its value, or flag given a value, in the order of the arguments,
// with the option as it was typed.
struct OptionError {
    // Other remains when no argument explains why the parser failed.
    ReportOptionError error = ReportOptionError::Other;
    QString option;
};
OptionError findOptionError(const QStringList &args, const QStringList &valueOptions, const QStringList &unknown)
{
    // The arguments are walked again because unknownOptionNames gives only bare names, not the
    // kind of failure or the option as typed.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // Everything after "--" is positional.
        if (arg == QLatin1String("--"))
            break;
        // Words without a dash and a lone "-" are positional.
        if (!arg.startsWith(u'-') || arg == QLatin1String("-"))
            continue;
        const qsizetype equals = arg.indexOf(u'=');
        const QString typed = equals < 0 ? arg : arg.left(equals);
        // "--from=x" gives typed "--from" and name "from"; "-json" gives "json".
        const QString name = typed.mid(typed.startsWith(QLatin1String("--")) ? 2 : 1);
        if (unknown.contains(name))
            return {ReportOptionError::UnknownOption, typed};
        if (valueOptions.contains(name)) {
            if (equals >= 0)
                continue;
            if (i + 1 == args.size())
                return {ReportOptionError::MissingValue, typed};
            ++i; // its value, whatever it looks like
        } else if (equals >= 0) {
            return {ReportOptionError::UnexpectedValue, typed};
        }
    }
    return {};
}

// A date given as dd.MM.yyyy, exactly: two-digit day and month, a real day.
std::optional<QDate> parseDate(const QString &text)
{
    // The pattern rejects any other shape up front; fromString then rejects a day that does not
    // exist, such as a 31st of February.
    static const QRegularExpression form(QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

bool isHelp(const QString &arg)
{
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

} // namespace

bool IsReportRequest(int argc, char **argv)
{
    // argv is scanned before any parsing: "--report" is matched as bytes, while help is matched
    // after decoding in the local 8-bit encoding.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--report") == 0 || isHelp(QString::fromLocal8Bit(argv[i])))
            return true;
    }
    return false;
}

std::optional<QString> ParseReportOptions(QCommandLineParser &parser, const QList<QCommandLineOption> &options,
                                          const QStringList &args)
{
    // Long option mode reads "-from" as "--from" rather than as a bundle of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(options);
    // parse takes the program name as the first argument, so one is put in front.
    if (!parser.parse(QStringList{QStringLiteral("quorvane-ostrelink")} + args)) {
        QStringList valueOptions;
        for (const QCommandLineOption &o : options)
            if (!o.valueName().isEmpty())
                valueOptions += o.names();
        const OptionError e = findOptionError(args, valueOptions, parser.unknownOptionNames());
        return ReportOptionErrorText(e.error, e.option);
    }
    if (!parser.positionalArguments().isEmpty())
        return ReportOptionErrorText(ReportOptionError::ExtraArgument, parser.positionalArguments().first());
    // Given twice, even with the same value: which one was meant is a guess.
    const QStringList found = parser.optionNames();
    for (const QCommandLineOption &o : options) {
        qsizetype times = 0;
        for (const QString &name : o.names())
            times += found.count(name);
        if (times > 1)
            return ReportOptionErrorText(ReportOptionError::RepeatedOption, o.names().first());
    }
    return std::nullopt;
}

std::optional<QString> ReportDays(const std::optional<QString> &from, const std::optional<QString> &to,
                                  const QDate &today, std::optional<int> daysWithoutFrom, ReportDayRange &days)
{
    std::optional<QDate> first, last;
    // from and to are parsed alike; the first one that is not a date is reported with its text as
    // given.
    for (const auto &[given, date] : {std::pair{&from, &first}, std::pair{&to, &last}}) {
        if (!*given)
            continue;
        *date = parseDate(**given);
        if (!*date)
            return ReportOptionErrorText(ReportOptionError::NotADate, **given);
    }
    if (!last)
        last = first ? std::max(*first, today) : today;
    if (!first)
        first = daysWithoutFrom ? last->addDays(1 - *daysWithoutFrom) : today;
    if (*last < *first)
        return EndBeforeStartText(DateKey(*first), DateKey(*last));
    days = {*first, *last};
    return std::nullopt;
}

ReportFigures ComputeReport(const QString &hivePath, const QString &adapter, const QString &first, const QString &last)
{
    ReportFigures f;
    f.adapter = adapter;
    f.from = first;
    f.to = last;
    const RegistryReadOnly readOnly(hivePath);
    StatisticsSummary summary(hivePath, StatisticsSummary::Keys::ReadOnly);
    f.allTime = summary.AllTime(adapter);
    // The summary's period ends before its end key.
    f.period = summary.Period(first, NextDayText(last), adapter);
    return f;
}

bool AdapterHasRecords(const QString &hivePath, const QString &adapter)
{
    const RegistryReadOnly readOnly(hivePath);
    return StatisticsSummary(hivePath, StatisticsSummary::Keys::ReadOnly).HasRecords(adapter);
}

QString ReportDefaultAdapter(const QString &hivePath, QString *warning)
{
    // Absent, empty or unreadable: none. The file is only read: a missing
    // file or key is not made.
    const SettingValue<QString> stored = ReadSetting(setting::kCurrentAdapter, SettingsFile::ReadOnly(hivePath));
    // warning is set only when the stored setting could not be read.
    if (warning && !stored.unreadable.isEmpty())
        *warning = stored.unreadable;
    // The program's own choice, as a load of the settings makes it.
    AdapterChoice choice;
    // The adapters present are listed before the stored name is loaded into the choice.
    choice.Enumerate();
    choice.Load(stored.value);
    return choice.ListedChosen();
}

QByteArray ReportJson(const ReportFigures &f)
{
    // One line of JSON ending in a newline; strings go through jsonString, totals through
    // jsonTotals.
    const QString json = QStringLiteral("{\"adapter\": %1, \"all_time\": %2, \"period\": {\"from\": %3, \"to\": %4, "
                                        "\"totals\": %5}}\n")
                             .arg(jsonString(f.adapter), jsonTotals(f.allTime), jsonString(f.from), jsonString(f.to),
                                  jsonTotals(f.period));
    return json.toUtf8();
}

int RunReport(const QStringList &args, const QString &hivePath, const QDate &today, QByteArray &out, QByteArray &err)
{
    // Help before "--" wins over everything else, even arguments that would fail to parse.
    for (const QString &arg : args) {
        if (arg == QLatin1String("--"))
            break;
        if (isHelp(arg)) {
            out += ReportHelpText().toUtf8();
            return 0;
        }
    }
    // Every report only reads: the store's connections on this thread are
    // read-only until it returns.
    const RegistryReadOnly readOnly(hivePath);
    // The connection's quality: a report of its own, from the history beside the store.
    if (IsConnectionReportRequest(args))
        return RunConnectionReport(args, HistoryStore::PathBeside(hivePath), today, out, err);
    // The rules report is looked for only when the arguments do not ask for the connection report.
    if (IsRulesReportRequest(args))
        return RunRulesReport(args, hivePath, today, out, err);
    QCommandLineParser parser;
    const QCommandLineOption report(QStringLiteral("report"));
    const QCommandLineOption adapter(QStringLiteral("adapter"), QString(), QStringLiteral("name"));
    const QCommandLineOption from(QStringLiteral("from"), QString(), QStringLiteral("date"));
    const QCommandLineOption to(QStringLiteral("to"), QString(), QStringLiteral("date"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption chart(QStringLiteral("chart"), QString(), QStringLiteral("file"));
    // Appends the message and the usage text to err and gives status 2.
    const auto usageError = [&](const QString &message) {
        err += (QStringLiteral("quorvane-ostrelink: ") + message + u'\n' + ReportUsageText()).toUtf8();
        return 2;
    };
    // Unknown options, missing or unexpected values, extra positional arguments and repeated
    // options all end here.
    if (const auto wrong = ParseReportOptions(parser, {report, adapter, from, to, json, chart}, args))
        return usageError(*wrong);
    const auto given = [&](const QCommandLineOption &o) {
        return parser.isSet(o) ? std::optional<QString>(parser.value(o)) : std::nullopt;
    };

    // The chart of the days, with defaults and checks of its own.
    if (parser.isSet(chart)) {
        // --chart and --json together are a usage error.
        if (parser.isSet(json))
            return usageError(ChartReportErrorText(ChartReportError::WithJson, QString()));
        QString wrong;
        const int status =
            RunChartReport({parser.value(chart), given(adapter), given(from), given(to)}, hivePath, today, err, &wrong);
        // A usage problem reported through wrong replaces the chart's own status with 2.
        return wrong.isEmpty() ? status : usageError(wrong);
    }

    // The window's default: today.
    ReportDayRange days;
    // Without a count for days, a range with no --from starts today.
    if (const auto wrong = ReportDays(given(from), given(to), today, std::nullopt, days))
        return usageError(*wrong);

    try {
        QString warning;
        // Only the default adapter can produce a warning; a name given with --adapter is used as
        // typed.
        const QString name = parser.isSet(adapter) ? parser.value(adapter) : ReportDefaultAdapter(hivePath, &warning);
        if (!warning.isEmpty())
            err += (QStringLiteral("quorvane-ostrelink: ") + ReportAdapterUnreadText(warning) + u'\n').toUtf8();
        // Only an adapter named with --adapter must have records; the default one is reported even
        // without any.
        if (parser.isSet(adapter) && !AdapterHasRecords(hivePath, name)) {
            err += (QStringLiteral("quorvane-ostrelink: ") + ReportNoSuchAdapterText(name) + u'\n').toUtf8();
            return 1;
        }
        const ReportFigures figures = ComputeReport(hivePath, name, DateKey(days.first), DateKey(days.last));
        out += parser.isSet(json) ? ReportJson(figures) : ReportText(figures).toUtf8();
        return 0;
    } catch (const RegistryError &e) {
        // A store that cannot be read gives status 1 with the store's own message.
        err += (QStringLiteral("quorvane-ostrelink: ") + ReportStoreUnreadText(e.message()) + u'\n').toUtf8();
        return 1;
    }
}

} // namespace qvol
