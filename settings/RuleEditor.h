// What the notification rules editor reads, checks, stores and deletes,
// kept apart from its window so that it runs without one.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qvol::settings {

// The first entry of the rule list: clicking it clears the fields.
inline const QString kNewRuleItem = QStringLiteral("Создать новое оповещение...");
inline const QString kInvalidRuleInput = QStringLiteral("Заполните все поля корректно!");
inline const QString kDeleteRuleQuestion = QStringLiteral("Вы действительно хотите удалить это оповещение?");

// The items of the condition and period lists; a rule stores the position
// of its choice (-1: nothing chosen).
QStringList ConditionItems(); // "объём загруженных данных", "объём отданных данных"
QStringList PeriodItems(); // "за сутки", "за месяц"

// The editor's fields as the user filled them.
struct RuleFields {
    QString name;
    QString amount; // the amount field's text, megabytes
    int condition = 0;
    int period = -1;
    QString adapter;
};

// A rule read from the store. The values are read in the order the fields
// are filled; the first one that cannot be read ends the reading, leaves it
// and the later ones empty and is described in `error`.
struct LoadedRule {
    std::optional<qint32> amount;
    std::optional<qint32> condition;
    std::optional<qint32> period;
    std::optional<QString> adapter;
    QString error;
};

enum class SaveStatus {
    Saved,
    Invalid,    // a field is empty or wrong: kInvalidRuleInput
    NotANumber, // the amount is no integer: `message` says so
    Failed,     // the store failed: `message` says how; nothing was changed
};

struct SaveResult {
    SaveStatus status = SaveStatus::Invalid;
    QString message;
    QString storedName; // Saved: the rule's name as the store keeps it
};

// The conversion error of an amount that is not an integer.
QString AmountConversionError(const QString &text);

class RuleEditor {
public:
    // The rule that "Удалить" deletes: the entry last clicked, or the rule
    // last saved; empty until either happens.
    QString SelectedRuleName() const { return m_selected; }

    // The new-rule item followed by the rules in the store's order.
    QStringList ListEntries() const;

    // A click on a list entry: selects it. nullopt for the new-rule item
    // (clear the fields), else the rule's stored values.
    std::optional<LoadedRule> Click(const QString &entry);

    // Checks the fields in order (a name without a backslash, an amount, an
    // integer amount above 0) and stores the rule: its four values
    // replaced and its dismissal marks removed, all in one transaction. The
    // rule saved becomes the selected one.
    SaveResult Save(const RuleFields &fields);

    // Deletes the selected rule with everything under it; nothing when no
    // rule is selected or it no longer exists. Throws RegistryError when
    // the store fails. The selection stays.
    bool Delete();

private:
    QString m_selected;
};

} // namespace qvol::settings
