#include "viewer/ChartPainter.h"

#include "viewer/Texts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace qvol {

namespace {

constexpr double kPad = 10;        // around the picture's contents
constexpr double kAxisGap = 6;     // between the tick texts and the plot
constexpr double kMinTickGap = 36; // between two ticks
constexpr double kDateGap = 10;    // between two date texts

// A legend entry: a square of the colour and its text; answers its left.
double DrawLegendEntry(QPainter &p, double right, double y, const QColor &color, const QString &text)
{
    const QFontMetricsF fm(p.font());
    const double textWidth = fm.horizontalAdvance(text);
    const double square = fm.height() * 0.6;
    const double left = right - textWidth - square - 4;
    p.fillRect(QRectF(left, y + (fm.height() - square) / 2, square, square), color);
    p.setPen(chartcolors::kText);
    p.drawText(QRectF(right - textWidth, y, textWidth, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    return left;
}

} // namespace

QFont ChartFont(int pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelSize);
    return font;
}

void PaintTrafficChart(QPainter &p, const QRect &area, TrafficChart &chart, const QString &caption, int pointedDay)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(area, chartcolors::kBackground);
    p.setFont(ChartFont(12));
    const QFontMetricsF fm(p.font());
    const double line = fm.height();

    // Caption and legend on the first line.
    const double top = area.top() + kPad;
    double legendLeft = DrawLegendEntry(p, area.right() - kPad, top, chartcolors::kSent, ChartLegendText(true));
    legendLeft = DrawLegendEntry(p, legendLeft - 12, top, chartcolors::kReceived, ChartLegendText(false));
    p.setPen(chartcolors::kText);
    p.drawText(QRectF(area.left() + kPad, top, std::max(0.0, legendLeft - 12 - area.left() - kPad), line),
               Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(caption, Qt::ElideRight, legendLeft - 12 - kPad));

    // The plot: first placed to learn the tick texts, then beside the widest;
    // the thresholds' texts right of it, the dates under it.
    const double plotTop = top + line + 10;
    const double plotBottom = area.bottom() - kPad - line - kDateLabelDrop;
    ChartMetrics metrics;
    metrics.textWidth = [&fm](const QString &text) { return fm.horizontalAdvance(text); };
    metrics.lineHeight = line;
    metrics.minTickGap = kMinTickGap;
    metrics.dateLabelGap = kDateGap;
    metrics.labelsLeft = area.left();
    metrics.labelsRight = area.right();
    const double plotRight = area.right() - kPad - chart.LineLabelRoom(metrics.textWidth);
    const auto place = [&](double left) {
        chart.Layout(QRectF(QPointF(left, plotTop), QPointF(plotRight, plotBottom)), metrics);
    };
    place(area.left() + kPad);
    double tickWidth = 0;
    for (const TrafficChart::Tick &tick : chart.ticks())
        tickWidth = std::max(tickWidth, fm.horizontalAdvance(tick.text));
    place(area.left() + kPad + tickWidth + kAxisGap);
    const QRectF plot = chart.plot();

    if (pointedDay >= 0 && size_t(pointedDay) < chart.bars().size())
        p.fillRect(chart.bars()[size_t(pointedDay)].column, chartcolors::kPointed);

    // Grid and tick texts.
    for (const TrafficChart::Tick &tick : chart.ticks()) {
        p.setPen(chartcolors::kGrid);
        p.drawLine(QPointF(plot.left(), tick.y), QPointF(plot.right(), tick.y));
        p.setPen(chartcolors::kText);
        p.drawText(QRectF(area.left() + kPad, tick.y - line / 2, tickWidth, line), Qt::AlignRight | Qt::AlignVCenter,
                   tick.text);
    }

    for (const TrafficChart::Bar &bar : chart.bars()) {
        p.fillRect(bar.received, chartcolors::kReceived);
        p.fillRect(bar.sent, chartcolors::kSent);
    }

    // Axis lines over the bars' feet.
    p.setPen(chartcolors::kAxis);
    p.drawLine(QPointF(plot.left(), plot.top()), QPointF(plot.left(), plot.bottom()));
    p.drawLine(QPointF(plot.left(), plot.bottom()), QPointF(plot.right(), plot.bottom()));

    // The rules' lines, their thresholds beside them right of the plot,
    // where they cover no bar.
    for (const TrafficChart::Line &rule : chart.lines()) {
        p.setPen(QPen(chartcolors::kRule, 1, Qt::DashLine));
        p.drawLine(QPointF(plot.left(), rule.y), QPointF(plot.right(), rule.y));
        p.setPen(chartcolors::kRule);
        p.drawText(rule.label, Qt::AlignLeft | Qt::AlignVCenter, rule.text);
    }

    // Dates under their bars, kept inside the picture, none touching another.
    p.setPen(chartcolors::kText);
    for (const TrafficChart::DateLabel &date : chart.dateLabels())
        p.drawText(date.rect, Qt::AlignCenter, date.text);
    p.restore();
}

} // namespace qvol
