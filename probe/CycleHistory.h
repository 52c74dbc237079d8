// Hands one probe cycle's outcome to the connection history's recorder.
#pragma once

#include "probe/ProbeState.h"
#include "store/ConnectionHistory.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace qvol {

// The history's state of a cycle: none before the first decision.
std::optional<LinkState> CycleLinkState(ConnectionState state, bool nameHostAnswered);

// Records the cycle with the current recorder (HistoryRecorder::Current),
// if there is one: its state, its time (the one its event log line shows)
// and, when an answer came, its round trip. Never throws; never waits for
// the disk.
void RecordCycleInHistory(ConnectionState state, bool nameHostAnswered, std::optional<qint64> roundTripMs,
                          const QDateTime &when);

// The program's recorder, in "connection-history.db" beside the store file,
// made once; the probe's cycles go to it from then on.
void StartConnectionHistory(const QString &hivePath);
// Ends the recording in order (the program exits): what is queued is
// committed and an open outage ends at the last cycle, by the stop.
void StopConnectionHistory();

} // namespace qvol
