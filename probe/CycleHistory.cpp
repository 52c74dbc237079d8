#include "probe/CycleHistory.h"

#include "platform/Log.h"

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

void RecordCycleInHistory(ConnectionState state, bool nameHostAnswered, bool answered, const QString &latencyText)
{
    HistoryRecorder *recorder = HistoryRecorder::Current();
    const std::optional<LinkState> link = CycleLinkState(state, nameHostAnswered);
    if (!recorder || !link)
        return;
    std::optional<int> rtt;
    if (answered) {
        bool ok = false;
        const int ms = latencyText.toInt(&ok);
        rtt = ok && ms >= 0 ? ms : 0;
    }
    try {
        recorder->Record(*link, rtt);
    } catch (const std::exception &e) {
        qCWarning(lcQvol) << "connection history: cycle not recorded:" << e.what();
    }
}

} // namespace qvol

namespace qvol {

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
