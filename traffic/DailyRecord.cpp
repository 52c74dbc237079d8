#include "traffic/DailyRecord.h"

#include "store/Layout.h"
#include "store/Registry.h"
#include "store/Texts.h"

#include <cmath>
#include <optional>

namespace qvol {

namespace {
constexpr qint64 kMegabyte = 1000000;

// A stored Float as the whole number it holds (truncated toward zero).
qint64 WholePart(TRegistry &reg, const QString &name, double d)
{
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(d) || d >= kLimit || d <= -kLimit) {
        throw RegistryError(RegistryError::Code::WrongType,
                            StoreProblemText(StoreProblem::NotAWholeNumber, {name, reg.CurrentPath()}));
    }
    return qint64(std::trunc(d));
}

struct StoredNumber {
    qint64 whole = 0;
    bool exact = false; // the Float is that whole number (an imported 2.5 reads as 2)
};

// A value that is absent, or damaged when damaged values are replaced, reads
// as nullopt.
std::optional<StoredNumber> readIfPresent(TRegistry &reg, const QString &name, QStringList *damaged)
{
    if (!reg.ValueExists(name))
        return std::nullopt;
    try {
        const double d = reg.ReadFloat(name);
        const qint64 whole = WholePart(reg, name, d);
        return StoredNumber{whole, d == double(whole)};
    } catch (const RegistryError &e) {
        if (!damaged || e.code() != RegistryError::Code::WrongType)
            throw;
        damaged->append(e.message());
        return std::nullopt;
    }
}
} // namespace

qint64 ReadWholeNumber(TRegistry &reg, const QString &name)
{
    return WholePart(reg, name, reg.ReadFloat(name));
}

DayTotals UpdateDailyRecord(TRegistry &reg, const QString &dateKey, const QString &adapter, qint64 receivedDelta,
                            qint64 sentDelta, qint64 receivedSpeed, qint64 sentSpeed, QStringList *damaged)
{
    reg.OpenKey(layout::StatisticsRecordKey(dateKey, adapter), true);

    // Every stored value is read before the first write, so a value that
    // cannot be read leaves the whole record untouched (the handle would
    // otherwise commit the writes made before it).
    const std::optional<StoredNumber> peakIn = readIfPresent(reg, layout::kMaxInSpeed, damaged);
    const std::optional<StoredNumber> peakOut = readIfPresent(reg, layout::kMaxOutSpeed, damaged);
    const std::optional<StoredNumber> storedIn = readIfPresent(reg, layout::kInData, damaged);
    const std::optional<StoredNumber> storedOut = readIfPresent(reg, layout::kOutData, damaged);

    DayTotals totals;
    totals.peakReceive = peakIn ? peakIn->whole : 0;
    if (!peakIn || receivedSpeed > peakIn->whole) {
        reg.WriteFloat(layout::kMaxInSpeed, double(receivedSpeed));
        totals.peakReceive = receivedSpeed;
    }
    totals.peakSend = peakOut ? peakOut->whole : 0;
    if (!peakOut || sentSpeed > peakOut->whole) {
        reg.WriteFloat(layout::kMaxOutSpeed, double(sentSpeed));
        totals.peakSend = sentSpeed;
    }

    // A total that stays exactly what is stored is not written again:
    // without traffic an update takes no write lock and commits nothing.
    totals.received = (storedIn ? storedIn->whole : 0) + receivedDelta / kMegabyte;
    if (!storedIn || !storedIn->exact || totals.received != storedIn->whole)
        reg.WriteFloat(layout::kInData, double(totals.received));
    totals.sent = (storedOut ? storedOut->whole : 0) + sentDelta / kMegabyte;
    if (!storedOut || !storedOut->exact || totals.sent != storedOut->whole)
        reg.WriteFloat(layout::kOutData, double(totals.sent));

    reg.CloseKey();
    return totals;
}

} // namespace qvol
