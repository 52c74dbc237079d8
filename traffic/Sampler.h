// One sampling cycle of the traffic sampler: finds the chosen adapter, takes
// the difference of its octet counters since the last reading, turns it into
// speeds, adds the whole megabytes to the day's record, evaluates the rules
// and keeps the figures that the windows show.
#pragma once

#include "platform/Clock.h"
#include "store/Registry.h"
#include "traffic/Adapters.h"
#include "traffic/DailyRecord.h"
#include "traffic/Rules.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace qvol {

using AdapterSource = std::function<std::vector<AdapterEntry>()>;

// What the sampler hands over after a cycle: the figures the windows show.
struct TrafficSample {
    QString adapter;         // the adapter measured
    qint64 receiveSpeed = 0; // bytes per second since the reading before
    qint64 sendSpeed = 0;
    DayTotals day;  // the day's megabytes and peaks, as last stored
    QDateTime time; // the local time of the cycle
    bool operator==(const TrafficSample &) const = default;
};

class SamplerCycle {
public:
    // Each notice of a rule that fires goes to `notifier` (none: dropped).
    explicit SamplerCycle(Clock clock = Clock::System(), AdapterSource source = &EnumerateAdapterCounters,
                          RuleNotifier notifier = {});

    // Runs one cycle for the adapter of that name. Answers whether the
    // adapter was found. Octets belong to the day and the adapter they were
    // measured on: a cycle whose record update fails (a failing store)
    // keeps them for that day's record, which the next cycles try again,
    // also after midnight and after the adapter changed. A value of the
    // record that is no number is replaced by what is counted from then on
    // and reported once in the log. Never throws for any of that.
    bool Run(const QString &chosenAdapter);

    // Empty until a cycle that found the adapter has stored its record.
    // Then the adapter, the speeds and the time of the last cycle that found
    // it, with the day's figures of the last update that succeeded. While
    // updates fail, a cycle on another adapter than the sample's leaves the
    // sample as it was: there is nothing true to show for it yet.
    const std::optional<TrafficSample> &Sample() const { return m_sample; }
    // Speeds (bytes per second) of the last cycle that found the adapter,
    // and the totals of the last record update that succeeded.
    qint64 ReceiveSpeed() const { return m_inSpeed; }
    qint64 SendSpeed() const { return m_outSpeed; }
    DayTotals Totals() const { return m_totals; }
    // Octets of the current day and adapter not yet added to its record
    // (below a whole megabyte, or kept from cycles whose update failed).
    qint64 PendingReceived() const { return m_pending.empty() ? 0 : m_pending.back().in; }
    qint64 PendingSent() const { return m_pending.empty() ? 0 : m_pending.back().out; }
    // Records of earlier days or other adapters still waiting for an update.
    int WaitingRecords() const { return m_pending.empty() ? 0 : int(m_pending.size()) - 1; }
    // Why the last cycle's record update failed; empty when it did not.
    QString LastError() const { return m_lastError; }
    // What the file system said of it, where it said anything.
    WriteBlock LastWriteBlock() const { return m_lastBlock; }

private:
    // What was measured for one day's record of one adapter and is not yet
    // stored in it.
    struct Pending {
        QString dateKey;
        QString adapter;
        qint64 in = 0; // octets
        qint64 out = 0;
        qint64 peakIn = 0; // the highest speeds not yet stored
        qint64 peakOut = 0;
        bool unsaved = false; // an update of this record failed
    };
    Pending &pendingFor(const QString &dateKey, const QString &adapter);
    bool store(Pending &p, DayTotals *totals);
    bool nothingToStore(const Pending &current, const std::optional<TRegistry::Stamp> &now) const;
    void settle(const std::optional<TRegistry::Stamp> &before, bool quiet);
    void reportStoreState(const QDateTime &cycleTime);
    // The sample keeps its day's figures and takes this cycle's speeds.
    void takeSpeeds(const QDateTime &cycleTime);

    Clock m_clock;
    AdapterSource m_source;
    RuleEvaluator m_rules;

    // The previous reading and where it came from.
    bool m_havePrevious = false;
    QString m_previousName;
    int m_previousIndex = 0;
    quint64 m_previousIn = 0;
    quint64 m_previousOut = 0;
    qint64 m_previousMs = 0;

    // The record of the current day and adapter last; before it the records
    // whose updates failed.
    std::vector<Pending> m_pending;
    qint64 m_inSpeed = 0;
    qint64 m_outSpeed = 0;
    DayTotals m_totals;
    std::optional<TrafficSample> m_sample;
    QString m_lastError;
    WriteBlock m_lastBlock = WriteBlock::Unknown;
    // Since when updates fail, why, and how many cycles failed.
    struct Outage {
        QDateTime since;
        WriteBlock block = WriteBlock::Unknown;
        int cycles = 0;
    };
    std::optional<Outage> m_outage;
    QSet<QString> m_reportedDamage;

    // Set after a cycle that stored the current record, found no rule
    // firing and saw nobody else write to the store meanwhile: the store's
    // stamp after it. While the stamp stays, the day and the adapter are the
    // same and no whole megabyte or higher peak is pending, another update
    // and evaluation would change nothing and are skipped.
    std::optional<TRegistry::Stamp> m_settled;
    QString m_settledDate;
    QString m_settledAdapter;
};

// Bytes per second of delta octets moved in elapsedMs; 0 without a positive
// interval.
qint64 SpeedOf(qint64 delta, qint64 elapsedMs);

} // namespace qvol
