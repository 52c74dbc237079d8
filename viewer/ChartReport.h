// The traffic chart on the command line:
//
//   quorvane-ostrelink --report --chart FILE.png [--adapter NAME]
//                      [--from dd.MM.yyyy] [--to dd.MM.yyyy]
//
// draws the chart that the traffic chart window (TFormChart) shows into a PNG file, without
// a display, and reads the store without creating anything in it. The days
// run from --from to --to, both counted, as in every report (ReportDays);
// without --from the chart shows the kChartDefaultDays days up to the end,
// by default today.
#pragma once

#include "viewer/TrafficChart.h"

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QString>

#include <optional>

namespace qvol {

inline constexpr int kChartDefaultDays = 30;

// Whether the command line asks for the chart (then it needs a
// QGuiApplication, on the offscreen platform).
bool IsChartRequest(int argc, char **argv);

struct ChartRequest {
    QString file;
    std::optional<QString> adapter; // absent: the program's choice
    std::optional<QString> from;
    std::optional<QString> to;
};

// The chart picture of kChartPictureSize, as the window draws it.
QImage DrawChartImage(TrafficChart &chart);

// Draws the chart of the request into its file: written whole or not at
// all. Answers the exit status: 0 done, 1 the store could not be read or the
// file not written (the reason in err), 2 a wrong request (the reason in
// *usage, for the caller to print with the usage).
int RunChartReport(const ChartRequest &request, const QString &hivePath, const QDate &today, QByteArray &err,
                   QString *usage);

} // namespace qvol
