// Draws the traffic chart with QPainter on any paint device, so that the
// window and the command line show the same picture.
#pragma once

#include "viewer/TrafficChart.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

namespace qvol {

namespace chartcolors {
inline const QColor kBackground(243, 243, 243);
inline const QColor kText(32, 32, 32);
inline const QColor kGrid(205, 205, 205);
inline const QColor kAxis(124, 124, 124);
inline const QColor kReceived(56, 128, 214);
inline const QColor kSent(232, 120, 9);
inline const QColor kRule(196, 28, 28);
inline const QColor kPointed(222, 230, 242);
} // namespace chartcolors

// The size of the picture in the window and of the file the command line
// writes.
inline constexpr QSize kChartPictureSize(760, 360);

// The chart's font at a pixel size: the interface's family where installed.
QFont ChartFont(int pixelSize);

// Lays the chart out in `area` (TrafficChart::Layout) and draws it: the
// caption at the top left, the legend at the top right, the value axis with
// its grid, the bars, the rules' lines with their thresholds and the dates.
// `pointedDay` (an index of the days, or -1) gets a tinted column.
void PaintTrafficChart(QPainter &painter, const QRect &area, TrafficChart &chart, const QString &caption,
                       int pointedDay = -1);

} // namespace qvol
