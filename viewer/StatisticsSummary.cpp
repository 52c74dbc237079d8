#include "viewer/StatisticsSummary.h"

#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/DailyRecord.h"

#include <QFileInfo>
#include <QSet>

#include <limits>

namespace qvol {

namespace {

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

// The walk of a computation reads inside the snapshot of this handle, held
// open on "Statistics" for its whole length: the handles of one thread share
// their transaction, so the records are read at one moment and without a
// lock round trip each (a record key created on the way ends that snapshot;
// the walk then goes on with fresh ones).
struct StatisticsKey {
    TRegistry reg;
    bool open = false;
    StatisticsKey(const QString &hive, bool create) : reg(hive) { open = reg.OpenKey(layout::kStatisticsKey, create); }
};

} // namespace

QString PeriodEndKey(const QString &startKey, const QString &endKey)
{
    const auto s = SplitDateKey(startKey);
    const auto e = SplitDateKey(endKey);
    if (!s || !e)
        return endKey;
    const bool before = e->year < s->year || (e->year == s->year && e->month < s->month) ||
                        (e->year == s->year && e->month == s->month && e->day < s->day);
    return before ? NextDayText(startKey) : endKey;
}

StatisticsSummary::StatisticsSummary(const QString &hivePath, Keys keys) : m_hive(hivePath), m_keys(keys) {}

bool StatisticsSummary::storeMissing() const
{
    return m_keys == Keys::ReadOnly && !QFileInfo::exists(m_hive);
}

void StatisticsSummary::AddRecord(StatTotals &totals, const QString &dayKey, const QString &adapter)
{
    TRegistry reg(m_hive);
    // A day or adapter name that cannot be part of a key path (empty, or
    // with a backslash) names no record.
    if (dayKey.isEmpty() || adapter.isEmpty() || dayKey.contains(u'\\') || adapter.contains(u'\\'))
        return;
    if (!reg.OpenKey(layout::StatisticsRecordKey(dayKey, adapter), m_keys == Keys::Create))
        return;
    if (reg.ValueExists(layout::kInData))
        totals.InData = saturatingAdd(totals.InData, ReadWholeNumber(reg, layout::kInData));
    if (reg.ValueExists(layout::kOutData))
        totals.OutData = saturatingAdd(totals.OutData, ReadWholeNumber(reg, layout::kOutData));
    if (reg.ValueExists(layout::kMaxInSpeed))
        totals.MaxInSpeed = std::max(totals.MaxInSpeed, ReadWholeNumber(reg, layout::kMaxInSpeed));
    if (reg.ValueExists(layout::kMaxOutSpeed))
        totals.MaxOutSpeed = std::max(totals.MaxOutSpeed, ReadWholeNumber(reg, layout::kMaxOutSpeed));
    reg.CloseKey();
}

StatTotals StatisticsSummary::AllTime(const QString &adapter)
{
    StatTotals totals;
    if (storeMissing())
        return totals;
    StatisticsKey stats(m_hive, m_keys == Keys::Create);
    if (!stats.open)
        return totals;
    const QStringList days = stats.reg.GetKeyNames();
    for (const QString &day : days)
        AddRecord(totals, day, adapter);
    return totals;
}

bool StatisticsSummary::HasRecords(const QString &adapter)
{
    if (storeMissing() || adapter.isEmpty() || adapter.contains(u'\\'))
        return false;
    StatisticsKey stats(m_hive, false);
    if (!stats.open)
        return false;
    const QStringList days = stats.reg.GetKeyNames();
    for (const QString &day : days) {
        TRegistry reg(m_hive);
        if (reg.OpenKey(layout::StatisticsRecordKey(day, adapter), false))
            return true;
    }
    return false;
}

StatTotals StatisticsSummary::Period(const QString &startKey, const QString &endKey, const QString &adapter)
{
    StatTotals totals;
    if (storeMissing() || !SplitDateKey(startKey) || !SplitDateKey(endKey))
        return totals;
    const QString end = PeriodEndKey(startKey, endKey);
    StatisticsKey stats(m_hive, m_keys == Keys::Create);
    if (!stats.open)
        return totals;
    // Without creation, a day that has no key adds nothing: only the days
    // present are opened, so a long period costs no more than the records.
    QSet<QString> present;
    if (m_keys == Keys::ReadOnly)
        for (const QString &day : stats.reg.GetKeyNames())
            present.insert(FoldName(day));
    for (QString day = startKey; day != end && !day.isEmpty(); day = NextDayText(day)) {
        if (m_keys == Keys::Create || present.contains(day))
            AddRecord(totals, day, adapter);
    }
    return totals;
}

} // namespace qvol
