// The notification rules, evaluated once per sampling cycle for the chosen
// adapter after its record was updated.
#pragma once

#include "traffic/DailyRecord.h"

#include <QDateTime>
#include <QString>

namespace qvol {

void EvaluateRules(const QString &adapter, const QDateTime &cycleTime, const DayTotals &dayTotals);

} // namespace qvol
