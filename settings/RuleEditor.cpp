#include "settings/RuleEditor.h"

#include "store/Layout.h"
#include "store/Registry.h"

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
        rule.amount = reg.ReadInteger(layout::kRuleDataCount);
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
    const qint32 amount = fields.amount.trimmed().toInt(&ok, 10);
    if (!ok) {
        result.status = SaveStatus::NotANumber;
        result.message = AmountConversionError(fields.amount);
        return result;
    }
    if (amount <= 0)
        return result;
    std::optional<qint32> startDay;
    if (fields.period == kPeriodMonth) {
        const qint32 day = fields.startDay.trimmed().toInt(&ok, 10);
        if (!ok || day < kFirstStartDay || day > kLastStartDay)
            return result;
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
