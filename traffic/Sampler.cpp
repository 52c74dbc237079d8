#include "traffic/Sampler.h"

#include "platform/Log.h"
#include "store/DateKey.h"
#include "store/Registry.h"

#include <algorithm>
#include <exception>

namespace qvol {

namespace {
constexpr qint64 kMegabyte = 1000000;
}

qint64 SpeedOf(qint64 delta, qint64 elapsedMs)
{
    if (delta <= 0 || elapsedMs <= 0)
        return 0;
    // Split so that delta * 1000 cannot overflow.
    return (delta / elapsedMs) * 1000 + (delta % elapsedMs) * 1000 / elapsedMs;
}

SamplerCycle::SamplerCycle(Clock clock, AdapterSource source, RuleNotifier notifier)
    : m_clock(std::move(clock)), m_source(std::move(source)), m_rules(std::move(notifier))
{
}

SamplerCycle::Pending &SamplerCycle::pendingFor(const QString &dateKey, const QString &adapter)
{
    if (!m_pending.empty() && m_pending.back().dateKey == dateKey && m_pending.back().adapter == adapter)
        return m_pending.back();

    Pending fresh;
    fresh.dateKey = dateKey;
    fresh.adapter = adapter;
    const auto waiting = std::find_if(m_pending.begin(), m_pending.end(),
                                      [&](const Pending &p) { return p.dateKey == dateKey && p.adapter == adapter; });
    if (waiting != m_pending.end()) {
        // Back to a record that still waits for an update (the adapter was
        // switched back the same day).
        fresh = *waiting;
        m_pending.erase(waiting);
    }
    if (!m_pending.empty()) {
        Pending &previous = m_pending.back();
        const qint64 restIn = previous.in % kMegabyte;
        const qint64 restOut = previous.out % kMegabyte;
        previous.in -= restIn;
        previous.out -= restOut;
        // Below a whole megabyte nothing can be added to a record: on the
        // same adapter it goes on into the new day, on another it is left.
        if (previous.adapter == adapter) {
            fresh.in += restIn;
            fresh.out += restOut;
        }
        // What a failed update left stays for its own record.
        if (!previous.unsaved && previous.in == 0 && previous.out == 0)
            m_pending.pop_back();
    }
    m_pending.push_back(std::move(fresh));
    return m_pending.back();
}

bool SamplerCycle::store(Pending &p, DayTotals *totals)
{
    QStringList damaged;
    try {
        TRegistry reg;
        *totals = UpdateDailyRecord(reg, p.dateKey, p.adapter, p.in, p.out, p.peakIn, p.peakOut, &damaged);
    } catch (const std::exception &e) {
        p.unsaved = true;
        if (m_lastError.isEmpty()) {
            m_lastError = QString::fromUtf8(e.what());
            if (const auto *registryError = dynamic_cast<const RegistryError *>(&e))
                m_lastBlock = registryError->writeBlock();
        }
        return false;
    }
    for (const QString &d : std::as_const(damaged)) {
        if (m_reportedDamage.contains(d))
            continue;
        m_reportedDamage.insert(d);
        qCWarning(lcQvol, "Statistics: %s; it is replaced by what is counted from now on", qUtf8Printable(d));
    }
    p.in %= kMegabyte;
    p.out %= kMegabyte;
    p.peakIn = 0;
    p.peakOut = 0;
    p.unsaved = false;
    return true;
}

// One line when updates start failing (and when the cause changes while
// they fail), one when everything kept meanwhile is in the records again.
void SamplerCycle::reportStoreState(const QDateTime &cycleTime)
{
    if (!m_lastError.isEmpty()) {
        if (!m_outage) {
            m_outage = Outage{cycleTime, m_lastBlock, 0};
        } else if (m_outage->block == m_lastBlock) {
            ++m_outage->cycles;
            return;
        }
        m_outage->block = m_lastBlock;
        ++m_outage->cycles;
        if (m_lastBlock == WriteBlock::Unknown)
            qCWarning(lcQvol, "Statistics cannot be stored, the traffic is kept until they can: %s",
                      qUtf8Printable(m_lastError));
        else
            qCWarning(lcQvol, "Statistics cannot be stored: %s; the traffic is kept until they can (%s)",
                      WriteBlockName(m_lastBlock), qUtf8Printable(m_lastError));
        return;
    }
    if (!m_outage)
        return;
    qCInfo(lcQvol, "Statistics stored again: the traffic kept since %s (%d failed updates) is in the records",
           qUtf8Printable(m_outage->since.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))), m_outage->cycles);
    m_outage.reset();
}

bool SamplerCycle::nothingToStore(const Pending &current, const std::optional<TRegistry::Stamp> &now) const
{
    return m_settled && now && *now == *m_settled && m_pending.size() == 1 && !current.unsaved &&
           current.dateKey == m_settledDate && current.adapter == m_settledAdapter && current.in < kMegabyte &&
           current.out < kMegabyte && current.peakIn <= m_totals.peakReceive && current.peakOut <= m_totals.peakSend;
}

void SamplerCycle::settle(const std::optional<TRegistry::Stamp> &before, bool quiet)
{
    m_settled.reset();
    if (!quiet || !before || m_pending.size() != 1 || m_pending.back().unsaved)
        return;
    // Someone else's commit during this cycle may not be in what it read.
    const std::optional<TRegistry::Stamp> after = DefaultStoreStamp();
    if (!after || after->connection != before->connection || after->dataVersion != before->dataVersion)
        return;
    m_settled = after;
    m_settledDate = m_pending.back().dateKey;
    m_settledAdapter = m_pending.back().adapter;
}

void SamplerCycle::takeSpeeds(const QDateTime &cycleTime)
{
    if (!m_sample)
        return;
    m_sample->receiveSpeed = m_inSpeed;
    m_sample->sendSpeed = m_outSpeed;
    m_sample->time = cycleTime;
}

bool SamplerCycle::Run(const QString &chosenAdapter)
{
    const std::vector<AdapterEntry> entries = m_source ? m_source() : std::vector<AdapterEntry>{};
    // Interface names are unique, so at most one entry matches.
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&chosenAdapter](const AdapterEntry &e) { return e.name == chosenAdapter; });
    if (it == entries.end())
        return false;
    const AdapterEntry &entry = *it;

    const QDateTime cycleTime = m_clock.localNow();
    const qint64 nowMs = m_clock.monotonicMs();

    // A reading is compared only with an earlier reading of the same
    // interface: another adapter, a re-created interface (new index) or a
    // counter that went down (reset) starts measuring afresh.
    const bool sameAdapter = m_havePrevious && m_previousName == entry.name;
    const bool comparable = sameAdapter && m_previousIndex == entry.ifIndex && entry.inOctets >= m_previousIn &&
                            entry.outOctets >= m_previousOut;
    const qint64 inDelta = comparable ? qint64(entry.inOctets - m_previousIn) : 0;
    const qint64 outDelta = comparable ? qint64(entry.outOctets - m_previousOut) : 0;
    const qint64 elapsed = comparable ? nowMs - m_previousMs : 0;

    m_havePrevious = true;
    m_previousName = entry.name;
    m_previousIndex = entry.ifIndex;
    m_previousIn = entry.inOctets;
    m_previousOut = entry.outOctets;
    m_previousMs = nowMs;

    m_inSpeed = SpeedOf(inDelta, elapsed);
    m_outSpeed = SpeedOf(outDelta, elapsed);

    // The octets belong to the day of this reading.
    Pending &current = pendingFor(DateKey(cycleTime.date()), entry.name);
    current.in += inDelta;
    current.out += outDelta;
    current.peakIn = std::max(current.peakIn, m_inSpeed);
    current.peakOut = std::max(current.peakOut, m_outSpeed);

    m_lastError.clear();
    m_lastBlock = WriteBlock::Unknown;
    const std::optional<TRegistry::Stamp> before = DefaultStoreStamp();
    if (nothingToStore(current, before)) {
        takeSpeeds(cycleTime);
        return true;
    }
    // Records of earlier days or other adapters whose updates failed first;
    // the current one is the last.
    for (std::size_t i = 0; i + 1 < m_pending.size();) {
        DayTotals ignored;
        if (store(m_pending[i], &ignored))
            m_pending.erase(m_pending.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
    DayTotals totals;
    const bool stored = store(m_pending.back(), &totals);

    reportStoreState(cycleTime);

    if (stored) {
        m_totals = totals;
        m_sample = TrafficSample{entry.name, m_inSpeed, m_outSpeed, totals, cycleTime};
    } else if (!m_sample || m_sample->adapter != entry.name) {
        // Nothing true to show yet for this adapter: the windows keep what
        // they show.
        settle(before, false);
        return true;
    } else {
        takeSpeeds(cycleTime);
    }
    const bool quiet = stored && m_rules.Evaluate(entry.name, cycleTime, m_totals) == RulesOutcome::Quiet;
    settle(before, quiet);
    return true;
}

} // namespace qvol
