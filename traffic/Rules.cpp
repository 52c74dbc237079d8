#include "traffic/Rules.h"

#include "platform/Log.h"
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "store/Settings.h"

#include <QDate>
#include <QSet>

#include <exception>
#include <mutex>
#include <optional>

namespace qvol {

namespace {

// A rule as stored, read in one go.
struct StoredRule {
    QString adapter;
    qint32 period = -1;
    qint32 condition = 0;
    qint32 threshold = 0;
    std::optional<QString> dayMark;
    std::optional<qint32> monthMark;
};

QString RuleProblem(const QString &rule, const QString &what)
{
    return QStringLiteral("Оповещение «%1» пропущено: %2").arg(rule, what);
}

// Reads the rule's values; nullopt (and a problem) when one of the three
// numbers is missing or not an Integer, or the adapter is not a string. An
// unreadable marker counts as no dismissal, so the rule can fire and its
// next dismissal writes a good one.
std::optional<StoredRule> ReadRule(TRegistry &reg, const QString &name, QStringList *problems)
{
    // A rule deleted by the editor since the listing is gone: it is not
    // created again by reading it.
    if (!reg.OpenKey(layout::NotificationRuleKey(name), false))
        return std::nullopt;
    StoredRule rule;
    try {
        rule.adapter = reg.ReadString(layout::kRuleAdapter);
        rule.period = reg.ReadInteger(layout::kRulePeriod);
        rule.condition = reg.ReadInteger(layout::kRuleCondition);
        rule.threshold = reg.ReadInteger(layout::kRuleDataCount);
    } catch (const RegistryError &e) {
        reg.CloseKey();
        if (problems)
            *problems << RuleProblem(name, e.message());
        return std::nullopt;
    }
    try {
        if (reg.ValueExists(layout::kRuleDayMark))
            rule.dayMark = reg.ReadString(layout::kRuleDayMark);
    } catch (const RegistryError &e) {
        if (problems)
            *problems << QStringLiteral("Отметка оповещения «%1» не прочитана: %2").arg(name, e.message());
    }
    try {
        if (reg.ValueExists(layout::kRuleMonthMark))
            rule.monthMark = reg.ReadInteger(layout::kRuleMonthMark);
    } catch (const RegistryError &e) {
        if (problems)
            *problems << QStringLiteral("Отметка оповещения «%1» не прочитана: %2").arg(name, e.message());
    }
    reg.CloseKey();
    return rule;
}

qint64 ReadAmount(TRegistry &reg, const QString &name, QStringList *problems)
{
    try {
        if (reg.ValueExists(name))
            return ReadWholeNumber(reg, name);
    } catch (const RegistryError &e) {
        if (problems)
            *problems << QStringLiteral("Запись статистики пропущена: %1").arg(e.message());
    }
    return 0;
}

std::mutex g_mutex;
RuleNotifier g_notifier;
// What the last evaluation could not read: each problem is logged when it
// appears, not again every five seconds while it lasts.
QSet<QString> g_lastProblems;

void LogNewProblems(const QStringList &problems)
{
    QSet<QString> now(problems.begin(), problems.end());
    QSet<QString> fresh;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        fresh = now - g_lastProblems;
        g_lastProblems = std::move(now);
    }
    for (const QString &p : problems)
        if (fresh.remove(p))
            qCWarning(lcQvol).noquote() << p;
}

} // namespace

QString MonthName(int month)
{
    static const char16_t *const kNames[13] = {u"",        u"январь", u"февраль", u"март",   u"апрель",
                                               u"май",     u"июнь",   u"июль",    u"август", u"сентябрь",
                                               u"октябрь", u"ноябрь", u"декабрь"};
    return month >= 1 && month <= 12 ? QString::fromUtf16(kNames[month]) : QString();
}

bool operator==(const RuleNotice &a, const RuleNotice &b)
{
    return a.ruleName == b.ruleName && a.mode == b.mode && a.message == b.message;
}

QString RuleMessage(qint32 condition, qint32 threshold, qint32 period, const QDateTime &when)
{
    QString text = condition == kConditionReceived ? QStringLiteral("Объём загруженных данных превысил ")
                                                   : QStringLiteral("Объём отданных данных превысил ");
    text += QString::number(threshold);
    if (period == kPeriodDay)
        text += QStringLiteral(" Мб за сутки (") + DateKey(when.date()) + QStringLiteral(").");
    else
        text += QStringLiteral(" Мб за месяц (") + MonthName(when.date().month()) + QStringLiteral(").");
    return text;
}

MonthTotals ReadMonthTotals(TRegistry &reg, const QString &adapter, int month, int year, QStringList *problems)
{
    MonthTotals totals;
    const QDate first(year, month, 1);
    if (!first.isValid())
        return totals;
    // The days of that month only: never a walk through every day of every
    // year, which grows with the years of records.
    for (int day = 1; day <= first.daysInMonth(); ++day) {
        const QString dateKey = DateKey(QDate(year, month, day));
        if (!reg.KeyExists(layout::DayKey(dateKey)))
            continue;
        reg.OpenKey(layout::StatisticsRecordKey(dateKey, adapter), true);
        totals.received += ReadAmount(reg, layout::kInData, problems);
        totals.sent += ReadAmount(reg, layout::kOutData, problems);
    }
    reg.CloseKey();
    return totals;
}

std::vector<RuleNotice> FiringRules(TRegistry &reg, const QString &adapter, const QDateTime &cycleTime,
                                    const DayTotals &dayTotals, QStringList *problems)
{
    reg.OpenKey(layout::kNotificationsKey, true);
    const QStringList names = reg.GetKeyNames();
    reg.CloseKey();

    const QString today = DateKey(cycleTime.date());
    const int month = cycleTime.date().month();
    std::optional<MonthTotals> monthTotals; // read once per evaluation, when a rule needs them
    std::vector<RuleNotice> notices;
    for (const QString &name : names) {
        const std::optional<StoredRule> rule = ReadRule(reg, name, problems);
        // Rules of other adapters are read but not evaluated: only the
        // chosen adapter is measured.
        if (!rule || rule->adapter != adapter)
            continue;
        const bool received = rule->condition == kConditionReceived;
        if (rule->period == kPeriodDay) {
            const qint64 total = received ? dayTotals.received : dayTotals.sent;
            if (total >= rule->threshold && rule->dayMark != today)
                notices.push_back(
                    {name, kDayNoticeMode, RuleMessage(rule->condition, rule->threshold, rule->period, cycleTime)});
        } else if (rule->period == kPeriodMonth) {
            if (!monthTotals)
                monthTotals = ReadMonthTotals(reg, adapter, month, cycleTime.date().year(), problems);
            const qint64 total = received ? monthTotals->received : monthTotals->sent;
            if (total >= rule->threshold && rule->monthMark != month)
                notices.push_back(
                    {name, kMonthNoticeMode, RuleMessage(rule->condition, rule->threshold, rule->period, cycleTime)});
        }
    }
    return notices;
}

void SetRuleNotifier(RuleNotifier notifier)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_notifier = std::move(notifier);
}

RulesOutcome EvaluateRules(const QString &adapter, const QDateTime &cycleTime, const DayTotals &dayTotals)
{
    QStringList problems;
    std::vector<RuleNotice> notices;
    bool checked = false;
    try {
        TRegistry reg;
        notices = FiringRules(reg, adapter, cycleTime, dayTotals, &problems);
        checked = true;
    } catch (const std::exception &e) {
        problems << QStringLiteral("Оповещения не проверены: %1").arg(QString::fromUtf8(e.what()));
    }
    LogNewProblems(problems);
    if (!checked)
        return RulesOutcome::NotChecked;
    if (notices.empty())
        return RulesOutcome::Quiet;

    RuleNotifier notifier;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        notifier = g_notifier;
    }
    if (!notifier)
        return RulesOutcome::Fired;
    // Each notice refills the window, so the one listed last stays shown;
    // the others fire again once it is dismissed.
    for (const RuleNotice &notice : notices) {
        try {
            notifier(notice);
        } catch (const std::exception &e) {
            qCWarning(lcQvol).noquote()
                << QStringLiteral("Оповещение «%1» не показано: %2").arg(notice.ruleName, QString::fromUtf8(e.what()));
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
    if (mode != kDayNoticeMode && mode != kMonthNoticeMode)
        return;
    TRegistry reg;
    // A rule deleted while its notice was shown stays deleted: a marker
    // alone would come back as a rule without values.
    if (!reg.OpenKey(layout::NotificationRuleKey(ruleName), false))
        return;
    if (mode == kDayNoticeMode)
        reg.WriteString(layout::kRuleDayMark, DateKey(when.date()));
    else
        reg.WriteInteger(layout::kRuleMonthMark, when.date().month());
    reg.CloseKey();
}

} // namespace qvol
