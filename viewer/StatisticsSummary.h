// The figures of the statistics window: an adapter's received and sent
// megabytes and its peak speeds, over every recorded day and over a period
// of days, summed from the daily records of the store.
#pragma once

#include <QString>
#include <QStringList>

namespace qvol {

// Sums of the received and sent megabytes and maxima of the peak speeds
// (bytes per second). The maxima start at 0, so no stored value below
// zero ever raises them. TotalsTexts (viewer/Texts.h) makes their texts.
struct StatTotals {
    qint64 InData = 0;
    qint64 OutData = 0;
    qint64 MaxInSpeed = 0;
    qint64 MaxOutSpeed = 0;
    bool operator==(const StatTotals &) const = default;
};

// The day after which a period ends: the end key itself, or the day after
// the start when the end lies before the start (compared as dates, year
// first). Both must be date keys.
QString PeriodEndKey(const QString &startKey, const QString &endKey);

class StatisticsSummary {
public:
    // Create: a record key that is looked at and missing is created empty,
    // as every reader of the store does. ReadOnly: nothing is ever created;
    // a store file that does not exist reads as an empty store.
    enum class Keys { Create, ReadOnly };

    explicit StatisticsSummary(const QString &hivePath, Keys keys = Keys::Create);

    // Adds the record "Statistics\<dayKey>\<adapter>" to the totals: the
    // values that exist, each truncated toward zero; sums saturate instead
    // of overflowing. A value that is no finite 8-byte number throws
    // RegistryError naming it.
    void AddRecord(StatTotals &totals, const QString &dayKey, const QString &adapter);

    // Every sub-key of "Statistics", whatever its name.
    StatTotals AllTime(const QString &adapter);
    // The days from startKey up to, not including, endKey, walked with
    // NextDayText; equal keys give an empty period, and an end before the
    // start is taken as the day after it (PeriodEndKey).
    StatTotals Period(const QString &startKey, const QString &endKey, const QString &adapter);

    // Whether any day holds a record of the adapter (names compare as the
    // store's keys do, without letter case).
    bool HasRecords(const QString &adapter);

private:
    bool storeMissing() const;
    QString m_hive;
    Keys m_keys;
};

} // namespace qvol
