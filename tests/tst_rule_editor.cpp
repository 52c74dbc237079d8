// The notification rules editor: what it checks, stores, loads and deletes,
// without a window and through its window.
#include "TestSupport.h"

#include "platform/ui/Dialogs.h"
#include "settings/RuleEditor.h"
#include "settings/ui/Unit8.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/Texts.h"

#include <QTextLayout>
#include <QtTest>

#include <sqlite3.h>

using namespace qvol;
using namespace qvol::settings;
using qvol::ui::MsgKind;

namespace {

// A rule as the tests write it into the store. The adapter is always written. Each QVariant is
// written only when it is valid, so a test can leave out any value or give one an out-of-range
// number. period, condition, count and monthMark are written as integers, and dayMark as a string.
struct Rule {
    QString adapter;
    QVariant period, condition, count; // invalid: absent
    QVariant dayMark, monthMark;
};

// Opens the rule's key, creating it if needed, and writes the given values without removing any
// value already there. The integer values go in the order period, condition, DataCount, month
// mark, and Stored later reports them in that order.
void WriteRule(const QString &name, const Rule &r)
{
    TRegistry reg;
    reg.OpenKey(layout::NotificationRuleKey(name), true);
    reg.WriteString(layout::kRuleAdapter, r.adapter);
    // `value` is the value's name in the store, paired with the variant to write. An invalid
    // variant leaves that value absent, which is how brokenRuleLoadsUpToTheBadValue gets a rule
    // without DataCount.
    for (const auto &[value, v] :
         {std::pair{layout::kRulePeriod, r.period}, std::pair{layout::kRuleCondition, r.condition},
          std::pair{layout::kRuleDataCount, r.count}, std::pair{layout::kRuleMonthMark, r.monthMark}})
        if (v.isValid())
            reg.WriteInteger(value, v.toInt());
    // Apart from the adapter, the day mark is the only value written as text.
    if (r.dayMark.isValid())
        reg.WriteString(layout::kRuleDayMark, r.dayMark.toString());
    reg.CloseKey();
}

// The rule's values as "name=value" in creation order; empty when the rule
// does not exist.
QStringList Stored(const QString &name)
{
    TRegistry reg;
    QStringList out;
    // The key is opened without creation, so asking about a missing rule does not make an empty
    // one.
    if (!reg.OpenKey(layout::NotificationRuleKey(name), false))
        return out;
    for (const QString &v : reg.GetValueNames()) {
        // The raw type of each value decides how it is read. A REG_DWORD is read through
        // ReadInteger and shown as its number; anything else is read as a string. So a -1 written
        // with WriteInteger shows as whatever ReadInteger returns for it.
        const auto raw = reg.ReadRaw(v);
        out << v + u'=' + (raw->type == REG_DWORD ? QString::number(reg.ReadInteger(v)) : reg.ReadString(v));
    }
    reg.CloseKey();
    return out;
}

// Names of all rule keys under the notifications key. The key is opened with creation, so a store
// without rules gives an empty list, which validation compares against QStringList().
QStringList RuleNames()
{
    TRegistry reg;
    reg.OpenKey(layout::kNotificationsKey, true);
    return reg.GetKeyNames();
}

// Makes the store fail a write: an insert, update or deletion of the named
// value aborts, as a full disk would.
void FailWritesOf(const QString &hive, const QString &value)
{
    // Opens the hive file directly with SQLite and adds three triggers on the table vals. Any
    // insert or update whose new name is the value, and any delete whose old name is, raises
    // ABORT. The name is matched in every rule, so another rule writing the same value fails as
    // well.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(hive).constData(), &db), SQLITE_OK);
    // Quotes are doubled so the name can sit inside the SQL string literal '%1'; for example a'b
    // becomes a''b.
    const QString v = QString(value).replace(u'\'', QStringLiteral("''"));
    const QByteArray sql = QStringLiteral("CREATE TRIGGER t_ins BEFORE INSERT ON vals WHEN NEW.name='%1' "
                                          "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
                                          "CREATE TRIGGER t_upd BEFORE UPDATE ON vals WHEN NEW.name='%1' "
                                          "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
                                          "CREATE TRIGGER t_del BEFORE DELETE ON vals WHEN OLD.name='%1' "
                                          "BEGIN SELECT RAISE(ABORT, 'disk full'); END;")
                               .arg(v)
                               .toUtf8();
    char *error = nullptr;
    // sqlite3_exec runs all three CREATE TRIGGER statements. On failure error holds SQLite's
    // message; on success it stays null, hence the fallback to an empty string before it is freed.
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
    const QString text = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    // The connection is closed before the check, so the handle is released even when QVERIFY2
    // fails and returns from this helper.
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(text));
}

// The text of every list row from top to bottom, including the new-rule item, so expected lists
// start with NewRuleItemText().
QStringList Entries(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The text of the selected entry when exactly one entry is selected, otherwise empty; a
// multi-selection reads as no highlight.
QString Highlighted(const QListWidget *list)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    return selected.size() == 1 ? selected[0]->text() : QString();
}

} // namespace

// Each test runs against its own user directories, created in init and dropped in cleanup. Message
// boxes are never shown: the hook records them in m_boxes and answers confirmations with m_answer.
class TestRuleEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedUserDirs> m_dirs;
    // Every box the code under test raised, in order, with its text and kind. init clears it for
    // each test.
    QList<QPair<QString, MsgKind>> m_boxes;
    // The answer given to confirmation boxes only; every other box is answered Ok. The deletion
    // test sets it to No for one row.
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;

    // An editor as start-up leaves it: the adapter list filled and the
    // preset set by the settings dialog.
    std::unique_ptr<TForm8> makeEditor()
    {
        // ComboBox3 gets two adapters with eth0 chosen, and the AdapterNameBuffer label also gets
        // eth0. Because eth0 is both the first row and the preset here, clickLoadsARule can expect
        // eth0 after the new-rule item is clicked.
        auto form = std::make_unique<TForm8>();
        qvol::test::Control<QComboBox>(form.get(), "ComboBox3")
            ->addItems({QStringLiteral("eth0"), QStringLiteral("wlan0")});
        qvol::test::Control<QComboBox>(form.get(), "ComboBox3")->setCurrentIndex(0);
        qvol::test::Control<qvol::ui::TLabel>(form.get(), "AdapterNameBuffer")->setText(QStringLiteral("eth0"));
        return form;
    }

    // Clicks, at the centre of its rectangle in the viewport, the row whose text equals entry
    // exactly. When two rows share a text it takes the last one, so the new-rule item is hit only
    // when no rule bears its text.
    void click(TForm8 &form, const QString &entry)
    {
        const QList<QListWidgetItem *> items =
            qvol::test::Control<QListWidget>(&form, "ListBox1")->findItems(entry, Qt::MatchExactly);
        // On a missing entry QVERIFY returns from this helper only; the test goes on but is
        // already marked failed.
        QVERIFY(!items.isEmpty());
        const QRect r = qvol::test::Control<QListWidget>(&form, "ListBox1")->visualItemRect(items.last());
        QTest::mouseClick(qvol::test::Control<QListWidget>(&form, "ListBox1")->viewport(), Qt::LeftButton, {},
                          r.center());
    }

    // The middle of list row `row`; a row past the last entry gives the
    // empty space under them.
    static QPoint rowCentre(QListWidget *list, int row)
    {
        // For row == count, for example 3 with three entries, the point is three row heights below
        // the centre of the last row, in the empty space under the entries. The list needs at
        // least one entry.
        if (row < list->count())
            return list->visualItemRect(list->item(row)).center();
        const QRect last = list->visualItemRect(list->item(list->count() - 1));
        return last.center() + QPoint(0, 3 * last.height());
    }

    // Only the texts of the recorded boxes, for comparing against whole message texts; kinds are
    // checked separately through m_boxes.
    QStringList boxTexts()
    {
        QStringList out;
        for (const auto &b : std::as_const(m_boxes))
            out << b.first;
        return out;
    }

private Q_SLOTS:
    void init()
    {
        // Fresh user directories for each test, so the store starts without rules. The
        // failing-save tests also take this object's hive path for the triggers.
        m_dirs = std::make_unique<test::ScopedUserDirs>();
        m_boxes.clear();
        m_answer = QMessageBox::Yes;
        // Replaces real message boxes. Each box is appended with its kind; a confirmation returns
        // m_answer and any other kind returns Ok, so no test waits on a dialog.
        ui::SetMessageHook([this](const QString &text, MsgKind kind) {
            m_boxes.append({text, kind});
            return kind == MsgKind::Confirmation ? m_answer : QMessageBox::Ok;
        });
    }
    void cleanup()
    {
        // The hook is removed before the directories go, so no later box reaches this test
        // object's list.
        ui::SetMessageHook({});
        m_dirs.reset();
    }

    // ---- without a window

    void validation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stored"); // the rule's name in the store, when saved
        // Statuses are carried as ints through QFETCH and compared as ints.
        const int saved = int(SaveStatus::Saved), invalid = int(SaveStatus::Invalid), nan = int(SaveStatus::NotANumber);
        // Each row gives a name and an amount as typed text. stored is the key the save must
        // leave, empty when nothing may be written.
        QTest::newRow("name and amount") << "Лимит"
                                         << "500" << saved << "Лимит";
        QTest::newRow("no name") << ""
                                 << "500" << invalid << "";
        QTest::newRow("no amount") << "Лимит"
                                   << "" << invalid << "";
        QTest::newRow("amount 0") << "Лимит"
                                  << "0" << invalid << "";
        QTest::newRow("amount -5") << "Лимит"
                                   << "-5" << invalid << "";
        // With a name, letters fail the number conversion and get their own status and message.
        // Without a name (next row), the missing name decides first and the input is merely
        // Invalid.
        QTest::newRow("letters with a name: conversion error") << "Лимит"
                                                               << "много" << nan << "";
        QTest::newRow("letters without a name: the box, no conversion") << ""
                                                                        << "много" << invalid << "";
        const int tooLarge = int(SaveStatus::TooLarge);
        // 4294967296 and 2147483648 both exceed 2147483647, the last row's saved amount. The
        // amount is trimmed first, so ' 99999999999 ' counts as too large rather than as text.
        QTest::newRow("beyond 32 bits: too large") << "Лимит"
                                                   << "4294967296" << tooLarge << "";
        QTest::newRow("one above the largest") << "Лимит"
                                               << "2147483648" << tooLarge << "";
        QTest::newRow("99999999999: too large") << "Лимит"
                                                << " 99999999999 " << tooLarge << "";
        // Even past 64 bits the answer stays TooLarge, not a conversion error.
        QTest::newRow("beyond 64 bits: too large") << "Лимит"
                                                   << "99999999999999999999999" << tooLarge << "";
        // A large negative amount falls under the lower bound: anything below 1 is Invalid, not
        // TooLarge.
        QTest::newRow("-99999999999: below 1") << "Лимит"
                                               << "-99999999999" << invalid << "";
        // A decimal point makes the amount a non-integer, so 1.5 gives NotANumber.
        QTest::newRow("a fraction") << "Лимит"
                                    << "1.5" << nan << "";
        // The name is passed to layout::NotificationRuleKey, and the row's own title says a
        // backslash would nest keys, so 'дом\работа' is refused as Invalid.
        QTest::newRow("a backslash would nest keys") << "дом\\работа"
                                                     << "5" << invalid << "";
        // Blanks around a name are kept, so the key is stored as '  Лимит '; blanks around the
        // amount are trimmed (next row).
        QTest::newRow("blanks around the name are kept") << "  Лимит "
                                                         << "5" << saved << "  Лимит ";
        QTest::newRow("blanks around the amount") << "Лимит"
                                                  << " 7 " << saved << "Лимит";
        QTest::newRow("the largest amount") << "Лимит"
                                            << "2147483647" << saved << "Лимит";
    }
    void validation()
    {
        QFETCH(QString, name);
        QFETCH(QString, amount);
        QFETCH(int, status);
        QFETCH(QString, stored);
        RuleEditor editor;
        // The save goes straight to the windowless RuleEditor, with adapter eth0.
        const SaveResult r = editor.Save({name, amount, 0, -1, QStringLiteral("eth0"), {}});
        QCOMPARE(int(r.status), status);
        // A conversion error carries the message AmountConversionError builds for the untrimmed
        // input.
        if (r.status == SaveStatus::NotANumber)
            QCOMPARE(r.message, AmountConversionError(amount));
        if (r.status == SaveStatus::TooLarge) {
            // Says what is wrong, and the largest allowed.
            QCOMPARE(r.message, AmountTooLargeText(amount, 2147483647));
            // The too-large message must name the trimmed input and the limit 2147483647, and must
            // not contain the phrase 'целым числом'.
            QVERIFY2(r.message.contains(amount.trimmed()) && r.message.contains(QStringLiteral("2147483647")) &&
                         !r.message.contains(QStringLiteral("целым числом")),
                     qPrintable(r.message));
        }
        // After any row only the saved rule exists, and SelectedRuleName is its stored key, empty
        // when the save was refused.
        QCOMPARE(RuleNames(), stored.isEmpty() ? QStringList() : QStringList{stored});
        QCOMPARE(editor.SelectedRuleName(), stored);
        // A saved rule holds exactly four values here: adapter, period, condition and DataCount,
        // with no mark.
        if (!stored.isEmpty())
            QCOMPARE(Stored(stored).size(), 4);
    }

    // A save replaces the four values, removes both marks and comes whole
    // or not at all.
    void saveReplacesTheRuleAndItsMarks()
    {
        // An existing rule that carries both marks; the save under the lower-case name must find
        // it.
        WriteRule(QStringLiteral("Лимит"), {QStringLiteral("wlan0"), 1, 1, 9, QStringLiteral("05.09.2014"), 9});
        RuleEditor editor;
        // 'лимит' matches the stored 'Лимит' ignoring case, so the existing key is rewritten
        // instead of a second key being made.
        const SaveResult r =
            editor.Save({QStringLiteral("лимит"), QStringLiteral("20"), 0, 0, QStringLiteral("eth0"), {}});
        QCOMPARE(int(r.status), int(SaveStatus::Saved));
        QCOMPARE(r.storedName, QStringLiteral("Лимит")); // letter case as stored
        // The order is the one WriteRule created (Adapter, Period, Condition, DataCount), because
        // these values existed before the save. DayMark and MonthMark are gone.
        QCOMPARE(Stored(QStringLiteral("Лимит")),
                 (QStringList{"Adapter=eth0", "Period=0", "Condition=0", "DataCount=20"}));
    }

    void saveIsAllOrNothing_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("failing");
        // Each row makes the writes of one value abort. The Period row fails on the last value the
        // save writes, so the earlier writes must be undone too. The day-mark row fails on
        // removing a mark, not on writing one.
        QTest::newRow("existing rule, its amount") << true << layout::kRuleDataCount;
        QTest::newRow("existing rule, its period (the last value)") << true << layout::kRulePeriod;
        QTest::newRow("existing rule, removing its day mark") << true << layout::kRuleDayMark;
        // A new rule failing at DataCount must leave no key behind.
        QTest::newRow("new rule, its amount") << false << layout::kRuleDataCount;
    }
    void saveIsAllOrNothing()
    {
        QFETCH(bool, existing);
        QFETCH(QString, failing);
        if (existing)
            WriteRule(QStringLiteral("r"), {QStringLiteral("wlan0"), 1, 1, 9, QStringLiteral("05.09.2014"), 9});
        // Snapshot of the rule before the save; it is empty for the new-rule row.
        const QStringList before = Stored(QStringLiteral("r"));
        // The triggers are added after WriteRule, so only the save under test runs into them.
        FailWritesOf(m_dirs->hivePath(), failing);
        RuleEditor editor;
        const SaveResult r = editor.Save({QStringLiteral("r"), QStringLiteral("20"), 0, 0, QStringLiteral("eth0"), {}});
        QCOMPARE(int(r.status), int(SaveStatus::Failed));
        // The injected failure (a trigger's abort) named by its cause.
        QVERIFY2(r.message.contains(QStringLiteral("нарушено ограничение базы данных")), qPrintable(r.message));
        // The rule is exactly as before, no key appeared, and a failed save selects nothing.
        QCOMPARE(Stored(QStringLiteral("r")), before);
        QCOMPARE(RuleNames(), existing ? QStringList{QStringLiteral("r")} : QStringList());
        QCOMPARE(editor.SelectedRuleName(), QString());
        // The store goes on working for the next save of another value.
        const SaveResult again =
            editor.Save({QStringLiteral("other"), QStringLiteral("1"), 0, 0, QStringLiteral("eth0"), {}});
        // The triggers match the value name in any rule, so saving 'other' fails again for
        // DataCount and Period. For DayMark it succeeds, because a new rule writes no day mark and
        // has none to remove; either way the store still answers.
        QCOMPARE(int(again.status), failing == layout::kRuleDayMark ? int(SaveStatus::Saved) : int(SaveStatus::Failed));
    }

    // ---- the window

    void layout()
    {
        auto form = makeEditor();
        // The form is created at 783×465 and is frameless.
        QCOMPARE(form->size(), QSize(783, 465));
        QCOMPARE(form->windowTitle(), QStringLiteral("Дополнительные оповещения QVOL"));
        QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
        // Each label, looked up by object name, must exist and carry its text; QVERIFY2 names the
        // missing one.
        const QList<QPair<const char *, QString>> texts{
            {"WinName", QStringLiteral("Дополнительные оповещения Quorvane Ostrelink")},
            {"Label4", QStringLiteral("Название оповещения")},
            {"Label5", QStringLiteral("Сетевой адаптер")},
            {"Label1", QStringLiteral("Оповещать пользователя, если")},
            {"Label2", QStringLiteral("превышает")},
            {"Label3", QStringLiteral("Мб")},
            {"BtnExit", QStringLiteral("Закрыть")},
        };
        for (const auto &[name, text] : texts) {
            auto *label = form->findChild<ui::TLabel *>(QLatin1String(name));
            QVERIFY2(label, name);
            QCOMPARE(label->text(), text);
        }
        QCOMPARE(form->findChild<QPushButton *>(QStringLiteral("Button1"))->text(), QStringLiteral("Удалить"));
        QCOMPARE(form->findChild<QPushButton *>(QStringLiteral("Button2"))->text(), QStringLiteral("Сохранить"));
        // With an empty store the list holds only the new-rule item, which is highlighted, and no
        // rule is selected.
        QCOMPARE(Entries(qvol::test::Control<QListWidget>(form.get(), "ListBox1")), QStringList{NewRuleItemText()});
        QCOMPARE(Highlighted(qvol::test::Control<QListWidget>(form.get(), "ListBox1")), NewRuleItemText());
        // ComboBox1 and ComboBox2 are fixed lists. ComboBox1 starts on the first of its three
        // conditions, and ComboBox2 on no period (-1), which firstSave later finds stored as
        // Period=-1.
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox1")->isEditable(), false);
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox1")->currentText(),
                 QStringLiteral("объём загруженных данных"));
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox1")->count(), 3);
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox2")->isEditable(), false);
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox2")->currentIndex(), -1);
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox2")->itemText(0), QStringLiteral("за сутки"));
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox2")->itemText(1), QStringLiteral("за месяц"));
        // Only the adapter box is editable, so it can show a stored adapter that is not among its
        // items, as clickLoadsARule checks.
        QVERIFY(qvol::test::Control<QComboBox>(form.get(), "ComboBox3")->isEditable());
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit1")->text(), QString());
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit2")->text(), QString());
        QCOMPARE(qvol::test::Control<qvol::ui::TImage>(form.get(), "Image1")->bitmapName(),
                 QStringLiteral("QVOL_BUTTON_1"));
        QCOMPARE(qvol::test::Control<qvol::ui::TImage>(form.get(), "Close")->bitmapName(),
                 QStringLiteral("QVOL_CLOSE_1"));
        QCOMPARE(form->SelectedRuleName(), QString());

        // Focus frames: blue, orange while the field has the focus.
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // Each input is paired with the shape that frames it, and every frame starts in the
        // unfocused colour.
        const QList<std::pair<const char *, const char *>> frames{{"Edit1", "Shape8"},
                                                                  {"ComboBox3", "Shape12"},
                                                                  {"ComboBox1", "Shape10"},
                                                                  {"Edit2", "Shape7"},
                                                                  {"ComboBox2", "Shape9"}};
        for (const auto &[field, frame] : frames) {
            auto *shape = form->findChild<ui::TShape *>(QLatin1String(frame));
            QVERIFY2(shape, frame);
            QCOMPARE(shape->color(), ui::colors::kFocusOff);
        }
        for (const auto &[field, frame] : frames) {
            auto *control = form->findChild<QWidget *>(QLatin1String(field));
            auto *shape = form->findChild<ui::TShape *>(QLatin1String(frame));
            // The frame must enclose its control. Focus moving in and then to the list flips its
            // colour; QTRY_ polls because the colour follows focus events delivered through the
            // event loop.
            QVERIFY(shape->geometry().contains(control->geometry()));
            control->setFocus();
            QTRY_COMPARE(shape->color(), ui::colors::kFocusOn);
            qvol::test::Control<QListWidget>(form.get(), "ListBox1")->setFocus();
            QTRY_COMPARE(shape->color(), ui::colors::kFocusOff);
        }

        // Hover pictures, and "Закрыть" and the close image hide the editor.
        Q_EMIT qvol::test::Control<qvol::ui::TLabel>(form.get(), "BtnExit")->mouseEnter();
        QCOMPARE(qvol::test::Control<qvol::ui::TImage>(form.get(), "Image1")->bitmapName(),
                 QStringLiteral("QVOL_BUTTON_2"));
        Q_EMIT qvol::test::Control<qvol::ui::TLabel>(form.get(), "BtnExit")->mouseLeave();
        QCOMPARE(qvol::test::Control<qvol::ui::TImage>(form.get(), "Image1")->bitmapName(),
                 QStringLiteral("QVOL_BUTTON_1"));
        Q_EMIT qvol::test::Control<qvol::ui::TImage>(form.get(), "Close")->mouseEnter();
        QCOMPARE(qvol::test::Control<qvol::ui::TImage>(form.get(), "Close")->bitmapName(),
                 QStringLiteral("QVOL_CLOSE_2"));
        Q_EMIT qvol::test::Control<qvol::ui::TImage>(form.get(), "Close")->mouseLeave();
        // A click on either hides the form without destroying it, so it can be shown again for the
        // second check.
        QTest::mouseClick(qvol::test::Control<qvol::ui::TLabel>(form.get(), "BtnExit"), Qt::LeftButton);
        QVERIFY(!form->isVisible());
        form->show();
        QTest::mouseClick(qvol::test::Control<qvol::ui::TImage>(form.get(), "Close"), Qt::LeftButton);
        QVERIFY(!form->isVisible());
    }

    // First showing, a name and 500 typed, nothing else touched.
    void firstSave()
    {
        auto form = makeEditor();
        qvol::test::Control<QLineEdit>(form.get(), "Edit1")->setText(QStringLiteral("Лимит"));
        qvol::test::Control<QLineEdit>(form.get(), "Edit2")->setText(QStringLiteral("500"));
        // A real mouse click on Button2 ('Сохранить').
        QTest::mouseClick(qvol::test::Control<QPushButton>(form.get(), "Button2"), Qt::LeftButton);
        // No box means the input passed validation.
        QCOMPARE(boxTexts(), QStringList());
        // The values appear in the order the editor writes a new rule. Period=-1 because ComboBox2
        // was left without a choice.
        QCOMPARE(Stored(QStringLiteral("Лимит")),
                 (QStringList{"Adapter=eth0", "Condition=0", "DataCount=500", "Period=-1"}));
        // The new rule is appended after the new-rule item and highlighted, so 'Удалить' would act
        // on it.
        QCOMPARE(Entries(qvol::test::Control<QListWidget>(form.get(), "ListBox1")),
                 (QStringList{NewRuleItemText(), QStringLiteral("Лимит")}));
        QCOMPARE(Highlighted(qvol::test::Control<QListWidget>(form.get(), "ListBox1")), QStringLiteral("Лимит"));
        QCOMPARE(form->SelectedRuleName(), QStringLiteral("Лимит"));
    }

    void invalidInputShowsTheBox_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("box");
        QTest::newRow("amount 0") << "a"
                                  << "0" << InvalidRuleInputText();
        QTest::newRow("letters without a name") << ""
                                                << "abc" << InvalidRuleInputText();
        QTest::newRow("letters with a name") << "a"
                                             << "abc" << AmountConversionError(QStringLiteral("abc"));
        QTest::newRow("backslash") << "a\\b"
                                   << "1" << InvalidRuleInputText();
        // The full expected text: the figure in guillemets, the limit 2147483647, and a no-break
        // space before Мб.
        QTest::newRow("too large") << "a"
                                   << "99999999999"
                                   << QStringLiteral("«99999999999» — слишком большой объём. Наибольший допустимый: "
                                                     "2147483647\u00a0Мб.");
    }
    void invalidInputShowsTheBox()
    {
        QFETCH(QString, name);
        QFETCH(QString, amount);
        QFETCH(QString, box);
        auto form = makeEditor();
        qvol::test::Control<QLineEdit>(form.get(), "Edit1")->setText(name);
        qvol::test::Control<QLineEdit>(form.get(), "Edit2")->setText(amount);
        // QAbstractButton::click fires the button without the form being shown.
        qvol::test::Control<QPushButton>(form.get(), "Button2")->click();
        // Exactly one error box per refused save, and nothing is stored.
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].first, box);
        QCOMPARE(m_boxes[0].second, MsgKind::Error);
        QCOMPARE(RuleNames(), QStringList());
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit1")->text(), name); // the entries stay for correction
    }

    void clickLoadsARule()
    {
        // A name with markup checks that the list and Edit1 show it literally. 'странное' stores
        // period 5 and condition -2, both outside their lists, and an adapter that is not in
        // ComboBox3.
        WriteRule(QStringLiteral("<b>месяц</b>"), {QStringLiteral("wlan0"), 1, 1, 700, {}, {}});
        WriteRule(QStringLiteral("странное"), {QStringLiteral("другой"), 5, -2, 3, {}, {}});
        auto form = makeEditor();
        // Rules follow the new-rule item in the order RuleNames would list them.
        QCOMPARE(Entries(qvol::test::Control<QListWidget>(form.get(), "ListBox1")),
                 (QStringList{NewRuleItemText(), QStringLiteral("<b>месяц</b>"), QStringLiteral("странное")}));
        click(*form, QStringLiteral("<b>месяц</b>"));
        // Loading maps condition 1 to 'объём отданных данных' and period 1 to 'за месяц', the list
        // rows with those indexes.
        QCOMPARE(form->SelectedRuleName(), QStringLiteral("<b>месяц</b>"));
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit1")->text(), QStringLiteral("<b>месяц</b>"));
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit2")->text(), QStringLiteral("700"));
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox1")->currentText(),
                 QStringLiteral("объём отданных данных"));
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox2")->currentText(), QStringLiteral("за месяц"));
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox3")->currentText(), QStringLiteral("wlan0"));
        // Positions outside the lists leave them without a choice.
        click(*form, QStringLiteral("странное"));
        // Out-of-range stored indexes leave both boxes at -1 rather than clamping; the editable
        // adapter box takes the unknown text.
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox1")->currentIndex(), -1);
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox2")->currentIndex(), -1);
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox3")->currentText(), QStringLiteral("другой"));
        // The new-rule item clears the fields to their first items and the preset.
        click(*form, NewRuleItemText());
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit1")->text(), QString());
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit2")->text(), QString());
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox1")->currentIndex(), 0);
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox2")->currentText(), QStringLiteral("за сутки"));
        // Here eth0 is both ComboBox3's first row and the preset in AdapterNameBuffer.
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox3")->currentText(), QStringLiteral("eth0"));
        // Neither loading an out-of-range rule nor resetting raised a box.
        QCOMPARE(boxTexts(), QStringList());
    }

    void arrowKeysLoadTheRule()
    {
        WriteRule(QStringLiteral("a"), {QStringLiteral("eth0"), 0, 0, 1, {}, {}});
        WriteRule(QStringLiteral("b"), {QStringLiteral("eth0"), 0, 0, 2, {}, {}});
        auto form = makeEditor();
        // Keys reach the list only when it has focus in a shown window.
        form->show();
        qvol::test::Control<QListWidget>(form.get(), "ListBox1")->setFocus();
        // Down moves from the highlighted new-rule item to 'a', and the move alone loads the rule,
        // without a click.
        QTest::keyClick(qvol::test::Control<QListWidget>(form.get(), "ListBox1"), Qt::Key_Down);
        QCOMPARE(form->SelectedRuleName(), QStringLiteral("a"));
        QTest::keyClick(qvol::test::Control<QListWidget>(form.get(), "ListBox1"), Qt::Key_Down);
        // b's amount 2 shows the fields followed the second move.
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit2")->text(), QStringLiteral("2"));
        QCOMPARE(form->SelectedRuleName(), QStringLiteral("b"));
    }

    // A rule missing its amount cannot be loaded: the box says why, the
    // name is taken and the other fields keep what they held.
    void brokenRuleLoadsUpToTheBadValue()
    {
        // 'good' is loaded first, so the fields hold known values (700, 'за месяц') that 'half'
        // must not overwrite.
        WriteRule(QStringLiteral("good"), {QStringLiteral("wlan0"), 1, 1, 700, {}, {}});
        WriteRule(QStringLiteral("half"), {QStringLiteral("eth0"), 0, 0, {}, {}, {}});
        auto form = makeEditor();
        click(*form, QStringLiteral("good"));
        click(*form, QStringLiteral("half"));
        // One box, naming the missing DataCount. Edit1 already shows 'half', while the amount and
        // the period stay good's, even though half stores period 0 ('за сутки').
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(m_boxes[0].first.contains(QStringLiteral("DataCount")), qPrintable(m_boxes[0].first));
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit1")->text(), QStringLiteral("half"));
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit2")->text(), QStringLiteral("700"));
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox2")->currentText(), QStringLiteral("за месяц"));
        // The broken rule is still the selection, so 'Удалить' can remove it.
        QCOMPARE(form->SelectedRuleName(), QStringLiteral("half"));
    }

    // A "DataCount" with its top bit set (4294967295, or -1 through
    // qvol-reg) is no threshold: the rule loads as one with an unreadable
    // amount, and has no status line.
    void badStoredThresholdIsUnreadable()
    {
        WriteRule(QStringLiteral("good"), {QStringLiteral("wlan0"), 1, 1, 700, {}, {}});
        WriteRule(QStringLiteral("bad"), {QStringLiteral("eth0"), 0, 0, -1, {}, {}});
        auto form = makeEditor();
        // RuleStatus must be non-empty after good loads, so the later empty text shows that
        // loading the bad rule cleared it.
        auto *status = qvol::test::Control<ui::TLabel>(form.get(), "RuleStatus");
        click(*form, QStringLiteral("good"));
        QVERIFY(!status->text().isEmpty());
        // Log capture starts only now, so loading good adds nothing to the warnings.
        test::CapturedLog log;
        click(*form, QStringLiteral("bad"));
        // The same text goes into the single box and the single warning. The threshold is passed
        // as -1 and the message shows it as 4294967295.
        QCOMPARE(boxTexts(), QStringList{RuleThresholdText(-1)});
        QVERIFY2(m_boxes[0].first.contains(QStringLiteral("4294967295")), qPrintable(m_boxes[0].first));
        QCOMPARE(log.warnings(), QStringList{RuleThresholdText(-1)});
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit1")->text(), QStringLiteral("bad"));
        // Edit1 takes 'bad' while Edit2 keeps good's 700.
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit2")->text(), QStringLiteral("700"));
        QCOMPARE(status->text(), QString());
    }

    // The status line wraps at any width without parting a figure from its
    // unit.
    void statusLineKeepsFiguresWithTheirUnits()
    {
        // Period 1 and condition 2 make a per-month rule on all traffic, which gets a status line.
        WriteRule(QStringLiteral("plan"), {QStringLiteral("eth0"), 1, 2, 1000, {}, {}});
        // A fixed clock makes the status text, and so its wrapping, the same on every run.
        ManualClock clock(QDateTime(QDate(2014, 9, 20), QTime(12, 0)));
        auto form = makeEditor();
        // The clock is set before the click that computes the status.
        form->SetClock(clock.Clock());
        click(*form, QStringLiteral("plan"));
        auto *status = qvol::test::Control<ui::TLabel>(form.get(), "RuleStatus");
        const QString text = status->text();
        QVERIFY(!text.isEmpty());
        static const QRegularExpression unit(QStringLiteral("^(Мб|%|дн\\.)"));
        // Every width from 40 px up to the label's own width is tried with the label's font, one
        // pixel at a time.
        for (int width = 40; width <= status->width(); ++width) {
            QTextLayout layout(text, status->font());
            QTextOption option;
            option.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(option);
            layout.beginLayout();
            QStringList lines;
            // Lines are cut at QTextLayout's word-wrap points, and each line is the substring from
            // textStart over textLength characters.
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                lines << text.mid(line.textStart(), line.textLength());
            }
            layout.endLayout();
            // No line may end in a digit while the next line begins with Мб, % or 'дн.'. The
            // failure message names the width and the lines joined by '|'.
            for (int i = 1; i < lines.size(); ++i)
                QVERIFY2(!(lines[i - 1].trimmed().back().isDigit() && unit.match(lines[i]).hasMatch()),
                         qPrintable(QStringLiteral("%1 px: %2").arg(width).arg(lines.join(u'|'))));
        }
    }

    // A loaded rule renamed and saved: both rules exist, and "Удалить" then
    // deletes the highlighted one, whose fields are shown.
    void renameSaveDeleteActsOnTheHighlightedRule()
    {
        // A is loaded, then renamed in Edit1 only; the save must add B beside A and leave A in
        // place.
        WriteRule(QStringLiteral("A"), {QStringLiteral("eth0"), 0, 0, 10, QStringLiteral("05.09.2014"), {}});
        auto form = makeEditor();
        click(*form, QStringLiteral("A"));
        qvol::test::Control<QLineEdit>(form.get(), "Edit1")->setText(QStringLiteral("B"));
        qvol::test::Control<QPushButton>(form.get(), "Button2")->click();
        QCOMPARE(RuleNames(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(Highlighted(qvol::test::Control<QListWidget>(form.get(), "ListBox1")), QStringLiteral("B"));
        QCOMPARE(Stored(QStringLiteral("A")).size(), 5); // A keeps its mark
        // Button1 is 'Удалить', and the hook answers its confirmation with the default Yes.
        qvol::test::Control<QPushButton>(form.get(), "Button1")->click();
        QCOMPARE(boxTexts(), QStringList{DeleteRuleQuestionText()});
        QCOMPARE(m_boxes[0].second, MsgKind::Confirmation);
        // B, the highlighted rule, is deleted and A stays. The list falls back to the new-rule
        // item and the fields are cleared.
        QCOMPARE(RuleNames(), QStringList{QStringLiteral("A")});
        QCOMPARE(Entries(qvol::test::Control<QListWidget>(form.get(), "ListBox1")),
                 (QStringList{NewRuleItemText(), QStringLiteral("A")}));
        QCOMPARE(Highlighted(qvol::test::Control<QListWidget>(form.get(), "ListBox1")), NewRuleItemText());
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit1")->text(), QString());
    }

    void saveUnderAnotherCaseHighlightsTheStoredRule()
    {
        // Two rules, with Другое loaded, so the selection differs from the rule the save will hit.
        WriteRule(QStringLiteral("Лимит"), {QStringLiteral("eth0"), 0, 0, 10, {}, {}});
        WriteRule(QStringLiteral("Другое"), {QStringLiteral("eth0"), 0, 0, 10, {}, {}});
        auto form = makeEditor();
        click(*form, QStringLiteral("Другое"));
        // 'ЛИМИТ' matches 'Лимит' ignoring case. The save rewrites Лимит with 30, creates no third
        // key, and highlights and selects Лимит rather than the loaded Другое.
        qvol::test::Control<QLineEdit>(form.get(), "Edit1")->setText(QStringLiteral("ЛИМИТ"));
        qvol::test::Control<QLineEdit>(form.get(), "Edit2")->setText(QStringLiteral("30"));
        qvol::test::Control<QPushButton>(form.get(), "Button2")->click();
        QCOMPARE(RuleNames(), (QStringList{QStringLiteral("Другое"), QStringLiteral("Лимит")}));
        QCOMPARE(Highlighted(qvol::test::Control<QListWidget>(form.get(), "ListBox1")), QStringLiteral("Лимит"));
        QCOMPARE(form->SelectedRuleName(), QStringLiteral("Лимит"));
        QVERIFY(Stored(QStringLiteral("Лимит")).contains(QStringLiteral("DataCount=30")));
    }

    void deletion_data()
    {
        QTest::addColumn<QString>("clicked"); // empty: nothing clicked since start
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<bool>("fieldsCleared");
        QTest::addColumn<QString>("selectedAfter"); // the rule "Удалить" would delete next
        const QStringList both{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("Yes deletes the clicked rule")
            << "b" << int(QMessageBox::Yes) << QStringList{QStringLiteral("a")} << true << "";
        // No leaves the store, the typed text and the highlight as they were, and b stays the rule
        // to delete.
        QTest::newRow("No changes nothing") << "b" << int(QMessageBox::No) << both << false << "b";
        // With no rule chosen the question is still asked, but Yes deletes nothing and only resets
        // the list and the fields.
        QTest::newRow("nothing clicked yet: nothing deleted, list and fields reset")
            << "" << int(QMessageBox::Yes) << both << true << "";
        // Clicking the new-rule item leaves no rule selected, so this row ends like the one where
        // nothing was clicked.
        QTest::newRow("the new-rule item clicked") << NewRuleItemText() << int(QMessageBox::Yes) << both << true << "";
    }
    void deletion()
    {
        QFETCH(QString, clicked);
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        QFETCH(bool, fieldsCleared);
        QFETCH(QString, selectedAfter);
        // a and b differ in adapter, period and amount, so the loaded fields can be told apart.
        WriteRule(QStringLiteral("a"), {QStringLiteral("eth0"), 0, 0, 1, {}, {}});
        WriteRule(QStringLiteral("b"), {QStringLiteral("wlan0"), 1, 1, 2, {}, {}});
        auto form = makeEditor();
        if (!clicked.isEmpty())
            click(*form, clicked);
        // Typed text shows whether the fields were cleared or left alone.
        qvol::test::Control<QLineEdit>(form.get(), "Edit1")->setText(QStringLiteral("typed"));
        // The answer for this row, read when the confirmation is raised.
        m_answer = QMessageBox::StandardButton(answer);
        QTest::mouseClick(qvol::test::Control<QPushButton>(form.get(), "Button1"), Qt::LeftButton);
        QCOMPARE(boxTexts(), QStringList{DeleteRuleQuestionText()});
        QCOMPARE(RuleNames(), left);
        QCOMPARE(Entries(qvol::test::Control<QListWidget>(form.get(), "ListBox1")),
                 QStringList{NewRuleItemText()} + left);
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit1")->text(),
                 fieldsCleared ? QString() : QStringLiteral("typed"));
        // After a deletion the new-rule item is highlighted and the fields
        // are empty: no rule is left for "Удалить".
        QCOMPARE(Highlighted(qvol::test::Control<QListWidget>(form.get(), "ListBox1")),
                 fieldsCleared ? NewRuleItemText() : clicked);
        // After No, 'b' stays selected; after Yes, or with nothing chosen, no rule is selected.
        QCOMPARE(form->SelectedRuleName(), selectedAfter);
    }

    // Every way of moving the highlight in the list, from rule A loaded by
    // a click: afterwards the entry highlighted, the rule in the fields and
    // the rule "Удалить" deletes are the same one.
    void highlightFieldsAndDeletionAgree_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("from"); // list row (0: the new-rule item, 1: A, 2: B, 3: under the entries)
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("highlighted"); // the row highlighted afterwards
        // Every row starts from A loaded by a left click, with the list focused.
        QTest::newRow("left click on B") << "click left" << 2 << 2 << 2;
        QTest::newRow("right click on B") << "click right" << 2 << 2 << 2;
        QTest::newRow("middle click on B") << "click middle" << 2 << 2 << 2;
        QTest::newRow("double click on B") << "double click" << 2 << 2 << 2;
        // A left-button drag highlights the row where it is released, whichever row it started on.
        QTest::newRow("press on A, released on B") << "drag" << 1 << 2 << 2;
        QTest::newRow("press on the new-rule item, released on B") << "drag" << 0 << 2 << 2;
        QTest::newRow("press on B, released on the new-rule item") << "drag" << 2 << 0 << 0;
        // A right-button drag moves nothing: A stays highlighted and loaded.
        QTest::newRow("right press on A, released on B") << "right drag" << 1 << 2 << 1;
        // Released under the entries, the drag leaves B, its starting row, highlighted.
        QTest::newRow("press on B, released under the entries") << "drag" << 2 << 3 << 2;
        // A click on the empty space keeps A rather than clearing the highlight.
        QTest::newRow("click under the entries") << "click left" << 3 << 3 << 1;
        // Ctrl-click and Ctrl+Space on the already highlighted A must not deselect it.
        QTest::newRow("Ctrl-click on A") << "ctrl click" << 1 << 1 << 1;
        QTest::newRow("Ctrl+Space on A") << "key ctrl space" << 1 << 1 << 1;
        // Keys move from A: Down and End go to B, and Up goes to the new-rule item, which clears
        // the fields.
        QTest::newRow("Down key") << "key down" << 1 << 1 << 2;
        QTest::newRow("Up key") << "key up" << 1 << 1 << 0;
        QTest::newRow("End key") << "key end" << 1 << 1 << 2;
        // A right click on the new-rule item highlights it and clears the fields too.
        QTest::newRow("right click on the new-rule item") << "click right" << 0 << 0 << 0;
    }
    void highlightFieldsAndDeletionAgree()
    {
        QFETCH(QString, gesture);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, highlighted);
        // A stores amount 1 with eth0 and B amount 2 with wlan0, so Edit2 shows the row number of
        // the loaded rule and the adapter tells the two apart.
        WriteRule(QStringLiteral("A"), {QStringLiteral("eth0"), 0, 0, 1, {}, {}});
        WriteRule(QStringLiteral("B"), {QStringLiteral("wlan0"), 1, 1, 2, {}, {}});
        auto form = makeEditor();
        form->show();
        auto *list = qvol::test::Control<QListWidget>(form.get(), "ListBox1");
        QCOMPARE(Entries(list), (QStringList{NewRuleItemText(), QStringLiteral("A"), QStringLiteral("B")}));
        list->setFocus();
        click(*form, QStringLiteral("A"));
        QCOMPARE(form->SelectedRuleName(), QStringLiteral("A"));

        QWidget *view = list->viewport();
        // Gesture names from the data table pick the events; an unknown name fails the row.
        if (gesture == QLatin1String("click left"))
            QTest::mouseClick(view, Qt::LeftButton, {}, rowCentre(list, to));
        else if (gesture == QLatin1String("click right"))
            QTest::mouseClick(view, Qt::RightButton, {}, rowCentre(list, to));
        else if (gesture == QLatin1String("click middle"))
            QTest::mouseClick(view, Qt::MiddleButton, {}, rowCentre(list, to));
        else if (gesture == QLatin1String("double click"))
            QTest::mouseDClick(view, Qt::LeftButton, {}, rowCentre(list, to));
        else if (gesture == QLatin1String("ctrl click"))
            QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, rowCentre(list, to));
        else if (gesture.endsWith(QLatin1String("drag"))) {
            // 'right drag' takes the right button. Both drags press on the start row, pass the
            // midpoint, move onto the target and release there, so the view sees motion between
            // rows.
            const Qt::MouseButton button = gesture.startsWith(u'r') ? Qt::RightButton : Qt::LeftButton;
            QTest::mousePress(view, button, {}, rowCentre(list, from));
            QTest::mouseMove(view, (rowCentre(list, from) + rowCentre(list, to)) / 2);
            QTest::mouseMove(view, rowCentre(list, to));
            QTest::mouseRelease(view, button, {}, rowCentre(list, to));
        } else if (gesture == QLatin1String("key ctrl space"))
            QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
        else if (gesture == QLatin1String("key down"))
            QTest::keyClick(list, Qt::Key_Down);
        else if (gesture == QLatin1String("key up"))
            QTest::keyClick(list, Qt::Key_Up);
        else if (gesture == QLatin1String("key end"))
            QTest::keyClick(list, Qt::Key_End);
        else
            QFAIL(qPrintable(gesture));

        // entry is the text of the expected row. For row 0 it is the new-rule item, whose fields
        // are empty and whose adapter is the preset eth0.
        const QString entry = list->item(highlighted)->text();
        QCOMPARE(Highlighted(list), entry);
        // The current row must agree with the selection, not only with the highlight.
        QCOMPARE(list->currentRow(), highlighted);
        const bool newRule = highlighted == 0;
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit1")->text(), newRule ? QString() : entry);
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit2")->text(),
                 newRule ? QString() : QString::number(highlighted));
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox3")->currentText(),
                 highlighted == 2 ? QStringLiteral("wlan0") : QStringLiteral("eth0"));
        // The highlight, the fields and the selection name the same rule, and the gesture raised
        // no box.
        QCOMPARE(form->SelectedRuleName(), newRule ? QString() : entry);
        QCOMPARE(boxTexts(), QStringList());

        // Deleting then removes exactly that rule. removeOne is a no-op for the new-rule item's
        // text, so in that case both rules stay.
        QTest::mouseClick(qvol::test::Control<QPushButton>(form.get(), "Button1"), Qt::LeftButton);
        QCOMPARE(boxTexts(), QStringList{DeleteRuleQuestionText()});
        QStringList left{QStringLiteral("A"), QStringLiteral("B")};
        left.removeOne(entry);
        QCOMPARE(RuleNames(), left);
    }

    // A rule may bear the new-rule item's text: only the first entry of the
    // list is the new-rule item.
    void ruleNamedLikeTheNewRuleItem()
    {
        WriteRule(QStringLiteral("A"), {QStringLiteral("eth0"), 0, 0, 1, {}, {}});
        auto form = makeEditor();
        auto *list = qvol::test::Control<QListWidget>(form.get(), "ListBox1");
        // A rule is saved under the very text of the new-rule item, with period 1 so that it
        // differs from a cleared form.
        qvol::test::Control<QLineEdit>(form.get(), "Edit1")->setText(NewRuleItemText());
        qvol::test::Control<QLineEdit>(form.get(), "Edit2")->setText(QStringLiteral("40"));
        qvol::test::Control<QComboBox>(form.get(), "ComboBox2")->setCurrentIndex(1);
        QTest::mouseClick(qvol::test::Control<QPushButton>(form.get(), "Button2"), Qt::LeftButton);
        QCOMPARE(boxTexts(), QStringList());
        // The store and the list now hold that name, and the save highlights row 2, the rule, not
        // row 0.
        QCOMPARE(RuleNames(), (QStringList{QStringLiteral("A"), NewRuleItemText()}));
        QCOMPARE(Entries(list), (QStringList{NewRuleItemText(), QStringLiteral("A"), NewRuleItemText()}));
        QCOMPARE(list->currentRow(), 2); // the saved rule, not the first entry
        QCOMPARE(form->SelectedRuleName(), NewRuleItemText());

        // The first entry clears the fields; nothing is left to delete.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(list, 0));
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit1")->text(), QString());
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit2")->text(), QString());
        QCOMPARE(form->SelectedRuleName(), QString());
        // Delete with nothing selected removes nothing, so both rules remain.
        QTest::mouseClick(qvol::test::Control<QPushButton>(form.get(), "Button1"), Qt::LeftButton);
        QCOMPARE(RuleNames(), (QStringList{QStringLiteral("A"), NewRuleItemText()}));

        // The rule of that name opens like any other, and "Удалить" deletes it.
        m_boxes.clear();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(list, 2));
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit1")->text(), NewRuleItemText());
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit2")->text(), QStringLiteral("40"));
        QCOMPARE(qvol::test::Control<QComboBox>(form.get(), "ComboBox2")->currentText(), QStringLiteral("за месяц"));
        QCOMPARE(form->SelectedRuleName(), NewRuleItemText());
        QTest::mouseClick(qvol::test::Control<QPushButton>(form.get(), "Button1"), Qt::LeftButton);
        QCOMPARE(boxTexts(), QStringList{DeleteRuleQuestionText()});
        QCOMPARE(RuleNames(), QStringList{QStringLiteral("A")});

        // The same without a window.
        WriteRule(NewRuleItemText(), {QStringLiteral("wlan0"), 1, 1, 7, {}, {}});
        RuleEditor editor;
        // Choose goes by row, not by text. Row 0 is the new-rule item whatever its text, so it
        // yields no rule and no selection, and Delete then returns false.
        QVERIFY(!editor.Choose(0, NewRuleItemText()));
        QCOMPARE(editor.SelectedRuleName(), QString());
        QVERIFY(!editor.Delete());
        // Row 2 with the same text loads the stored rule. value_or(-1) makes a missing amount fail
        // the comparison with 7.
        const std::optional<LoadedRule> rule = editor.Choose(2, NewRuleItemText());
        QVERIFY(rule);
        QCOMPARE(rule->amount.value_or(-1), 7);
        // Delete returns true for a selected rule and clears the selection.
        QVERIFY(editor.Delete());
        QCOMPARE(RuleNames(), QStringList{QStringLiteral("A")});
        QCOMPARE(editor.SelectedRuleName(), QString());
    }

    // A hover picture goes back when the editor is hidden under the pointer
    // ("Закрыть" or the close image clicked), so it opens with its normal
    // pictures.
    void hoverPicturesResetWhenHidden_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("normal");
        // control is the clickable widget, image is the picture that changes on hover, and normal
        // is its resting bitmap; for the close image the two are one widget.
        QTest::newRow("Закрыть") << "BtnExit"
                                 << "Image1"
                                 << "QVOL_BUTTON_1";
        QTest::newRow("close image") << "Close"
                                     << "Close"
                                     << "QVOL_CLOSE_1";
    }
    void hoverPicturesResetWhenHidden()
    {
        QFETCH(QString, control);
        QFETCH(QString, image);
        QFETCH(QString, normal);
        auto form = makeEditor();
        form->show();
        auto *button = form->findChild<ui::TLabel *>(control);
        auto *picture = form->findChild<ui::TImage *>(image);
        // A real QEnterEvent is sent to the control, instead of emitting mouseEnter as the layout
        // test does.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(button, &enter);
        QVERIFY(picture->bitmapName() != normal);
        // The click hides the form while, as far as the control knows, the pointer is still over
        // it; no leave event is sent.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!form->isVisible());
        form->show();
        // After showing again, both the bitmap name and the pixels must be the resting ones. The
        // pixmap is compared with LoadBitmap(normal), so resetting the name alone would not pass.
        QCOMPARE(picture->bitmapName(), normal);
        QCOMPARE(picture->pixmap().toImage(), ui::LoadBitmap(normal).toImage());
    }

    void failedSaveShowsTheErrorAndKeepsTheRule()
    {
        // The rule carries a month mark, so the snapshot holds more than the four values a save
        // writes.
        WriteRule(QStringLiteral("r"), {QStringLiteral("wlan0"), 1, 1, 9, {}, 9});
        const QStringList before = Stored(QStringLiteral("r"));
        auto form = makeEditor();
        click(*form, QStringLiteral("r"));
        // The triggers are added after the click, so loading runs against a working store and only
        // the save fails, at DataCount.
        FailWritesOf(m_dirs->hivePath(), layout::kRuleDataCount);
        qvol::test::Control<QLineEdit>(form.get(), "Edit2")->setText(QStringLiteral("50"));
        qvol::test::Control<QPushButton>(form.get(), "Button2")->click();
        // One error box; the stored values match the snapshot and r stays highlighted.
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].second, MsgKind::Error);
        QCOMPARE(Stored(QStringLiteral("r")), before);
        QCOMPARE(Highlighted(qvol::test::Control<QListWidget>(form.get(), "ListBox1")), QStringLiteral("r"));
    }

    // ---- the data plan: the condition on all traffic, the start day, the status

    void conditionsStoreTheirOwnNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("stored");
        // Each condition's row in ComboBox1 is the number stored: 0 for received, 1 for sent, 2
        // for all traffic.
        QTest::newRow("received") << QStringLiteral("объём загруженных данных") << 0;
        QTest::newRow("sent") << QStringLiteral("объём отданных данных") << 1;
        QTest::newRow("all traffic") << QStringLiteral("объём всех данных") << 2;
    }
    // Each condition is saved as its number and loaded back from it.
    void conditionsStoreTheirOwnNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, stored);
        auto form = makeEditor();
        auto *conditions = qvol::test::Control<QComboBox>(form.get(), "ComboBox1");
        QCOMPARE(conditions->currentText(), QStringLiteral("объём загруженных данных"));
        // The row is found by its text, as the user would pick it.
        const int row = conditions->findText(text);
        QVERIFY(row >= 0);
        conditions->setCurrentIndex(row);
        qvol::test::Control<QLineEdit>(form.get(), "Edit1")->setText(QStringLiteral("r"));
        qvol::test::Control<QLineEdit>(form.get(), "Edit2")->setText(QStringLiteral("5"));
        qvol::test::Control<QPushButton>(form.get(), "Button2")->click();
        QCOMPARE(boxTexts(), QStringList());
        QVERIFY2(Stored(QStringLiteral("r")).contains(QStringLiteral("Condition=%1").arg(stored)),
                 qPrintable(Stored(QStringLiteral("r")).join(u' ')));
        // The new-rule item resets the box to its first condition, and reloading r brings back the
        // chosen one from its stored number.
        click(*form, NewRuleItemText());
        QCOMPARE(conditions->currentText(), QStringLiteral("объём загруженных данных"));
        click(*form, QStringLiteral("r"));
        QCOMPARE(conditions->currentText(), text);
    }

    void startDay_data()
    {
        QTest::addColumn<QString>("period"); // the period list's text
        QTest::addColumn<QString>("startDay");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("storedStartDay"); // empty: no "StartDay"
        const QString month = QStringLiteral("за месяц"), day = QStringLiteral("за сутки");
        // For a month, 1 to 31 is accepted and blanks are trimmed; 0, 32, letters, empty text and
        // 1.5 all get the range box.
        QTest::newRow("month from the 15th") << month << "15" << true << "15";
        QTest::newRow("month from the 1st") << month << "1" << true << "1";
        QTest::newRow("month from the 31st, blanks around") << month << " 31 " << true << "31";
        QTest::newRow("month, 0") << month << "0" << false << "";
        QTest::newRow("month, 32") << month << "32" << false << "";
        QTest::newRow("month, not a number") << month << "abc" << false << "";
        QTest::newRow("month, empty") << month << "" << false << "";
        QTest::newRow("month, a fraction") << month << "1.5" << false << "";
        // A day rule ignores Edit3, even 'abc', and stores no StartDay.
        QTest::newRow("a day rule has no start day, whatever the field holds") << day << "abc" << true << "";
    }
    // The start day is written on save for a per-month rule (replacing the
    // one stored; the dismissal markers go, the period's as well), removed
    // for any other; a bad one gets the invalid-input box and writes nothing.
    void startDay()
    {
        QFETCH(QString, period);
        QFETCH(QString, startDay);
        QFETCH(bool, saved);
        QFETCH(QString, storedStartDay);
        // r starts as a month rule on all traffic with both marks; a start day of 20 and a period
        // mark are then added to the same key.
        WriteRule(QStringLiteral("r"), {QStringLiteral("eth0"), 1, 2, 9, QStringLiteral("05.09.2014"), 9});
        {
            TRegistry reg;
            // Opened without creation, since WriteRule already made the key.
            reg.OpenKey(layout::NotificationRuleKey(QStringLiteral("r")), false);
            reg.WriteInteger(layout::kRuleStartDay, 20);
            reg.WriteString(layout::kRulePeriodMark, QStringLiteral("20.08.2014"));
            reg.CloseKey();
        }
        // before includes the start day and the period mark, so a refused save must keep those as
        // well.
        const QStringList before = Stored(QStringLiteral("r"));
        auto form = makeEditor();
        click(*form, QStringLiteral("r"));
        auto *edit = qvol::test::Control<QLineEdit>(form.get(), "Edit3");
        // Loading shows the stored 20.
        QCOMPARE(edit->text(), QStringLiteral("20"));
        auto *periods = qvol::test::Control<QComboBox>(form.get(), "ComboBox2");
        // The period is chosen first; Edit3 is enabled only for 'за месяц'.
        periods->setCurrentIndex(periods->findText(period));
        QCOMPARE(edit->isEnabled(), period == QStringLiteral("за месяц"));
        edit->setText(startDay);
        qvol::test::Control<QPushButton>(form.get(), "Button2")->click();
        if (!saved) {
            // The start day's own message, with its range.
            QCOMPARE(boxTexts(), QStringList{StartDayRangeText(1, 31)});
            QVERIFY2(m_boxes[0].first.contains(QStringLiteral("день начала периода")) &&
                         m_boxes[0].first.contains(QStringLiteral("от 1 до 31")),
                     qPrintable(m_boxes[0].first));
            QCOMPARE(m_boxes[0].second, MsgKind::Error);
            QCOMPARE(Stored(QStringLiteral("r")), before);
            QCOMPARE(edit->text(), startDay); // kept for correction
            return;
        }
        QCOMPARE(boxTexts(), QStringList());
        // After a good save only Adapter, Condition=2, DataCount=9 and Period (the chosen row, 1
        // or 0) remain, plus StartDay for a month; both marks and the period mark are gone. Both
        // lists are sorted because the order differs between rewritten and newly written values.
        QStringList expected{"Adapter=eth0", "Condition=2", "DataCount=9",
                             QStringLiteral("Period=%1").arg(periods->currentIndex())};
        if (!storedStartDay.isEmpty())
            expected << QStringLiteral("StartDay=") + storedStartDay;
        QStringList stored = Stored(QStringLiteral("r"));
        stored.sort();
        expected.sort();
        QCOMPARE(stored, expected);
        // Loaded back as saved; a rule without a start day shows 1.
        click(*form, NewRuleItemText());
        QCOMPARE(edit->text(), QStringLiteral("1"));
        click(*form, QStringLiteral("r"));
        QCOMPARE(edit->text(), storedStartDay.isEmpty() ? QStringLiteral("1") : storedStartDay);
    }

    void startDayFieldFollowsThePeriod()
    {
        auto form = makeEditor();
        auto *periods = qvol::test::Control<QComboBox>(form.get(), "ComboBox2");
        const QList<QWidget *> fields{qvol::test::Control<QWidget>(form.get(), "Label6"),
                                      qvol::test::Control<QWidget>(form.get(), "Edit3"),
                                      qvol::test::Control<QWidget>(form.get(), "Label7")};
        QCOMPARE(qvol::test::Control<ui::TLabel>(form.get(), "Label6")->text(), QStringLiteral("с"));
        QCOMPARE(qvol::test::Control<ui::TLabel>(form.get(), "Label7")->text(), QStringLiteral("числа"));
        // A new form shows 'с', '1' and 'числа' beside the period.
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit3")->text(), QStringLiteral("1"));
        // No period (-1) and 'за сутки' (0) disable the label, the field and the unit; 'за месяц'
        // (1) enables all three.
        for (const auto &[row, enabled] : {std::pair{-1, false}, std::pair{1, true}, std::pair{0, false}}) {
            periods->setCurrentIndex(row);
            for (QWidget *w : fields)
                QVERIFY2(w->isEnabled() == enabled, qPrintable(w->objectName()));
        }
        // The new fields sit beside the period, inside the panel, over no
        // other control.
        auto *panel = qvol::test::Control<QWidget>(form.get(), "Panel1");
        // Each listed control must lie inside Panel1 and overlap no other visible direct child of
        // it. Shape13 may overlap Edit3, since it is that field's frame.
        for (const char *name : {"Label6", "Shape13", "Label7", "RuleStatus"}) {
            auto *w = qvol::test::Control<QWidget>(form.get(), name);
            QVERIFY2(panel->rect().contains(w->geometry()), name);
            for (QObject *o : panel->children()) {
                auto *other = qobject_cast<QWidget *>(o);
                // Only visible widgets parented directly by the panel are compared, so all
                // geometries share one coordinate system.
                if (!other || other == w || !other->isVisibleTo(panel) || other->parentWidget() != panel)
                    continue;
                const bool ownFrame =
                    QLatin1String(name) == QLatin1String("Shape13") && other->objectName() == QLatin1String("Edit3");
                QVERIFY2(ownFrame || !w->geometry().intersects(other->geometry()),
                         qPrintable(QLatin1String(name) + u'/' + other->objectName()));
            }
        }
    }

    void badStoredStartDayShowsOneAndIsLogged_data()
    {
        QTest::addColumn<QVariant>("value");
        // The string '15' has the wrong type even though its text is in range; 0 and 32 are
        // integers outside 1 to 31.
        QTest::newRow("of another type") << QVariant(QStringLiteral("15"));
        QTest::newRow("0") << QVariant(0);
        QTest::newRow("32") << QVariant(32);
    }
    void badStoredStartDayShowsOneAndIsLogged()
    {
        QFETCH(QVariant, value);
        // r is a month rule (period 1) on all traffic.
        WriteRule(QStringLiteral("r"), {QStringLiteral("eth0"), 1, 2, 9, {}, {}});
        {
            TRegistry reg;
            reg.OpenKey(layout::NotificationRuleKey(QStringLiteral("r")), false);
            // The variant's type chooses how the value lands in the store: as text for the string
            // row, as an integer otherwise.
            if (value.typeId() == QMetaType::QString)
                reg.WriteString(layout::kRuleStartDay, value.toString());
            else
                reg.WriteInteger(layout::kRuleStartDay, value.toInt());
            reg.CloseKey();
        }
        auto form = makeEditor();
        // Capture starts before the click, so the warning from loading is caught.
        test::CapturedLog log;
        click(*form, QStringLiteral("r"));
        // A bad stored start day falls back to 1 with no box for the user and exactly one warning
        // naming StartDay.
        QCOMPARE(qvol::test::Control<QLineEdit>(form.get(), "Edit3")->text(), QStringLiteral("1"));
        QCOMPARE(boxTexts(), QStringList());
        const QStringList warnings = log.warnings();
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].contains(QStringLiteral("StartDay")), qPrintable(warnings[0]));
    }

    // The status line of the rule loaded, against a store of known days,
    // and refreshed while the editor shows.
    void statusLine()
    {
        // plan is a month rule (period 1) on all traffic (condition 2) with a 1000 Mb threshold;
        // off has period -1 and must show no status.
        WriteRule(QStringLiteral("plan"), {QStringLiteral("eth0"), 1, 2, 1000, {}, {}});
        WriteRule(QStringLiteral("off"), {QStringLiteral("eth0"), -1, 2, 1000, {}, {}});
        {
            TRegistry reg;
            reg.OpenKey(layout::NotificationRuleKey(QStringLiteral("plan")), false);
            // plan's period starts on the 15th.
            reg.WriteInteger(layout::kRuleStartDay, 15);
            reg.CloseKey();
        }
        // record writes one day's received and sent amounts for eth0, creating that day's key;
        // writing the same day again overwrites both values.
        const auto record = [](const char *day, double in, double out) {
            TRegistry reg;
            reg.OpenKey(layout::StatisticsRecordKey(QString::fromLatin1(day), QStringLiteral("eth0")), true);
            reg.WriteFloat(layout::kInData, in);
            reg.WriteFloat(layout::kOutData, out);
            reg.CloseKey();
        };
        record("14.09.2014", 999, 0); // before the start day
        // Only the 15th and the 20th count: (50 + 50) + (100 + 50) = 250 Mb of all traffic,
        // received plus sent.
        record("15.09.2014", 50, 50);
        record("20.09.2014", 100, 50);
        {
            TRegistry reg; // a day with a record of another adapter only
            // The test ends by checking that reading the status made no eth0 key for this day.
            reg.OpenKey(layout::StatisticsRecordKey(QStringLiteral("16.09.2014"), QStringLiteral("wlan0")), true);
            reg.CloseKey();
        }
        // At noon on the 20th, six days of the period (the 15th to the 20th) have passed and 25
        // remain in a 30-day period; the expected forecast 1250 equals 250 / 6 × 30.
        ManualClock clock(QDateTime(QDate(2014, 9, 20), QTime(12, 0)));
        auto form = makeEditor();
        form->SetClock(clock.Clock());
        auto *status = qvol::test::Control<ui::TLabel>(form.get(), "RuleStatus");
        // Before any rule is loaded, the status line is empty.
        QCOMPARE(status->text(), QString());
        click(*form, QStringLiteral("plan"));
        // 250 of 1000 gives 25 %. Figures and units are joined by no-break spaces, which
        // statusLineKeepsFiguresWithTheirUnits relies on.
        QCOMPARE(status->text(), QStringLiteral("Использовано 250 из 1000\u00a0Мб (25\u00a0%), до конца периода "
                                                "25\u00a0дн., прогноз 1250\u00a0Мб"));
        // The label shows its text as plain text, never as markup.
        QCOMPARE(status->textFormat(), Qt::PlainText);
        // Loading off or the new-rule item clears the line; plan is reloaded each time to bring it
        // back.
        click(*form, QStringLiteral("off"));
        QCOMPARE(status->text(), QString());
        click(*form, QStringLiteral("plan"));
        click(*form, NewRuleItemText());
        QCOMPARE(status->text(), QString());
        click(*form, QStringLiteral("plan"));

        // The form is shown so the line can refresh. The 20th is rewritten as 400 received and 50
        // sent, and then the clock moves one day on.
        form->show();
        record("20.09.2014", 400, 50);
        // Now (50 + 50) + (400 + 50) = 550 Mb (55 %) with 24 days left; 550 / 7 × 30 ≈ 2357.1,
        // shown as 2357.
        clock.Advance(24 * 3600 * 1000); // 21.09: seven days gone
        // Polled for up to 20 s, since the line changes only when the editor refreshes on its own.
        QTRY_COMPARE_WITH_TIMEOUT(
            status->text(),
            QStringLiteral(
                "Использовано 550 из 1000\u00a0Мб (55\u00a0%), до конца периода 24\u00a0дн., прогноз 2357\u00a0Мб"),
            20000);
        // Reading the status created nothing.
        QVERIFY(
            !TRegistry().KeyExists(layout::StatisticsRecordKey(QStringLiteral("16.09.2014"), QStringLiteral("eth0"))));
    }
};

// QTEST_MAIN creates the application object the widgets need and runs each private slot as a test,
// each _data slot feeding the slot of the same name.
QTEST_MAIN(TestRuleEditor)
#include "tst_rule_editor.moc"
