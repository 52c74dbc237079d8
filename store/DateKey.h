// Date keys: a local date written dd.MM.yyyy. They name the days of the
// statistics and the per-day marks of the notification rules.
#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace qvol {

QString DateKey(const QDate &date);

// The fields of a date key, split at its dots: day, month (second field) and
// year (third field). nullopt when the name is not of that form, so a caller
// walking the statistics can skip a key that is no date.
struct DateKeyFields {
    int day = 0;
    int month = 0;
    int year = 0;
};
std::optional<DateKeyFields> SplitDateKey(const QString &key);

// The date key of the following day ("28.02.2023" -> "01.03.2023"); an empty
// string when the argument is not a date key.
QString NextDayText(const QString &key);

} // namespace qvol
