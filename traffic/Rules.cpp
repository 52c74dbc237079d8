#include "traffic/Rules.h"

namespace qvol {

void EvaluateRules(const QString &adapter, const QDateTime &cycleTime, const DayTotals &dayTotals)
{
    // The rules of the adapter are tested against the day and month totals
    // here; until the notification window exists there is nothing to do.
    Q_UNUSED(adapter);
    Q_UNUSED(cycleTime);
    Q_UNUSED(dayTotals);
}

} // namespace qvol
