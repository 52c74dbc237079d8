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
    const qint64 baseIn = readIfPresent(reg, layout::kInData, damaged).value_or(0);
    const qint64 baseOut = readIfPresent(reg, layout::kOutData, damaged).value_or(0);

    if (!peakIn || receivedSpeed > *peakIn)
        reg.WriteFloat(layout::kMaxInSpeed, double(receivedSpeed));
    if (!peakOut || sentSpeed > *peakOut)
        reg.WriteFloat(layout::kMaxOutSpeed, double(sentSpeed));

    DayTotals totals;
    totals.received = baseIn + receivedDelta / kMegabyte;
    reg.WriteFloat(layout::kInData, double(totals.received));
    totals.sent = baseOut + sentDelta / kMegabyte;
    reg.WriteFloat(layout::kOutData, double(totals.sent));

    reg.CloseKey();
    return totals;
}

} // namespace qvol
