/*
 * Turns the sampler's figures and the rules' notices into the texts a user reads, all through
 * QCoreApplication::translate in one context. VolumeText and SpeedText format single amounts;
 * MakeTrafficLines and SpeedAndVolume combine them into the window and hint lines, and
 * RuleNoticeText joins ConditionText with a date or a month name from MonthName. The helpers hold
 * no state and may be called in any order.
 */
#include "traffic/Texts.h"

#include "store/DateKey.h"
#include "traffic/Rules.h"
#include "traffic/Sampler.h"

#include <QCoreApplication>

namespace qvol {

namespace {

// A speed and the day's amount of one direction: "12 Кб/с (1.05 Гб)".
QString SpeedAndVolume(qint64 bytesPerSecond, qint64 megabytes)
{
    return QCoreApplication::translate("qvol::TrafficTexts", "%1 (%2)")
        .arg(SpeedText(bytesPerSecond), VolumeText(megabytes));
}

// What the rule counted and how much: "Объём загруженных данных превысил
// 500 Мб". One branch per condition.
QString ConditionText(const RuleNotice &n)
{
    // The threshold is printed as its plain integer, whatever the size of the amount.
    const QString threshold = QString::number(n.threshold);
    if (n.condition == kConditionReceived)
        return QCoreApplication::translate("qvol::TrafficTexts", "Объём загруженных данных превысил %1 Мб")
            .arg(threshold);
    if (n.condition == kConditionTotal)
        return QCoreApplication::translate("qvol::TrafficTexts", "Объём всех данных превысил %1 Мб").arg(threshold);
    // Any condition other than the received and total ones reads as the sent one.
    return QCoreApplication::translate("qvol::TrafficTexts", "Объём отданных данных превысил %1 Мб").arg(threshold);
}

} // namespace

QString VolumeText(qint64 n)
{
    // Up to 1000 inclusive stays in megabytes, so 1000 shows as "1000 Мб", not "1.00 Гб".
    if (n <= 1000)
        return QCoreApplication::translate("qvol::TrafficTexts", "%1 Мб").arg(n);
    // Hundredths of a gigabyte, truncated and zero-padded to two digits: 1050 gives g = 1, h = 105
    // % 100 = 5, shown as "1.05 Гб"; 1999 gives "1.99 Гб".
    const qint64 h = (n / 10) % 100;
    const qint64 g = n / 1000;
    return QCoreApplication::translate("qvol::TrafficTexts", "%1.%2 Гб")
        .arg(QString::number(g), QStringLiteral("%1").arg(h, 2, 10, QChar(u'0')));
}

QString SpeedText(qint64 s)
{
    // Integer division truncates: 12345 bytes per second shows as "12 Кб/с", and 999 as "0 Кб/с".
    if (s <= 1000000)
        return QCoreApplication::translate("qvol::TrafficTexts", "%1 Кб/с").arg(s / 1000);
    const qint64 m = s / 1000000;
    // One truncated decimal: 2345678 gives m = 2, t = 23 % 10 = 3, so "2.3 Мб/с".
    const qint64 t = (s / 100000) % 10;
    return QCoreApplication::translate("qvol::TrafficTexts", "%1.%2 Мб/с").arg(QString::number(m), QString::number(t));
}

TrafficLines MakeTrafficLines(const TrafficSample &s)
{
    TrafficLines l;
    l.download = SpeedAndVolume(s.receiveSpeed, s.day.received);
    l.upload = SpeedAndVolume(s.sendSpeed, s.day.sent);
    l.hintDownload = QCoreApplication::translate("qvol::TrafficTexts", "Скорость загрузки: %1").arg(l.download);
    l.hintUpload = QCoreApplication::translate("qvol::TrafficTexts", "Скорость выгрузки: %1").arg(l.upload);
    l.adapter = QCoreApplication::translate("qvol::TrafficTexts", "Сетевой адаптер: %1").arg(s.adapter);
    return l;
}

QString MonthName(int month)
{
    // Entry 0 is a placeholder so that month numbers index the table directly; QT_TRANSLATE_NOOP
    // only marks the names for extraction, and they are translated at the return.
    static const char *const kNames[13] = {
        "",
        QT_TRANSLATE_NOOP("qvol::TrafficTexts", "январь"),
        QT_TRANSLATE_NOOP("qvol::TrafficTexts", "февраль"),
        QT_TRANSLATE_NOOP("qvol::TrafficTexts", "март"),
        QT_TRANSLATE_NOOP("qvol::TrafficTexts", "апрель"),
        QT_TRANSLATE_NOOP("qvol::TrafficTexts", "май"),
        QT_TRANSLATE_NOOP("qvol::TrafficTexts", "июнь"),
        QT_TRANSLATE_NOOP("qvol::TrafficTexts", "июль"),
        QT_TRANSLATE_NOOP("qvol::TrafficTexts", "август"),
        QT_TRANSLATE_NOOP("qvol::TrafficTexts", "сентябрь"),
        QT_TRANSLATE_NOOP("qvol::TrafficTexts", "октябрь"),
        QT_TRANSLATE_NOOP("qvol::TrafficTexts", "ноябрь"),
        QT_TRANSLATE_NOOP("qvol::TrafficTexts", "декабрь"),
    };
    return month >= 1 && month <= 12 ? QCoreApplication::translate("qvol::TrafficTexts", kNames[month]) : QString();
}

QString RuleNoticeText(const RuleNotice &n)
{
    // A daily notice names its date through DateKey; any other period is read as monthly and names
    // only the month.
    if (n.period == kPeriodDay)
        return QCoreApplication::translate("qvol::TrafficTexts", "%1 за сутки (%2).")
            .arg(ConditionText(n), DateKey(n.date));
    return QCoreApplication::translate("qvol::TrafficTexts", "%1 за месяц (%2).")
        .arg(ConditionText(n), MonthName(n.date.month()));
}

QString RuleThresholdText(qint32 stored)
{
    // The cast shows the stored bits as unsigned beside the signed reading, so -1 appears as
    // 4294967295 (with sign -1).
    return QCoreApplication::translate("qvol::TrafficTexts",
                                       "Порог «DataCount» равен %1 (со знаком %2), а наибольший допустимый — %3 Мб")
        .arg(quint32(stored))
        .arg(stored)
        .arg(kMaxRuleThreshold);
}

} // namespace qvol
