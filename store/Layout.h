// Every key path and value name of the settings store. Nothing else in the
// program spells them. Paths are relative to HKEY_LOCAL_MACHINE.
#pragma once

#include <QString>

namespace qvol::layout {

// Keys
inline const QString kProductKey = QStringLiteral("SOFTWARE\\Quorvane Group\\Quorvane Ostrelink");
inline const QString kStatisticsKey = kProductKey + QStringLiteral("\\Statistics");
inline const QString kNotificationsKey = kProductKey + QStringLiteral("\\Notifications");
inline const QString kRunKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");

// "Statistics\<date key>": the key of one day.
inline QString DayKey(const QString &dateKey) { return kStatisticsKey + u'\\' + dateKey; }
// "Statistics\<date key>\<adapter name>": one statistics record.
inline QString StatisticsRecordKey(const QString &dateKey, const QString &adapterName)
{
    return DayKey(dateKey) + u'\\' + adapterName;
}
// "Notifications\<rule name>": one notification rule.
inline QString NotificationRuleKey(const QString &ruleName) { return kNotificationsKey + u'\\' + ruleName; }

// Values of the product key: their types, defaults and ranges are in the
// settings table (store/Settings.h).
inline const QString kHost = QStringLiteral("Host");                       // String
inline const QString kTimeout = QStringLiteral("Timeout");                 // Integer, ms
inline const QString kSounds = QStringLiteral("Sounds");                   // Bool
inline const QString kCurrentAdapter = QStringLiteral("CurrentAdapter");   // String
inline const QString kFirstStart = QStringLiteral("FirstStart");           // Bool, presence counts
inline const QString kFirstStartEx = QStringLiteral("FirstStartEx");       // Bool, presence counts
inline const QString kNeverShowBanner = QStringLiteral("NeverShowBanner"); // Bool, presence counts

// Values of a statistics record (all Float)
inline const QString kInData = QStringLiteral("InData");           // megabytes received that day
inline const QString kOutData = QStringLiteral("OutData");         // megabytes sent that day
inline const QString kMaxInSpeed = QStringLiteral("MaxInSpeed");   // peak receive speed, bytes/s
inline const QString kMaxOutSpeed = QStringLiteral("MaxOutSpeed"); // peak send speed, bytes/s

// Values of a notification rule
inline const QString kRuleAdapter = QStringLiteral("Adapter");     // String
inline const QString kRulePeriod = QStringLiteral("Period");       // Integer: 0 day, 1 month, -1 none
inline const QString kRuleCondition = QStringLiteral("Condition"); // Integer: 0 received, 1 sent, 2 both
inline const QString kRuleDataCount = QStringLiteral("DataCount"); // Integer, megabytes
inline const QString kRuleDayMark = QStringLiteral("CD");          // String, date key of the last dismissal
inline const QString kRuleMonthMark = QStringLiteral("CM");        // Integer, month of the last dismissal
inline const QString kRuleStartDay = QStringLiteral("StartDay");   // Integer 1..31, a month rule's first day
inline const QString kRulePeriodMark = QStringLiteral("CP");       // String, first day of the last dismissed period

// Value of the Run key: full path of the executable; presence means start at login.
inline const QString kRunValue = QStringLiteral("QVOL");

} // namespace qvol::layout
