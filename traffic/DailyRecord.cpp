#include "traffic/DailyRecord.h"

#include "store/Layout.h"
#include "store/Registry.h"

#include <cmath>
#include <optional>

namespace qvol {

namespace {
constexpr qint64 kMegabyte = 1000000;

// A value that is absent, or damaged when damaged values are replaced, reads
// as nullopt.
std::optional<qint64> readIfPresent(TRegistry &reg, const QString &name, QStringList *damaged)
{
    if (!reg.ValueExists(name))
        return std::nullopt;
    try {
        return ReadWholeNumber(reg, name);
    } catch (const RegistryError &e) {
        if (!damaged || e.code() != RegistryError::Code::WrongType)
            throw;
        damaged->append(e.message());
        return std::nullopt;
    }
}
// Whether the Float just read under name is that whole number exactly (an
// imported 2.5 reads as 2 but is stored again as 2).
bool holdsExactly(TRegistry &reg, const QString &name, qint64 whole)
{
    return reg.ReadFloat(name) == double(whole);
}
} // namespace

qint64 ReadWholeNumber(TRegistry &reg, const QString &name)
{
    const double d = reg.ReadFloat(name);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(d) || d >= kLimit || d <= -kLimit)
        throw RegistryError(
            RegistryError::Code::WrongType,
            QStringLiteral("Значение «%1» ключа «%2» не является целым числом").arg(name, reg.CurrentPath()));
    return qint64(std::trunc(d));
}

DayTotals UpdateDailyRecord(TRegistry &reg, const QString &dateKey, const QString &adapter, qint64 receivedDelta,
                            qint64 sentDelta, qint64 receivedSpeed, qint64 sentSpeed, QStringList *damaged)
{
    reg.OpenKey(layout::StatisticsRecordKey(dateKey, adapter), true);

    // Every stored value is read before the first write, so a value that
    // cannot be read leaves the whole record untouched (the handle would
    // otherwise commit the writes made before it).
    const std::optional<qint64> peakIn = readIfPresent(reg, layout::kMaxInSpeed, damaged);
    const std::optional<qint64> peakOut = readIfPresent(reg, layout::kMaxOutSpeed, damaged);
    const std::optional<qint64> storedIn = readIfPresent(reg, layout::kInData, damaged);
    const bool inExact = storedIn && holdsExactly(reg, layout::kInData, *storedIn);
    const std::optional<qint64> storedOut = readIfPresent(reg, layout::kOutData, damaged);
    const bool outExact = storedOut && holdsExactly(reg, layout::kOutData, *storedOut);

    DayTotals totals;
    totals.peakReceive = peakIn.value_or(0);
    if (!peakIn || receivedSpeed > *peakIn) {
        reg.WriteFloat(layout::kMaxInSpeed, double(receivedSpeed));
        totals.peakReceive = receivedSpeed;
    }
    totals.peakSend = peakOut.value_or(0);
    if (!peakOut || sentSpeed > *peakOut) {
        reg.WriteFloat(layout::kMaxOutSpeed, double(sentSpeed));
        totals.peakSend = sentSpeed;
    }

    // A total that stays what is stored is not written again: without
    // traffic an update takes no write lock and commits nothing.
    totals.received = storedIn.value_or(0) + receivedDelta / kMegabyte;
    if (!inExact || totals.received != *storedIn)
        reg.WriteFloat(layout::kInData, double(totals.received));
    totals.sent = storedOut.value_or(0) + sentDelta / kMegabyte;
    if (!outExact || totals.sent != *storedOut)
        reg.WriteFloat(layout::kOutData, double(totals.sent));

    reg.CloseKey();
    return totals;
}

} // namespace qvol
