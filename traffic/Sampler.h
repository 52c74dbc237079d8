// One sampling cycle of the traffic sampler: finds the chosen adapter, takes
// the difference of its octet counters since the last reading, turns it into
// speeds, adds the whole megabytes to the day's record and keeps the texts
// that the windows show.
#pragma once

#include "traffic/Adapters.h"
#include "traffic/DailyRecord.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

namespace qvol {

// The clocks of the sampler: a monotonic one for the time between two
// readings and the local wall clock for the day a reading belongs to.
struct SamplerClock {
    std::function<qint64()> monotonicMs;
    std::function<QDateTime()> localNow;
    static SamplerClock System();
};

using AdapterSource = std::function<std::vector<AdapterEntry>()>;

// What the sampler shows; empty until the chosen adapter is found.
struct SamplerTexts {
    QString downloadSpeed; // SpeedText of the receive speed
    QString uploadSpeed;   // SpeedText of the send speed
    QString received;      // VolumeText of the day's received total
    QString sent;          // VolumeText of the day's sent total
    QString adapter;       // the name of the adapter last found
};

// The five lines handed to the main window and the pop-up hint.
struct HandOverTexts {
    QString mainDownload; // main window, download
    QString hintDownload; // pop-up hint, download
    QString mainUpload;
    QString hintUpload;
    QString adapterLine; // main window, adapter line
};
HandOverTexts MakeHandOverTexts(const SamplerTexts &texts);

class SamplerCycle {
public:
    explicit SamplerCycle(SamplerClock clock = SamplerClock::System(), AdapterSource source = &EnumerateAdapters);

    // Runs one cycle for the adapter of that name. Answers whether the
    // adapter was found. A cycle whose record update fails (a stored value
    // that is no number, a failing store) keeps its octets for the next
    // cycle and leaves the amounts as they were; it never throws for that.
    bool Run(const QString &chosenAdapter);

    const SamplerTexts &Texts() const { return m_texts; }
    // Speeds (bytes per second) and totals of the last cycle that found the
    // adapter.
    qint64 ReceiveSpeed() const { return m_inSpeed; }
    qint64 SendSpeed() const { return m_outSpeed; }
    DayTotals Totals() const { return m_totals; }
    // Octets not yet added to a record (below a whole megabyte, or kept
    // from a cycle whose update failed).
    qint64 PendingReceived() const { return m_pendingIn; }
    qint64 PendingSent() const { return m_pendingOut; }
    // Why the last cycle's record update failed; empty when it did not.
    QString LastError() const { return m_lastError; }

private:
    SamplerClock m_clock;
    AdapterSource m_source;

    // The previous reading and where it came from.
    bool m_havePrevious = false;
    QString m_previousName;
    int m_previousIndex = 0;
    quint64 m_previousIn = 0;
    quint64 m_previousOut = 0;
    qint64 m_previousMs = 0;

    qint64 m_pendingIn = 0;
    qint64 m_pendingOut = 0;
    qint64 m_inSpeed = 0;
    qint64 m_outSpeed = 0;
    DayTotals m_totals;
    SamplerTexts m_texts;
    QString m_lastError;
};

// Bytes per second of delta octets moved in elapsedMs; 0 without a positive
// interval.
qint64 SpeedOf(qint64 delta, qint64 elapsedMs);

} // namespace qvol
