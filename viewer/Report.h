// The statistics report on the command line:
//
//   quorvane-ostrelink --report [--adapter NAME] [--from dd.MM.yyyy]
//                               [--to dd.MM.yyyy] [--json]
//
// prints the eight figures of the statistics window, computed the same way,
// as text or as JSON, and reads the store without creating anything in it.
//
// Every report (this one, --chart, --connection, --rules) reads its command
// line with ParseReportOptions and its days with ReportDays: the days from
// --from to --to, both counted.
#pragma once

#include "viewer/StatisticsSummary.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qvol {

// Whether the command line asks for a report, or for the usage (--help, -h).
bool IsReportRequest(int argc, char **argv);

// Reads a report's command line (the program's arguments after its name)
// with the given options. Returns what is wrong, for the usage error, or
// nullopt: an unknown option, a value option without its value, or a flag
// given one (each named as it was typed), an argument that is no option,
// or any option given more than once.
std::optional<QString> ParseReportOptions(QCommandLineParser &parser, const QList<QCommandLineOption> &options,
                                          const QStringList &args);

// The days of a report, both counted: from --from to --to as given
// (dd.MM.yyyy). Without --to the days run up to today (or to --from, when
// that lies ahead); without --from they start today, or, with
// daysWithoutFrom, that many days before the end (the end counted). Returns
// what is wrong (a date that is no dd.MM.yyyy, an end before the start) or
// nullopt.
struct ReportDayRange {
    QDate first;
    QDate last;
};
std::optional<QString> ReportDays(const std::optional<QString> &from, const std::optional<QString> &to,
                                  const QDate &today, std::optional<int> daysWithoutFrom, ReportDayRange &days);

struct ReportFigures {
    QString adapter;
    QString from; // first day of the period
    QString to;   // last day of the period (counted)
    StatTotals allTime;
    StatTotals period;
};

// The figures for an adapter and the days from `first` to `last`, both
// counted (date keys, last not before first), read without creating keys.
ReportFigures ComputeReport(const QString &hivePath, const QString &adapter, const QString &first, const QString &last);

// Whether the store holds a daily record of the adapter on any day; read
// without creating anything. A report given --adapter with a name that has
// none says so and exits with 1 (a mistyped name).
bool AdapterHasRecords(const QString &hivePath, const QString &adapter);

// The adapter the statistics window shows before the user picks one, chosen
// as the program chooses it (AdapterChoice): the "CurrentAdapter" setting,
// else (absent or empty) the default adapter, and only when such an adapter
// is present now (otherwise empty). Reads without creating keys;
// a setting that cannot be read counts as absent (warning set).
QString ReportDefaultAdapter(const QString &hivePath, QString *warning = nullptr);

// The figures as JSON (their text: ReportText in viewer/Texts.h).
QByteArray ReportJson(const ReportFigures &figures);

// The whole command: args are the program's arguments after its name.
// Writes to out and err (UTF-8); returns the exit status: 0 done, 1 the
// store could not be read or --adapter names an adapter without records, 2
// a wrong command line. --help (or -h) anywhere prints the usage of every
// report and 0. Every report opens the store and the history read-only
// (RegistryReadOnly, OpenSqliteReadOnly): it creates and changes nothing.
int RunReport(const QStringList &args, const QString &hivePath, const QDate &today, QByteArray &out, QByteArray &err);

} // namespace qvol
