// The notification rules, evaluated once per sampling cycle for the chosen
// adapter after its record was updated, and the dismissal that silences a
// rule for the rest of its day or month.
#pragma once

#include "traffic/DailyRecord.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace qvol {

class TRegistry;

// "Period" of a rule: anything else never fires.
inline constexpr qint32 kPeriodDay = 0;
inline constexpr qint32 kPeriodMonth = 1;
// "Condition" of a rule: 0 counts data received, any other value data sent.
inline constexpr qint32 kConditionReceived = 0;

// The notification window's mode for a rule of that period: "1" per day,
// "2" per month.
inline const QString kDayNoticeMode = QStringLiteral("1");
inline const QString kMonthNoticeMode = QStringLiteral("2");

// What a rule that fires hands over; the notification window makes its
// message (RuleNoticeText) and its mode (NoticeMode) from it.
struct RuleNotice {
    QString ruleName;
    qint32 period = kPeriodDay;            // kPeriodDay or kPeriodMonth
    qint32 condition = kConditionReceived; // as stored: 0 received, else sent
    qint32 threshold = 0;                  // megabytes
    QDate date;                            // the day of the cycle that found it
    bool operator==(const RuleNotice &) const = default;
};

// The notification window's mode for the notice: kDayNoticeMode or
// kMonthNoticeMode.
QString NoticeMode(const RuleNotice &notice);

struct MonthTotals {
    qint64 received = 0;
    qint64 sent = 0;
};

// The megabytes of the adapter's records of one calendar month. Only the
// days of that month are looked up; under each day that has a key the
// adapter's record key is created when missing, as every reader of a record
// does. Values that cannot be read as numbers are left out and described in
// `problems`.
MonthTotals ReadMonthTotals(TRegistry &reg, const QString &adapter, int month, int year, QStringList *problems);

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
// marker "CD" (the date key of `when`) or month marker "CM" (its month
// number). Any other mode (the welcome) writes nothing, and neither does a
// rule that no longer exists. Throws
// RegistryError when the store fails.
void AcknowledgeRule(const QString &ruleName, const QString &mode, const QDateTime &when);

} // namespace qvol
