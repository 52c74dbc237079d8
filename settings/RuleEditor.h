// What the notification rules editor reads, checks, stores and deletes,
// kept apart from its window so that it runs without one.
#pragma once

#include "settings/Texts.h"
#include "traffic/Rules.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

namespace qvol::settings {

// The first entry of the rule list (NewRuleItemText), which clears the
// fields, is known by its place, not its text: a rule may bear the same name.
// The items of the period list (PeriodItems) are stored by position (-1:
// nothing chosen). The condition list's items are the window's, each with
// the "Condition" it stores (kConditionReceived and its kin).

// The editor's fields as the user filled them.
struct RuleFields {
    QString name;
    QString amount;                     // the amount field's text, megabytes
    int condition = kConditionReceived; // the stored code of the condition chosen, -1: none
    int period = -1;
    QString adapter;
    QString startDay; // the start day field's text; read for a per-month rule only
};

// A rule read from the store. The values are read in the order the fields
// are filled; the first one that cannot be read ends the reading, leaves it
// and the later ones empty and is described in `error`.
struct LoadedRule {
    std::optional<qint32> amount;
    std::optional<qint32> condition;
    std::optional<qint32> period;
    std::optional<QString> adapter;
    // "StartDay", read last: absent, of another type or out of 1..31 give 1
    // and, for the two latter, a description for the log.
    int startDay = kFirstStartDay;
    QString startDayProblem;
    QString error;
};

enum class SaveStatus {
    Saved,
    Invalid,     // a field is empty or wrong: InvalidRuleInputText
    NotANumber,  // the amount is no integer: `message` says so
    TooLarge,    // the amount is an integer above kMaxRuleThreshold: `message` says so
    BadStartDay, // a per-month rule's start day is no integer of 1..31: `message` says so
    Failed,      // the store failed: `message` says how; nothing was changed
};

struct SaveResult {
    SaveStatus status = SaveStatus::Invalid;
    QString message;
    QString storedName; // Saved: the rule's name as the store keeps it
};

class RuleEditor {
public:
    // The rule the delete button deletes: the rule last chosen in the list, or
    // the rule last saved; empty while none is (before the first choice,
    // with the new-rule item chosen, after a deletion).
    QString SelectedRuleName() const { return m_selected; }

    // The new-rule item followed by the rules in the store's order.
    QStringList ListEntries() const;

    // The user chose entry `row` of ListEntries, whose text is `entry`.
    // Row 0 is the new-rule item whatever its text: no rule is selected and
    // nullopt says to clear the fields. Any other row selects the rule named
    // `entry` and gives its stored values.
    std::optional<LoadedRule> Choose(int row, const QString &entry);

    // Checks the fields in order (a name without a backslash, an amount, an
    // integer amount of 1..kMaxRuleThreshold, for a per-month rule a start
    // day of 1..31) and
    // stores the rule: its four values replaced, its start day written (a
    // per-month rule) or removed (any other), its dismissal marks removed,
    // all in one transaction. The rule saved becomes the selected one.
    SaveResult Save(const RuleFields &fields);

    // Where the selected rule stands on `today` (read without creating
    // anything); nullopt when no rule is selected, it cannot be read or its
    // period is neither a day nor a month.
    std::optional<RuleStatus> SelectedStatus(const QDate &today) const;

    // Deletes the selected rule with everything under it; nothing when no
    // rule is selected or it no longer exists. Afterwards no rule is
    // selected, also when the store failed (RegistryError is thrown).
    bool Delete();

private:
    QString m_selected;
};

} // namespace qvol::settings
