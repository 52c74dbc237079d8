/*
 * Edits the stored notification rules through a RuleEditor: the list on the left shows its
 * entries, and the fields on the right show the rule loaded for the current row. A save gathers
 * the fields into RuleFields, reloads the list and highlights the stored name; a delete asks
 * first, then reloads the list and resets the fields. A status line under the fields is refreshed
 * on load, on save and every 5 seconds while the dialog is shown, using the clock set by SetClock.
 * A press flag shared by the viewport filter and the list handlers keeps one click from loading a
 * rule twice, and a hidden label holds the preset adapter name that a reset puts into the adapter
 * field.
 */
#include "settings/ui/Unit8.h"

#include "platform/Log.h"
#include "platform/ui/Dialogs.h"
#include "store/Registry.h"
#include "traffic/AdapterChoice.h"
#include "traffic/ui/AdapterLists.h"

#include <QKeyEvent>
#include <QSignalBlocker>

#include <utility>

using namespace qvol::ui;
using qvol::settings::RuleEditor;

namespace {

// A field on its focus frame, which shows two pixels on every side.
template <typename T> T *OnFrame(T *control, TShape *frame, const QRect &frameRect)
{
    frame->setGeometry(frameRect);
    // The control sits inside the frame with 2 pixels on each side: a frame at (340, 32, 420, 28)
    // puts the control at (342, 34, 416, 24).
    control->setGeometry(frameRect.adjusted(2, 2, -2, -2));
    AttachFocusFrame(control, frame);
    return control;
}

QComboBox *DropDownList(QWidget *parent, const QString &name, const QStringList &items)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    // Not editable, so only the listed items can be chosen.
    box->setEditable(false);
    box->addItems(items);
    return box;
}

} // namespace

TForm8::TForm8(QWidget *parent)
    : TDarkForm(QStringLiteral("Form8"), tr("Дополнительные оповещения QVOL"), QSize(783, 465), parent)
{
    const TitleStrip strip = MakeTitleStrip(
        this, QStringLiteral("WinName"), tr("Дополнительные оповещения Quorvane Ostrelink"), QStringLiteral("Close"));
    WinName = strip.title;
    Close = strip.close;
    const int buttonRowTop = ButtonRowTop();
    Panel1 = MakeContentPanel(this);
    QPalette pp = Panel1->palette();
    pp.setColor(QPalette::Window, VclColor(colors::kPanel));
    Panel1->setPalette(pp);

    // The list of rules with "Удалить" under it, on the left.
    ListBox1 = new QListWidget(Panel1);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(16, 14, 300, 276);
    // Rows keep the order ListEntries returned, since LoadEntry passes row numbers to Choose and
    // Button2Click searches rows by index.
    ListBox1->setSortingEnabled(false);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    Button1 = new QPushButton(tr("Удалить"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, 298, 300, 34);

    // The rule's fields on the right; they read as one sentence: notify the
    // user if [condition] exceeds [amount] MB [period].
    constexpr int x = 340, w = 420;
    Label4 = new TLabel(Panel1, QStringLiteral("Label4"), tr("Название оповещения"));
    Label4->setGeometry(x, 10, w, 20);
    Shape8 = new TShape(Panel1, QStringLiteral("Shape8"), colors::kFocusOff);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFrame(false);
    OnFrame(Edit1, Shape8, QRect(x, 32, w, 28));

    Label5 = new TLabel(Panel1, QStringLiteral("Label5"), tr("Сетевой адаптер"));
    Label5->setGeometry(x, 70, w, 20);
    Shape12 = new TShape(Panel1, QStringLiteral("Shape12"), colors::kFocusOff);
    ComboBox3 = new QComboBox(Panel1);
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    ComboBox3->setEditable(true);
    // Typed text is the rule's adapter; it never becomes a list entry.
    ComboBox3->setInsertPolicy(QComboBox::NoInsert);
    OnFrame(ComboBox3, Shape12, QRect(x, 92, w, 28));

    Label1 = new TLabel(Panel1, QStringLiteral("Label1"), tr("Оповещать пользователя, если"));
    Label1->setGeometry(x, 130, w, 20);
    Shape10 = new TShape(Panel1, QStringLiteral("Shape10"), colors::kFocusOff);
    ComboBox1 = DropDownList(Panel1, QStringLiteral("ComboBox1"), {});
    // Each condition stores a number of its own, whatever its place.
    const std::pair<QString, qint32> conditions[] = {
        {tr("объём загруженных данных"), qvol::kConditionReceived},
        {tr("объём отданных данных"), qvol::kConditionSent},
        {tr("объём всех данных"), qvol::kConditionTotal},
    };
    // The condition code goes into the item data, and ConditionRow finds rows by that data, so
    // reordering this array does not change what is stored.
    for (const auto &[text, code] : conditions)
        ComboBox1->addItem(text, code);
    // findData gives -1 when no item has the code, and index -1 leaves the box with no selection.
    ComboBox1->setCurrentIndex(ConditionRow(qvol::kConditionReceived));
    OnFrame(ComboBox1, Shape10, QRect(x, 152, w, 28));

    Label2 = new TLabel(Panel1, QStringLiteral("Label2"), tr("превышает"));
    Label2->setGeometry(x, 190, 80, 28);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Shape7 = new TShape(Panel1, QStringLiteral("Shape7"), colors::kFocusOff);
    Edit2 = new QLineEdit(Panel1);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setFrame(false);
    OnFrame(Edit2, Shape7, QRect(x + 84, 190, 110, 28));
    Label3 = new TLabel(Panel1, QStringLiteral("Label3"), tr("Мб"));
    Label3->setGeometry(x + 200, 190, 30, 28);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Shape9 = new TShape(Panel1, QStringLiteral("Shape9"), colors::kFocusOff);
    ComboBox2 = DropDownList(Panel1, QStringLiteral("ComboBox2"), qvol::settings::PeriodItems());
    // No period is shown until a rule is loaded or the fields are reset, and a reset picks row 0.
    ComboBox2->setCurrentIndex(-1);
    OnFrame(ComboBox2, Shape9, QRect(x + 236, 190, w - 236, 28));

    // Under the period: the day a per-month rule's period starts on.
    Label6 = new TLabel(Panel1, QStringLiteral("Label6"), tr("с"));
    Label6->setGeometry(x + 236, 226, 16, 28);
    Label6->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Shape13 = new TShape(Panel1, QStringLiteral("Shape13"), colors::kFocusOff);
    // The same start day of 1 that ResetRuleFields restores.
    Edit3 = new QLineEdit(QStringLiteral("1"), Panel1);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setFrame(false);
    OnFrame(Edit3, Shape13, QRect(x + 254, 226, 48, 28));
    Label7 = new TLabel(Panel1, QStringLiteral("Label7"), tr("числа"));
    Label7->setGeometry(x + 308, 226, w - 308, 28);
    Label7->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    Button2 = new QPushButton(tr("Сохранить"), Panel1);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(x + w - 160, 298, 160, 34);

    // Where the rule loaded stands, under the fields.
    RuleStatus = new TLabel(Panel1, QStringLiteral("RuleStatus"), QString());
    RuleStatus->setGeometry(x, 258, w, 36);
    RuleStatus->setTextFormat(Qt::PlainText);
    RuleStatus->setWordWrap(true);
    RuleStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    for (TLabel *l : {Label4, Label5, Label1, Label2, Label3, Label6, Label7, RuleStatus})
        l->SetFontColor(colors::kPanelText);
    // Run once here because the currentIndexChanged connection is only made further down, after
    // the index was already set to -1.
    EnableStartDay();

    // "Закрыть" at the bottom right.
    const QRect exitRect(width() - 2 - 12 - 145, buttonRowTop + 6, 145, 49);
    Image1 = new TImage(this, QStringLiteral("Image1"));
    Image1->setGeometry(exitRect);
    Image1->LoadBitmap(QStringLiteral("QVOL_BUTTON_1"));
    BtnExit = new TLabel(this, QStringLiteral("BtnExit"), tr("Закрыть"));
    BtnExit->setGeometry(exitRect);
    BtnExit->setAlignment(Qt::AlignCenter);
    BtnExit->setFont(UiFont(14));
    BtnExit->setCursor(Qt::PointingHandCursor);
    // The label lies over the button image, so it is the one that takes the hover and the click.
    BtnExit->raise();

    // Until ShowAdapterChoice sets a preset, this initial text is what ResetRuleFields writes into
    // the adapter field.
    AdapterNameBuffer = new TLabel(this, QStringLiteral("AdapterNameBuffer"), QStringLiteral("0"));
    AdapterNameBuffer->hide();

    connect(ListBox1, &QListWidget::itemClicked, this, &TForm8::ListBox1Click);
    connect(ListBox1, &QListWidget::currentRowChanged, this, &TForm8::ListBox1RowChanged);
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, &TForm8::HighlightCurrentEntry);
    // Presses reach the viewport filter before the view changes the current row, which is what
    // lets ListBox1Click tell whether its own press already loaded the entry.
    ListBox1->viewport()->installEventFilter(this);
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, &TForm8::EnableStartDay);
    // Five seconds; the timer runs only between showEvent and hideEvent.
    m_statusTimer.setInterval(5000);
    connect(&m_statusTimer, &QTimer::timeout, this, &TForm8::RefreshStatus);
    connect(Button1, &QPushButton::clicked, this, &TForm8::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm8::Button2Click);
    connect(BtnExit, &TLabel::clicked, this, &TForm8::BtnExitClick);
    connect(BtnExit, &TLabel::mouseEnter, this, [this] { Image1->LoadBitmap(QStringLiteral("QVOL_BUTTON_2")); });
    connect(BtnExit, &TLabel::mouseLeave, this, [this] { Image1->LoadBitmap(QStringLiteral("QVOL_BUTTON_1")); });

    // The first row is highlighted without being loaded, because HighlightEntry blocks the list's
    // signals, so the fields keep the defaults set above.
    FillRuleList();
}

void TForm8::HighlightEntry(int row)
{
    // With signals blocked, moving the highlight here neither loads the entry nor sets
    // m_movedSincePress.
    const QSignalBlocker blocker(ListBox1);
    ListBox1->setCurrentRow(row);
    // setCurrentRow(-1) alone can leave a selected item behind, so the selection is cleared as
    // well.
    if (row < 0)
        ListBox1->clearSelection();
}

void TForm8::FillRuleList()
{
    // If ListEntries throws, this one-item list is what gets shown.
    QStringList entries{qvol::settings::NewRuleItemText()};
    try {
        entries = m_editor.ListEntries();
    } catch (const qvol::RegistryError &e) {
        qCWarning(lcQvol).noquote() << e.message();
        ShowMessage(e.message(), MsgKind::Error);
    }
    {
        // Blocked so that clearing and refilling do not fire row changes that would load entries
        // from a half-built list.
        const QSignalBlocker blocker(ListBox1);
        ListBox1->clear();
        // Rule names are outside text: list items show them as plain text.
        ListBox1->addItems(entries);
    }
    HighlightEntry(0);
}

void TForm8::ResetRuleFields()
{
    Edit1->clear();
    Edit2->clear();
    ComboBox1->setCurrentIndex(ConditionRow(qvol::kConditionReceived));
    // Period row 0, unlike the -1 set in the constructor.
    ComboBox2->setCurrentIndex(0);
    // The adapter field gets the buffered preset name, not an empty text.
    ComboBox3->setEditText(AdapterNameBuffer->text());
    Edit3->setText(QStringLiteral("1"));
    RefreshStatus();
}

void TForm8::EnableStartDay()
{
    // The period row is compared with kPeriodMonth directly, so the period items must keep that
    // order; index -1 disables the start-day fields.
    const bool month = ComboBox2->currentIndex() == qvol::kPeriodMonth;
    for (QWidget *w : std::initializer_list<QWidget *>{Label6, Edit3, Label7})
        w->setEnabled(month);
}

int TForm8::ConditionRow(qint32 condition) const
{
    return ComboBox1->findData(condition);
}

void TForm8::SetClock(qvol::Clock clock)
{
    // Recomputed at once so the status line follows the new clock's date.
    m_clock = std::move(clock);
    RefreshStatus();
}

void TForm8::RefreshStatus()
{
    // The editor answers for the rule it selected last; no answer clears the line.
    const std::optional<qvol::RuleStatus> status = m_editor.SelectedStatus(m_clock.Today());
    if (!status) {
        RuleStatus->clear();
        return;
    }
    // A figure and its unit are joined by no-break spaces, so that the line
    // never wraps between them.
    RuleStatus->setText(tr("Использовано %1 из %2\u00a0Мб (%3\u00a0%), до конца периода %4\u00a0дн., "
                           "прогноз %5\u00a0Мб")
                            .arg(status->used)
                            .arg(status->threshold)
                            .arg(status->percent)
                            .arg(status->daysLeft)
                            .arg(status->forecast));
}

void TForm8::showEvent(QShowEvent *e)
{
    // Refreshed at once, then every five seconds until the dialog is hidden.
    TDarkForm::showEvent(e);
    RefreshStatus();
    m_statusTimer.start();
}

void TForm8::hideEvent(QHideEvent *e)
{
    m_statusTimer.stop();
    TDarkForm::hideEvent(e);
}

void TForm8::ListBox1Click()
{
    // The press of this click loaded the entry already when it moved the
    // highlight there; a click on the highlighted entry loads it anew.
    if (std::exchange(m_movedSincePress, false))
        return;
    LoadEntry(ListBox1->currentRow());
}

void TForm8::ListBox1RowChanged(int row)
{
    // Whatever moved the current entry (a press of any button, a drag, a
    // key), the rule highlighted is the one loaded and the one "Удалить"
    // deletes.
    m_movedSincePress = true;
    // Called first so the selection matches the current row before the fields are refilled.
    HighlightCurrentEntry();
    LoadEntry(row);
}

void TForm8::HighlightCurrentEntry()
{
    // The highlight is the current entry's alone: a drag with another button
    // than the left one, a Ctrl-click or Ctrl+Space would otherwise move it
    // or take it away while the fields show the current entry.
    QListWidgetItem *current = ListBox1->currentItem();
    if (current && ListBox1->selectedItems() != QList<QListWidgetItem *>{current})
        ListBox1->setCurrentItem(current, QItemSelectionModel::ClearAndSelect);
}

void TForm8::LoadEntry(int row)
{
    // item() returns null for row -1 or a row past the end, such as while the list is empty.
    const QListWidgetItem *item = ListBox1->item(row);
    if (!item)
        return;
    // Choose gets both the row and the entry text; when it yields no rule, the fields go back to
    // their defaults.
    const std::optional<qvol::settings::LoadedRule> rule = m_editor.Choose(row, item->text());
    if (!rule) {
        ResetRuleFields();
        return;
    }
    // Filled in order; a value that cannot be read leaves the rest as it was.
    Edit1->setText(m_editor.SelectedRuleName());
    if (rule->amount)
        Edit2->setText(QString::number(*rule->amount));
    if (rule->condition)
        ComboBox1->setCurrentIndex(ConditionRow(*rule->condition));
    if (rule->period)
        ComboBox2->setCurrentIndex(*rule->period >= 0 && *rule->period < ComboBox2->count() ? *rule->period : -1);
    if (rule->adapter) {
        ComboBox3->setEditText(*rule->adapter);
        // The start day is written only when the adapter could be read.
        Edit3->setText(QString::number(rule->startDay));
    }
    // A start-day problem is only logged, while a general error is also shown to the user.
    if (!rule->startDayProblem.isEmpty())
        qCWarning(lcQvol).noquote() << rule->startDayProblem;
    if (!rule->error.isEmpty()) {
        qCWarning(lcQvol).noquote() << rule->error;
        ShowMessage(rule->error, MsgKind::Error);
    }
    RefreshStatus();
}

bool TForm8::eventFilter(QObject *watched, QEvent *e)
{
    // Both a press and a double-click press clear the flag, so only a row change caused by this
    // press can set it again before the click arrives.
    if (ListBox1 && watched == ListBox1->viewport() &&
        (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick))
        m_movedSincePress = false;
    // The filter never consumes the event; the list handles every press as usual.
    return TDarkForm::eventFilter(watched, e);
}

void TForm8::Button2Click()
{
    qvol::settings::RuleFields fields;
    fields.name = Edit1->text();
    fields.amount = Edit2->text();
    // The stored condition code, not the row; -1 when nothing is selected.
    fields.condition = ComboBox1->currentIndex() < 0 ? -1 : ComboBox1->currentData().toInt();
    // The period is stored as its row index, the same number EnableStartDay compares with
    // kPeriodMonth and LoadEntry puts back.
    fields.period = ComboBox2->currentIndex();
    // For the editable box this is the typed text, which may match no list entry.
    fields.adapter = ComboBox3->currentText();
    fields.startDay = Edit3->text();
    const qvol::settings::SaveResult result = m_editor.Save(fields);
    // Every failure returns before the list is reloaded, so the fields keep what the user typed
    // for correction; only Failed is also logged.
    switch (result.status) {
    case qvol::settings::SaveStatus::Invalid:
        ShowMessage(qvol::settings::InvalidRuleInputText(), MsgKind::Error);
        return;
    case qvol::settings::SaveStatus::NotANumber:
    case qvol::settings::SaveStatus::TooLarge:
    case qvol::settings::SaveStatus::BadStartDay: ShowMessage(result.message, MsgKind::Error); return;
    case qvol::settings::SaveStatus::Failed:
        qCWarning(lcQvol).noquote() << result.message;
        ShowMessage(result.message, MsgKind::Error);
        return;
    case qvol::settings::SaveStatus::Saved: break;
    }
    FillRuleList();
    // The saved rule is highlighted, and it is the one "Удалить" deletes.
    int row = -1;
    // The search starts at row 1, past the first entry, and matches the name the editor stored,
    // which may differ from Edit1's text; with no match, row -1 clears the highlight.
    for (int i = 1; i < ListBox1->count() && row < 0; ++i)
        if (ListBox1->item(i)->text() == result.storedName)
            row = i;
    // Signals are blocked here, so the fields are not reloaded and still show what was just saved.
    HighlightEntry(row);
    RefreshStatus();
}

void TForm8::Button1Click()
{
    // Any answer other than Yes leaves the rule in place.
    if (ShowMessage(qvol::settings::DeleteRuleQuestionText(), MsgKind::Confirmation) != QMessageBox::Yes)
        return;
    try {
        m_editor.Delete();
    } catch (const qvol::RegistryError &e) {
        qCWarning(lcQvol).noquote() << e.message();
        ShowMessage(e.message(), MsgKind::Error);
    }
    // Runs even after a registry error, so the list and fields match what the store now holds.
    FillRuleList();
    ResetRuleFields();
}

void TForm8::BtnExitClick()
{
    hide();
}

void TForm8::ShowAdapterChoice(const qvol::AdapterChoice &choice)
{
    // The field follows the preset while it shows what a preset put there.
    qvol::ui::ShowAdapterChoice(ComboBox3, choice, [this] {
        // The predicate is true only when the field's text matches neither the last text recorded
        // from a preset nor the buffered preset name, that is, text the user put there.
        const QString shown = ComboBox3->currentText();
        return shown != m_presetShown && shown != AdapterNameBuffer->text();
    });
    // Buffers the name for resets, and records the field's text as preset-shown when the field is
    // empty or equals the name ignoring case: a field showing "eth0" with preset "ETH0" records
    // "eth0".
    const auto preset = [this](const QString &name) {
        AdapterNameBuffer->setText(name);
        const QString shown = ComboBox3->currentText();
        if (shown.isEmpty() || QString::compare(shown, name, Qt::CaseInsensitive) == 0)
            m_presetShown = shown;
    };
    // Applied once with the current value, then again on every load and every appearance of the
    // chosen adapter; the form is the connections' context, so they end with it.
    preset(choice.Loaded());
    connect(&choice, &qvol::AdapterChoice::loaded, this, preset);
    connect(&choice, &qvol::AdapterChoice::chosenAppeared, this, preset);
}
