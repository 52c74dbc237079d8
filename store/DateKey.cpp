#include "store/DateKey.h"

#include <QStringList>

namespace qvol {

namespace {

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0')); }

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int month, int year)
{
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    case 2: return isLeap(year) ? 29 : 28;
    default: return 31;
    }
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
    if (!okDay || !okMonth || !okYear || f.month < 1 || f.month > 12 || f.day < 1 ||
        f.day > daysInMonth(f.month, f.year) || f.year < 1)
        return std::nullopt;
    return f;
}

std::optional<int> DateKeyMonth(const QString &key)
{
    const auto f = SplitDateKey(key);
    return f ? std::optional<int>(f->month) : std::nullopt;
}

std::optional<int> DateKeyYear(const QString &key)
{
    const auto f = SplitDateKey(key);
    return f ? std::optional<int>(f->year) : std::nullopt;
}

QString NextDayText(const QString &key)
{
    const auto f = SplitDateKey(key);
    if (!f)
        return QString();
    int day = f->day + 1, month = f->month, year = f->year;
    if (day > daysInMonth(month, year)) {
        day = 1;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return twoDigits(day) + u'.' + twoDigits(month) + u'.' + QString::number(year);
}

} // namespace qvol
