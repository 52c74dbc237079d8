#include "viewer/TrafficChart.h"

#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/DailyRecord.h"
#include "traffic/Format.h"
#include "traffic/Rules.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace qvol {

namespace {

// Amounts beyond this (only a damaged record holds them) are drawn as this.
constexpr qint64 kMaxDrawn = 1'000'000'000'000'000; // 10^15 megabytes

qint64 Drawn(qint64 megabytes)
{
    return std::clamp<qint64>(megabytes, 0, kMaxDrawn);
}

// A record's amount; an unreadable one counts as absent and is described.
qint64 ReadAmount(TRegistry &reg, const QString &name, ChartDay &day, QStringList &problems)
{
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
    if (!reg.OpenKey(layout::kStatisticsKey, false))
        return;
    // Only the days present are opened: a long period costs no more than
    // its records.
    QSet<QString> present;
    for (const QString &name : reg.GetKeyNames())
        present.insert(FoldName(name));
    reg.CloseKey();
    for (ChartDay &day : data.days) {
        const QString key = DateKey(day.date);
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
    reg.CloseKey();
    for (const QString &name : names) {
        if (!reg.OpenKey(layout::NotificationRuleKey(name), false))
            continue;
        try {
            if (reg.ReadString(layout::kRuleAdapter) == adapter && reg.ReadInteger(layout::kRulePeriod) == kPeriodDay)
                data.rules.push_back(
                    {name, reg.ReadInteger(layout::kRuleCondition), reg.ReadInteger(layout::kRuleDataCount)});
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
    if (!from.isValid() || !to.isValid() || to <= from || from.daysTo(to) > kMaxChartDays)
        return data;
    data.days.reserve(size_t(from.daysTo(to)));
    for (QDate day = from; day < to; day = day.addDays(1))
        data.days.push_back({day});
    if (!QFileInfo::exists(hivePath))
        return data;
    TRegistry reg(hivePath);
    ReadDays(reg, adapter, data);
    ReadRules(reg, adapter, data);
    return data;
}

ChartScale ChooseChartScale(qint64 maxValue, int maxSteps)
{
    maxSteps = std::max(1, maxSteps);
    const qint64 value = Drawn(maxValue);
    if (value == 0)
        return {1, 1};
    for (qint64 power = 1;; power *= 10) {
        for (const qint64 factor : {1, 2, 5}) {
            const qint64 step = factor * power;
            const qint64 steps = (value - 1) / step + 1;
            if (steps <= maxSteps)
                return {steps * step, step};
        }
    }
}

int DateLabelStep(double pitch, double labelWidth, double gap)
{
    if (!(pitch > 0))
        return 1;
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
    if (m_scale.top <= 0)
        return m_plot.bottom();
    const double share = double(std::clamp<qint64>(megabytes, 0, m_scale.top)) / double(m_scale.top);
    return m_plot.bottom() - share * m_plot.height();
}

void TrafficChart::Layout(const QRectF &plot, double minTickGap, double dateLabelWidth, double dateLabelGap)
{
    m_plot = plot;
    m_bars.clear();
    m_ticks.clear();
    m_lines.clear();
    m_dateLabels.clear();

    qint64 highest = 0;
    for (const ChartDay &day : m_data.days)
        highest = std::max(highest, Drawn(day.received) + Drawn(day.sent));
    for (const ChartRule &rule : m_data.rules)
        highest = std::max(highest, Drawn(rule.threshold));
    const int maxSteps = minTickGap > 0 ? int(plot.height() / minTickGap) : 1;
    m_scale = ChooseChartScale(highest, maxSteps);

    for (qint64 v = 0; v <= m_scale.top; v += m_scale.step)
        m_ticks.push_back({ValueY(v), VolumeText(v)});
    for (size_t i = 0; i < m_data.rules.size(); ++i)
        m_lines.push_back({ValueY(m_data.rules[i].threshold), VolumeText(m_data.rules[i].threshold), int(i)});

    const qint64 n = dayCount();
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
        const double sentTop = ValueY(Drawn(day.received) + Drawn(day.sent));
        m_bars.push_back({QRectF(x, receivedTop, width, bottom - receivedTop),
                          QRectF(x, sentTop, width, receivedTop - sentTop),
                          QRectF(left, plot.top(), pitch, plot.height())});
    }

    m_dateStep = DateLabelStep(pitch, dateLabelWidth, dateLabelGap);
    const bool oneYear = m_data.days.front().date.year() == m_data.days.back().date.year();
    for (qint64 i = 0; i < n; i += m_dateStep)
        m_dateLabels.push_back(
            {plot.left() + (double(i) + 0.5) * pitch, ChartDateText(m_data.days[size_t(i)].date, oneYear)});
}

int TrafficChart::DayAt(const QPointF &point) const
{
    const qint64 n = dayCount();
    if (n == 0 || point.y() < m_plot.top() || point.y() > m_plot.bottom() || point.x() < m_plot.left() ||
        point.x() >= m_plot.right())
        return -1;
    const qint64 i = qint64((point.x() - m_plot.left()) / (m_plot.width() / double(n)));
    return int(std::clamp<qint64>(i, 0, n - 1));
}

} // namespace qvol
