// The traffic chart of an adapter over a period: one bar per day with the
// megabytes received and sent stacked, a value axis in the program's units,
// the day dates under the bars (thinned so that no two touch) and the
// per-day rules of that adapter as horizontal lines at their thresholds,
// each labelled beside the plot where no bar is. This is the geometry and
// the texts; ChartPainter draws them.
#pragma once

#include <QDate>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace qvol {

// One day of the period as the store holds it.
struct ChartDay {
    QDate date;
    qint64 received = 0; // megabytes, as stored (a damaged record may hold less than 0)
    qint64 sent = 0;
    bool unreadable = false; // a value was there but could not be read as a number
    bool operator==(const ChartDay &) const = default;
};

// A per-day rule of the adapter.
struct ChartRule {
    QString name;
    qint32 condition = 0; // as stored: 0 received, else the other conditions
    qint64 threshold = 0; // megabytes
    bool operator==(const ChartRule &) const = default;
};

struct ChartData {
    QString adapter;
    QDate from; // first day
    QDate to;   // the day after the last day
    std::vector<ChartDay> days;
    std::vector<ChartRule> rules;
    // What could not be read (in English, for the log).
    QStringList problems;
};

// The longest period drawn: a hundred years of days.
inline constexpr qint64 kMaxChartDays = 36525;

// Reads the days from `from` up to, not including, `to` and the per-day
// rules whose adapter is exactly `adapter`, without creating anything in
// the store (a store file that does not exist reads as an empty store). A
// value of a record or a rule that cannot be read is left out and described
// in `problems`; the rest is read on. Throws RegistryError only when the
// store itself cannot be used. An empty or reversed period, or one longer
// than kMaxChartDays, gives no days.
ChartData ReadChartData(const QString &hivePath, const QString &adapter, const QDate &from, const QDate &to);

// A value axis from 0 to `top` megabytes in steps of `step` (1, 2 or 5
// times a power of ten), with at most `maxSteps` steps above 0, reaching at
// least `maxValue`.
struct ChartScale {
    qint64 top = 0;
    qint64 step = 0;
    bool operator==(const ChartScale &) const = default;
};
ChartScale ChooseChartScale(qint64 maxValue, int maxSteps);

// How many days lie between two labelled dates so that labels of
// `labelWidth` pixels keep a gap of `gap` pixels with bars `pitch` pixels
// apart: 1, 2, 3, 4, 5, 7, then whole weeks.
int DateLabelStep(double pitch, double labelWidth, double gap);

// The texts of a date under the bars: "dd.MM" when the period lies in one
// year, else "dd.MM.yy".
QString ChartDateText(const QDate &date, bool oneYear);

// What the layout measures its texts with and how far apart it keeps them.
struct ChartMetrics {
    std::function<double(const QString &)> textWidth; // a text's width in pixels
    double lineHeight = 14;                           // a line of text
    double minTickGap = 36;                           // between two ticks
    double dateLabelGap = 10;                         // between two date labels
    // The horizontal extent the date labels stay within (a label an edge
    // would push onto its neighbour is left out); an empty one bounds
    // nothing.
    double labelsLeft = 0;
    double labelsRight = 0;
};

// Between the plot's right edge and a threshold's label, and between the
// plot's bottom edge and the dates.
inline constexpr double kLineLabelGap = 4;
inline constexpr double kDateLabelDrop = 4;

class TrafficChart {
public:
    explicit TrafficChart(ChartData data);

    const ChartData &data() const { return m_data; }
    qint64 dayCount() const { return qint64(m_data.days.size()); }

    struct Bar {
        QRectF received; // bottom part
        QRectF sent;     // stacked on top
        QRectF column;   // the whole height of the plot over that day (pointing)
    };
    struct Tick {
        double y = 0;
        QString text; // VolumeText
    };
    struct Line {
        double y = 0;
        QString text; // the threshold's VolumeText
        int rule = 0; // index into data().rules
        // Its text, right of the plot beside the line (moved up or down
        // where two thresholds lie close), so that it covers no bar.
        QRectF label;
    };
    struct DateLabel {
        double x = 0; // the middle of its bar
        QString text;
        QRectF rect; // under the plot, centred on x unless an edge of the extent holds it
    };

    // The width the thresholds' labels need right of the plot (the widest
    // and its gap); 0 without rules.
    double LineLabelRoom(const std::function<double(const QString &)> &textWidth) const;

    // Places everything in `plot` (the area of the bars, the axis at its
    // left and bottom edges): ticks at least metrics.minTickGap pixels
    // apart; dates every whole multiple of days that keeps every two of
    // them metrics.dateLabelGap apart, as measured; thresholds' labels
    // right of the plot.
    void Layout(const QRectF &plot, const ChartMetrics &metrics);
    // The same with every date label `dateLabelWidth` wide.
    void Layout(const QRectF &plot, double minTickGap, double dateLabelWidth, double dateLabelGap);

    QRectF plot() const { return m_plot; }
    ChartScale scale() const { return m_scale; }
    const std::vector<Bar> &bars() const { return m_bars; }
    const std::vector<Tick> &ticks() const { return m_ticks; }
    const std::vector<Line> &lines() const { return m_lines; }
    const std::vector<DateLabel> &dateLabels() const { return m_dateLabels; }
    int dateLabelStep() const { return m_dateStep; }

    // The y of an amount on the axis (clamped to the plot).
    double ValueY(qint64 megabytes) const;
    // The day under a point of the plot (by its column), or -1.
    int DayAt(const QPointF &point) const;

private:
    void placeLineLabels(const ChartMetrics &metrics);
    void placeDateLabels(const ChartMetrics &metrics, double pitch);

    ChartData m_data;
    QRectF m_plot;
    ChartScale m_scale;
    std::vector<Bar> m_bars;
    std::vector<Tick> m_ticks;
    std::vector<Line> m_lines;
    std::vector<DateLabel> m_dateLabels;
    int m_dateStep = 1;
};

} // namespace qvol
