// The settings dialog's rules without a window: the switch animation, the
// load and save of the five settings and the field rules.
#include "TestSupport.h"

#include "platform/Autostart.h"
#include "settings/SettingsLogic.h"
#include "settings/SwitchAnimation.h"
#include "settings/Texts.h"
#include "store/Layout.h"
#include "store/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace qvol;
using namespace qvol::settings;

namespace {

// What the dialog's message boxes say, byte for byte.
const QString kHostMissingWarning = QStringLiteral("Вы не ввели адрес сервера для проверки соединения с сетью!");
// The save is expected to report these exact texts; the checks compare whole strings, and they
// also sort each notice into a warning or an error in saveOrderAndRejections.
const QString kTimeoutTooSmallWarning =
    QStringLiteral("Слишком маленькое время ожидания ответа от сервера! Оно должно быть не менее 1000 миллисекунд.");
// Builds the expected error for a timeout field that does not convert, with the field's raw text
// put in as it stands, e.g. "12__" gives the message quoting «12__».
QString TimeoutConversionError(const QString &text)
{
    return QStringLiteral("«%1» не является целым числом. Введите время ожидания четырьмя цифрами.").arg(text);
}

// The notices of a save as the dialog shows them.
struct Notes {
    QStringList texts;
    QList<Notice> kinds;
    QList<SaveNotice::Code> codes;
    // The handler captures this, so the Notes object must outlive the save it is passed to; each
    // test keeps it as a local across the SaveSettings call.
    NoticeFn fn()
    {
        return [this](const SaveNotice &n) {
            texts << SaveNoticeText(n);
            kinds << n.kind();
            codes << n.code;
        };
    }
};

// Sounds are on and the executable path is fixed, so the saves below always store sounds as true;
// startWithSystem is left at SettingsInput's own default and is set only where a test assigns it.
SettingsInput Input(const QString &host, const QString &timeout, const QString &adapter = QStringLiteral("eth0"))
{
    SettingsInput in;
    in.sounds = true;
    in.host = host;
    in.adapter = adapter;
    in.timeoutText = timeout;
    in.executable = QStringLiteral("/usr/bin/quorvane-ostrelink");
    return in;
}

// Opens the key with creation allowed, so calling this creates the key if it is absent; the result
// is empty when the value does not exist, which is how switchOffRemovesRunValue tells a removed
// value from an empty one.
std::optional<RawValue> Raw(const QString &key, const QString &name)
{
    TRegistry r;
    r.OpenKey(key, true);
    return r.ReadRaw(name);
}

} // namespace

// Each _data function fills the rows that the slot of the same name reads back with QFETCH, and
// the slot runs once per row.
class TestSettingsLogic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void switchSequences_data();
    void switchSequences();
    void stepWithoutClickChangesNothing();

    void loadDefaults();
    void loadSkipsUnreadableValues();
    void startWithSystemReadsBackTheLoginEntry_data();
    void startWithSystemReadsBackTheLoginEntry();
    void saveOrderAndRejections_data();
    void saveOrderAndRejections();
    void saveStopsAtStoreFailure();
    void switchOffRemovesRunValue();

    void timeoutFieldText_data();
    void timeoutFieldText();
    void parseTimeoutField_data();
    void parseTimeoutField();

    void filterServerEdit_data();
    void filterServerEdit();
};

// Script tokens: "c1"/"c2" click a switch, "s" runs one timer step and
// records the frame it shows. Initial state "10" = switch 1 on, 2 off.
void TestSettingsLogic::switchSequences_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<int>>("frames");
    // Each character is one switch, "1" on and "0" off, in the same form as initial.
    QTest::addColumn<QString>("final"); // states after the script
    QTest::addColumn<bool>("running");

    // Frame 1 is the resting on frame and 6 the resting off frame. Turning off runs 2 to 6;
    // turning on runs 7 to 10 and lands on 1. The state flips only when the last frame is shown.
    QTest::newRow("on to off") << "10"
                               << "c1 s s s s s" << QList<int>{2, 3, 4, 5, 6} << "00" << false;
    QTest::newRow("off to on") << "00"
                               << "c2 s s s s s" << QList<int>{7, 8, 9, 10, 1} << "01" << false;
    // Four steps reach frame 10 but not the closing frame 1, so the switch is still off and the
    // timer still runs.
    QTest::newRow("state changes only at the last step") << "00"
                                                         << "c1 s s s s" << QList<int>{7, 8, 9, 10} << "00" << true;
    // Seven "s" tokens give only five frames: the second click on the same switch mid-run changes
    // nothing, and once frame 1 is reached the timer stops, so the remaining steps are skipped.
    QTest::newRow("double click toggles once") << "00"
                                               << "c1 s c1 s s s s s s" << QList<int>{7, 8, 9, 10, 1} << "10" << false;
    // Clicking switch 2 restarts the timer for it from frame 7. Switch 1 is dropped at frame 8 and
    // keeps its off state, so the final states are "01".
    QTest::newRow("click on the other switch moves the timer")
        << "00"
        << "c1 s s c2 s s s s s" << QList<int>{7, 8, 7, 8, 9, 10, 1} << "01" << false;
    // Trace: c1 gives 2, 3; c2 starts switch 2's way off at 2; c1 takes switch 1 on from its own
    // frame 3, showing 4, 5, 6. Switch 2 was cut off before its end, so it stays on: "01".
    QTest::newRow("first switch carries on from its frame")
        << "11"
        << "c1 s s c2 s c1 s s s" << QList<int>{2, 3, 2, 4, 5, 6} << "01" << false;
    // After the run ends on frame 1 with switch 1 on, a new click starts the way back at frame 2,
    // and the timer runs again.
    QTest::newRow("clicks after the end start the way back")
        << "00"
        << "c1 s s s s s c1 s" << QList<int>{7, 8, 9, 10, 1, 2} << "10" << true;
}

void TestSettingsLogic::switchSequences()
{
    QFETCH(QString, initial);
    QFETCH(QString, script);
    QFETCH(QList<int>, frames);
    QFETCH(QString, final);
    QFETCH(bool, running);

    SwitchAnimation a;
    a.SetState(1, initial[0] == u'1');
    a.SetState(2, initial[1] == u'1');
    // SetState puts the switch on its resting frame, 1 when on and 6 when off; only switch 1 is
    // checked here.
    QCOMPARE(a.SwitchFrame[1], initial[0] == u'1' ? 1 : 6);
    QList<int> shown;
    for (const QString &tok : script.split(u' ')) {
        if (tok == QLatin1String("c1"))
            a.Click(1);
        else if (tok == QLatin1String("c2"))
            a.Click(2);
        else if (a.Running()) // the timer only fires while enabled
            shown << a.Step();
    }
    QCOMPARE(shown, frames);
    // The bools are promoted to int, so each state becomes "1" or "0" and the pair can be compared
    // with the final column.
    QCOMPARE(QString::number(a.SwitchOn[1]) + QString::number(a.SwitchOn[2]), final);
    QCOMPARE(a.Running(), running);
}

void TestSettingsLogic::stepWithoutClickChangesNothing()
{
    SwitchAnimation a;
    a.SetState(1, true);
    // With no click pending, Step returns the current frame and leaves the state as it was.
    QCOMPARE(a.Step(), 1);
    QVERIFY(a.SwitchOn[1]);
    // The bitmap name is a fixed prefix followed by the frame number.
    QCOMPARE(SwitchAnimation::FrameBitmap(10), QStringLiteral("QVOL_CONTROLS_10"));
}

void TestSettingsLogic::loadDefaults()
{
    test::ScopedUserDirs dirs;
    // With nothing stored, the adapter passed in comes back unchanged, and the other fields take
    // their defaults.
    const StoredSettings s = LoadStoredSettings(QStringLiteral("eth0"));
    QVERIFY(!s.startWithSystem);
    QVERIFY(!s.sounds);
    QCOMPARE(s.host, QStringLiteral("8.8.8.8"));
    QCOMPARE(s.timeout, 1024);
    QCOMPARE(s.adapter, QStringLiteral("eth0"));
    QVERIFY(s.errors.isEmpty());
    // the reads create the keys they open
    TRegistry r;
    QVERIFY(r.KeyExists(layout::kProductKey));
    QVERIFY(r.KeyExists(layout::kRunKey));
}

void TestSettingsLogic::loadSkipsUnreadableValues()
{
    test::ScopedUserDirs dirs;
    {
        TRegistry r;
        r.OpenKey(layout::kProductKey, true);
        // Host is stored as an integer and Timeout as a string, the opposite of the types the load
        // reads, so both reads fail and their defaults stay.
        r.WriteInteger(layout::kHost, 7);                        // wrong type
        r.WriteString(layout::kTimeout, QStringLiteral("3000")); // wrong type
        r.WriteBool(layout::kSounds, true);
        r.WriteString(layout::kCurrentAdapter, QStringLiteral("wlan0"));
        r.CloseKey();
        r.OpenKey(layout::kRunKey, true);
        // The Run value is an empty string; startWithSystem must still come back true, because its
        // presence is what counts.
        r.WriteString(layout::kRunValue, QString());
        r.CloseKey();
    }
    QVERIFY(WriteAutostartEntry(QStringLiteral("/usr/bin/quorvane-ostrelink")));
    test::CapturedLog log;
    const StoredSettings s = LoadStoredSettings(QStringLiteral("eth0"));
    // Shown to the user, and logged as well.
    QCOMPARE(log.warnings().size(), 2);
    QVERIFY(log.warnings()[0].contains(QLatin1String("Host")));
    QCOMPARE(s.host, QStringLiteral("8.8.8.8"));
    QCOMPARE(s.timeout, 1024);
    QCOMPARE(s.errors.size(), 2);
    QVERIFY(s.errors[0].contains(QLatin1String("Host")));
    QVERIFY(s.errors[1].contains(QLatin1String("Timeout")));
    // the values after the unreadable ones are still loaded
    QVERIFY(s.sounds);
    QCOMPARE(s.adapter, QStringLiteral("wlan0"));
    QVERIFY(s.startWithSystem); // presence counts, not the content
}

// The switch shows what will really happen at the next login: the Run value
// and a login entry the desktop would start.
void TestSettingsLogic::startWithSystemReadsBackTheLoginEntry_data()
{
    QTest::addColumn<bool>("runValue");
    QTest::addColumn<QByteArray>("entry"); // empty: no entry file
    QTest::addColumn<bool>("on");
    // Every row starts from the entry text the program itself writes, so the rows vary only the
    // one line they change.
    const QByteArray ours = AutostartEntryText(QStringLiteral("/usr/bin/quorvane-ostrelink")).toUtf8();
    QTest::newRow("both") << true << ours << true;
    QTest::newRow("entry removed by the desktop") << true << QByteArray() << false;
    // Hidden=true is appended after the generated text; the "another group" row shows that it only
    // turns the switch off when it is not under a separate group header.
    QTest::newRow("entry hidden") << true << QByteArray(ours + "Hidden=true\n") << false;
    // This row only changes anything if AutostartEntryText contains exactly this line.
    QTest::newRow("disabled in GNOME") << true
                                       << QByteArray(ours).replace("X-GNOME-Autostart-enabled=true",
                                                                   "X-GNOME-Autostart-enabled=false")
                                       << false;
    QTest::newRow("Hidden in another group only")
        << true << QByteArray(ours + "[Desktop Action x]\nHidden=true\n") << true;
    // An entry file alone is not enough: the Run value is required as well.
    QTest::newRow("entry without the Run value") << false << ours << false;
}

void TestSettingsLogic::startWithSystemReadsBackTheLoginEntry()
{
    QFETCH(bool, runValue);
    QFETCH(QByteArray, entry);
    QFETCH(bool, on);
    test::ScopedUserDirs dirs;
    if (runValue) {
        TRegistry r;
        r.OpenKey(layout::kRunKey, true);
        r.WriteString(layout::kRunValue, QStringLiteral("/usr/bin/quorvane-ostrelink"));
        r.CloseKey();
    }
    if (!entry.isEmpty()) {
        // The autostart folder may not exist in a fresh user directory, so it is created before
        // the entry file is written.
        QDir().mkpath(QFileInfo(AutostartEntryPath()).path());
        QFile f(AutostartEntryPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(entry);
    }
    // The adapter argument plays no part in startWithSystem, so an empty one is passed.
    QCOMPARE(LoadStoredSettings(QString()).startWithSystem, on);
}

void TestSettingsLogic::saveOrderAndRejections_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QString>("storedHost");
    QTest::addColumn<int>("storedTimeout");
    QTest::addColumn<bool>("completed");

    // Matches the host stored before each save; rows whose host is rejected expect it to remain,
    // and likewise the stored timeout of 2000.
    const QString oldHost = QStringLiteral("10.0.0.1");
    QTest::newRow("all good") << "192.168.1.1"
                              << "1000" << QStringList() << "192.168.1.1" << 1000 << true;
    QTest::newRow("largest") << "1.1.1.1"
                             << "9999" << QStringList() << "1.1.1.1" << 9999 << true;
    // Trace: the empty host gives a warning; "0999" parses to 999, below 1000, so it gives a
    // warning too. Both keep their old values, yet the save still reports completion.
    QTest::newRow("both rejected, server first")
        << ""
        << "0999" << QStringList{kHostMissingWarning, kTimeoutTooSmallWarning} << oldHost << 2000 << true;
    QTest::newRow("short timeout only") << "1.2.3.4"
                                        << "0000" << QStringList{kTimeoutTooSmallWarning} << "1.2.3.4" << 2000 << true;
    // A field with blanks does not convert at all, which is an error rather than a warning, and
    // the save then reports it did not complete.
    QTest::newRow("blank positions") << "1.2.3.4"
                                     << "12__" << QStringList{TimeoutConversionError(QStringLiteral("12__"))}
                                     << "1.2.3.4" << 2000 << false;
    QTest::newRow("empty field, empty server")
        << ""
        << "____" << QStringList{kHostMissingWarning, TimeoutConversionError(QStringLiteral("____"))} << oldHost << 2000
        << false;
}

void TestSettingsLogic::saveOrderAndRejections()
{
    QFETCH(QString, host);
    QFETCH(QString, timeout);
    QFETCH(QStringList, notices);
    QFETCH(QString, storedHost);
    QFETCH(int, storedTimeout);
    QFETCH(bool, completed);

    test::ScopedUserDirs dirs;
    {
        // The braces end this TRegistry before SaveSettings opens the store itself.
        TRegistry r;
        r.OpenKey(layout::kProductKey, true);
        r.WriteString(layout::kHost, QStringLiteral("10.0.0.1"));
        r.WriteInteger(layout::kTimeout, 2000);
    }
    Notes notes;
    QCOMPARE(SaveSettings(Input(host, timeout, QStringLiteral("wlan0")), notes.fn()), completed);
    QCOMPARE(notes.texts, notices);

    TRegistry r;
    r.OpenKey(layout::kProductKey, true);
    QCOMPARE(r.ReadString(layout::kHost), storedHost);
    QCOMPARE(r.ReadInteger(layout::kTimeout), storedTimeout);
    // the values before a rejection are saved whatever happens later
    QVERIFY(r.ReadBool(layout::kSounds));
    QCOMPARE(r.ReadString(layout::kCurrentAdapter), QStringLiteral("wlan0"));
    // Only the two rejection texts are warnings; every other notice, such as a conversion failure,
    // must be an error.
    for (int i = 0; i < notes.kinds.size(); ++i)
        QCOMPARE(notes.kinds[i], notes.texts[i] == kHostMissingWarning || notes.texts[i] == kTimeoutTooSmallWarning
                                     ? Notice::Warning
                                     : Notice::Error);
}

void TestSettingsLogic::saveStopsAtStoreFailure()
{
    test::ScopedUserDirs dirs;
    // A folder where the store file should be: nothing can be opened.
    QVERIFY(QDir().mkpath(TRegistry::DefaultHivePath()));
    Notes notes;
    // This input would otherwise give both field warnings; since neither appears, the store
    // failure ends the save before the fields are checked.
    QVERIFY(!SaveSettings(Input(QString(), QStringLiteral("0999")), notes.fn()));
    QCOMPARE(notes.texts.size(), 1); // the first write fails and ends the save
    QCOMPARE(notes.kinds[0], Notice::Error);
    QCOMPARE(notes.codes[0], SaveNotice::Code::StoreFailed);
    QVERIFY(!notes.texts[0].isEmpty());

    // With the store unopenable, the load reports errors and falls back to every default,
    // including the adapter passed in.
    const StoredSettings s = LoadStoredSettings(QStringLiteral("eth0"));
    QVERIFY(!s.errors.isEmpty());
    QCOMPARE(s.host, QStringLiteral("8.8.8.8"));
    QCOMPARE(s.timeout, 1024);
    QCOMPARE(s.adapter, QStringLiteral("eth0"));
}

void TestSettingsLogic::switchOffRemovesRunValue()
{
    test::ScopedUserDirs dirs;
    SettingsInput in = Input(QStringLiteral("1.1.1.1"), QStringLiteral("1024"));
    in.startWithSystem = true;
    Notes notes;
    QVERIFY(SaveSettings(in, notes.fn()));
    const auto run = Raw(layout::kRunKey, layout::kRunValue);
    QVERIFY(run);
    // The Run value is written with the registry string type.
    QCOMPARE(run->type, quint32(REG_SZ));
    {
        TRegistry r;
        r.OpenKey(layout::kRunKey, true);
        QCOMPARE(r.ReadString(layout::kRunValue), QStringLiteral("/usr/bin/quorvane-ostrelink"));
    }
    QVERIFY(LoadStoredSettings(QString()).startWithSystem);

    in.startWithSystem = false;
    // The same Notes object collects both saves, so the final isEmpty check covers them both.
    QVERIFY(SaveSettings(in, notes.fn()));
    // Turning the switch off removes the value entirely; an empty value would still count as on.
    QVERIFY(!Raw(layout::kRunKey, layout::kRunValue));
    QVERIFY(!LoadStoredSettings(QString()).startWithSystem);
    QVERIFY(notes.texts.isEmpty());
}

void TestSettingsLogic::timeoutFieldText_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("default") << 1024 << "1024";
    QTest::newRow("lowest saved") << 1000 << "1000";
    QTest::newRow("highest") << 9999 << "9999";
    // The field always shows four digits. Shorter values are padded with zeros (500 gives "0500"),
    // values below zero show "0000", and anything above 9999 shows "9999".
    QTest::newRow("short, padded") << 500 << "0500";
    QTest::newRow("zero") << 0 << "0000";
    QTest::newRow("negative") << -20 << "0000";
    QTest::newRow("five digits") << 20000 << "9999";
    QTest::newRow("largest integer") << std::numeric_limits<qint32>::max() << "9999";
}

void TestSettingsLogic::timeoutFieldText()
{
    QFETCH(int, stored);
    QFETCH(QString, shown);
    QCOMPARE(TimeoutFieldText(stored), shown);
}

void TestSettingsLogic::parseTimeoutField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("1000") << "1000" << true << 1000;
    // A leading zero is accepted. The 1000 minimum is checked by the save, not by the parse.
    QTest::newRow("0999") << "0999" << true << 999;
    QTest::newRow("9999") << "9999" << true << 9999;
    // An underscore marks an unfilled position in the field; any blank makes the parse fail.
    QTest::newRow("blank at the end") << "102_" << false << 0;
    QTest::newRow("blank inside") << "1_24" << false << 0;
    QTest::newRow("all blank") << "____" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    // Anything other than the ASCII digits 0 to 9 fails, including a sign, a space and the
    // Arabic-Indic digits below.
    QTest::newRow("sign") << "+123" << false << 0;
    QTest::newRow("space") << " 123" << false << 0;
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٢٣٤") << false << 0;
}

void TestSettingsLogic::parseTimeoutField()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // Starts at -1; the value is only compared when the parse succeeds.
    qint32 v = -1;
    QCOMPARE(ParseTimeoutField(text, &v), ok);
    if (ok)
        QCOMPARE(v, value);
}

void TestSettingsLogic::filterServerEdit_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("cursor");
    // Characters already present in before are kept whatever they are; newly entered ones survive
    // only if they are digits or dots. The cursor ends just after the last kept new character.
    QTest::newRow("typed digit") << "8.8.8"
                                 << "8.8.8."
                                 << "8.8.8." << 6;
    QTest::newRow("typed letter") << "8.8"
                                  << "8.8a"
                                  << "8.8" << 3;
    QTest::newRow("pasted mixed") << ""
                                  << " 10.0.0.1\n"
                                  << "10.0.0.1" << 8;
    // Trace: "x2.3" is inserted between "1." and "1"; the x is dropped, giving "1.2.31", with the
    // cursor after "3" at 5.
    QTest::newRow("pasted in the middle") << "1.1"
                                          << "1.x2.31"
                                          << "1.2.31" << 5;
    // The typed "9z" replaces a selection; the stored letters "abc" and ".host" stay, the new z is
    // dropped, and the cursor lands after 9.
    QTest::newRow("pasted over a selection") << "abc.host"
                                             << "abc9z.host"
                                             << "abc9.host" << 4;
    QTest::newRow("deletion keeps stored letters") << "one.one.one.one"
                                                   << "one.one.one.on"
                                                   << "one.one.one.on" << 14;
    QTest::newRow("typed after stored name") << "one.one"
                                             << "one.one5"
                                             << "one.one5" << 8;
    // The extra "a" is new input, not a stored letter, so it is dropped even though the same
    // letter is already present.
    QTest::newRow("same letters repeated") << "aa"
                                           << "aaa"
                                           << "aa" << 2;
}

void TestSettingsLogic::filterServerEdit()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, kept);
    QFETCH(int, cursor);
    // Starts at -1 so the comparison shows that FilterServerEdit really wrote the cursor.
    int c = -1;
    QCOMPARE(FilterServerEdit(before, after, &c), kept);
    QCOMPARE(c, cursor);
}

// Runs the tests with a QCoreApplication and no GUI. The moc include that follows is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSettingsLogic)
#include "tst_settings_logic.moc"
