/*
 * Writes a local date as a dd.MM.yyyy key, reads one back into checked fields, and steps a key to
 * the following day without going through QDate arithmetic.
 */
#include "store/DateKey.h"

#include <QStringList>

namespace qvol {

namespace {

QString twoDigits(int n)
{
    // Pads to two digits with zeros: 5 gives "05".
    return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0'));
}

} // namespace

QString DateKey(const QDate &date)
{
    return twoDigits(date.day()) + u'.' + twoDigits(date.month()) + u'.' + QString::number(date.year());
}

std::optional<DateKeyFields> SplitDateKey(const QString &key)
{
    const QStringList parts = key.split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    DateKeyFields f;
    bool okDay = false, okMonth = false, okYear = false;
    f.day = parts[0].toInt(&okDay);
    f.month = parts[1].toInt(&okMonth);
    f.year = parts[2].toInt(&okYear);
    // Rejects non-numbers, years below 1 and impossible dates such as 31.02.
    if (!okDay || !okMonth || !okYear || f.year < 1 || !QDate::isValid(f.year, f.month, f.day))
        return std::nullopt;
    return f;
}

QString NextDayText(const QString &key)
{
    const auto f = SplitDateKey(key);
    if (!f)
        return QString();
    int day = f->day + 1, month = f->month, year = f->year;
    // Past the month's end the day rolls over: "31.12.2023" gives day 32, which is invalid, so day
    // 1, month 13 wraps to 1, and the year becomes 2024.
    if (!QDate::isValid(year, month, day)) {
        day = 1;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return twoDigits(day) + u'.' + twoDigits(month) + u'.' + QString::number(year);
}

} // namespace qvol
