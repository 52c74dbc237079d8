// The statistics record of one day and one adapter: the megabytes received
// and sent that day and the day's peak speeds.
#pragma once

#include <QString>
#include <QStringList>

namespace qvol {

class TRegistry;

// The day's totals in whole megabytes after an update.
struct DayTotals {
    qint64 received = 0;
    qint64 sent = 0;
    // The record's peak speeds (bytes per second) after the update.
    qint64 peakReceive = 0;
    qint64 peakSend = 0;
    bool operator==(const DayTotals &) const = default;
};

// Adds the whole megabytes of the two deltas (octets) to the record of
// dateKey and adapter, raises its peaks to the two speeds (bytes per second)
// and answers the day's totals. The record is created when missing; a
// missing peak is written whatever the speed, a stored peak only when the
// speed exceeds it. Everything happens in one transaction of reg: either the
// whole update is stored or RegistryError is thrown and the record stays as
// it was.
// A stored value that cannot be read as a number (another type, not finite,
// beyond 64 bits) fails the update when `damaged` is null. Otherwise it is
// taken as absent and overwritten with what this update counts (a total
// starts again from the delta, a peak from the speed), and the reason is
// appended to *damaged; the update then fails only when the store does.
DayTotals UpdateDailyRecord(TRegistry &reg, const QString &dateKey, const QString &adapter, qint64 receivedDelta,
                            qint64 sentDelta, qint64 receivedSpeed, qint64 sentSpeed, QStringList *damaged = nullptr);

// A stored Float read back as the integer it holds (truncated toward zero);
// RegistryError(WrongType) when it is not an 8-byte double or not a finite
// number within the range of a 64-bit integer.
qint64 ReadWholeNumber(TRegistry &reg, const QString &name);

} // namespace qvol
