/*
 * Evaluates the stored notification rules against the adapter's traffic records and writes the
 * marks that silence them. FiringRules lists the rule keys and reads each one with ReadRule. It
 * compares the amount counted by each rule's condition with its threshold: per-day rules use the
 * day totals handed in, and per-month rules use sums that ReadPeriodTotals reads over the
 * BillingPeriod of their start day. RuleEvaluator::Evaluate runs this on its own store, logs each
 * problem only when it first appears, and hands every notice to the notifier. StatusOfRule works
 * out the display figures, and AcknowledgeRule writes the marker that IsAcknowledged checks later.
 */
#include "traffic/Rules.h"

#include "platform/Log.h"
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "store/Settings.h"
#include "traffic/Texts.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>

namespace qvol {

namespace {

QString RuleProblem(const QString &rule, const QString &what)
{
    return QStringLiteral("Notification rule «%1» skipped: %2").arg(rule, what);
}

QString StartDayProblem(const QString &rule, const QString &what)
{
    return QStringLiteral("Rule \"%1\": StartDay %2; the calendar month is counted").arg(rule, what);
}

// The first day of the period of that start day in a month: the start day,
// or the month's last day when the month is shorter.
QDate StartInMonth(int year, int month, int startDay)
{
    // The date is built from day 1 of the month, so the month's length is known before the day is
    // chosen. For example, start day 31 in February 2023 gives 28 February.
    return QDate(year, month, std::min(startDay, QDate(year, month, 1).daysInMonth()));
}

// a + b, held at the ends of qint64 instead of wrapping round.
qint64 SaturatedSum(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // The builtin returns true on overflow. When the sum overflows, a and b share a sign, so the
    // sign of b tells which end of qint64 to return.
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

// A double as the nearest qint64, held at its ends.
qint64 SaturatedRound(double d)
{
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // Values at or beyond ±2^63 never reach llround, whose result would not fit in qint64.
    if (d >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (d <= -kLimit)
        return std::numeric_limits<qint64>::min();
    return qint64(std::llround(d));
}

qint64 ReadAmount(TRegistry &reg, const QString &name, QStringList *problems)
{
    try {
        // A missing value counts as 0 without a problem. A value that exists but cannot be read
        // also counts as 0, and is described.
        if (reg.ValueExists(name))
            return ReadWholeNumber(reg, name);
    } catch (const RegistryError &e) {
        if (problems)
            *problems << QStringLiteral("Statistics record left out of a month's totals: %1").arg(e.message());
    }
    return 0;
}

} // namespace

QString NoticeMode(const RuleNotice &notice)
{
    return notice.period == kPeriodDay ? kDayNoticeMode : kMonthNoticeMode;
}

RulePeriod BillingPeriod(const QDate &date, int startDay)
{
    // Out-of-range start days are pulled into 1..31 here instead of failing.
    startDay = std::clamp(startDay, kFirstStartDay, kLastStartDay);
    QDate first = StartInMonth(date.year(), date.month(), startDay);
    // Before this month's start day, the date belongs to the period that began last month. For
    // example, 15 March with start day 31 gives a first day of 28 February 2023 and a last day of
    // 30 March.
    if (date < first) {
        const QDate before = QDate(date.year(), date.month(), 1).addMonths(-1);
        first = StartInMonth(before.year(), before.month(), startDay);
    }
    // The next month is stepped from day 1, so addMonths never shortens a first day such as the
    // 31st.
    const QDate after = QDate(first.year(), first.month(), 1).addMonths(1);
    return {first, StartInMonth(after.year(), after.month(), startDay).addDays(-1)};
}

qint64 ConditionAmount(qint32 condition, qint64 received, qint64 sent)
{
    if (condition == kConditionReceived)
        return received;
    if (condition == kConditionTotal)
        return SaturatedSum(received, sent);
    // Any condition other than received or total, including unknown values, counts data sent.
    return sent;
}

PeriodTotals ReadPeriodTotals(TRegistry &reg, const QString &adapter, const RulePeriod &period, QStringList *problems,
                              RecordKeys keys)
{
    PeriodTotals totals;
    // An invalid period gives zero totals without touching the store.
    if (!period.first.isValid() || !period.last.isValid())
        return totals;
    // The days of the period only: never a walk through every day of every
    // year, which grows with the years of records.
    for (QDate day = period.first; day <= period.last; day = day.addDays(1)) {
        const QString dateKey = DateKey(day);
        // Days with no day key are skipped, so no record key is created under a day that has no
        // records.
        if (!reg.KeyExists(layout::DayKey(dateKey)))
            continue;
        // With RecordKeys::Create the adapter's record key is created under each existing day;
        // with ReadOnly a day without it is skipped.
        if (!reg.OpenKey(layout::StatisticsRecordKey(dateKey, adapter), keys == RecordKeys::Create))
            continue;
        totals.received = SaturatedSum(totals.received, ReadAmount(reg, layout::kInData, problems));
        totals.sent = SaturatedSum(totals.sent, ReadAmount(reg, layout::kOutData, problems));
    }
    reg.CloseKey();
    return totals;
}

MonthTotals ReadMonthTotals(TRegistry &reg, const QString &adapter, int month, int year, QStringList *problems)
{
    const QDate first(year, month, 1);
    // A month outside 1..12 makes the date invalid, and the result is zero totals.
    if (!first.isValid())
        return {};
    return ReadPeriodTotals(reg, adapter, BillingPeriod(first, kFirstStartDay), problems);
}

int ReadStartDay(TRegistry &reg, const QString &name, QStringList *problems)
{
    try {
        // An absent StartDay is the normal case for the calendar month and adds no problem.
        if (!reg.ValueExists(layout::kRuleStartDay))
            return kFirstStartDay;
        const qint32 day = reg.ReadInteger(layout::kRuleStartDay);
        if (day >= kFirstStartDay && day <= kLastStartDay)
            return day;
        if (problems)
            *problems << StartDayProblem(name, QStringLiteral("%1 is outside 1..31").arg(day));
    } catch (const RegistryError &e) {
        if (problems)
            *problems << StartDayProblem(name, QStringLiteral("cannot be read (%1)").arg(e.message()));
    }
    return kFirstStartDay;
}

std::optional<StoredRule> ReadRule(TRegistry &reg, const QString &name, QStringList *problems, QString *unreadable)
{
    // A rule deleted by the editor since the listing is gone: it is not
    // created again by reading it.
    if (!reg.OpenKey(layout::NotificationRuleKey(name), false))
        return std::nullopt;
    StoredRule rule;
    try {
        // Any of these four failing drops the whole rule; the markers and the start day are read
        // only after they succeed.
        rule.adapter = reg.ReadString(layout::kRuleAdapter);
        rule.period = reg.ReadInteger(layout::kRulePeriod);
        rule.condition = reg.ReadInteger(layout::kRuleCondition);
        rule.threshold = reg.ReadInteger(layout::kRuleDataCount);
    } catch (const RegistryError &e) {
        // Each early return closes the rule key that was opened above.
        reg.CloseKey();
        if (problems)
            *problems << RuleProblem(name, e.message());
        if (unreadable)
            *unreadable = e.message();
        return std::nullopt;
    }
    // A negative qint32 is a DWORD with its top bit set; such a rule is reported and never
    // evaluated.
    if (!IsRuleThreshold(rule.threshold)) {
        reg.CloseKey();
        if (problems)
            *problems << RuleProblem(name, QStringLiteral("DataCount %1 (%2 as a signed number) is above the largest "
                                                          "threshold, %3 MB")
                                               .arg(quint32(rule.threshold))
                                               .arg(rule.threshold)
                                               .arg(kMaxRuleThreshold));
        if (unreadable)
            *unreadable = RuleThresholdText(rule.threshold);
        return std::nullopt;
    }
    // Only a per-month rule has a start day.
    if (rule.period == kPeriodMonth)
        rule.startDay = ReadStartDay(reg, name, problems);
    // Each marker has its own try block, so one unreadable marker neither drops the rule nor hides
    // the others; it counts as no dismissal.
    const auto markProblem = [&](const RegistryError &e) {
        if (problems)
            *problems << QStringLiteral("Dismissal mark of notification rule «%1» not read: %2").arg(name, e.message());
    };
    try {
        if (reg.ValueExists(layout::kRuleDayMark))
            rule.dayMark = reg.ReadString(layout::kRuleDayMark);
    } catch (const RegistryError &e) {
        markProblem(e);
    }
    try {
        if (reg.ValueExists(layout::kRuleMonthMark))
            rule.monthMark = reg.ReadInteger(layout::kRuleMonthMark);
    } catch (const RegistryError &e) {
        markProblem(e);
    }
    try {
        if (reg.ValueExists(layout::kRulePeriodMark))
            rule.periodMark = reg.ReadString(layout::kRulePeriodMark);
    } catch (const RegistryError &e) {
        markProblem(e);
    }
    reg.CloseKey();
    return rule;
}

std::optional<RulePeriod> PeriodOfRule(const StoredRule &rule, const QDate &today)
{
    // A per-day period is just today: first and last are the same day, so Days() is 1.
    if (rule.period == kPeriodDay)
        return RulePeriod{today, today};
    if (rule.period == kPeriodMonth)
        return BillingPeriod(today, rule.startDay);
    return std::nullopt;
}

bool IsAcknowledged(const StoredRule &rule, const QDate &today)
{
    // The day marker is the date key of the dismissed day, so the rule fires again from the next
    // day on.
    if (rule.period == kPeriodDay)
        return rule.dayMark == DateKey(today);
    if (rule.period != kPeriodMonth)
        return false;
    // The calendar month keeps its month-number marker, as it always had.
    if (rule.startDay == kFirstStartDay)
        return rule.monthMark == today.month();
    // For example, when the period starting 30 April is dismissed, the marker is that day's key
    // and matches until the next period begins.
    return rule.periodMark == DateKey(BillingPeriod(today, rule.startDay).first);
}

std::optional<RuleStatus> StatusOfRule(TRegistry &reg, const StoredRule &rule, const QDate &today,
                                       QStringList *problems, RecordKeys keys)
{
    const std::optional<RulePeriod> period = PeriodOfRule(rule, today);
    if (!period)
        return std::nullopt;
    const PeriodTotals totals = ReadPeriodTotals(reg, rule.adapter, *period, problems, keys);
    RuleStatus status;
    status.period = *period;
    status.used = ConditionAmount(rule.condition, totals.received, totals.sent);
    status.threshold = rule.threshold;
    // used * 100 leaves qint64 beyond 9.2 * 10^16 MB: it is held there, so a
    // damaged record reads as a huge share, never as a negative one.
    qint64 hundredfold = 0;
    // A negative amount is treated as 0 before multiplying, so percent never goes below zero.
    if (__builtin_mul_overflow(std::max<qint64>(status.used, 0), qint64(100), &hundredfold))
        hundredfold = std::numeric_limits<qint64>::max();
    // With threshold 1000 and 750 used: 75000 / 1000 = 75 percent. A threshold of 0 reads as 100
    // percent.
    const qint64 percent = rule.threshold > 0 ? hundredfold / rule.threshold : 100;
    status.percent = int(std::clamp<qint64>(percent, 0, std::numeric_limits<int>::max()));
    // On the period's last day this is 1, since today is included.
    status.daysLeft = int(today.daysTo(period->last)) + 1;
    const qint64 daysGone = period->first.daysTo(today) + 1;
    // today lies inside the period, so daysGone is at least 1. For example, 200 MB used by day 10
    // of a 30-day period forecasts 200 * 30 / 10 = 600 MB.
    status.forecast = SaturatedRound(double(status.used) * period->Days() / double(daysGone));
    status.acknowledged = IsAcknowledged(rule, today);
    return status;
}

std::vector<RuleNotice> FiringRules(TRegistry &reg, const QString &adapter, const QDateTime &cycleTime,
                                    const DayTotals &dayTotals, QStringList *problems)
{
    // Opening with create makes the notifications key when it is absent, and an empty list then
    // gives no notices.
    reg.OpenKey(layout::kNotificationsKey, true);
    const QStringList names = reg.GetKeyNames();
    reg.CloseKey();

    const QDate today = cycleTime.date();
    // Read once per evaluation and period, when a rule needs them.
    std::map<QDate, PeriodTotals> periodTotals;
    std::vector<RuleNotice> notices;
    for (const QString &name : names) {
        const std::optional<StoredRule> rule = ReadRule(reg, name, problems);
        // Rules of other adapters are read but not evaluated: only the
        // chosen adapter is measured.
        if (!rule || rule->adapter != adapter)
            continue;
        if (rule->period == kPeriodDay) {
            const qint64 total = ConditionAmount(rule->condition, dayTotals.received, dayTotals.sent);
            // A threshold of 0 fires on every cycle until the day is dismissed.
            if (total >= rule->threshold && !IsAcknowledged(*rule, today))
                notices.push_back({name, rule->period, rule->condition, rule->threshold, today});
        } else if (rule->period == kPeriodMonth) {
            const RulePeriod period = BillingPeriod(today, rule->startDay);
            // Rules whose periods start on the same first day reuse one read of the store.
            auto totals = periodTotals.find(period.first);
            if (totals == periodTotals.end())
                totals = periodTotals.emplace(period.first, ReadPeriodTotals(reg, adapter, period, problems)).first;
            const qint64 total = ConditionAmount(rule->condition, totals->second.received, totals->second.sent);
            if (total >= rule->threshold && !IsAcknowledged(*rule, today))
                notices.push_back({name, rule->period, rule->condition, rule->threshold, today});
        }
    }
    return notices;
}

void RuleEvaluator::logNewProblems(const QStringList &problems)
{
    // Only problems that were absent from the last evaluation are logged. A problem that
    // disappears and later returns is logged again.
    QSet<QString> now(problems.begin(), problems.end());
    QSet<QString> fresh = now - m_lastProblems;
    m_lastProblems = std::move(now);
    for (const QString &p : problems)
        if (fresh.remove(p))
            qCWarning(lcQvol).noquote() << p;
}

RulesOutcome RuleEvaluator::Evaluate(const QString &adapter, const QDateTime &cycleTime, const DayTotals &dayTotals)
{
    QStringList problems;
    std::vector<RuleNotice> notices;
    bool checked = false;
    try {
        // A fresh store handle is made for each evaluation. Any std::exception it or FiringRules
        // throws ends up as a single problem.
        TRegistry reg;
        notices = FiringRules(reg, adapter, cycleTime, dayTotals, &problems);
        checked = true;
    } catch (const std::exception &e) {
        problems << QStringLiteral("Notification rules not checked: %1").arg(QString::fromUtf8(e.what()));
    }
    logNewProblems(problems);
    if (!checked)
        return RulesOutcome::NotChecked;
    if (notices.empty())
        return RulesOutcome::Quiet;
    // Without a notifier the notices are dropped, but the outcome is still Fired, so the cycle is
    // not counted as quiet.
    if (!m_notifier)
        return RulesOutcome::Fired;
    // Each notice refills the window, so the one listed last stays shown;
    // the others fire again once it is dismissed.
    for (const RuleNotice &notice : notices) {
        // A notifier that throws is logged, and the notices after it are still handed over.
        try {
            m_notifier(notice);
        } catch (const std::exception &e) {
            qCWarning(lcQvol).noquote() << QStringLiteral("Notice of notification rule «%1» not shown: %2")
                                               .arg(notice.ruleName, QString::fromUtf8(e.what()));
        }
    }
    return RulesOutcome::Fired;
}

bool NotificationSoundOn()
{
    const SettingValue<bool> sound = ReadSetting(setting::kNotificationSound);
    if (!sound.unreadable.isEmpty())
        qCWarning(lcQvol).noquote() << "notification sound: setting unreadable, none played:" << sound.unreadable;
    return sound.value;
}

void AcknowledgeRule(const QString &ruleName, const QString &mode, const QDateTime &when)
{
    // Any other mode, such as the welcome window's, writes nothing and opens no key.
    if (mode != kDayNoticeMode && mode != kMonthNoticeMode)
        return;
    TRegistry reg;
    // A rule deleted while its notice was shown stays deleted: a marker
    // alone would come back as a rule without values.
    if (!reg.OpenKey(layout::NotificationRuleKey(ruleName), false))
        return;
    if (mode == kDayNoticeMode) {
        reg.WriteString(layout::kRuleDayMark, DateKey(when.date()));
    } else {
        // The sampler logs a bad start day; here it counts as 1 all the same.
        const int startDay = ReadStartDay(reg, ruleName, nullptr);
        // This matches IsAcknowledged: start day 1 is checked against the month number, other
        // start days against the period's first day.
        if (startDay == kFirstStartDay)
            reg.WriteInteger(layout::kRuleMonthMark, when.date().month());
        else
            reg.WriteString(layout::kRulePeriodMark, DateKey(BillingPeriod(when.date(), startDay).first));
    }
    reg.CloseKey();
}

} // namespace qvol
