// The one reader of the product settings: every setting absent, stored with
// its type, with another type and outside its range; what is logged, and a
// store that cannot be opened.
#include "TestSupport.h"

#include "store/Layout.h"
#include "store/Registry.h"
#include "store/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <QtTest>

#include <functional>

using namespace qvol;

namespace {

// Packs a 32-bit value as the four little-endian bytes a REG_DWORD holds, so Dword(2000) gives D0
// 07 00 00 and Dword(-1) gives FF FF FF FF, which the rows expect to read back as qint32 -1.
QByteArray Dword(qint32 v)
{
    QByteArray d(4, '\0');
    qToLittleEndian(v, d.data());
    return d;
}

// Sets one value under the product key from outside the code under test: type REG_NONE removes the
// value, and any other type writes the bytes as given, with no check that they fit the type, which
// is how the rows plant mismatched data.
void Plant(const QString &name, quint32 type, const QByteArray &data)
{
    TRegistry reg;
    reg.OpenKey(layout::kProductKey, true);
    if (type == REG_NONE)
        reg.DeleteValue(name);
    else
        reg.WriteRaw(name, type, data);
    // Each call opens and closes a handle of its own, so plants can follow one another and can run
    // on whatever thread a test chooses.
    reg.CloseKey();
}

// The value of one setting as read, as a QVariant of its type.
struct Read {
    // What the program goes on with: the stored value when it is good, otherwise the setting's
    // default.
    QVariant value;
    // Set only when the store held a value of the setting's type, even one outside its range; the
    // Timeout 0 row expects a stored 0 next to the default value.
    QVariant stored; // invalid: nullopt
    // Empty when the value was absent or of the right type; otherwise a message that names the
    // setting.
    QString unreadable;
    // Empty unless a value of the right type lay outside the setting's limits.
    QString outOfRange;
};
// Flattens a typed SettingValue into Read so that settings of different types can be compared
// through shared QVariant columns; an empty optional becomes an invalid QVariant, which equals the
// rows' none.
template <typename T> Read From(const SettingValue<T> &v)
{
    return Read{QVariant::fromValue(v.value), v.stored ? QVariant::fromValue(*v.stored) : QVariant(), v.unreadable,
                v.outOfRange};
}
// Maps a stored name to its field of ProductSettings; every name other than the first three falls
// through to currentAdapter, so everySetting's rows use only these four names.
Read Pick(const ProductSettings &s, const QString &name)
{
    if (name == layout::kHost)
        return From(s.host);
    if (name == layout::kTimeout)
        return From(s.timeout);
    if (name == layout::kSounds)
        return From(s.sounds);
    return From(s.currentAdapter);
}

// One entry of the settings table, its type hidden behind QVariant.
struct Entry {
    // Empty only in the default Entry that TableEntry gives for an unknown id, which the tests
    // check before using it.
    QString name; // the stored value's name
    // Reads through a registry handle whose product key the caller has already opened.
    std::function<Read(TRegistry &)> read;
    // Reads through a SettingsFile; the tests pass both a default one and one made with ReadOnly.
    std::function<Read(const SettingsFile &)> readFile;
    // Turns the QVariant into T with value<T>() before writing, so a row's QVariant must hold
    // something that converts to the intended T.
    std::function<void(TRegistry &, const QVariant &)> write;
};
// Wraps one typed Setting in type-erased callbacks; each lambda keeps a reference to s, so s must
// outlive the Entry, as the setting:: constants passed below do.
template <typename T> Entry MakeEntry(const Setting<T> &s)
{
    return Entry{s.name, [&s](TRegistry &reg) { return From(ReadSetting(reg, s)); },
                 [&s](const SettingsFile &file) { return From(ReadSetting(s, file)); },
                 [&s](TRegistry &reg, const QVariant &v) { WriteSetting(reg, s, v.value<T>()); }};
}
// The table's entries by the names the rows below give them.
Entry TableEntry(const QString &id)
{
    // Built on the first call and kept for every later test; the keys are the ids the rows use,
    // while each entry's stored name comes from its setting.
    static const QHash<QString, Entry> entries{
        {QStringLiteral("Host"), MakeEntry(setting::kHost)},
        {QStringLiteral("Timeout"), MakeEntry(setting::kTimeout)},
        {QStringLiteral("Sounds"), MakeEntry(setting::kSounds)},
        {QStringLiteral("NotificationSound"), MakeEntry(setting::kNotificationSound)},
        {QStringLiteral("CurrentAdapter"), MakeEntry(setting::kCurrentAdapter)},
        {QStringLiteral("FirstStart"), MakeEntry(setting::kFirstStart)},
        {QStringLiteral("FirstStartEx"), MakeEntry(setting::kFirstStartEx)},
        {QStringLiteral("NeverShowBanner"), MakeEntry(setting::kNeverShowBanner)},
    };
    // An unknown id yields a default Entry with an empty name.
    return entries.value(id);
}

// Returns an empty string on success, and the file's error text when opening fails or fewer than
// content.size() bytes get written.
QString WriteTestFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return f.errorString();
    return QString();
}

} // namespace

// A Qt Test object: each private slot is one test, and a slot ending in _data supplies the rows
// for the slot of the same name, which takes the columns back by name with QFETCH.
class TestSettingsStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row plants one value for one of the four settings ProductSettings reads, and states
    // what the whole read must give: the value used, the well-typed stored value, and whether a
    // read or range problem is reported.
    void everySetting_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("type"); // REG_NONE: absent
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QVariant>("value");  // what the program uses
        QTest::addColumn<QVariant>("stored"); // invalid: nothing of the setting's type
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<bool>("outOfRange");

        // The string "3000" looks numeric but is REG_SZ, so the dword settings must report it
        // unreadable rather than parse it.
        const QByteArray text = RegStringData(QStringLiteral("3000"));
        // Three bytes of REG_BINARY are neither a string nor a full dword.
        const QByteArray three(3, '\x01');
        const QVariant none;

        const QString host = layout::kHost;
        // The default the rows expect when Host is absent or unreadable; the other tests compare
        // with setting::kHost.defaultValue instead.
        const QVariant defHost = QStringLiteral("8.8.8.8");
        QTest::newRow("Host absent") << host << quint32(REG_NONE) << QByteArray() << defHost << none << false << false;
        QTest::newRow("Host string") << host << quint32(REG_SZ) << RegStringData(QStringLiteral("10.1.2.3"))
                                     << QVariant(QStringLiteral("10.1.2.3")) << QVariant(QStringLiteral("10.1.2.3"))
                                     << false << false;
        // Wrong type: the default is used, nothing counts as stored, and the read is reported
        // unreadable.
        QTest::newRow("Host dword") << host << quint32(REG_DWORD) << Dword(7) << defHost << none << true << false;
        QTest::newRow("Host binary") << host << quint32(REG_BINARY) << three << defHost << none << true << false;

        const QString timeout = layout::kTimeout;
        const QVariant defTimeout = qint32(1024);
        QTest::newRow("Timeout absent") << timeout << quint32(REG_NONE) << QByteArray() << defTimeout << none << false
                                        << false;
        QTest::newRow("Timeout 2000") << timeout << quint32(REG_DWORD) << Dword(2000) << QVariant(qint32(2000))
                                      << QVariant(qint32(2000)) << false << false;
        // 1 and 9999 are the ends of the range and are used as stored; 0 and 10000 just outside
        // fall back to 1024, while stored keeps the number.
        QTest::newRow("Timeout 1, the lowest") << timeout << quint32(REG_DWORD) << Dword(1) << QVariant(qint32(1))
                                               << QVariant(qint32(1)) << false << false;
        QTest::newRow("Timeout 9999, the highest")
            << timeout << quint32(REG_DWORD) << Dword(9999) << QVariant(qint32(9999)) << QVariant(qint32(9999)) << false
            << false;
        QTest::newRow("Timeout string") << timeout << quint32(REG_SZ) << text << defTimeout << none << true << false;
        QTest::newRow("Timeout 3 bytes") << timeout << quint32(REG_BINARY) << three << defTimeout << none << true
                                         << false;
        QTest::newRow("Timeout 0") << timeout << quint32(REG_DWORD) << Dword(0) << defTimeout << QVariant(qint32(0))
                                   << false << true;
        QTest::newRow("Timeout 10000") << timeout << quint32(REG_DWORD) << Dword(10000) << defTimeout
                                       << QVariant(qint32(10000)) << false << true;
        // FF FF FF FF read as qint32 is -1, below the lowest, so it is out of range rather than a
        // large positive number.
        QTest::newRow("Timeout 0xFFFFFFFF")
            << timeout << quint32(REG_DWORD) << Dword(-1) << defTimeout << QVariant(qint32(-1)) << false << true;

        const QString sounds = layout::kSounds;
        QTest::newRow("Sounds absent") << sounds << quint32(REG_NONE) << QByteArray() << QVariant(false) << none
                                       << false << false;
        QTest::newRow("Sounds 1") << sounds << quint32(REG_DWORD) << Dword(1) << QVariant(true) << QVariant(true)
                                  << false << false;
        QTest::newRow("Sounds 0") << sounds << quint32(REG_DWORD) << Dword(0) << QVariant(false) << QVariant(false)
                                  << false << false;
        // Any non-zero dword turns sounds on, and stored holds true rather than 5, because stored
        // has the setting's type bool.
        QTest::newRow("Sounds 5, any non-zero")
            << sounds << quint32(REG_DWORD) << Dword(5) << QVariant(true) << QVariant(true) << false << false;
        QTest::newRow("Sounds string") << sounds << quint32(REG_SZ) << text << QVariant(false) << none << true << false;

        const QString adapter = layout::kCurrentAdapter;
        // No adapter is an empty QString, which differs from the invalid none.
        const QVariant noAdapter = QString();
        QTest::newRow("CurrentAdapter absent")
            << adapter << quint32(REG_NONE) << QByteArray() << noAdapter << none << false << false;
        QTest::newRow("CurrentAdapter string")
            << adapter << quint32(REG_SZ) << RegStringData(QStringLiteral("wlan0")) << QVariant(QStringLiteral("wlan0"))
            << QVariant(QStringLiteral("wlan0")) << false << false;
        QTest::newRow("CurrentAdapter dword")
            << adapter << quint32(REG_DWORD) << Dword(3) << noAdapter << none << true << false;
    }
    void everySetting()
    {
        QFETCH(QString, name);
        QFETCH(quint32, type);
        QFETCH(QByteArray, data);
        QFETCH(QVariant, value);
        QFETCH(QVariant, stored);
        QFETCH(bool, unreadable);
        QFETCH(bool, outOfRange);
        // Every test makes one before touching the store; emptyStoreGivesDefaultsAndMakesTheKey
        // depends on it giving a store without the product key.
        test::ScopedUserDirs dirs;
        // The other settings hold good values of their own, which a bad
        // neighbour must not disturb.
        Plant(layout::kHost, REG_SZ, RegStringData(QStringLiteral("192.0.2.1")));
        Plant(layout::kTimeout, REG_DWORD, Dword(1500));
        Plant(layout::kSounds, REG_DWORD, Dword(1));
        Plant(layout::kCurrentAdapter, REG_SZ, RegStringData(QStringLiteral("eth9")));
        // Planted last, so it overwrites, or for REG_NONE removes, the good value just given to
        // the same name.
        Plant(name, type, data);

        const ProductSettings s = ReadProductSettings();
        const Read r = Pick(s, name);
        QCOMPARE(r.value, value);
        QCOMPARE(r.stored, stored);
        // Only whether a message exists is compared; its wording is checked only for containing
        // the setting's name.
        QCOMPARE(!r.unreadable.isEmpty(), unreadable);
        if (unreadable)
            QVERIFY2(r.unreadable.contains(name), qPrintable(r.unreadable));
        QCOMPARE(!r.outOfRange.isEmpty(), outOfRange);
        // Unreadable() gathers the problems of the whole read, so a badly typed value adds exactly
        // one entry and an out-of-range value adds none.
        QCOMPARE(s.Unreadable().size(), unreadable ? 1 : 0);
        // A bad value never fills storeError, which is kept for failures of the store itself.
        QVERIFY(s.storeError.isEmpty());

        // The neighbours keep their planted values, so one bad setting does not push the others
        // back to defaults.
        if (name != layout::kHost)
            QCOMPARE(s.host.value, QStringLiteral("192.0.2.1"));
        if (name != layout::kTimeout)
            QCOMPARE(s.timeout.value, 1500);
        if (name != layout::kSounds)
            QVERIFY(s.sounds.value);
        if (name != layout::kCurrentAdapter)
            QCOMPARE(s.currentAdapter.value, QStringLiteral("eth9"));
    }

    void emptyStoreGivesDefaultsAndMakesTheKey()
    {
        test::ScopedUserDirs dirs;
        // A store that was never written gives every default and reports no problem.
        const ProductSettings s = ReadProductSettings();
        QCOMPARE(s.host.value, setting::kHost.defaultValue);
        QCOMPARE(s.timeout.value, setting::kTimeout.defaultValue);
        QVERIFY(!s.sounds.value);
        QVERIFY(s.currentAdapter.value.isEmpty());
        QVERIFY(s.Unreadable().isEmpty());
        // A fresh handle confirms that the read itself made the product key.
        TRegistry reg;
        QVERIFY(reg.KeyExists(layout::kProductKey));
    }

    // A folder where the store file should be: nothing can be opened, every
    // setting has its default and the reason is told.
    void storeThatCannotBeOpened()
    {
        test::ScopedUserDirs dirs;
        // A directory at the store file's path makes opening fail with no bad value involved.
        QVERIFY(QDir().mkpath(TRegistry::DefaultHivePath()));
        ProductSettings s;
        // The failure must come back in the result; any exception fails the test.
        try {
            s = ReadProductSettings();
        } catch (...) {
            QFAIL("the reader threw");
        }
        QVERIFY(!s.storeError.isEmpty());
        // The store failure is the only problem listed; no message for each setting is added on
        // top of it.
        QCOMPARE(s.Unreadable(), QStringList{s.storeError});
        QCOMPARE(s.host.value, setting::kHost.defaultValue);
        QCOMPARE(s.timeout.value, setting::kTimeout.defaultValue);
        QVERIFY(!s.sounds.value);
        QVERIFY(s.currentAdapter.value.isEmpty());
    }

    // The probe polls the settings every cycle and reads them only when the
    // store changed: an edit by this thread or by another (the settings
    // dialog) is used from the next read on, and a store that could not be
    // opened is tried again at every read.
    void polledReaderSeesEveryEdit_data()
    {
        QTest::addColumn<bool>("otherThread");
        QTest::newRow("this thread") << false;
        QTest::newRow("another thread") << true;
    }
    void polledReaderSeesEveryEdit()
    {
        QFETCH(bool, otherThread);
        test::ScopedUserDirs dirs;
        PolledProductSettings polled;
        // Three reads with nothing changed keep giving the default.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(polled.Read().timeout.value, setting::kTimeout.defaultValue);
        for (qint32 timeout : {1500, 2500}) {
            // Planted through a handle of its own, so the polled reader can learn of it only
            // through the store.
            const auto edit = [timeout] { Plant(layout::kTimeout, REG_DWORD, Dword(timeout)); };
            if (otherThread)
                QCOMPARE(test::RunOnThread(edit), QString());
            else
                edit();
            // The first read after an edit must see it, and the second, with nothing changed, must
            // not lose it.
            QCOMPARE(polled.Read().timeout.value, timeout);
            QCOMPARE(polled.Read().timeout.value, timeout);
        }
    }
    void polledReaderRetriesAStoreThatFailed()
    {
        test::ScopedUserDirs dirs;
        const QString hive = TRegistry::DefaultHivePath();
        // A directory in place of the store file, as in storeThatCannotBeOpened.
        QVERIFY(QDir().mkpath(hive));
        PolledProductSettings polled;
        QVERIFY(!polled.Read().storeError.isEmpty());
        // A second failing read: the failure is tried again, not kept as the last good result.
        QVERIFY(!polled.Read().storeError.isEmpty());
        // Removing the directory must be noticed by the next read of the same reader.
        QVERIFY(QDir(hive).removeRecursively());
        const ProductSettings s = polled.Read();
        QVERIFY2(s.storeError.isEmpty(), qPrintable(s.storeError));
        // After recovering, the reader still follows edits.
        Plant(layout::kHost, REG_SZ, RegStringData(QStringLiteral("192.0.2.7")));
        QCOMPARE(polled.Read().host.value, QStringLiteral("192.0.2.7"));
    }

    // A reader that runs every few seconds logs a problem when it appears
    // or changes, not at every read; one fixed and broken again is logged
    // again.
    void logOncePerProblem()
    {
        test::ScopedUserDirs dirs;
        test::CapturedLog log;
        SettingsLog reader(QStringLiteral("probe"));
        // Reports n reads in a row, then takes every captured line and keeps only those that
        // mention Timeout, so lines from earlier steps are not counted again.
        const auto readTimes = [&](int n) {
            for (int i = 0; i < n; ++i)
                reader.Report(ReadProductSettings());
            return log.Take().filter(QStringLiteral("Timeout"));
        };
        // A store whose values are all in order logs nothing about Timeout.
        QVERIFY(readTimes(3).isEmpty());

        Plant(layout::kTimeout, REG_DWORD, Dword(0));
        // Three reads of the same problem give one line, which names the reader and the setting
        // with its value.
        QStringList lines = readTimes(3);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QStringLiteral("probe: ")) && lines[0].contains(QStringLiteral("\"Timeout\" = 0 ")),
                 qPrintable(lines[0]));

        // 20000 is another out-of-range value, so it counts as a new problem and is logged once.
        Plant(layout::kTimeout, REG_DWORD, Dword(20000));
        lines = readTimes(2);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].contains(QStringLiteral("20000")));

        // Going from out of range to the wrong type is also a change of problem.
        Plant(layout::kTimeout, REG_SZ, RegStringData(QStringLiteral("x")));
        lines = readTimes(2);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].contains(QStringLiteral("unreadable")));

        // A good value logs nothing, and after it the earlier problem of 0 counts as new again.
        Plant(layout::kTimeout, REG_DWORD, Dword(2000));
        QVERIFY(readTimes(2).isEmpty());
        Plant(layout::kTimeout, REG_DWORD, Dword(0));
        QCOMPARE(readTimes(2).size(), 1);

        // Another reader has its own memory: the settings dialog logs at
        // every load.
        SettingsLog dialog(QStringLiteral("settings"));
        dialog.Report(ReadProductSettings());
        // The dialog logs the 0 even though the probe already did, since each SettingsLog
        // remembers only its own reports.
        QCOMPARE(log.Take().filter(QStringLiteral("settings: ")).size(), 1);
    }

    // Every entry of the table read through ReadSetting: missing, stored
    // with another type, outside its range and inside it.
    void tableEntryRead_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<quint32>("type"); // REG_NONE: absent
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QVariant>("value"); // what the program uses
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<bool>("outOfRange");

        const QByteArray one = RegStringData(QStringLiteral("1"));
        const QByteArray zeroText = RegStringData(QStringLiteral("0"));
        // Adds a row named after the entry id and the case and fills the entry column, so each
        // call appends only the remaining columns.
        const auto row = [](const char *entry, const char *what) -> QTestData & {
            return QTest::addRow("%s %s", entry, what) << QString::fromLatin1(entry);
        };
        const QVariant defHost = QStringLiteral("8.8.8.8");
        row("Host", "missing") << quint32(REG_NONE) << QByteArray() << defHost << false << false;
        row("Host", "dword") << quint32(REG_DWORD) << Dword(7) << defHost << true << false;
        row("Host", "string") << quint32(REG_SZ) << RegStringData(QStringLiteral("192.0.2.9"))
                              << QVariant(QStringLiteral("192.0.2.9")) << false << false;

        const QVariant defTimeout = qint32(1024);
        row("Timeout", "missing") << quint32(REG_NONE) << QByteArray() << defTimeout << false << false;
        // The string "1" is not turned into a number.
        row("Timeout", "string") << quint32(REG_SZ) << one << defTimeout << true << false;
        // Four bytes of REG_BINARY have the size of a dword but the wrong type, so they are
        // unreadable too.
        row("Timeout", "four-byte binary") << quint32(REG_BINARY) << Dword(2000) << defTimeout << true << false;
        row("Timeout", "0") << quint32(REG_DWORD) << Dword(0) << defTimeout << false << true;
        row("Timeout", "10000") << quint32(REG_DWORD) << Dword(10000) << defTimeout << false << true;
        row("Timeout", "-1") << quint32(REG_DWORD) << Dword(-1) << defTimeout << false << true;
        row("Timeout", "1") << quint32(REG_DWORD) << Dword(1) << QVariant(qint32(1)) << false << false;
        // 999 is below the dialog's least but inside what the program accepts, so the read keeps
        // it.
        row("Timeout", "999, under the dialog's least")
            << quint32(REG_DWORD) << Dword(999) << QVariant(qint32(999)) << false << false;
        row("Timeout", "9999") << quint32(REG_DWORD) << Dword(9999) << QVariant(qint32(9999)) << false << false;

        // "Sounds" has two readings: the probe's (not 0) and the
        // notification window's (exactly 1).
        for (const char *sounds : {"Sounds", "NotificationSound"}) {
            // Sounds takes any non-zero dword as on, NotificationSound only 1, so the rows for 2
            // and -1 expect opposite values.
            const bool exactlyOne = qstrcmp(sounds, "NotificationSound") == 0;
            row(sounds, "missing") << quint32(REG_NONE) << QByteArray() << QVariant(false) << false << false;
            row(sounds, "0") << quint32(REG_DWORD) << Dword(0) << QVariant(false) << false << false;
            row(sounds, "1") << quint32(REG_DWORD) << Dword(1) << QVariant(true) << false << false;
            row(sounds, "2") << quint32(REG_DWORD) << Dword(2) << QVariant(!exactlyOne) << false << false;
            row(sounds, "-1") << quint32(REG_DWORD) << Dword(-1) << QVariant(!exactlyOne) << false << false;
            row(sounds, "string 1") << quint32(REG_SZ) << one << QVariant(false) << true << false;
            row(sounds, "binary") << quint32(REG_BINARY) << Dword(1) << QVariant(false) << true << false;
        }

        row("CurrentAdapter", "missing") << quint32(REG_NONE) << QByteArray() << QVariant(QString()) << false << false;
        row("CurrentAdapter", "dword") << quint32(REG_DWORD) << Dword(1) << QVariant(QString()) << true << false;
        // Quotes and non-Latin letters in the stored string must come back unchanged.
        row("CurrentAdapter", "string") << quint32(REG_SZ) << RegStringData(QStringLiteral("wlan0 \"дом\""))
                                        << QVariant(QStringLiteral("wlan0 \"дом\"")) << false << false;

        // The marks count by their presence, whatever they hold.
        for (const char *mark : {"FirstStart", "FirstStartEx", "NeverShowBanner"}) {
            row(mark, "missing") << quint32(REG_NONE) << QByteArray() << QVariant(false) << false << false;
            // Even a zero, a "0" string or an empty value turns a mark on, and no type counts as
            // unreadable.
            row(mark, "dword 0") << quint32(REG_DWORD) << Dword(0) << QVariant(true) << false << false;
            row(mark, "string 0") << quint32(REG_SZ) << zeroText << QVariant(true) << false << false;
            row(mark, "empty binary") << quint32(REG_BINARY) << QByteArray() << QVariant(true) << false << false;
        }
    }
    void tableEntryRead()
    {
        QFETCH(QString, entry);
        QFETCH(quint32, type);
        QFETCH(QByteArray, data);
        QFETCH(QVariant, value);
        QFETCH(bool, unreadable);
        QFETCH(bool, outOfRange);
        test::ScopedUserDirs dirs;
        const Entry e = TableEntry(entry);
        // Catches a mistyped row id, which would give an empty Entry.
        QVERIFY(!e.name.isEmpty());
        Plant(e.name, type, data);

        TRegistry reg;
        // Plant opens the key with true even for absent rows, so opening it here with false must
        // succeed.
        QVERIFY(reg.OpenKey(layout::kProductKey, false));
        const Read r = e.read(reg);
        reg.CloseKey();
        QCOMPARE(r.value, value);
        QCOMPARE(!r.unreadable.isEmpty(), unreadable);
        if (unreadable)
            QVERIFY2(r.unreadable.contains(e.name), qPrintable(r.unreadable));
        QCOMPARE(!r.outOfRange.isEmpty(), outOfRange);
        // The range message names the setting too.
        if (outOfRange)
            QVERIFY2(r.outOfRange.contains(e.name), qPrintable(r.outOfRange));
        // Through a handle of its own, and from the file named read-only,
        // the same.
        const Read own = e.readFile(SettingsFile());
        QCOMPARE(own.value, value);
        QCOMPARE(own.unreadable, r.unreadable);
        // Naming the default store's path read-only must read the same as the default.
        const Read other = e.readFile(SettingsFile::ReadOnly(TRegistry::DefaultHivePath()));
        QCOMPARE(other.value, value);
        QCOMPARE(other.unreadable, r.unreadable);
    }

    // Every entry written through the table and read back: the stored type
    // is the entry's, and a mark that is off is no value at all.
    void tableEntryWrittenAndReadBack_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<quint32>("type"); // REG_NONE: no value stored
        QTest::addColumn<QByteArray>("data");

        QTest::newRow("Host") << "Host" << QVariant(QStringLiteral("10.0.0.7")) << quint32(REG_SZ)
                              << RegStringData(QStringLiteral("10.0.0.7"));
        QTest::newRow("Timeout") << "Timeout" << QVariant(qint32(2500)) << quint32(REG_DWORD) << Dword(2500);
        QTest::newRow("Sounds on") << "Sounds" << QVariant(true) << quint32(REG_DWORD) << Dword(1);
        QTest::newRow("Sounds off") << "Sounds" << QVariant(false) << quint32(REG_DWORD) << Dword(0);
        QTest::newRow("NotificationSound on")
            << "NotificationSound" << QVariant(true) << quint32(REG_DWORD) << Dword(1);
        QTest::newRow("NotificationSound off")
            << "NotificationSound" << QVariant(false) << quint32(REG_DWORD) << Dword(0);
        QTest::newRow("CurrentAdapter") << "CurrentAdapter" << QVariant(QStringLiteral("Realtek PCIe GbE"))
                                        << quint32(REG_SZ) << RegStringData(QStringLiteral("Realtek PCIe GbE"));
        QTest::newRow("CurrentAdapter empty")
            << "CurrentAdapter" << QVariant(QString()) << quint32(REG_SZ) << RegStringData(QString());
        for (const char *mark : {"FirstStart", "FirstStartEx", "NeverShowBanner"}) {
            QTest::addRow("%s on", mark) << mark << QVariant(true) << quint32(REG_DWORD) << Dword(1);
            QTest::addRow("%s off", mark) << mark << QVariant(false) << quint32(REG_NONE) << QByteArray();
        }
    }
    void tableEntryWrittenAndReadBack()
    {
        QFETCH(QString, entry);
        QFETCH(QVariant, value);
        QFETCH(quint32, type);
        QFETCH(QByteArray, data);
        test::ScopedUserDirs dirs;
        const Entry e = TableEntry(entry);
        QVERIFY(!e.name.isEmpty());
        // Over a value of another type: the write replaces it.
        Plant(e.name, REG_BINARY, QByteArray("\x05\x06"));
        {
            TRegistry reg;
            reg.OpenKey(layout::kProductKey, true);
            e.write(reg, value);
            reg.CloseKey();
        }
        TRegistry reg;
        QVERIFY(reg.OpenKey(layout::kProductKey, false));
        // Raw bytes are checked so the exact type and data written are fixed, not just what a read
        // makes of them.
        const std::optional<RawValue> raw = reg.ReadRaw(e.name);
        // A mark set off is removed rather than stored as 0; every other entry stores a value,
        // even false or an empty string.
        QCOMPARE(raw.has_value(), type != REG_NONE);
        if (raw) {
            QCOMPARE(raw->type, type);
            QCOMPARE(raw->data, data);
        }
        const Read r = e.read(reg);
        // Read back through the same handle, the written value returns unchanged with no problem.
        QCOMPARE(r.value, value);
        QVERIFY(r.unreadable.isEmpty());
        QVERIFY(r.outOfRange.isEmpty());
    }

    // The limits of the time-out stand in the table alone: the dialog's
    // least lies inside what the program uses, and the field holds as many
    // digits as the highest value has.
    void timeoutLimits()
    {
        // The dialog's least must not go below what the program accepts, and the default must lie
        // inside both.
        QVERIFY(setting::kTimeout.min <= setting::kTimeout.dialogMin);
        QVERIFY(setting::kTimeout.dialogMin <= setting::kTimeout.defaultValue);
        QVERIFY(setting::kTimeout.defaultValue <= setting::kTimeout.max);
        // Four digits, the width of the highest time-out, 9999.
        QCOMPARE(TimeoutFieldDigits(), 4);
    }

    // Another store file, read-only: what it holds is read, and nothing is
    // made: not the file, not the product key, not the default store.
    void readOnlyFileCreatesNothing()
    {
        test::ScopedUserDirs dirs;
        // A temporary directory keeps the other store file apart from the default location.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString hive = dir.filePath(QStringLiteral("other.db"));
        const SettingsFile file = SettingsFile::ReadOnly(hive);

        // Reading a file that does not exist gives defaults and reports no problem.
        ProductSettings s = ReadProductSettings(file);
        QVERIFY2(s.Unreadable().isEmpty(), qPrintable(s.Unreadable().join(u'\n')));
        QCOMPARE(s.host.value, setting::kHost.defaultValue);
        QCOMPARE(ReadSetting(setting::kCurrentAdapter, file).value, QString());
        QVERIFY(ReadSetting(setting::kCurrentAdapter, file).unreadable.isEmpty());
        // The read must not create the file.
        QVERIFY(!QFileInfo::exists(hive));

        // A store without the product key: defaults, and still no key.
        {
            // A writable TRegistry on that path creates the file, holding only an unrelated key.
            TRegistry reg(hive);
            reg.OpenKey(QStringLiteral("SOFTWARE\\Another Program"), true);
            reg.CloseKey();
        }
        s = ReadProductSettings(file);
        QVERIFY(s.Unreadable().isEmpty());
        QCOMPARE(s.timeout.value, setting::kTimeout.defaultValue);
        // Reading still gives defaults and leaves the product key unmade.
        QVERIFY(!TRegistry(hive).KeyExists(layout::kProductKey));

        {
            TRegistry reg(hive);
            reg.OpenKey(layout::kProductKey, true);
            WriteSetting(reg, setting::kCurrentAdapter, QStringLiteral("eth7"));
            WriteSetting(reg, setting::kTimeout, qint32(3000));
            // Host stored as an integer, so the read-only reader must report it unreadable and use
            // the default.
            reg.WriteInteger(layout::kHost, 5); // another type
            reg.CloseKey();
        }
        s = ReadProductSettings(file);
        QCOMPARE(s.currentAdapter.value, QStringLiteral("eth7"));
        QCOMPARE(s.timeout.value, 3000);
        QCOMPARE(s.host.value, setting::kHost.defaultValue);
        QVERIFY(s.host.unreadable.contains(layout::kHost));
        QCOMPARE(ReadSetting(setting::kCurrentAdapter, file).value, QStringLiteral("eth7"));
        // None of these reads touched the default store path.
        QVERIFY(!QFileInfo::exists(TRegistry::DefaultHivePath()));
    }

    // A file that is not a store is refused with its name and left as it
    // was; every setting has its default.
    void readOnlyFileThatIsNoStore()
    {
        test::ScopedUserDirs dirs;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A plain text file whose content only looks like a setting.
        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        const QByteArray content("Host=8.8.4.4\n");
        QCOMPARE(WriteTestFile(path, content), QString());
        const ProductSettings s = ReadProductSettings(SettingsFile::ReadOnly(path));
        // The store error names the refused file.
        QVERIFY2(s.storeError.contains(path), qPrintable(s.storeError));
        QCOMPARE(s.host.value, setting::kHost.defaultValue);
        const SettingValue<QString> adapter = ReadSetting(setting::kCurrentAdapter, SettingsFile::ReadOnly(path));
        // A read of one setting reports the same refusal in its unreadable field.
        QVERIFY2(adapter.unreadable.contains(path), qPrintable(adapter.unreadable));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The reader left the file byte for byte as it was written.
        QCOMPARE(f.readAll(), content);
    }
};

// Runs every test slot with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
