/*
 * Turns a probe cycle's connection state into the history's link state and passes it, with a
 * clamped round trip, to the process-wide recorder. StartConnectionHistory creates that recorder
 * once and StopConnectionHistory stops it. A cycle that comes before any recorder exists, or while
 * the state is still Unknown, is dropped.
 */
#include "probe/CycleHistory.h"

#include "platform/Log.h"

#include <algorithm>
#include <limits>

namespace qvol {

std::optional<LinkState> CycleLinkState(ConnectionState state, bool nameHostAnswered)
{
    switch (state) {
    case Connected: return nameHostAnswered ? LinkState::Connected : LinkState::DnsError;
    case Disconnected: return LinkState::Disconnected;
    case Unknown: break;
    }
    return std::nullopt;
}

void RecordCycleInHistory(ConnectionState state, bool nameHostAnswered, std::optional<qint64> roundTripMs,
                          const QDateTime &when)
{
    HistoryRecorder *recorder = HistoryRecorder::Current();
    const std::optional<LinkState> link = CycleLinkState(state, nameHostAnswered);
    if (!recorder || !link)
        return;
    std::optional<int> rtt;
    if (roundTripMs)
        rtt = int(std::clamp<qint64>(*roundTripMs, 0, std::numeric_limits<int>::max()));
    try {
        recorder->Record(*link, rtt, when);
    } catch (const std::exception &e) {
        qCWarning(lcQvol) << "connection history: cycle not recorded:" << e.what();
    }
}

void StartConnectionHistory(const QString &hivePath)
{
    if (HistoryRecorder::Current())
        return;
    // Lives as long as the process; stopped by StopConnectionHistory.
    auto *recorder = new HistoryRecorder(HistoryStore::PathBeside(hivePath), Clock::System());
    HistoryRecorder::SetCurrent(recorder);
}

void StopConnectionHistory()
{
    if (HistoryRecorder *recorder = HistoryRecorder::Current())
        recorder->Stop();
}

} // namespace qvol
