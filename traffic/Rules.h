// The notification rules, evaluated once per sampling cycle for the chosen
// adapter after its record was updated, the dismissal that silences a rule
// for the rest of its day or period, and the status of a rule (how much of
// its threshold is used, how long its period still runs, where it heads).
#pragma once

#include "traffic/DailyRecord.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace qvol {

class TRegistry;

// "Period" of a rule: anything else never fires.
inline constexpr qint32 kPeriodDay = 0;
inline constexpr qint32 kPeriodMonth = 1;
// "Condition" of a rule: 0 counts data received, 2 data received and sent
// together, any other value data sent.
inline constexpr qint32 kConditionReceived = 0;
inline constexpr qint32 kConditionSent = 1;
inline constexpr qint32 kConditionTotal = 2;

// "StartDay" of a per-month rule: the day of the month its period starts on.
inline constexpr int kFirstStartDay = 1;
inline constexpr int kLastStartDay = 31;

// "DataCount" of a rule, its threshold in megabytes, is a DWORD: the store
// keeps its 32 bits and no sign of their own (`qvol-reg` takes -1 and
// 4294967295 for the same bits, and shows them as 0xffffffff). A threshold
// is 0 to kMaxRuleThreshold, the largest the editor's amount field takes;
// a DWORD with its top bit set, whether written as a large number or with a
// minus, makes a bad rule that never fires.
inline constexpr qint32 kMaxRuleThreshold = std::numeric_limits<qint32>::max();
inline bool IsRuleThreshold(qint32 stored)
{
    return stored >= 0;
}

// The notification window's mode for a rule of that period: "1" per day,
// "2" per month.
inline const QString kDayNoticeMode = QStringLiteral("1");
inline const QString kMonthNoticeMode = QStringLiteral("2");

// What a rule that fires hands over; the notification window makes its
// message (RuleNoticeText) and its mode (NoticeMode) from it.
struct RuleNotice {
    QString ruleName;
    qint32 period = kPeriodDay;            // kPeriodDay or kPeriodMonth
    qint32 condition = kConditionReceived; // as stored: 0 received, 2 both, else sent
    qint32 threshold = 0;                  // megabytes
    QDate date;                            // the day of the cycle that found it
    bool operator==(const RuleNotice &) const = default;
};

// The notification window's mode for the notice: kDayNoticeMode or
// kMonthNoticeMode.
QString NoticeMode(const RuleNotice &notice);

// The days a rule counts, first and last included.
struct RulePeriod {
    QDate first;
    QDate last;
    int Days() const { return int(first.daysTo(last)) + 1; }
    bool operator==(const RulePeriod &) const = default;
};

// The period of a per-month rule with that start day (1..31) that holds
// `date`: from the start day of a month to the day before the start day of
// the next one, where a start day past a month's end is that month's last
// day (31: 31 March to 29 April, then 30 April to 30 May). Start day 1 is
// the calendar month.
RulePeriod BillingPeriod(const QDate &date, int startDay);

// The megabytes counted by a condition: received, sent, or both (their sum
// saturated: a damaged record gives a huge figure, never a negative one).
qint64 ConditionAmount(qint32 condition, qint64 received, qint64 sent);

struct PeriodTotals {
    qint64 received = 0;
    qint64 sent = 0;
};
using MonthTotals = PeriodTotals;

// Whether a reader creates the adapter's record key under each day it looks
// at, as the sampler's readers do, or leaves the store as it is (the report,
// the editor's status line).
enum class RecordKeys { Create, ReadOnly };

// The megabytes of the adapter's records of the days first..last. Only those
// days are looked up. Values that cannot be read as numbers are left out and
// described in `problems`.
PeriodTotals ReadPeriodTotals(TRegistry &reg, const QString &adapter, const RulePeriod &period, QStringList *problems,
                              RecordKeys keys = RecordKeys::Create);

// ReadPeriodTotals over one calendar month.
MonthTotals ReadMonthTotals(TRegistry &reg, const QString &adapter, int month, int year, QStringList *problems);

// A rule as stored, read in one go.
struct StoredRule {
    QString adapter;
    qint32 period = -1;
    qint32 condition = 0;
    qint32 threshold = 0;
    int startDay = kFirstStartDay; // absent, unreadable or out of range: 1
    std::optional<QString> dayMark;
    std::optional<qint32> monthMark;
    std::optional<QString> periodMark;
};

// Reads a rule's values; nullopt when the rule does not exist, or (with a
// problem described) when one of "Period", "Condition", "DataCount" is
// missing or not an Integer, the adapter is not a string, or "DataCount" is
// no threshold (IsRuleThreshold). An unreadable
// marker counts as no dismissal; a "StartDay" of another type or out of
// 1..31 counts as absent; both are described in `problems`.
// `unreadable`, when given, gets the store's own words when one of the
// rule's values cannot be read (RuleThresholdText for a bad threshold).
std::optional<StoredRule> ReadRule(TRegistry &reg, const QString &name, QStringList *problems,
                                   QString *unreadable = nullptr);

// "StartDay" of the open rule key of that name: absent, of another type or
// out of 1..31 give 1, and the two latter a description in `problems`.
int ReadStartDay(TRegistry &reg, const QString &ruleName, QStringList *problems);

// The days a rule counts on `today`: the day itself, or the rule's billing
// period; nullopt for a rule of any other period, which never fires.
std::optional<RulePeriod> PeriodOfRule(const StoredRule &rule, const QDate &today);

// Whether the user dismissed the rule's notice for the period that holds
// `today`: per day the day marker, per calendar month the month marker, per
// period of another start day the period marker (the date key of the
// period's first day).
bool IsAcknowledged(const StoredRule &rule, const QDate &today);

// Where a rule stands on a day.
struct RuleStatus {
    RulePeriod period;
    qint64 used = 0;      // megabytes counted so far in the period
    qint64 threshold = 0; // megabytes
    int percent = 0;      // used of threshold, rounded down, 0 to the int's largest
    int daysLeft = 0;     // days of the period from today on, today included
    qint64 forecast = 0;  // megabytes at the period's end at today's pace
    bool acknowledged = false;
};

// The status of a rule of the adapter's records on `today`; nullopt for a
// rule whose period is neither a day nor a month. The forecast spreads the
// use so far evenly over the days gone (today included) and extends it to
// the whole period. The figures saturate at the ends of their types, so
// that damaged records give huge figures, never ones that wrapped round.
std::optional<RuleStatus> StatusOfRule(TRegistry &reg, const StoredRule &rule, const QDate &today,
                                       QStringList *problems, RecordKeys keys);

// Reads every rule afresh and answers the notices of those that fire for
// the adapter at cycleTime, in the order the rules are listed. A rule whose
// values cannot be read is left out and described in `problems`; the others
// are still evaluated. Throws RegistryError only when the store itself
// cannot be used.
std::vector<RuleNotice> FiringRules(TRegistry &reg, const QString &adapter, const QDateTime &cycleTime,
                                    const DayTotals &dayTotals, QStringList *problems);

// Receives each notice of the sampler's evaluation (the notification
// window). Called on the sampler thread.
using RuleNotifier = std::function<void(const RuleNotice &)>;

// How an evaluation ended. Quiet: the rules were read and none fired, so
// the same store, day, adapter and totals give the same again.
enum class RulesOutcome { Quiet, Fired, NotChecked };

// The sampler's evaluation: FiringRules on the default store, every notice
// handed to the notifier given (none: the notices are dropped). Never
// throws; what goes wrong is logged once until it changes.
class RuleEvaluator {
public:
    explicit RuleEvaluator(RuleNotifier notifier = {}) : m_notifier(std::move(notifier)) {}
    RulesOutcome Evaluate(const QString &adapter, const QDateTime &cycleTime, const DayTotals &dayTotals);

private:
    void logNewProblems(const QStringList &problems);

    RuleNotifier m_notifier;
    // What the last evaluation could not read: each problem is logged when
    // it appears, not again every cycle while it lasts.
    QSet<QString> m_lastProblems;
};

// Whether a notification plays its sound: "Sounds" of the product key
// exists and holds exactly 1. A value that cannot be read is logged and
// counts as off.
bool NotificationSoundOn();

// The dismissal of a notice shown in that mode: writes the rule's day
// marker "CD" (the date key of `when`), or for a per-month rule its month
// marker "CM" (the month number of `when`) when it counts calendar months,
// else its period marker "CP" (the date key of the first day of the period
// that holds `when`). Any other mode (the welcome) writes nothing, and
// neither does a rule that no longer exists. Throws RegistryError when the
// store fails.
void AcknowledgeRule(const QString &ruleName, const QString &mode, const QDateTime &when);

} // namespace qvol
