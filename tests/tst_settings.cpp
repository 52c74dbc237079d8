// The settings dialog as the user meets it: what it shows for a store, what
// a press on OK writes, the warnings, the switches, the adapter lists of
// the three windows and the server field's filter.
#include "TestSupport.h"

#include "platform/Autostart.h"

#include "platform/ui/Dialogs.h"
#include "settings/ui/Unit4.h"
#include "settings/ui/Unit8.h"
#include "shell/ui/Application.h"
#include "shell/ui/Forms.h"
#include "shell/ui/Unit1.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/AdapterChoice.h"
#include "traffic/Adapters.h"
#include "viewer/ui/Unit6.h"

#include <QApplication>
#include <QClipboard>
#include <QtTest>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <memory>

using namespace qvol;
using namespace qvol::ui;

namespace {

// Written by the dialog into both speed lines of the main window when the user picks an adapter by
// hand; pickThenCancel compares against it, so a literal spelled with the Cyrillic letter would
// not match.
const QString kZeroSpeed = QStringLiteral("0 Кб/c (0 Мб)"); // Latin "c"

// Puts the test process into a network namespace of its own before anything
// starts: the main window's construction may reach for the network, and no
// test traffic may leave the machine.
bool IsolateNetwork()
{
    // A plain network namespace needs privilege; when this call fails, the fallback below first
    // makes a user namespace, which grants that privilege inside it.
    if (unshare(CLONE_NEWNET) == 0)
        return true;
    // The effective ids are read before the new user namespace exists, because inside it they stay
    // unmapped until the map files below are written.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    // Neither kind of namespace could be made: the caller keeps g_isolated false, so the main
    // window is not built and the test that needs it skips.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    // Writes the whole text to a /proc file in one write call; false when the file cannot be
    // opened or the write comes back short.
    auto put = [](const char *file, const QByteArray &text) {
        const int fd = ::open(file, O_WRONLY);
        if (fd < 0)
            return false;
        const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
        ::close(fd);
        return ok;
    };
    // An unprivileged process must deny setgroups before it may write gid_map; this result is not
    // checked, so only the two maps decide the return value.
    put("/proc/self/setgroups", "deny");
    // Each map line reads inside id, outside id, count: for uid 1000 the text is "1000 1000 1",
    // mapping the user onto itself so files the tests create keep their owner.
    return put("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1") &&
           put("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1");
}
// Set once in main before the application exists; init builds the main window only when it is
// true.
bool g_isolated = false;
// Also set in main; storeDiskFullNamesTheCause skips without it because it mounts a file system of
// its own.
bool g_privateMounts = false;

// Builds what the adapter source hands out: one entry per name and words pair, numbered from 1 in
// list order, with zeros for the remaining fields.
std::vector<AdapterEntry> Entries(std::initializer_list<std::pair<const char *, const char *>> list)
{
    // Kept in the given order, duplicates included, so the tests can check how the lists sort and
    // keep repeated names.
    std::vector<AdapterEntry> out;
    int index = 1;
    for (const auto &[name, words] : list)
        out.push_back(AdapterEntry{QString::fromUtf8(name), QString::fromLatin1(words), index++, 0, 0});
    return out;
}

// The item texts in list order, so whole lists, duplicates included, can be compared in one go.
QStringList Items(const QComboBox *box)
{
    QStringList l;
    for (int i = 0; i < box->count(); ++i)
        l << box->itemText(i);
    return l;
}

// Opens the key, creating it when absent, runs fn against it and closes it; used both to seed
// values before a dialog exists and to check what OK wrote.
void Store(const QString &key, const std::function<void(TRegistry &)> &fn)
{
    TRegistry r;
    r.OpenKey(key, true);
    fn(r);
    r.CloseKey();
}

// Gives the stored type and bytes of a value, not just its text, so a test can tell a string from
// a number; empty when the value is absent.
std::optional<RawValue> Raw(const QString &key, const QString &name)
{
    TRegistry r;
    r.OpenKey(key, true);
    return r.ReadRaw(name);
}

// The names come back in the store's order, and emptyStoreOneAdapter compares that order, not just
// the set.
QStringList ValueNames(const QString &key)
{
    TRegistry r;
    r.OpenKey(key, true);
    return r.GetValueNames();
}

// Press and release are kept separate so a test can use another button, release somewhere else, or
// not release at all.
void Press(QWidget *w, Qt::MouseButton b)
{
    QTest::mousePress(w, b, {}, w->rect().center());
}
void Release(QWidget *w, Qt::MouseButton b)
{
    QTest::mouseRelease(w, b, {}, w->rect().center());
}
// A full left click at the centre, the way a user presses OK, Cancel, a switch or a link label.
void Click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

} // namespace

// Each test runs against a fresh private store and freshly built windows; init and cleanup make
// them, makeDialog adds the adapter choice and the settings dialog.
class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void layoutAndTexts();
    void emptyStoreOneAdapter();
    void twoWarningsInOrder();
    void timeoutField_data();
    void timeoutField();
    void otherButtonsSaveAndStayOpen_data();
    void otherButtonsSaveAndStayOpen();
    void switchClicksAnimate();
    void okDuringAnimationSavesOldState();
    void startWithSystemWritesEntry();
    void adapterListsSortedWithDuplicates();
    void storedAdapterDiffersInCase();
    void storedAdapterNotListed();
    void appearedChoiceKeepsHandSelections_data();
    void appearedChoiceKeepsHandSelections();
    void appearedAdapterIsListed_data();
    void appearedAdapterIsListed();
    void defaultFollowsTheNetwork();
    void noAdapter();
    void pickThenCancel();
    void serverFieldFilter();
    void unreadableValueReported();
    void storedTimeoutOutOfRange();
    void storeDiskFullNamesTheCause();
    void hoverFocusAndLinks();

private:
    // Makes the adapter choice from the given entries, wires the other windows' lists and builds
    // the dialog, setting each global as it goes; returns the dialog, owned by m_form4.
    TForm4 *makeDialog(std::vector<AdapterEntry> entries);
    // Holds the private folders for one test; reset last in cleanup, after every window that may
    // still hold the store open is gone.
    std::unique_ptr<test::ScopedUserDirs> m_dirs;
    // Each box the code under test would have shown, in order, with its kind; filled by the hook
    // set in init instead of a modal box.
    QList<std::pair<QString, MsgKind>> m_messages;
    // The objects below own what the program's globals point at for one test; cleanup nulls the
    // globals before destroying them.
    std::unique_ptr<AdapterChoice> m_adapters;
    std::unique_ptr<TForm4> m_form4;
    std::unique_ptr<TForm6> m_form6;
    std::unique_ptr<TForm8> m_form8;
    // Stays empty unless the process got its own network namespace.
    std::unique_ptr<TForm1> m_form1;
};

// Fresh folders first, so every window built afterwards reads and writes the private store.
void TestSettings::init()
{
    m_dirs = std::make_unique<test::ScopedUserDirs>();
    m_messages.clear();
    // Answers Ok at once, so no box blocks the test, and records text and kind for the checks.
    SetMessageHook([this](const QString &text, MsgKind kind) {
        m_messages.append({text, kind});
        return QMessageBox::Ok;
    });
    // The statistics window and the rules editor exist before makeDialog, whose
    // ConnectAdapterLists fills their lists along with the dialog's.
    m_form6 = std::make_unique<TForm6>();
    m_form8 = std::make_unique<TForm8>();
    Form6 = m_form6.get();
    Form8 = m_form8.get();
    // Only with a network namespace of its own, since building the main window may reach the
    // network.
    if (g_isolated) {
        m_form1 = std::make_unique<TForm1>();
        Form1 = m_form1.get();
    }
}

// The globals are cleared first, so no code reached through them while the windows are destroyed
// finds a half-destroyed object.
void TestSettings::cleanup()
{
    Form4 = nullptr;
    Form6 = nullptr;
    Form8 = nullptr;
    Form1 = nullptr;
    Adapters = nullptr;
    // The dialog goes before the adapter choice it was built from, which is reset only after all
    // the windows.
    m_form4.reset();
    m_form8.reset();
    m_form6.reset();
    m_form1.reset();
    m_adapters.reset();
    // Hook and adapter source are reset so the next test starts from the program's own behaviour.
    SetMessageHook({});
    SetAdapterSource({});
    m_dirs.reset();
}

TForm4 *TestSettings::makeDialog(std::vector<AdapterEntry> entries)
{
    // The source is set before Enumerate so the choice sees exactly these entries; the lambda
    // holds a copy, independent of the caller's vector.
    SetAdapterSource([entries] { return entries; });
    // As the program starts: the adapter choice, the lists of the other two
    // windows, then the dialog, which loads the settings.
    m_adapters = std::make_unique<AdapterChoice>();
    m_adapters->Enumerate();
    Adapters = m_adapters.get();
    // Form4 is set before ConnectSettingsDialog so that call finds the dialog just made.
    ConnectAdapterLists();
    m_form4 = std::make_unique<TForm4>(*m_adapters);
    Form4 = m_form4.get();
    ConnectSettingsDialog();
    return m_form4.get();
}

// Checks the dialog's size, title, frameless window, label texts and the placement of its controls
// against fixed figures.
void TestSettings::layoutAndTexts()
{
    TForm4 *f = makeDialog(Entries({{"eth0", "primary dynamic "}}));
    QCOMPARE(f->size(), QSize(553, 390));
    QCOMPARE(f->windowTitle(), QStringLiteral("Параметры QVOL"));
    QVERIFY(f->windowFlags() & Qt::FramelessWindowHint);
    const std::pair<const char *, QString> texts[] = {
        {"WinName", QStringLiteral("Параметры Quorvane Ostrelink")},
        {"Label2", QStringLiteral("Запуск с Windows")},
        {"Label4", QStringLiteral("Включить звуковые оповещения")},
        {"SoundsEx", QStringLiteral("Настройка дополнительных оповещений")},
        {"Label5", QStringLiteral("Сетевой адаптер для сбора статистики")},
        {"Label1", QStringLiteral("IP-адрес сервера для проверки соединения")},
        {"Label3", QStringLiteral("Время ожидания ответа от сервера (в мс)")},
        {"BtnOK", QStringLiteral("ОК")},
        {"BtnCancel", QStringLiteral("Отмена")},
    };
    // Each label must show its text as plain text and fit its width, so no text is clipped.
    for (const auto &[name, text] : texts) {
        auto *l = f->findChild<TLabel *>(QString::fromLatin1(name));
        QVERIFY2(l, name);
        QCOMPARE(l->text(), text);
        QCOMPARE(l->textFormat(), Qt::PlainText);
        // the whole text fits its control
        QVERIFY2(l->fontMetrics().horizontalAdvance(text) <= l->width(), name);
    }
    // OK must begin with the Cyrillic letter, not the Latin O that looks the same.
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK")->text().at(0).unicode(), ushort(0x041E)); // Cyrillic О
    // These controls only have to exist under these names, which the other tests look up.
    for (const char *name : {"Parameter1", "Parameter2", "Image1", "Image2", "Image3", "Shape8", "Shape9", "Shape10",
                             "ComboBox1", "Edit1", "MaskEdit1", "ControlsManager"})
        QVERIFY2(f->findChild<QObject *>(QString::fromLatin1(name)), name);
    QCOMPARE(qvol::test::Control<qvol::ui::TImage>(f, "Image1")->bitmapName(), QStringLiteral("QVOL_BUTTON_1"));
    QCOMPARE(qvol::test::Control<qvol::ui::TImage>(f, "Image2")->bitmapName(), QStringLiteral("QVOL_BUTTON_3"));
    QCOMPARE(qvol::test::Control<qvol::ui::TImage>(f, "Image3")->bitmapName(), QStringLiteral("QVOL_CLOSE_1"));
    // The switch animation timer steps every 50 ms and does not run until a switch is clicked.
    QCOMPARE(qvol::test::Control<QTimer>(f, "ControlsManager")->interval(), 50);
    QVERIFY(!qvol::test::Control<QTimer>(f, "ControlsManager")->isActive());
    QVERIFY(!qvol::test::Control<QComboBox>(f, "ComboBox1")->isEditable());
    // Four digit places, each optional, with an underscore shown for an empty place; timeoutField
    // relies on this to show "12__".
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "MaskEdit1")->inputMask(), QStringLiteral("0000;_"));
    QVERIFY(!qvol::test::Control<QLineEdit>(f, "Edit1")->hasFrame());
    QVERIFY(!qvol::test::Control<QLineEdit>(f, "MaskEdit1")->hasFrame());
    // Cancel and OK side by side at the bottom right, OK rightmost
    const QRect ok = qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK")->geometry(),
                cancel = qvol::test::Control<qvol::ui::TLabel>(f, "BtnCancel")->geometry();
    // OK and Cancel share a row, Cancel to the left, OK within 30 pixels of the right edge and 40
    // of the bottom.
    QCOMPARE(ok.y(), cancel.y());
    QVERIFY(cancel.right() < ok.left());
    QVERIFY(ok.right() < f->width() && ok.right() > f->width() - 30);
    QVERIFY(ok.bottom() > f->height() - 40);
    // The OK label lies exactly over Image1, which is its face; hoverFocusAndLinks changes that
    // image through the label.
    QCOMPARE(qvol::test::Control<qvol::ui::TImage>(f, "Image1")->geometry(), ok);
    // the fields sit inside their frames
    for (auto [field, frame] :
         {std::pair<QWidget *, QWidget *>{qvol::test::Control<QLineEdit>(f, "Edit1"),
                                          qvol::test::Control<qvol::ui::TShape>(f, "Shape8")},
          {qvol::test::Control<QLineEdit>(f, "MaskEdit1"), qvol::test::Control<qvol::ui::TShape>(f, "Shape9")},
          {qvol::test::Control<QComboBox>(f, "ComboBox1"), qvol::test::Control<qvol::ui::TShape>(f, "Shape10")}})
        QVERIFY(frame->geometry().contains(field->geometry()) && frame->geometry() != field->geometry());
}

void TestSettings::emptyStoreOneAdapter()
{
    TForm4 *f = makeDialog(Entries({{"eth0", "unknown "}}));
    f->show();
    // Switch 1 is the start with the system, switch 2 the sounds, as the clicks in
    // switchClicksAnimate show.
    QVERIFY(!f->SwitchState().SwitchOn[1] && !f->SwitchState().SwitchOn[2]);
    QCOMPARE(qvol::test::Control<qvol::ui::TImage>(f, "Parameter1")->bitmapName(), QStringLiteral("QVOL_CONTROLS_6"));
    QCOMPARE(qvol::test::Control<qvol::ui::TImage>(f, "Parameter2")->bitmapName(), QStringLiteral("QVOL_CONTROLS_6"));
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "Edit1")->text(), QStringLiteral("8.8.8.8"));
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "MaskEdit1")->displayText(), QStringLiteral("1024"));
    QCOMPARE(qvol::test::Control<QComboBox>(f, "ComboBox1")->currentText(), QStringLiteral("eth0"));
    QCOMPARE(qvol::test::Control<QComboBox>(Form6, "ComboBox1")->currentText(), QStringLiteral("eth0"));
    QCOMPARE(qvol::test::Control<QComboBox>(Form8, "ComboBox3")->currentText(), QStringLiteral("eth0"));
    // The rules editor's buffer follows the dialog's load as well.
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form8, "AdapterNameBuffer")->text(), QStringLiteral("eth0"));

    // A clean OK shows no box, hides the dialog and writes exactly the four values in the order
    // compared below.
    Click(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"));
    QVERIFY(m_messages.isEmpty());
    QVERIFY(!f->isVisible());
    QCOMPARE(ValueNames(layout::kProductKey),
             (QStringList{layout::kSounds, layout::kCurrentAdapter, layout::kHost, layout::kTimeout}));
    const auto sounds = Raw(layout::kProductKey, layout::kSounds);
    // The sounds switch is stored as a four-byte number, zero for off.
    QCOMPARE(sounds->type, quint32(REG_DWORD));
    QCOMPARE(sounds->data, QByteArray(4, '\0'));
    Store(layout::kProductKey, [](TRegistry &r) {
        QCOMPARE(r.ReadString(layout::kCurrentAdapter), QStringLiteral("eth0"));
        QCOMPARE(r.ReadString(layout::kHost), QStringLiteral("8.8.8.8"));
        QCOMPARE(r.ReadInteger(layout::kTimeout), 1024);
    });
    // The start switch is off, so no run value and no autostart file are written.
    QVERIFY(ValueNames(layout::kRunKey).isEmpty());
    QVERIFY(!QFile::exists(m_dirs->root() + QStringLiteral("/config/autostart/quorvane-ostrelink.desktop")));
}

// Two failing fields on one OK give two warnings, the server one first, and the dialog stays open.
void TestSettings::twoWarningsInOrder()
{
    Store(layout::kProductKey, [](TRegistry &r) {
        r.WriteString(layout::kHost, QStringLiteral("10.0.0.1"));
        r.WriteInteger(layout::kTimeout, 2000);
        r.WriteBool(layout::kSounds, true);
    });
    // A run value and an autostart file from an older path make the start switch load as on; OK
    // then rewrites the run value with this executable's path.
    Store(layout::kRunKey, [](TRegistry &r) { r.WriteString(layout::kRunValue, QStringLiteral("old")); });
    QVERIFY(WriteAutostartEntry(QStringLiteral("old")));
    TForm4 *f = makeDialog(Entries({{"eth0", "unknown "}, {"wlan0", "primary dynamic "}}));
    f->show();
    QVERIFY(f->SwitchState().SwitchOn[1] && f->SwitchState().SwitchOn[2]);
    // The stored adapter is absent, so the dialog selects the adapter choice's default, wlan0
    // here.
    QCOMPARE(qvol::test::Control<QComboBox>(f, "ComboBox1")->currentText(),
             QStringLiteral("wlan0")); // the default adapter
    qvol::test::Control<QLineEdit>(f, "Edit1")->clear();
    qvol::test::Control<QLineEdit>(f, "MaskEdit1")->setText(QStringLiteral("0999"));
    // The user turns the sounds off and the switch runs to its end.
    Click(qvol::test::Control<qvol::ui::TImage>(f, "Parameter2"));
    // The animation timer runs at its own 50 ms pace here, so the test waits until it stops and
    // switch 2 reads off.
    QTRY_VERIFY(!f->SwitchState().SwitchOn[2] && !f->SwitchState().Running());

    Click(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"));
    QCOMPARE(m_messages.size(), 2);
    QCOMPARE(m_messages[0].first, QStringLiteral("Вы не ввели адрес сервера для проверки соединения с сетью!"));
    QCOMPARE(m_messages[1].first, QStringLiteral("Слишком маленькое время ожидания ответа от сервера! Оно должно быть "
                                                 "не менее 1000 миллисекунд."));
    QCOMPARE(m_messages[0].second, MsgKind::Warning);
    QCOMPARE(m_messages[1].second, MsgKind::Warning);
    QVERIFY(f->isVisible()); // the boxes took the release
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "Edit1")->text(), QString());
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "MaskEdit1")->displayText(), QStringLiteral("0999"));
    // A failed check still leaves its effects in the store: host and time-out keep their old
    // values, while sounds, adapter and the run value are written.
    Store(layout::kProductKey, [](TRegistry &r) {
        QCOMPARE(r.ReadString(layout::kHost), QStringLiteral("10.0.0.1"));
        QCOMPARE(r.ReadInteger(layout::kTimeout), 2000);
        QCOMPARE(r.ReadBool(layout::kSounds), false);
        QCOMPARE(r.ReadString(layout::kCurrentAdapter), QStringLiteral("wlan0"));
    });
    Store(layout::kRunKey,
          [](TRegistry &r) { QCOMPARE(r.ReadString(layout::kRunValue), QCoreApplication::applicationFilePath()); });

    // once both are mended the next click closes the dialog
    m_messages.clear();
    // Typed key by key, so the server field's filter takes each character as a user's input.
    QTest::keyClicks(qvol::test::Control<QLineEdit>(f, "Edit1"), QStringLiteral("192.168.0.1"));
    qvol::test::Control<QLineEdit>(f, "MaskEdit1")->setText(QStringLiteral("1500"));
    Click(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"));
    QVERIFY(m_messages.isEmpty());
    QVERIFY(!f->isVisible());
}

// Each row gives what is typed, what the masked field shows, the time-out stored after OK (3000 is
// the seeded value, kept when OK refuses), the number of boxes and whether the box is an error.
void TestSettings::timeoutField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("messages");
    QTest::addColumn<bool>("error");
    // 999 is below the 1000 ms minimum: a warning, and the seeded 3000 stays.
    QTest::newRow("0999 refused") << "0999"
                                  << "0999" << 3000 << 1 << false;
    QTest::newRow("1000 saved") << "1000"
                                << "1000" << 1000 << 0 << false;
    QTest::newRow("9999 saved") << "9999"
                                << "9999" << 9999 << 0 << false;
    // The mask has four places, so the fifth 9 is dropped and 9999 is saved.
    QTest::newRow("fifth digit not taken") << "99999"
                                           << "9999" << 9999 << 0 << false;
    QTest::newRow("letters not taken") << "12ab34"
                                       << "1234" << 1234 << 0 << false;
    // An incomplete entry cannot be read as a number: an error box that quotes the shown text,
    // here "12__".
    QTest::newRow("blanks") << "12"
                            << "12__" << 3000 << 1 << true;
    QTest::newRow("all blank") << ""
                               << "____" << 3000 << 1 << true;
}

// Types into the masked field of a dialog over a seeded store and presses OK.
void TestSettings::timeoutField()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    QFETCH(int, messages);
    QFETCH(bool, error);

    // Seeded so a refused value is visible as an unchanged 3000.
    Store(layout::kProductKey, [](TRegistry &r) { r.WriteInteger(layout::kTimeout, 3000); });
    TForm4 *f = makeDialog(Entries({{"eth0", "unknown "}}));
    f->show();
    qvol::test::Control<QLineEdit>(f, "Edit1")->setText(QStringLiteral("10.1.1.1"));
    // Cleared and put back to the first place, so the typed digits fill the mask from the left.
    qvol::test::Control<QLineEdit>(f, "MaskEdit1")->clear();
    qvol::test::Control<QLineEdit>(f, "MaskEdit1")->setCursorPosition(0);
    QTest::keyClicks(qvol::test::Control<QLineEdit>(f, "MaskEdit1"), typed);
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "MaskEdit1")->displayText(), shown);

    Click(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"));
    QCOMPARE(m_messages.size(), messages);
    if (messages)
        QCOMPARE(m_messages[0].second, error ? MsgKind::Error : MsgKind::Warning);
    // The error box must quote what the field shows, blanks included.
    if (error)
        QVERIFY2(m_messages[0].first.contains(shown), qPrintable(m_messages[0].first));
    // The dialog closes exactly when OK raised no box.
    QCOMPARE(f->isVisible(), messages != 0);
    Store(layout::kProductKey, [&](TRegistry &r) {
        QCOMPARE(r.ReadInteger(layout::kTimeout), stored);
        // the values before the time-out are saved in any case
        QCOMPARE(r.ReadString(layout::kHost), QStringLiteral("10.1.1.1"));
        QVERIFY(r.ValueExists(layout::kSounds));
        QVERIFY(r.ValueExists(layout::kCurrentAdapter));
    });
}

// Both non-left buttons on OK must save without closing.
void TestSettings::otherButtonsSaveAndStayOpen_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

// Only a left release over OK closes the dialog; other buttons, or a left release outside, still
// store the entries.
void TestSettings::otherButtonsSaveAndStayOpen()
{
    QFETCH(Qt::MouseButton, button);
    TForm4 *f = makeDialog(Entries({{"eth0", "unknown "}}));
    f->show();
    qvol::test::Control<QLineEdit>(f, "Edit1")->setText(QStringLiteral("10.9.8.7"));
    Press(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"), button);
    Release(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"), button);
    QVERIFY(f->isVisible());
    QVERIFY(m_messages.isEmpty());
    Store(layout::kProductKey, [](TRegistry &r) { QCOMPARE(r.ReadString(layout::kHost), QStringLiteral("10.9.8.7")); });
    // a left press released outside OK saves without closing either
    qvol::test::Control<QLineEdit>(f, "Edit1")->setText(QStringLiteral("10.9.8.6"));
    Press(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"), Qt::LeftButton);
    // Released above and left of the label's corner, outside it.
    QTest::mouseRelease(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"), Qt::LeftButton, {}, QPoint(-5, -5));
    QVERIFY(f->isVisible());
    Store(layout::kProductKey, [](TRegistry &r) { QCOMPARE(r.ReadString(layout::kHost), QStringLiteral("10.9.8.6")); });
}

// Both switches are clicked through their image and through their label, twice each in a row, and
// the animation is stepped by hand.
void TestSettings::switchClicksAnimate()
{
    TForm4 *f = makeDialog(Entries({{"eth0", "unknown "}}));
    QTimer *const animation = qvol::test::Control<QTimer>(f, "ControlsManager");
    // The timer stays active but never fires on its own within the test, so FireTimer decides each
    // step.
    animation->setInterval(3600 * 1000); // the test drives the steps itself
    f->show();
    // Each case gives what is clicked, the image that animates and the switch index it drives.
    const std::tuple<QWidget *, TImage *, int> cases[] = {
        {qvol::test::Control<qvol::ui::TImage>(f, "Parameter1"), qvol::test::Control<qvol::ui::TImage>(f, "Parameter1"),
         1},
        {qvol::test::Control<qvol::ui::TLabel>(f, "Label2"), qvol::test::Control<qvol::ui::TImage>(f, "Parameter1"), 1},
        {qvol::test::Control<qvol::ui::TImage>(f, "Parameter2"), qvol::test::Control<qvol::ui::TImage>(f, "Parameter2"),
         2},
        {qvol::test::Control<qvol::ui::TLabel>(f, "Label4"), qvol::test::Control<qvol::ui::TImage>(f, "Parameter2"),
         2}};
    for (const auto &[target, image, sw] : cases) {
        const bool wasOn = f->SwitchState().SwitchOn[sw];
        Click(target);
        QVERIFY(animation->isActive());
        QCOMPARE(f->SwitchState().ActiveSwitch, sw);
        // Ignored while the animation runs: five frames follow and the state flips once.
        Click(target); // a second click within the animation
        QStringList frames;
        for (int i = 0; i < 5; ++i) {
            QVERIFY(qvol::test::FireTimer(animation));
            // Drops the 14 characters of "QVOL_CONTROLS_", leaving the frame number.
            frames << image->bitmapName().mid(14);
            // The state flips only on the fifth step; until then SwitchOn keeps the old value.
            QCOMPARE(f->SwitchState().SwitchOn[sw], i < 4 ? wasOn : !wasOn);
        }
        // On to off runs frames 2 to 6, off to on runs 7 to 10 and ends on 1; 6 is the off picture
        // the dialog shows after a load.
        QCOMPARE(frames.join(u','), wasOn ? QStringLiteral("2,3,4,5,6") : QStringLiteral("7,8,9,10,1"));
        QVERIFY(!animation->isActive());
    }
    // the showing reloads the stored state, whatever the switches show
    f->hide();
    f->show();
    QVERIFY(!f->SwitchState().SwitchOn[1] && !f->SwitchState().SwitchOn[2]);
    QCOMPARE(qvol::test::Control<qvol::ui::TImage>(f, "Parameter1")->bitmapName(), QStringLiteral("QVOL_CONTROLS_6"));
}

// A second switch takes the timer over mid-animation; the first keeps its intermediate frame and
// its old state, and a press on OK saves the states, not the frames.
void TestSettings::okDuringAnimationSavesOldState()
{
    Store(layout::kProductKey, [](TRegistry &r) { r.WriteBool(layout::kSounds, true); });
    TForm4 *f = makeDialog(Entries({{"eth0", "unknown "}}));
    QTimer *const animation = qvol::test::Control<QTimer>(f, "ControlsManager");
    animation->setInterval(3600 * 1000); // the test drives the steps itself
    f->show();
    // Two steps give Parameter1 frames 7 and 8 of its off to on run; its state flips only on a
    // fifth step, which never comes.
    Click(qvol::test::Control<qvol::ui::TImage>(f, "Parameter1")); // off -> on
    QVERIFY(qvol::test::FireTimer(animation));
    QVERIFY(qvol::test::FireTimer(animation));
    // On to off, starting from frame 2 after one step.
    Click(qvol::test::Control<qvol::ui::TImage>(f, "Parameter2")); // on -> off, takes the timer over
    QVERIFY(qvol::test::FireTimer(animation));
    QCOMPARE(qvol::test::Control<qvol::ui::TImage>(f, "Parameter1")->bitmapName(), QStringLiteral("QVOL_CONTROLS_8"));
    QCOMPARE(qvol::test::Control<qvol::ui::TImage>(f, "Parameter2")->bitmapName(), QStringLiteral("QVOL_CONTROLS_2"));
    // Saving happens on the press; no release follows here.
    Press(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"), Qt::RightButton);
    QVERIFY(ValueNames(layout::kRunKey).isEmpty());
    Store(layout::kProductKey, [](TRegistry &r) { QCOMPARE(r.ReadBool(layout::kSounds), true); });
}

// Turning the start switch on and saving writes the run value and an autostart file; a new showing
// reads the switch as on; turning it off and saving removes both.
void TestSettings::startWithSystemWritesEntry()
{
    TForm4 *f = makeDialog(Entries({{"eth0", "unknown "}}));
    QTimer *const animation = qvol::test::Control<QTimer>(f, "ControlsManager");
    animation->setInterval(3600 * 1000); // the test drives the steps itself
    f->show();
    const QString entry = m_dirs->root() + QStringLiteral("/config/autostart/quorvane-ostrelink.desktop");
    Click(qvol::test::Control<qvol::ui::TImage>(f, "Parameter1"));
    for (int i = 0; i < 5; ++i)
        QVERIFY(qvol::test::FireTimer(animation));
    QVERIFY(f->SwitchState().SwitchOn[1]);
    // A right-button press saves without closing, so the same dialog can be shown again.
    Press(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"), Qt::RightButton);
    Store(layout::kRunKey,
          [](TRegistry &r) { QCOMPARE(r.ReadString(layout::kRunValue), QCoreApplication::applicationFilePath()); });
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The newlines on both sides make this a whole line of the file, not part of a longer one.
    QVERIFY(file.readAll().contains("\nX-GNOME-Autostart-enabled=true\n"));
    file.close();
    f->hide();
    f->show();
    QVERIFY(f->SwitchState().SwitchOn[1]);

    Click(qvol::test::Control<qvol::ui::TImage>(f, "Parameter1"));
    for (int i = 0; i < 5; ++i)
        QVERIFY(qvol::test::FireTimer(animation));
    Press(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"), Qt::RightButton);
    QVERIFY(ValueNames(layout::kRunKey).isEmpty());
    QVERIFY(!QFile::exists(entry));
    QVERIFY(m_messages.isEmpty());
}

// The three lists share one sorted order, keep both eth1 entries, and are filled once, not on
// every showing.
void TestSettings::adapterListsSortedWithDuplicates()
{
    TForm4 *f = makeDialog(Entries({{"wlan0", "primary dynamic "},
                                    {"eth1", "unknown "},
                                    {"Eth0", "primary "},
                                    {"eth1", "primary dynamic disabled "},
                                    {"lo", "primary "}}));
    const QStringList sorted{"Eth0", "eth1", "eth1", "lo", "wlan0"};
    QCOMPARE(Items(qvol::test::Control<QComboBox>(f, "ComboBox1")), sorted);
    QCOMPARE(Items(qvol::test::Control<QComboBox>(Form6, "ComboBox1")), sorted);
    QCOMPARE(Items(qvol::test::Control<QComboBox>(Form8, "ComboBox3")), sorted);
    // The adapter choice picks wlan0 as default, and the dialog selects it since nothing is
    // stored.
    QCOMPARE(Adapters->DefaultAdapter(), QStringLiteral("wlan0"));
    QCOMPARE(qvol::test::Control<QComboBox>(f, "ComboBox1")->currentText(), QStringLiteral("wlan0"));
    // filled once: another showing adds nothing
    f->show();
    f->hide();
    f->show();
    QCOMPARE(Items(qvol::test::Control<QComboBox>(f, "ComboBox1")), sorted);
}

// A stored name that differs from a listed one only in case selects the listed entry in all three
// lists; the rules editor's buffer keeps the stored spelling, and OK writes the listed one.
void TestSettings::storedAdapterDiffersInCase()
{
    Store(layout::kProductKey,
          [](TRegistry &r) { r.WriteString(layout::kCurrentAdapter, QStringLiteral("realtek pcie gbe")); });
    TForm4 *f = makeDialog(Entries({{"eth0", "primary dynamic "}, {"Realtek PCIe GbE", "unknown "}}));
    f->show();
    QCOMPARE(qvol::test::Control<QComboBox>(f, "ComboBox1")->currentText(), QStringLiteral("Realtek PCIe GbE"));
    QCOMPARE(qvol::test::Control<QComboBox>(Form6, "ComboBox1")->currentText(), QStringLiteral("Realtek PCIe GbE"));
    QCOMPARE(qvol::test::Control<QComboBox>(Form8, "ComboBox3")->currentText(), QStringLiteral("Realtek PCIe GbE"));
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form8, "AdapterNameBuffer")->text(),
             QStringLiteral("realtek pcie gbe"));
    Click(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"));
    Store(layout::kProductKey,
          [](TRegistry &r) { QCOMPARE(r.ReadString(layout::kCurrentAdapter), QStringLiteral("Realtek PCIe GbE")); });
}

// A stored adapter that is not listed selects nothing in any list, yet stays the adapter counted
// and is written back by OK.
void TestSettings::storedAdapterNotListed()
{
    Store(layout::kProductKey, [](TRegistry &r) { r.WriteString(layout::kCurrentAdapter, QStringLiteral("gone0")); });
    TForm4 *f = makeDialog(Entries({{"eth0", "primary dynamic "}}));
    f->show();
    for (QComboBox *box :
         {qvol::test::Control<QComboBox>(f, "ComboBox1"), qvol::test::Control<QComboBox>(Form6, "ComboBox1"),
          qvol::test::Control<QComboBox>(Form8, "ComboBox3")}) {
        QCOMPARE(box->currentIndex(), -1);
        QCOMPARE(box->currentText(), QString());
    }
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form8, "AdapterNameBuffer")->text(), QStringLiteral("gone0"));
    // It is still the adapter to count, and OK keeps it.
    QCOMPARE(Adapters->Chosen(), QStringLiteral("gone0"));
    Click(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"));
    Store(layout::kProductKey,
          [](TRegistry &r) { QCOMPARE(r.ReadString(layout::kCurrentAdapter), QStringLiteral("gone0")); });

    // When it appears it is listed everywhere, and the three lists show it,
    // as the load would have.
    AddAppearedAdapter(QStringLiteral("gone0"));
    QCOMPARE(Items(qvol::test::Control<QComboBox>(f, "ComboBox1")), (QStringList{"eth0", "gone0"}));
    QCOMPARE(Items(qvol::test::Control<QComboBox>(Form6, "ComboBox1")), (QStringList{"eth0", "gone0"}));
    QCOMPARE(Items(qvol::test::Control<QComboBox>(Form8, "ComboBox3")), (QStringList{"eth0", "gone0"}));
    QCOMPARE(qvol::test::Control<QComboBox>(f, "ComboBox1")->currentText(), QStringLiteral("gone0"));
    QCOMPARE(qvol::test::Control<QComboBox>(Form6, "ComboBox1")->currentText(), QStringLiteral("gone0"));
    QCOMPARE(qvol::test::Control<QComboBox>(Form8, "ComboBox3")->currentText(), QStringLiteral("gone0"));
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form8, "AdapterNameBuffer")->text(), QStringLiteral("gone0"));
    QCOMPARE(Adapters->Chosen(), QStringLiteral("gone0"));
}

// The stored adapter appears after start while the user had set one of the
// lists by hand: that list keeps what the user set, the others select the
// adapter, and the one picked in the settings dialog is the one counted.
void TestSettings::appearedChoiceKeepsHandSelections_data()
{
    // An empty hand means no list is touched; "typed" types into the rules editor instead of
    // moving its selection.
    QTest::addColumn<QString>("hand");
    QTest::newRow("no list set by hand") << QString();
    QTest::newRow("picked in the settings dialog") << QStringLiteral("dialog");
    QTest::newRow("picked in the statistics window") << QStringLiteral("statistics");
    QTest::newRow("picked in the rules editor") << QStringLiteral("rules");
    QTest::newRow("typed into the rules editor") << QStringLiteral("typed");
}
// usb0 is stored but absent at load; after one list is set by hand, usb0 appears and the remaining
// lists select it.
void TestSettings::appearedChoiceKeepsHandSelections()
{
    QFETCH(QString, hand);
    Store(layout::kProductKey, [](TRegistry &r) { r.WriteString(layout::kCurrentAdapter, QStringLiteral("usb0")); });
    TForm4 *f = makeDialog(Entries({{"eth0", "primary dynamic "}, {"wlan0", "primary "}}));
    const QMap<QString, QComboBox *> boxes{
        {QStringLiteral("dialog"), qvol::test::Control<QComboBox>(f, "ComboBox1")},
        {QStringLiteral("statistics"), qvol::test::Control<QComboBox>(Form6, "ComboBox1")},
        {QStringLiteral("rules"), qvol::test::Control<QComboBox>(Form8, "ComboBox3")}};
    // Shown so the boxes can take focus and key presses.
    for (QWidget *w : std::initializer_list<QWidget *>{f, Form6, Form8})
        w->show();
    // Counts the dialog's hand picks; only a user's pick in the dialog emits it.
    QSignalSpy picked(f, &TForm4::adapterPicked);
    QString setByHand;
    if (!hand.isEmpty()) {
        // Typing goes into the rules editor, so "typed" looks up its box.
        QComboBox *box = boxes.value(hand == QStringLiteral("typed") ? QStringLiteral("rules") : hand);
        box->setFocus();
        if (hand == QStringLiteral("typed"))
            QTest::keyClicks(box->lineEdit(), QStringLiteral("ppp0"));
        else
            QTest::keyClick(box, Qt::Key_Down);
        // Kept for the checks after usb0 appears; it must not be empty or the checks would prove
        // nothing.
        setByHand = box->currentText();
        QVERIFY(!setByHand.isEmpty());
    }
    QCOMPARE(picked.size(), hand == QStringLiteral("dialog") ? 1 : 0);

    AddAppearedAdapter(QStringLiteral("usb0"));
    for (auto it = boxes.begin(); it != boxes.end(); ++it) {
        // A box keeps its text only if it was the one set by hand; the rest must show usb0.
        const bool kept = it.key() == hand || (hand == QStringLiteral("typed") && it.key() == QStringLiteral("rules"));
        QCOMPARE(it.value()->currentText(), kept ? setByHand : QStringLiteral("usb0"));
    }
    // Only a pick in the dialog decides the adapter counted; picks in the other windows leave
    // usb0.
    QCOMPARE(Adapters->Chosen(), hand == QStringLiteral("dialog") ? setByHand : QStringLiteral("usb0"));
    // Selected for the user, not by him: the speed lines stay.
    QCOMPARE(picked.size(), hand == QStringLiteral("dialog") ? 1 : 0);
}

// An interface that appears while the program runs joins the three lists at
// its sorted place; no list changes its selection or signals a change, a
// text typed into the rules editor stays, and a name already listed is not
// added again.
void TestSettings::appearedAdapterIsListed_data()
{
    // Each row gives the adapters at load, the stored adapter, the lists after eth9 appears and
    // the adapter counted afterwards.
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("into empty lists") << QStringList{} << QString() << QStringList{"eth9"} << QString();
    QTest::newRow("after the selected entry") << QStringList{"wlan0", "eth0"} << QStringLiteral("eth0")
                                              << QStringList{"eth0", "eth9", "wlan0"} << QStringLiteral("eth0");
    QTest::newRow("before the selected entry")
        << QStringList{"wlan0"} << QStringLiteral("wlan0") << QStringList{"eth9", "wlan0"} << QStringLiteral("wlan0");
}
// eth9 is added twice; the second call must change nothing.
void TestSettings::appearedAdapterIsListed()
{
    QFETCH(QStringList, listed);
    QFETCH(QString, stored);
    QFETCH(QStringList, after);
    QFETCH(QString, chosen);
    if (!stored.isEmpty())
        Store(layout::kProductKey, [&](TRegistry &r) { r.WriteString(layout::kCurrentAdapter, stored); });
    std::vector<AdapterEntry> entries;
    for (const QString &name : listed)
        entries.push_back(AdapterEntry{name, QStringLiteral("primary "), int(entries.size()) + 2, 0, 0});
    TForm4 *f = makeDialog(entries);
    // A text that matches no entry, to show that an appearing adapter leaves typed text alone.
    qvol::test::Control<QComboBox>(Form8, "ComboBox3")->setEditText(QStringLiteral("typed by hand"));
    const QList<QComboBox *> boxes{qvol::test::Control<QComboBox>(f, "ComboBox1"),
                                   qvol::test::Control<QComboBox>(Form6, "ComboBox1"),
                                   qvol::test::Control<QComboBox>(Form8, "ComboBox3")};
    QList<QString> before;
    QList<std::shared_ptr<QSignalSpy>> spies;
    for (QComboBox *box : boxes) {
        before << box->currentText();
        // Two spies per box, for text and index changes; all six must stay at zero.
        spies << std::make_shared<QSignalSpy>(box, &QComboBox::currentTextChanged);
        spies << std::make_shared<QSignalSpy>(box, &QComboBox::currentIndexChanged);
    }

    AddAppearedAdapter(QStringLiteral("eth9"));
    AddAppearedAdapter(QStringLiteral("eth9"));
    for (int i = 0; i < boxes.size(); ++i) {
        QCOMPARE(Items(boxes[i]), after);
        QCOMPARE(boxes[i]->currentText(), before[i]);
    }
    QCOMPARE(qvol::test::Control<QComboBox>(Form8, "ComboBox3")->currentText(), QStringLiteral("typed by hand"));
    for (const auto &spy : spies)
        QCOMPARE(spy->count(), 0);
    // The adapter source is not changed here, so the choice keeps what it decided at load: nothing
    // for empty lists, otherwise the stored adapter.
    QCOMPARE(Adapters->Chosen(), chosen);
}

// Nothing stored and nothing to choose at the load (only loopback): once a
// real interface is up the default is decided again, and counted.
void TestSettings::defaultFollowsTheNetwork()
{
    // Only loopback is present, marked so, so the default and the counted adapter are both empty
    // at load.
    std::vector<AdapterEntry> entries{AdapterEntry{QStringLiteral("lo"), QStringLiteral("primary "), 1, 0, 0}};
    entries[0].loopback = true;
    TForm4 *f = makeDialog(entries);
    QCOMPARE(Adapters->DefaultAdapter(), QString());
    QCOMPARE(qvol::test::Control<QComboBox>(f, "ComboBox1")->currentIndex(), -1);
    QCOMPARE(Adapters->Chosen(), QString());

    // A later interface that is up and has an address.
    AdapterEntry wlan{QStringLiteral("wlan0"), QStringLiteral("primary dynamic "), 3, 0, 0};
    wlan.up = wlan.hasAddress = true;
    entries.push_back(wlan);
    // The source must list wlan0 before Enumerate, or the new enumeration would still see loopback
    // alone.
    SetAdapterSource([entries] { return entries; });
    AddAppearedAdapter(QStringLiteral("wlan0"));
    Adapters->Enumerate();
    QCOMPARE(Adapters->DefaultAdapter(), QStringLiteral("wlan0"));
    // Found later, it is selected as the load would have selected it.
    QCOMPARE(qvol::test::Control<QComboBox>(f, "ComboBox1")->currentText(), QStringLiteral("wlan0"));
    QCOMPARE(qvol::test::Control<QComboBox>(Form6, "ComboBox1")->currentText(), QStringLiteral("wlan0"));
    QCOMPARE(qvol::test::Control<QComboBox>(Form8, "ComboBox3")->currentText(), QStringLiteral("wlan0"));
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form8, "AdapterNameBuffer")->text(), QStringLiteral("wlan0"));
    QCOMPARE(Adapters->Chosen(), QStringLiteral("wlan0"));
    f->show(); // the next showing selects it as well
    QCOMPARE(qvol::test::Control<QComboBox>(f, "ComboBox1")->currentText(), QStringLiteral("wlan0"));
}

// With no adapter at all every list is empty, and OK still writes the adapter value, as an empty
// string of string type.
void TestSettings::noAdapter()
{
    TForm4 *f = makeDialog({});
    f->show();
    for (QComboBox *box :
         {qvol::test::Control<QComboBox>(f, "ComboBox1"), qvol::test::Control<QComboBox>(Form6, "ComboBox1"),
          qvol::test::Control<QComboBox>(Form8, "ComboBox3")}) {
        QCOMPARE(box->count(), 0);
        QCOMPARE(box->currentText(), QString());
    }
    QCOMPARE(Adapters->DefaultAdapter(), QString());
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form8, "AdapterNameBuffer")->text(), QString());
    Click(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"));
    QVERIFY(m_messages.isEmpty());
    const auto v = Raw(layout::kProductKey, layout::kCurrentAdapter);
    QVERIFY(v);
    QCOMPARE(v->type, quint32(REG_SZ));
    Store(layout::kProductKey, [](TRegistry &r) { QCOMPARE(r.ReadString(layout::kCurrentAdapter), QString()); });

    // the dialog alone, without the other windows, works as well
    Form6 = nullptr;
    Form8 = nullptr;
    Form1 = nullptr;
    // Enumerates from the source makeDialog set, which lists nothing.
    AdapterChoice own;
    own.Enumerate();
    TForm4 alone(own);
    alone.show();
    QCOMPARE(qvol::test::Control<QComboBox>(&alone, "ComboBox1")->count(), 0);
}

// A hand pick resets the speed lines and takes effect at once; Cancel keeps it for the measurement
// but not in the store, and the next showing reloads the stored adapter.
void TestSettings::pickThenCancel()
{
    if (!g_isolated)
        QSKIP("needs a network namespace of its own to create the main window");
    Store(layout::kProductKey, [](TRegistry &r) { r.WriteString(layout::kCurrentAdapter, QStringLiteral("eth0")); });
    TForm4 *f = makeDialog(Entries({{"eth0", "unknown "}, {"wlan0", "primary dynamic "}}));
    // Non-zero figures, so a reset to kZeroSpeed is visible.
    qvol::test::Control<qvol::ui::TLabel>(Form1, "Label3")->setText(QStringLiteral("12 Кб/c (34 Мб)"));
    qvol::test::Control<qvol::ui::TLabel>(Form1, "Label5")->setText(QStringLiteral("5 Кб/c (6 Мб)"));
    f->show();
    // a selection by the load is no pick: the speed lines stay
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label3")->text(), QStringLiteral("12 Кб/c (34 Мб)"));
    QCOMPARE(qvol::test::Control<QComboBox>(f, "ComboBox1")->currentText(), QStringLiteral("eth0"));

    qvol::test::Control<QComboBox>(f, "ComboBox1")->setFocus();
    // A key press with focus is the user's pick, unlike the selection made by the load.
    QTest::keyClick(qvol::test::Control<QComboBox>(f, "ComboBox1"), Qt::Key_Down);
    QCOMPARE(qvol::test::Control<QComboBox>(f, "ComboBox1")->currentText(), QStringLiteral("wlan0"));
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label3")->text(), kZeroSpeed);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label5")->text(), kZeroSpeed);

    Click(qvol::test::Control<qvol::ui::TLabel>(f, "BtnCancel"));
    QVERIFY(!f->isVisible());
    // Cancel undoes nothing in the list; only the store keeps eth0.
    QCOMPARE(qvol::test::Control<QComboBox>(f, "ComboBox1")->currentText(),
             QStringLiteral("wlan0")); // what the sampler measures now
    Store(layout::kProductKey,
          [](TRegistry &r) { QCOMPARE(r.ReadString(layout::kCurrentAdapter), QStringLiteral("eth0")); });
    // Showing reloads the settings, selecting eth0 again in the dialog and in the statistics
    // window.
    f->show();
    QCOMPARE(qvol::test::Control<QComboBox>(f, "ComboBox1")->currentText(), QStringLiteral("eth0"));
    QCOMPARE(qvol::test::Control<QComboBox>(Form6, "ComboBox1")->currentText(), QStringLiteral("eth0"));

    // the close image hides as well, undoing nothing
    QTest::keyClick(qvol::test::Control<QComboBox>(f, "ComboBox1"), Qt::Key_Down);
    Click(qvol::test::Control<qvol::ui::TImage>(f, "Image3"));
    QVERIFY(!f->isVisible());
    QCOMPARE(qvol::test::Control<QComboBox>(f, "ComboBox1")->currentText(), QStringLiteral("wlan0"));
}

// Only digits and dots reach the server field, typed or pasted.
void TestSettings::serverFieldFilter()
{
    Store(layout::kProductKey, [](TRegistry &r) { r.WriteString(layout::kHost, QStringLiteral("one.one.one.one")); });
    TForm4 *f = makeDialog(Entries({{"eth0", "unknown "}}));
    f->show();
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "Edit1")->text(), QStringLiteral("one.one.one.one")); // loaded as stored
    qvol::test::Control<QLineEdit>(f, "Edit1")->setFocus();
    // Selected so the typing replaces the loaded name.
    qvol::test::Control<QLineEdit>(f, "Edit1")->selectAll();
    // Digits and dots pass, the rest is dropped: "1x9 2,.1-6;8." leaves "192.168.".
    QTest::keyClicks(qvol::test::Control<QLineEdit>(f, "Edit1"), QStringLiteral("1x9 2,.1-6;8."));
    QKeyEvent cyrillic(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("Ю"));
    QCoreApplication::sendEvent(qvol::test::Control<QLineEdit>(f, "Edit1"), &cyrillic);
    QTest::keyClicks(qvol::test::Control<QLineEdit>(f, "Edit1"), QStringLiteral("0.1"));
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "Edit1")->text(), QStringLiteral("192.168.0.1"));
    QTest::keyClick(qvol::test::Control<QLineEdit>(f, "Edit1"), Qt::Key_Backspace);
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "Edit1")->text(), QStringLiteral("192.168.0."));
    // a rejected key leaves a selection as it was
    qvol::test::Control<QLineEdit>(f, "Edit1")->selectAll();
    QTest::keyClick(qvol::test::Control<QLineEdit>(f, "Edit1"), Qt::Key_A);
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "Edit1")->text(), QStringLiteral("192.168.0."));

    // pasting keeps only digits and dots
    qvol::test::Control<QLineEdit>(f, "Edit1")
        ->setCursorPosition(qvol::test::Control<QLineEdit>(f, "Edit1")->text().size());
    // The pasted text holds blanks, a tab, a letter and a newline; only "255" should remain.
    QGuiApplication::clipboard()->setText(QStringLiteral(" 25\t5x\n"));
    // Without a clipboard that returns what was set, the paste checks would test nothing.
    if (QGuiApplication::clipboard()->text() != QStringLiteral(" 25\t5x\n"))
        QSKIP("no clipboard on this platform");
    qvol::test::Control<QLineEdit>(f, "Edit1")->paste();
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "Edit1")->text(), QStringLiteral("192.168.0.255"));
    // After the paste the cursor ends after the inserted digits: 10 characters before plus 3 gives
    // 13.
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "Edit1")->cursorPosition(), 13);
    qvol::test::Control<QLineEdit>(f, "Edit1")->setCursorPosition(0);
    // Ctrl+V at the start inserts the same filtered "255" there, leaving the cursor at 3.
    QTest::keyClick(qvol::test::Control<QLineEdit>(f, "Edit1"), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "Edit1")->text(), QStringLiteral("255192.168.0.255"));
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "Edit1")->cursorPosition(), 3);
}

// A server value stored as a number cannot be read as text: one error box naming Host at
// construction, the default server shown, the other values read as stored.
void TestSettings::unreadableValueReported()
{
    Store(layout::kProductKey, [](TRegistry &r) {
        r.WriteInteger(layout::kHost, 5);
        r.WriteInteger(layout::kTimeout, 4000);
        r.WriteBool(layout::kSounds, true);
    });
    TForm4 *f = makeDialog(Entries({{"eth0", "unknown "}}));
    // The box comes while the dialog loads, before any showing.
    QCOMPARE(m_messages.size(), 1); // at construction
    QCOMPARE(m_messages[0].second, MsgKind::Error);
    QVERIFY(m_messages[0].first.contains(QLatin1String("Host")));
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "Edit1")->text(), QStringLiteral("8.8.8.8"));
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "MaskEdit1")->displayText(), QStringLiteral("4000"));
    QVERIFY(f->SwitchState().SwitchOn[2]);
    QCOMPARE(qvol::test::Control<QComboBox>(f, "ComboBox1")->currentText(), QStringLiteral("eth0"));
    // OK puts a readable value in its place
    m_messages.clear();
    // OK stores the shown server as text, so the next showing finds it readable and reports
    // nothing.
    Click(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"));
    QVERIFY(m_messages.isEmpty());
    f->show();
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "Edit1")->text(), QStringLiteral("8.8.8.8"));
}

// A stored time-out outside the field's range is shown padded or clamped to four digits, and the
// store is left as it was.
void TestSettings::storedTimeoutOutOfRange()
{
    Store(layout::kProductKey, [](TRegistry &r) { r.WriteInteger(layout::kTimeout, 250); });
    TForm4 *f = makeDialog(Entries({{"eth0", "unknown "}}));
    // Four places, zero-padded: 250 shows as "0250", not raised to the 1000 minimum.
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "MaskEdit1")->displayText(), QStringLiteral("0250"));
    // Written after the dialog exists; the showing below reloads it.
    Store(layout::kProductKey, [](TRegistry &r) { r.WriteInteger(layout::kTimeout, 65000); });
    f->show();
    // 65000 needs five digits, so the field shows the largest four-digit value.
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "MaskEdit1")->displayText(), QStringLiteral("9999"));
    Store(layout::kProductKey, [](TRegistry &r) {
        QCOMPARE(r.ReadInteger(layout::kTimeout), 65000); // shown clamped, stored as it was
    });
}

// The store's disk is full when OK is pressed: the box names that cause,
// not what the rollback after the failed commit said, and the dialog stays
// open with the entries; once there is room the next OK stores them.
void TestSettings::storeDiskFullNamesTheCause()
{
    // Mounts need the private mount namespace entered in main.
    if (!g_privateMounts)
        QSKIP("needs a mount namespace of its own");
    // A store of its own on the small disk: the one of the windows made
    // before is open already.
    const QString data = m_dirs->root() + QStringLiteral("/small-disk");
    // A small in-memory file system under the test's folder holds the store for this test.
    test::TestMount disk(data, test::TestMount::SmallTmpfs);
    QVERIFY2(disk.Error().isEmpty(), qPrintable(disk.Error()));
    // Set before makeDialog so the store opened from now on lives on the small disk.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    TForm4 *f = makeDialog(Entries({{"eth0", "unknown "}}));
    f->show();
    QVERIFY(m_messages.isEmpty());
    // Filled only after the dialog loaded, so loading succeeded and only the save meets a full
    // disk.
    QVERIFY(disk.Fill());
    QVERIFY(test::UseUpStoreRoom());

    qvol::test::Control<QLineEdit>(f, "Edit1")->setText(QStringLiteral("10.0.0.7"));
    Click(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"));
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].second, MsgKind::Error);
    const QString box = m_messages[0].first;
    // The box names the store's path and the lack of room, not the rollback's message.
    QVERIFY2(box.startsWith(QStringLiteral("Хранилище настроек «%1»: на диске нет свободного места (")
                                .arg(TRegistry::DefaultHivePath())),
             qPrintable(box));
    QVERIFY2(!box.contains(QLatin1String("rollback")), qPrintable(box));
    QVERIFY(f->isVisible());
    QCOMPARE(qvol::test::Control<QLineEdit>(f, "Edit1")->text(), QStringLiteral("10.0.0.7"));

    // With room again the same entries are saved by the next OK and the dialog closes.
    disk.Free();
    m_messages.clear();
    Click(qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"));
    QVERIFY(m_messages.isEmpty());
    QVERIFY(!f->isVisible());
    Store(layout::kProductKey, [](TRegistry &r) { QCOMPARE(r.ReadString(layout::kHost), QStringLiteral("10.0.0.7")); });
}

// Hovering swaps button images, focus recolours the fields' frames, and the link label opens the
// rules editor.
void TestSettings::hoverFocusAndLinks()
{
    TForm4 *f = makeDialog(Entries({{"eth0", "unknown "}}));
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f));
    const std::tuple<TLabel *, TImage *, QString, QString> hovers[] = {
        {qvol::test::Control<qvol::ui::TLabel>(f, "BtnOK"), qvol::test::Control<qvol::ui::TImage>(f, "Image1"),
         QStringLiteral("QVOL_BUTTON_1"), QStringLiteral("QVOL_BUTTON_2")},
        {qvol::test::Control<qvol::ui::TLabel>(f, "BtnCancel"), qvol::test::Control<qvol::ui::TImage>(f, "Image2"),
         QStringLiteral("QVOL_BUTTON_3"), QStringLiteral("QVOL_BUTTON_4")},
        {qvol::test::Control<qvol::ui::TImage>(f, "Image3"), qvol::test::Control<qvol::ui::TImage>(f, "Image3"),
         QStringLiteral("QVOL_CLOSE_1"), QStringLiteral("QVOL_CLOSE_2")}};
    for (const auto &[target, image, normal, hover] : hovers) {
        // Sent straight to the control, so the test does not depend on where the pointer is.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(target, &enter);
        // Labels over a button change that button's image, not their own.
        QCOMPARE(image->bitmapName(), hover);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(target, &leave);
        QCOMPARE(image->bitmapName(), normal);
    }

    const std::pair<QWidget *, TShape *> frames[] = {
        {qvol::test::Control<QLineEdit>(f, "Edit1"), qvol::test::Control<qvol::ui::TShape>(f, "Shape8")},
        {qvol::test::Control<QLineEdit>(f, "MaskEdit1"), qvol::test::Control<qvol::ui::TShape>(f, "Shape9")},
        {qvol::test::Control<QComboBox>(f, "ComboBox1"), qvol::test::Control<qvol::ui::TShape>(f, "Shape10")}};
    // Before any sent event, each frame's colour must match whether its field already has focus.
    for (const auto &[field, frame] : frames)
        QCOMPARE(frame->color(), field->hasFocus() ? colors::kFocusOn : colors::kFocusOff);
    for (const auto &[field, frame] : frames) {
        QFocusEvent in(QEvent::FocusIn);
        QCoreApplication::sendEvent(field, &in);
        QCOMPARE(frame->color(), colors::kFocusOn);
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(field, &out);
        QCOMPARE(frame->color(), colors::kFocusOff);
    }

    QVERIFY(!Form8->isVisible());
    // The link label opens the rules editor, which was hidden.
    Click(qvol::test::Control<qvol::ui::TLabel>(f, "SoundsEx"));
    QVERIFY(Form8->isVisible());
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(f, "SoundsEx")->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(qvol::test::Control<qvol::ui::TImage>(f, "Parameter1")->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(f, "Label2")->cursor().shape(), Qt::PointingHandCursor);
}

// Both namespaces are entered before QApplication starts, since an unprivileged user namespace can
// only be entered by a single-threaded process.
int main(int argc, char **argv)
{
    // Must come first; every window built afterwards then sees only the private network.
    g_isolated = IsolateNetwork();
    // Before any thread: the file systems the tests mount stay their own.
    g_privateMounts = test::EnterPrivateMounts();
    QApplication app(argc, argv);
    // Run by hand, without QTEST_MAIN, so the namespaces are entered before anything else.
    TestSettings t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_settings.moc"
