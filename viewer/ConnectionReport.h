// The connection's quality on the command line:
//
//   quorvane-ostrelink --report --connection [--from dd.MM.yyyy]
//                      [--to dd.MM.yyyy] [--json | --csv]
//
// the figures and outages of the days from --from to --to (both counted, as
// in every report: ReportDays; today when not given) as text, one JSON
// object, or the minute rows as CSV. Reads the history without creating or
// changing anything, not even beside it (OpenSqliteReadOnly).
#pragma once

#include "store/ConnectionFigures.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

namespace qvol {

bool IsConnectionReportRequest(const QStringList &args);

struct ConnectionReport {
    QDate from;
    QDate to; // counted
    ConnectionFigures figures;
    HistoryView history;
};

// Reads the days [from, to] of the history file; throws HistoryError.
ConnectionReport ComputeConnectionReport(const QString &historyPath, const QDate &from, const QDate &to);

QByteArray ConnectionReportJson(const ConnectionReport &report);

// The whole command: 0 done, 1 the history could not be read, 2 a wrong
// command line.
int RunConnectionReport(const QStringList &args, const QString &historyPath, const QDate &today, QByteArray &out,
                        QByteArray &err);

} // namespace qvol
