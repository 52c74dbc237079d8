#include "settings/RuleEditor.h"

#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/Texts.h"

#include <QRegularExpression>

#include <utility>

namespace qvol::settings {

QStringList RuleEditor::ListEntries() const
{
    TRegistry reg;
    reg.OpenKey(layout::kNotificationsKey, true);
    QStringList entries = reg.GetKeyNames();
    reg.CloseKey();
    entries.prepend(NewRuleItemText());
    return entries;
}

std::optional<LoadedRule> RuleEditor::Choose(int row, const QString &entry)
{
    if (row <= 0) {
        m_selected.clear();
        return std::nullopt;
    }
    m_selected = entry;
    LoadedRule rule;
    try {
        TRegistry reg;
        reg.OpenKey(layout::NotificationRuleKey(entry), true);
        const qint32 amount = reg.ReadInteger(layout::kRuleDataCount);
        // A bad threshold is as unreadable as a value of another type: the
        // amount and the fields after it are left as they were.
        if (!IsRuleThreshold(amount)) {
            rule.error = RuleThresholdText(amount);
            return rule;
        }
        rule.amount = amount;
        rule.condition = reg.ReadInteger(layout::kRuleCondition);
        rule.period = reg.ReadInteger(layout::kRulePeriod);
        rule.adapter = reg.ReadString(layout::kRuleAdapter);
        QStringList problems;
        rule.startDay = ReadStartDay(reg, entry, &problems);
        rule.startDayProblem = problems.join(u'\n');
        reg.CloseKey();
    } catch (const RegistryError &e) {
        rule.error = e.message();
    }
    return rule;
}

SaveResult RuleEditor::Save(const RuleFields &fields)
{
    SaveResult result;
    // A backslash would make nested keys of one name.
    if (fields.name.isEmpty() || fields.name.contains(u'\\') || fields.amount.isEmpty())
        return result;
    bool ok = false;
    const QString amountText = fields.amount.trimmed();
    const qint32 amount = amountText.toInt(&ok, 10);
    if (!ok) {
        // A whole number with too many digits for the field: a negative one
        // is below 1 like any other, a positive one too large.
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        const bool whole = digits.match(amountText).hasMatch();
        if (whole && amountText.startsWith(u'-'))
            return result;
        if (whole) {
            result.status = SaveStatus::TooLarge;
            result.message = AmountTooLargeText(fields.amount, kMaxRuleThreshold);
        } else {
            result.status = SaveStatus::NotANumber;
            result.message = AmountConversionError(fields.amount);
        }
        return result;
    }
    if (amount <= 0)
        return result;
    std::optional<qint32> startDay;
    if (fields.period == kPeriodMonth) {
        const qint32 day = fields.startDay.trimmed().toInt(&ok, 10);
        if (!ok || day < kFirstStartDay || day > kLastStartDay) {
            result.status = SaveStatus::BadStartDay;
            result.message = StartDayRangeText(kFirstStartDay, kLastStartDay);
            return result;
        }
        startDay = day;
    }

    try {
        // Nothing of a failed save stays: the rule keeps its old values (or
        // does not come into being).
        RegistryTransaction transaction;
        TRegistry reg;
        reg.OpenKey(layout::NotificationRuleKey(fields.name), true);
        reg.WriteString(layout::kRuleAdapter, fields.adapter);
        reg.WriteInteger(layout::kRuleCondition, fields.condition);
        reg.WriteInteger(layout::kRuleDataCount, amount);
        reg.WriteInteger(layout::kRulePeriod, fields.period);
        if (startDay)
            reg.WriteInteger(layout::kRuleStartDay, *startDay);
        else
            reg.DeleteValue(layout::kRuleStartDay);
        // A saved rule may fire again today and this month or period.
        reg.DeleteValue(layout::kRuleDayMark);
        reg.DeleteValue(layout::kRuleMonthMark);
        reg.DeleteValue(layout::kRulePeriodMark);
        result.storedName = reg.CurrentPath().section(u'\\', -1);
        reg.CloseKey();
        transaction.Commit();
    } catch (const RegistryError &e) {
        result.status = SaveStatus::Failed;
        result.message = e.message();
        result.storedName.clear();
        return result;
    }
    result.status = SaveStatus::Saved;
    m_selected = result.storedName;
    return result;
}

std::optional<RuleStatus> RuleEditor::SelectedStatus(const QDate &today) const
{
    if (m_selected.isEmpty())
        return std::nullopt;
    try {
        TRegistry reg;
        const std::optional<StoredRule> rule = ReadRule(reg, m_selected, nullptr);
        if (!rule)
            return std::nullopt;
        return StatusOfRule(reg, *rule, today, nullptr, RecordKeys::ReadOnly);
    } catch (const RegistryError &) {
        // The line shows nothing; loading the rule reports what is wrong.
        return std::nullopt;
    }
}

bool RuleEditor::Delete()
{
    const QString name = std::exchange(m_selected, QString());
    if (name.isEmpty())
        return false;
    TRegistry reg;
    return reg.DeleteKey(layout::NotificationRuleKey(name));
}

} // namespace qvol::settings
