/*
 * Builds the unit texts with integer division, truncating rather than rounding.
 */
#include "traffic/Format.h"

namespace qvol {

QString VolumeText(qint64 n)
{
    // Exactly 1000 stays "1000 Мб".
    if (n <= 1000)
        return QString::number(n) + QStringLiteral(" Мб");
    // Example: 1057 gives h = 105 % 100 = 5 and g = 1, so "1.05 Гб".
    const qint64 h = (n / 10) % 100;
    const qint64 g = n / 1000;
    return QString::number(g) + u'.' + QStringLiteral("%1").arg(h, 2, 10, QChar(u'0')) + QStringLiteral(" Гб");
}

QString SpeedText(qint64 s)
{
    if (s <= 1000000)
        return QString::number(s / 1000) + QStringLiteral(" Кб/с");
    const qint64 m = s / 1000000;
    // Example: 2345678 gives m = 2 and t = 3, so "2.3 Мб/с".
    const qint64 t = (s / 100000) % 10;
    return QString::number(m) + u'.' + QString::number(t) + QStringLiteral(" Мб/с");
}

} // namespace qvol
