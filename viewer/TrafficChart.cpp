/*
 * Reads an adapter's daily received and sent megabytes and its per-day rules from the store into
 * ChartData, then turns that data into drawable geometry. ReadChartData makes one ChartDay for
 * each date from `from` up to the day before `to`, fills in the amounts of the records that exist,
 * then collects the matching rules. Each call to Layout clears and rebuilds the bars, ticks,
 * threshold lines and date labels from the plot rectangle it is given. The scale is chosen from
 * the highest stacked day or threshold. ValueY and DayAt depend on the plot and scale that the
 * last Layout stored.
 */
#include "viewer/TrafficChart.h"

#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/DailyRecord.h"
#include "traffic/Rules.h"
#include "traffic/Texts.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvol {

namespace {

// Amounts beyond this (only a damaged record holds them) are drawn as this.
constexpr qint64 kMaxDrawn = 1'000'000'000'000'000; // 10^15 megabytes

// A negative amount from a damaged record is drawn as 0. The cap keeps the sum of two drawn
// amounts (at most 2×10^15) well inside qint64.
qint64 Drawn(qint64 megabytes)
{
    return std::clamp<qint64>(megabytes, 0, kMaxDrawn);
}

// A record's amount; an unreadable one counts as absent and is described.
qint64 ReadAmount(TRegistry &reg, const QString &name, ChartDay &day, QStringList &problems)
{
    // An absent value returns 0 without marking the day. A value that exists but throws marks the
    // day unreadable and adds a log line naming the value and the date key. The caller has already
    // opened the record's key.
    try {
        if (reg.ValueExists(name))
            return ReadWholeNumber(reg, name);
    } catch (const RegistryError &e) {
        day.unreadable = true;
        problems << QStringLiteral("chart: %1 of %2 left out: %3").arg(name, DateKey(day.date), e.message());
    }
    return 0;
}

void ReadDays(TRegistry &reg, const QString &adapter, ChartData &data)
{
    // A name that cannot be part of a key path names no record.
    if (adapter.isEmpty() || adapter.contains(u'\\'))
        return;
    // If the statistics key does not open, every day keeps its zero amounts.
    if (!reg.OpenKey(layout::kStatisticsKey, false))
        return;
    // Only the days present are opened: a long period costs no more than
    // its records.
    QSet<QString> present;
    // Key names are passed through FoldName before they are stored, and the lookup below matches
    // against DateKey of each day.
    for (const QString &name : reg.GetKeyNames())
        present.insert(FoldName(name));
    // The key is closed before the loop, which opens each day's record key in turn and closes it
    // again.
    reg.CloseKey();
    for (ChartDay &day : data.days) {
        const QString key = DateKey(day.date);
        // A day with no record, or whose adapter record does not open, stays at 0 and is not
        // marked unreadable.
        if (!present.contains(key) || !reg.OpenKey(layout::StatisticsRecordKey(key, adapter), false))
            continue;
        day.received = ReadAmount(reg, layout::kInData, day, data.problems);
        day.sent = ReadAmount(reg, layout::kOutData, day, data.problems);
        reg.CloseKey();
    }
}

void ReadRules(TRegistry &reg, const QString &adapter, ChartData &data)
{
    if (!reg.OpenKey(layout::kNotificationsKey, false))
        return;
    const QStringList names = reg.GetKeyNames();
    // The names are copied first so that the notifications key can be closed before each rule's
    // own key is opened.
    reg.CloseKey();
    for (const QString &name : names) {
        if (!reg.OpenKey(layout::NotificationRuleKey(name), false))
            continue;
        try {
            // Condition and threshold are read only for rules of exactly this adapter with a day
            // period. If any read throws, including these two, the rule is left out. The catch
            // sits inside the loop, so the key is still closed at the end and the next rule is
            // read.
            if (reg.ReadString(layout::kRuleAdapter) == adapter && reg.ReadInteger(layout::kRulePeriod) == kPeriodDay) {
                const qint32 condition = reg.ReadInteger(layout::kRuleCondition);
                const qint32 threshold = reg.ReadInteger(layout::kRuleDataCount);
                // A bad threshold makes a rule that never fires: no line.
                if (IsRuleThreshold(threshold))
                    data.rules.push_back({name, condition, threshold});
                else
                    data.problems << QStringLiteral("chart: rule \"%1\" left out: DataCount %2 is no threshold")
                                         .arg(name)
                                         .arg(quint32(threshold));
            }
        } catch (const RegistryError &e) {
            data.problems << QStringLiteral("chart: rule \"%1\" left out: %2").arg(name, e.message());
        }
        reg.CloseKey();
    }
}

} // namespace

ChartData ReadChartData(const QString &hivePath, const QString &adapter, const QDate &from, const QDate &to)
{
    ChartData data;
    data.adapter = adapter;
    data.from = from;
    data.to = to;
    // Examples: from 1 Jan to 1 Jan, or `to` before `from`, gives no days. The adapter and both
    // dates are still set, so the window can say why the chart is empty.
    if (!from.isValid() || !to.isValid() || to <= from || from.daysTo(to) > kMaxChartDays)
        return data;
    data.days.reserve(size_t(from.daysTo(to)));
    // The days are built before the store file is checked, so a missing file gives a full period
    // of zero days.
    for (QDate day = from; day < to; day = day.addDays(1))
        data.days.push_back({day});
    if (!QFileInfo::exists(hivePath))
        return data;
    // A store that cannot be used throws here, and the exception passes to the caller.
    TRegistry reg(hivePath);
    ReadDays(reg, adapter, data);
    ReadRules(reg, adapter, data);
    return data;
}

ChartScale ChooseChartScale(qint64 maxValue, int maxSteps)
{
    maxSteps = std::max(1, maxSteps);
    const qint64 value = Drawn(maxValue);
    // Returning {1, 1} keeps `top` above 0, so Layout still gets ticks at 0 and 1.
    if (value == 0)
        return {1, 1};
    // The loop always ends: the amount is at most 10^15, and a step of 10^15 needs a single step,
    // which is allowed by the minimum of one step.
    for (qint64 power = 1;; power *= 10) {
        for (const qint64 factor : {1, 2, 5}) {
            const qint64 step = factor * power;
            // For a value above 0 this is the rounded-up count of steps. Example: value 730 with
            // maxSteps 5 is too many steps for 1, 2, 5, 10, 20, 50 and 100. Step 200 gives
            // 729/200+1 = 4 steps, so the result is top 800, step 200.
            const qint64 steps = (value - 1) / step + 1;
            if (steps <= maxSteps)
                return {steps * step, step};
        }
    }
}

int DateLabelStep(double pitch, double labelWidth, double gap)
{
    // This test rejects zero, negative and NaN pitches alike.
    if (!(pitch > 0))
        return 1;
    // `needed` is the number of bars that one label plus its gap spans. Example: pitch 8, width
    // 40, gap 10 gives 6.25, so the step is 7. Pitch 2 gives 25, so the step is 28.
    const double needed = (labelWidth + gap) / pitch;
    for (const int step : {1, 2, 3, 4, 5, 7})
        if (step >= needed)
            return step;
    return int(std::ceil(needed / 7.0)) * 7;
}

QString ChartDateText(const QDate &date, bool oneYear)
{
    return date.toString(oneYear ? QStringLiteral("dd.MM") : QStringLiteral("dd.MM.yy"));
}

TrafficChart::TrafficChart(ChartData data) : m_data(std::move(data)) {}

double TrafficChart::ValueY(qint64 megabytes) const
{
    // ChooseChartScale never returns a top of 0, so this case only arises before the first Layout,
    // while the default scale is in place.
    if (m_scale.top <= 0)
        return m_plot.bottom();
    const double share = double(std::clamp<qint64>(megabytes, 0, m_scale.top)) / double(m_scale.top);
    return m_plot.bottom() - share * m_plot.height();
}

double TrafficChart::LineLabelRoom(const std::function<double(const QString &)> &textWidth) const
{
    double widest = 0;
    for (const ChartRule &rule : m_data.rules)
        widest = std::max(widest, textWidth(VolumeText(rule.threshold)));
    // Measured on the same VolumeText that Layout gives each line's label.
    return m_data.rules.empty() ? 0 : widest + kLineLabelGap;
}

void TrafficChart::Layout(const QRectF &plot, double minTickGap, double dateLabelWidth, double dateLabelGap)
{
    ChartMetrics metrics;
    // Every date label measures `dateLabelWidth` here. The line height and the label extent keep
    // their defaults, and the default extent (0 to 0) bounds nothing.
    metrics.textWidth = [dateLabelWidth](const QString &) { return dateLabelWidth; };
    metrics.minTickGap = minTickGap;
    metrics.dateLabelGap = dateLabelGap;
    Layout(plot, metrics);
}

void TrafficChart::Layout(const QRectF &plot, const ChartMetrics &metrics)
{
    const double minTickGap = metrics.minTickGap;
    m_plot = plot;
    m_bars.clear();
    m_ticks.clear();
    m_lines.clear();
    m_dateLabels.clear();

    qint64 highest = 0;
    for (const ChartDay &day : m_data.days)
        highest = std::max(highest, Drawn(day.received) + Drawn(day.sent));
    // Thresholds are counted too, so every rule line falls inside the plot.
    for (const ChartRule &rule : m_data.rules)
        highest = std::max(highest, Drawn(rule.threshold));
    // Example: a height of 300 with a tick gap of 36 allows 8 steps. A gap of 0 or less allows 1.
    const int maxSteps = minTickGap > 0 ? int(plot.height() / minTickGap) : 1;
    m_scale = ChooseChartScale(highest, maxSteps);

    // This gives one tick per step plus the tick at 0, up to and including `top`.
    for (qint64 v = 0; v <= m_scale.top; v += m_scale.step)
        m_ticks.push_back({ValueY(v), VolumeText(v)});
    for (size_t i = 0; i < m_data.rules.size(); ++i)
        m_lines.push_back({ValueY(m_data.rules[i].threshold), VolumeText(m_data.rules[i].threshold), int(i), {}});
    // Line labels are placed before the day check, so rule lines appear even in a period with no
    // days.
    placeLineLabels(metrics);

    const qint64 n = dayCount();
    // With no days there are no bars or date labels. placeDateLabels reads the first and last day,
    // so it must not be reached here.
    if (n == 0)
        return;
    const double pitch = plot.width() / double(n);
    // Bars apart where there is room for a gap, side by side otherwise.
    const double width = pitch >= 3 ? pitch * 0.7 : pitch;
    m_bars.reserve(size_t(n));
    for (qint64 i = 0; i < n; ++i) {
        const ChartDay &day = m_data.days[size_t(i)];
        const double left = plot.left() + double(i) * pitch;
        const double x = left + (pitch - width) / 2;
        const double bottom = plot.bottom();
        const double receivedTop = ValueY(Drawn(day.received));
        // The sent part runs from the top of the stack down to the top of the received part. The
        // column spans the full pitch, matching the index arithmetic in DayAt.
        const double sentTop = ValueY(Drawn(day.received) + Drawn(day.sent));
        m_bars.push_back({QRectF(x, receivedTop, width, bottom - receivedTop),
                          QRectF(x, sentTop, width, receivedTop - sentTop),
                          QRectF(left, plot.top(), pitch, plot.height())});
    }

    placeDateLabels(metrics, pitch);
}

void TrafficChart::placeLineLabels(const ChartMetrics &metrics)
{
    // Right of the plot, where no bar reaches, each centred on its line
    // unless a neighbour's takes the place: then moved down, and back up
    // where that would leave the plot's height.
    std::vector<Line *> order;
    // The pointers stay valid because m_lines is not resized again until the next Layout.
    for (Line &line : m_lines) {
        const double width = metrics.textWidth(line.text);
        line.label = QRectF(m_plot.right() + kLineLabelGap, line.y - metrics.lineHeight / 2, width, metrics.lineHeight);
        order.push_back(&line);
    }
    // Sorted from top to bottom, since y grows downward. The stable sort keeps rule order when two
    // thresholds are equal.
    std::stable_sort(order.begin(), order.end(), [](const Line *a, const Line *b) { return a->y < b->y; });
    // Example: lines at y 100 and 105 with a line height of 14 give labels at 93–107 and 98–112.
    // The second label is moved down to 107–121.
    for (size_t i = 1; i < order.size(); ++i)
        if (order[i]->label.top() < order[i - 1]->label.bottom())
            order[i]->label.moveTop(order[i - 1]->label.bottom());
    // The limit is where a label centred on the 0 line would end. The pass climbs from the lowest
    // label and lifts each one above the label below it.
    double limit = m_plot.bottom() + metrics.lineHeight / 2;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if ((*it)->label.bottom() > limit)
            (*it)->label.moveBottom(limit);
        limit = (*it)->label.top();
    }
}

void TrafficChart::placeDateLabels(const ChartMetrics &metrics, double pitch)
{
    const qint64 n = dayCount();
    const double gap = metrics.dateLabelGap;
    const bool oneYear = m_data.days.front().date.year() == m_data.days.back().date.year();
    const auto text = [&](qint64 i) { return ChartDateText(m_data.days[size_t(i)].date, oneYear); };
    // The step of the first label's width, then the next one as long as
    // the widest label of that step would not keep its gap. The step grows
    // every turn and one label (a step of all the days) always fits.
    int step = DateLabelStep(pitch, metrics.textWidth(text(0)), gap);
    for (;;) {
        double widest = 0;
        for (qint64 i = 0; i < n; i += step)
            widest = std::max(widest, metrics.textWidth(text(i)));
        if (step >= n || double(step) * pitch >= widest + gap)
            break;
        // The candidate steps run 1 to 5, then 7, then 14, 21 and so on. Taking the max with
        // DateLabelStep skips steps that are already too small for the widest label.
        const int next = step < 5 ? step + 1 : step == 5 ? 7 : step + 7;
        step = std::max(next, DateLabelStep(pitch, widest, gap));
    }
    m_dateStep = step;

    const bool bounded = metrics.labelsRight > metrics.labelsLeft;
    const double top = m_plot.bottom() + kDateLabelDrop;
    double lastRight = -std::numeric_limits<double>::infinity();
    for (qint64 i = 0; i < n; i += step) {
        const QString label = text(i);
        const double x = m_plot.left() + (double(i) + 0.5) * pitch;
        const double width = metrics.textWidth(label);
        double left = x - width / 2;
        if (bounded)
            left = std::clamp(left, metrics.labelsLeft, std::max(metrics.labelsLeft, metrics.labelsRight - width));
        // Only an edge brings two labels closer than the step keeps them.
        if (left < lastRight + gap - 1e-6)
            continue;
        m_dateLabels.push_back({x, label, QRectF(left, top, width, metrics.lineHeight)});
        lastRight = left + width;
    }
}

int TrafficChart::DayAt(const QPointF &point) const
{
    const qint64 n = dayCount();
    // The right edge is excluded, so a point there does not index one column past the last. The
    // top and bottom edges count as inside.
    if (n == 0 || point.y() < m_plot.top() || point.y() > m_plot.bottom() || point.x() < m_plot.left() ||
        point.x() >= m_plot.right())
        return -1;
    const qint64 i = qint64((point.x() - m_plot.left()) / (m_plot.width() / double(n)));
    // The clamp absorbs rounding at the edges, which could otherwise give n or −1.
    return int(std::clamp<qint64>(i, 0, n - 1));
}

} // namespace qvol
