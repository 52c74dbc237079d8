// The statistics report on the command line:
//
//   quorvane-ostrelink --report [--adapter NAME] [--from dd.MM.yyyy]
//                               [--to dd.MM.yyyy] [--json]
//
// prints the eight figures of the statistics window, computed the same way,
// as text or as JSON, and reads the store without creating anything in it.
#pragma once

#include "viewer/StatisticsSummary.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

namespace qvol {

// Whether the command line asks for the report.
bool IsReportRequest(int argc, char **argv);

struct ReportFigures {
    QString adapter;
    QString from; // first day of the period
    QString to;   // the day after the period (not counted)
    StatTotals allTime;
    StatTotals period;
};

// The figures for an adapter and a period given as date keys (the end
// corrected as the window corrects it), read without creating keys.
ReportFigures ComputeReport(const QString &hivePath, const QString &adapter, const QString &from, const QString &to);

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
// store could not be read, 2 a wrong command line.
int RunReport(const QStringList &args, const QString &hivePath, const QDate &today, QByteArray &out, QByteArray &err);

} // namespace qvol
