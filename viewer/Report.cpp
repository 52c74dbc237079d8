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
    return QStringLiteral("{\"received_mb\": %1, \"sent_mb\": %2, \"max_receive_bytes_per_second\": %3, "
                          "\"max_send_bytes_per_second\": %4}")
        .arg(t.InData)
        .arg(t.OutData)
        .arg(t.MaxInSpeed)
        .arg(t.MaxOutSpeed);
}

// A date key exactly as the store writes them: dd.MM.yyyy of a real date.
bool isDateKeyText(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4}$"));
    return form.match(text).hasMatch() && SplitDateKey(text).has_value();
}

// What the option parser refused: the first unknown option, value option
// without its value, or flag given a value, in the order of the arguments,
// with the option as it was typed.
struct OptionError {
    ReportOptionError error = ReportOptionError::Other;
    QString option;
};
OptionError findOptionError(const QStringList &args, const QStringList &valueOptions, const QStringList &unknown)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--"))
            break;
        if (!arg.startsWith(u'-') || arg == QLatin1String("-"))
            continue;
        const qsizetype equals = arg.indexOf(u'=');
        const QString typed = equals < 0 ? arg : arg.left(equals);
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

} // namespace

bool IsReportRequest(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--report") == 0)
            return true;
    return false;
}

ReportFigures ComputeReport(const QString &hivePath, const QString &adapter, const QString &from, const QString &to)
{
    ReportFigures f;
    f.adapter = adapter;
    f.from = from;
    f.to = PeriodEndKey(from, to);
    StatisticsSummary summary(hivePath, StatisticsSummary::Keys::ReadOnly);
    f.allTime = summary.AllTime(adapter);
    f.period = summary.Period(f.from, f.to, adapter);
    return f;
}

QString ReportDefaultAdapter(const QString &hivePath, QString *warning)
{
    // Absent, empty or unreadable: none. The file is only read: a missing
    // file or key is not made.
    const SettingValue<QString> stored = ReadSetting(setting::kCurrentAdapter, SettingsFile::ReadOnly(hivePath));
    if (warning && !stored.unreadable.isEmpty())
        *warning = stored.unreadable;
    // The program's own choice, as a load of the settings makes it.
    AdapterChoice choice;
    choice.Enumerate();
    choice.Load(stored.value);
    return choice.ListedChosen();
}

QByteArray ReportJson(const ReportFigures &f)
{
    const QString json = QStringLiteral("{\"adapter\": %1, \"all_time\": %2, \"period\": {\"from\": %3, \"to\": %4, "
                                        "\"totals\": %5}}\n")
                             .arg(jsonString(f.adapter), jsonTotals(f.allTime), jsonString(f.from), jsonString(f.to),
                                  jsonTotals(f.period));
    return json.toUtf8();
}

int RunReport(const QStringList &args, const QString &hivePath, const QDate &today, QByteArray &out, QByteArray &err)
{
    // The connection's quality: a report of its own, from the history beside the store.
    if (IsConnectionReportRequest(args))
        return RunConnectionReport(args, HistoryStore::PathBeside(hivePath), today, out, err);
    if (IsRulesReportRequest(args))
        return RunRulesReport(args, hivePath, today, out, err);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption report(QStringLiteral("report"));
    const QCommandLineOption adapter(QStringLiteral("adapter"), QString(), QStringLiteral("name"));
    const QCommandLineOption from(QStringLiteral("from"), QString(), QStringLiteral("date"));
    const QCommandLineOption to(QStringLiteral("to"), QString(), QStringLiteral("date"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption chart(QStringLiteral("chart"), QString(), QStringLiteral("file"));
    parser.addOptions({report, adapter, from, to, json, chart});
    const auto usageError = [&](const QString &message) {
        err += (QStringLiteral("quorvane-ostrelink: ") + message + u'\n' + ReportUsageText()).toUtf8();
        return 2;
    };
    if (!parser.parse(QStringList{QStringLiteral("quorvane-ostrelink")} + args)) {
        const OptionError e = findOptionError(args, adapter.names() + from.names() + to.names() + chart.names(),
                                              parser.unknownOptionNames());
        return usageError(ReportOptionErrorText(e.error, e.option));
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            ReportOptionErrorText(ReportOptionError::ExtraArgument, parser.positionalArguments().first()));
    for (const QCommandLineOption *o : {&adapter, &from, &to, &chart})
        if (parser.values(*o).size() > 1)
            return usageError(ReportOptionErrorText(ReportOptionError::RepeatedOption, o->names().first()));

    // The chart of the days, with defaults and checks of its own.
    if (parser.isSet(chart)) {
        if (parser.isSet(json))
            return usageError(ChartReportErrorText(ChartReportError::WithJson, QString()));
        const auto given = [&](const QCommandLineOption &o) {
            return parser.isSet(o) ? std::optional<QString>(parser.value(o)) : std::nullopt;
        };
        QString wrong;
        const int status =
            RunChartReport({parser.value(chart), given(adapter), given(from), given(to)}, hivePath, today, err, &wrong);
        return wrong.isEmpty() ? status : usageError(wrong);
    }

    // The window's defaults: the period of today, ended by tomorrow.
    const QString fromKey = parser.isSet(from) ? parser.value(from) : DateKey(today);
    const QString toKey = parser.isSet(to) ? parser.value(to) : NextDayText(DateKey(today));
    for (const QString &key : {fromKey, toKey})
        if (!isDateKeyText(key))
            return usageError(ReportOptionErrorText(ReportOptionError::NotADate, key));

    try {
        QString warning;
        const QString name = parser.isSet(adapter) ? parser.value(adapter) : ReportDefaultAdapter(hivePath, &warning);
        if (!warning.isEmpty())
            err += (QStringLiteral("quorvane-ostrelink: ") + ReportAdapterUnreadText(warning) + u'\n').toUtf8();
        const ReportFigures figures = ComputeReport(hivePath, name, fromKey, toKey);
        out += parser.isSet(json) ? ReportJson(figures) : ReportText(figures).toUtf8();
        return 0;
    } catch (const RegistryError &e) {
        err += (QStringLiteral("quorvane-ostrelink: ") + ReportStoreUnreadText(e.message()) + u'\n').toUtf8();
        return 1;
    }
}

} // namespace qvol
