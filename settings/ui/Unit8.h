// The editor of the notification rules.
#pragma once

#include "platform/Clock.h"
#include "platform/ui/Widgets.h"
#include "settings/RuleEditor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace qvol {
class AdapterChoice;
}

class TForm8 : public qvol::ui::TDarkForm {
    Q_OBJECT
public:
    explicit TForm8(QWidget *parent = nullptr);

    // The adapter list shows choice from now on: every adapter listed; the
    // one each load of the settings asks for is the preset a new rule starts
    // with, selected in the list (letter case ignored, none when unlisted)
    // and kept for the field's reset. When it appears later it is selected,
    // unless the field shows what the user typed or picked, or a rule's own.
    void ShowAdapterChoice(const qvol::AdapterChoice &choice);

    // The rule that "Удалить" deletes.
    QString SelectedRuleName() const { return m_editor.SelectedRuleName(); }

    void FillRuleList();
    void ResetRuleFields();

    // The clock the status line dates its period by (the system's until set).
    void SetClock(qvol::Clock clock);
    // Reads the status of the rule loaded anew; while the editor shows, this
    // runs every few seconds.
    void RefreshStatus();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void ListBox1Click();
    void Button2Click();
    void Button1Click();
    void BtnExitClick();

    qvol::ui::TLabel *WinName = nullptr; // title, drags the window
    qvol::ui::TImage *Close = nullptr;   // close image
    qvol::ui::TShape *Panel1 = nullptr;  // light content panel

    QListWidget *ListBox1 = nullptr; // new-rule item, then the rules
    QPushButton *Button1 = nullptr;  // "Удалить"

    qvol::ui::TLabel *Label4 = nullptr;
    qvol::ui::TShape *Shape8 = nullptr;
    QLineEdit *Edit1 = nullptr; // rule name
    qvol::ui::TLabel *Label5 = nullptr;
    qvol::ui::TShape *Shape12 = nullptr;
    QComboBox *ComboBox3 = nullptr; // adapters, sorted, typeable
    qvol::ui::TLabel *Label1 = nullptr;
    qvol::ui::TShape *Shape10 = nullptr;
    QComboBox *ComboBox1 = nullptr; // condition
    qvol::ui::TLabel *Label2 = nullptr;
    qvol::ui::TShape *Shape7 = nullptr;
    QLineEdit *Edit2 = nullptr; // amount, megabytes
    qvol::ui::TLabel *Label3 = nullptr;
    qvol::ui::TShape *Shape9 = nullptr;
    QComboBox *ComboBox2 = nullptr;     // period
    qvol::ui::TLabel *Label6 = nullptr; // "с", before the start day
    qvol::ui::TShape *Shape13 = nullptr;
    QLineEdit *Edit3 = nullptr;             // start day of a per-month rule, 1..31
    qvol::ui::TLabel *Label7 = nullptr;     // "числа", after it
    qvol::ui::TLabel *RuleStatus = nullptr; // where the rule loaded stands, plain text
    QPushButton *Button2 = nullptr;         // "Сохранить"

    qvol::ui::TImage *Image1 = nullptr; // under BtnExit
    qvol::ui::TLabel *BtnExit = nullptr;

    qvol::ui::TLabel *AdapterNameBuffer = nullptr; // hidden adapter preset
    QString m_presetShown;                         // what the adapter field showed after the last preset

    // Highlights an entry without it counting as the user's choice.
    void HighlightEntry(int row);
    void ListBox1RowChanged(int row);
    // Highlights the current entry and no other.
    void HighlightCurrentEntry();
    // Loads the rule of list row `row` into the fields, or clears them for
    // the new-rule item (row 0).
    void LoadEntry(int row);

    // The start day is asked for a per-month rule only.
    void EnableStartDay();
    // The condition list's entry of a stored condition; -1 when none is.
    int ConditionRow(qint32 condition) const;

    qvol::settings::RuleEditor m_editor;
    qvol::Clock m_clock = qvol::Clock::System();
    QTimer m_statusTimer;
    bool m_movedSincePress = false; // the highlight moved since the last press in the list
};
