// The settings store: registry semantics, kinds and their errors, several
// writers at once, a writer killed in the middle, damaged and foreign files.
#include "TestSupport.h"

#include "store/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qvol;

namespace {

using Code = RegistryError::Code;

// Checks inside a helper thread, where QVERIFY cannot report.
void expect(bool condition, const char *what)
{
    // Throwing ends the helper thread's lambda at the first failed check, and the text passed in
    // is the only account of which check it was.
    if (!condition)
        throw std::runtime_error(what);
}

// Makes a foreign SQLite database with plain SQLite.
void makeSqliteFile(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    // Opening creates the file when it is absent, so each row of foreignDatabaseRefused starts
    // from a fresh file made only by plain SQLite.
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// The error code and text of fn, or -1 when it throws nothing.
struct Outcome {
    // -1 is never a RegistryError code, so it marks "nothing thrown" and compares directly with
    // int(Code::X) and with the -1 in the kinds table.
    int code = -1;
    QString text;
};
// Only RegistryError is caught; any other exception leaves outcome and goes on to the caller.
Outcome outcome(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const RegistryError &e) {
        // The code is turned into an int so the result compares with both the -1 of the empty
        // Outcome and the int columns of the data tables.
        return {int(e.code()), e.message()};
    }
    return {};
}

// Keys SOFTWARE\Fill\K0 .. K<keys-1>, each with an Integer, a Float and a
// String, in one transaction.
void fillStore(const QString &hive, int keys)
{
    // The transaction is begun before the handle exists and committed at the end, so all the keys'
    // writes land in one commit. Example: keys=3 gives K0..K2 holding V0=0, V1=1, V2=2, F of 0,
    // 0.25 and 0.5, and S of 1, 2 and 3 letters.
    RegistryTransaction t(hive);
    TRegistry reg(hive);
    for (int k = 0; k < keys; ++k) {
        // OpenKey is called again without a CloseKey between iterations; each call moves the
        // handle on to the next key inside the same transaction.
        reg.OpenKey(QStringLiteral("SOFTWARE\\Fill\\K%1").arg(k), true);
        reg.WriteInteger(QStringLiteral("V%1").arg(k), k);
        reg.WriteFloat(QStringLiteral("F"), k * 0.25);
        // The length k % 50 + 1 stays between 1 and 50, so no string is empty and the row sizes
        // vary across the key count.
        reg.WriteString(QStringLiteral("S"), QString(k % 50 + 1, QChar(u'я')));
    }
    reg.CloseKey();
    t.Commit();
}

// When this is the first argument, main runs childMain instead of the test suite; the tests start
// this same executable with it followed by a role and its arguments.
const char kChildArg[] = "--store-child";

} // namespace

class TestStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openCreatesKeyAndParents();
    void openWithoutCreate();
    void storeFollowsDataHome_data();
    void storeFollowsDataHome();
    void caseInsensitiveNames_data();
    void caseInsensitiveNames();
    void kinds_data();
    void kinds();
    void errorsNameKeyAndValue();
    void errorTextsWhole_data();
    void errorTextsWhole();
    void storedFormsReadableWithSqlite();
    void badPaths_data();
    void badPaths();
    void noKeyOpen();
    void sortedKeysAndValueOrder();
    void recursiveDelete();
    void keyDeletedWhileOpen();
    void writesCommitAtClose();
    void rollbackDropsTheTransactionsWrites();
    void keyRecreatedByAnotherConnection();
    void userInterfaceWritesDoNotWaitForALongLock();
    void readAfterWriteOfAnotherHandle();
    void nestedHandlesOnOneThread();
    void readerDoesNotWaitForWriter();
    void threadsAndProcessWriteAtOnce();
    void killedWriterLosesNothingClosed();
    void fileAndDirectoryModes();
    void emptyFileBecomesStore();
    void damagedFileRefused_data();
    void damagedFileRefused();
    void foreignDatabaseRefused_data();
    void foreignDatabaseRefused();
    void unwritablePlaces();
    void pageSizeOfNewAndConvertedStores();
    void pageSizeKeptWhileTheFileIsInUse();
    void stampMovesWithEveryCommit_data();
    void stampMovesWithEveryCommit();
};

void TestStore::openCreatesKeyAndParents()
{
    test::ScopedUserDirs dirs;
    TRegistry reg;
    QVERIFY(!reg.KeyExists(QStringLiteral("SOFTWARE\\Acme")));
    // One call with creation returns true and makes every missing level. The dots in the last
    // segment are plain characters; only backslashes separate levels.
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Acme\\App\\Дни\\05.09.2014"), true));
    QCOMPARE(reg.CurrentPath(), QStringLiteral("SOFTWARE\\Acme\\App\\Дни\\05.09.2014"));
    reg.CloseKey();
    for (const char *key : {"SOFTWARE", "SOFTWARE\\Acme", "SOFTWARE\\Acme\\App", "SOFTWARE\\Acme\\App\\Дни"})
        QVERIFY2(reg.KeyExists(QString::fromUtf8(key)), key);
    // A pure read with creation leaves the key behind, empty.
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Acme\\Other\\"), true));
    QVERIFY(reg.GetValueNames().isEmpty());
    reg.CloseKey();
    QVERIFY(reg.KeyExists(QStringLiteral("SOFTWARE\\Acme\\Other")));
    // The default store's folder is dirs.root() + "/data/quorvane-ostrelink", so the key file of
    // this test never touches the real user's data.
    QCOMPARE(QFileInfo(reg.HivePath()).absolutePath(), dirs.root() + QStringLiteral("/data/quorvane-ostrelink"));
}

// $XDG_DATA_HOME counts only as an absolute path; unset or relative, the
// store is under ~/.local/share, never below the working folder.
void TestStore::storeFollowsDataHome_data()
{
    // dataHome holds the raw bytes for XDG_DATA_HOME; folder is the expected base, where "~"
    // stands for the HOME set by the test.
    QTest::addColumn<QByteArray>("dataHome");
    QTest::addColumn<QString>("folder");
    QTest::newRow("absolute") << QByteArray("/srv/data/") << "/srv/data";
    QTest::newRow("unset") << QByteArray() << "~/.local/share";
    QTest::newRow("relative") << QByteArray("relative/data") << "~/.local/share";
}

void TestStore::storeFollowsDataHome()
{
    QFETCH(QByteArray, dataHome);
    QFETCH(QString, folder);
    test::ScopedUserDirs dirs;
    // HOME is pointed at the scratch root so "~/.local/share" resolves below it. It is restored
    // right after DefaultHivePath, so only that call sees the row's environment.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(dirs.root()));
    if (dataHome.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);
    // The path is computed while HOME and XDG_DATA_HOME are in the row's state; nothing is opened
    // or created.
    const QString path = TRegistry::DefaultHivePath();
    qputenv("HOME", oldHome);
    // Row "absolute" expects "/srv/data/quorvane-ostrelink/registry.db", so the trailing slash of
    // "/srv/data/" is dropped. Row "relative" expects root +
    // "/.local/share/quorvane-ostrelink/registry.db", with the relative value ignored.
    QCOMPARE(path, folder.replace(u'~', dirs.root()) + QStringLiteral("/quorvane-ostrelink/registry.db"));
}

void TestStore::openWithoutCreate()
{
    test::ScopedUserDirs dirs;
    TRegistry reg;
    QVERIFY(!reg.OpenKey(QStringLiteral("SOFTWARE\\Missing\\Key"), false));
    QVERIFY(reg.CurrentPath().isEmpty());
    QVERIFY(!reg.KeyExists(QStringLiteral("SOFTWARE")));
    // With no key open, a value query throws NoKey rather than returning false.
    QCOMPARE(outcome([&] { reg.ValueExists(QStringLiteral("x")); }).code, int(Code::NoKey));
    reg.OpenKey(QStringLiteral("SOFTWARE\\Present"), true);
    reg.WriteInteger(QStringLiteral("n"), 5);
    reg.CloseKey();
    // Key lookup ignores letter case in every segment, and so does the value lookup:
    // ReadInteger("N") finds the value written as "n".
    QVERIFY(reg.OpenKey(QStringLiteral("software\\PRESENT"), false));
    QCOMPARE(reg.ReadInteger(QStringLiteral("N")), 5);
    // Writing through a key opened without creation works as well.
    reg.WriteInteger(QStringLiteral("n"), 6);
    reg.CloseKey();
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Present"), false));
    QCOMPARE(reg.ReadInteger(QStringLiteral("n")), 6);
}

void TestStore::caseInsensitiveNames_data()
{
    QTest::addColumn<QString>("created");
    QTest::addColumn<QString>("reopened");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("valueAgain");
    // Each row gives a path as created, the same path in other letter cases, a value name and that
    // name in other cases. The "yo" row matters because Ё and ё lie outside Unicode's contiguous
    // А..я range.
    QTest::newRow("latin") << "SOFTWARE\\Acme\\Realtek PCIe"
                           << "software\\ACME\\realtek pcie"
                           << "InData"
                           << "INDATA";
    QTest::newRow("cyrillic") << "SOFTWARE\\Правила\\Лимит месяца"
                              << "software\\ПРАВИЛА\\лимит МЕСЯЦА"
                              << "Объём"
                              << "оБЪЁМ";
    QTest::newRow("yo") << "SOFTWARE\\Ёлка"
                        << "SOFTWARE\\ёЛКА"
                        << "Ёж"
                        << "ёж";
    QTest::newRow("mixed") << "SOFTWARE\\Адаптер Intel(R) 82579V"
                           << "SOFTWARE\\адаптер INTEL(r) 82579v"
                           << "Имя Name"
                           << "иМЯ nAME";
}

void TestStore::caseInsensitiveNames()
{
    QFETCH(QString, created);
    QFETCH(QString, reopened);
    QFETCH(QString, value);
    QFETCH(QString, valueAgain);
    test::ScopedUserDirs dirs;
    TRegistry reg;
    reg.OpenKey(created, true);
    reg.WriteString(value, QStringLiteral("first"));
    reg.CloseKey();

    QVERIFY(reg.OpenKey(reopened, false));
    // CurrentPath reports the spelling stored at creation, not the one passed to OpenKey.
    QCOMPARE(reg.CurrentPath(), created); // the stored letter case
    QVERIFY(reg.ValueExists(valueAgain));
    QCOMPARE(reg.ReadString(valueAgain), QStringLiteral("first"));
    reg.WriteString(valueAgain, QStringLiteral("second")); // replaces, adds nothing
    QCOMPARE(reg.GetValueNames(), QStringList{value});
    reg.CloseKey();

    reg.OpenKey(reopened, true); // opening with creation finds it too
    QCOMPARE(reg.ReadString(value), QStringLiteral("second"));
    reg.CloseKey();
    // The parent path is every segment but the last, joined with backslashes. For example,
    // "SOFTWARE\\Ёлка" gives the parent "SOFTWARE", which must list exactly the one child "Ёлка".
    const QStringList parts = SplitKeyPath(created);
    reg.OpenKey(parts.mid(0, parts.size() - 1).join(u'\\'), false);
    QCOMPARE(reg.GetKeyNames(), QStringList{parts.last()});
    reg.CloseKey();
    QVERIFY(reg.DeleteKey(reopened));
    QVERIFY(!reg.KeyExists(created));
}

// How each kind reads back through each reader: a result, or the error code.
void TestStore::kinds_data()
{
    // writer and reader name the Write and Read methods used; expected is compared only when error
    // is -1, meaning the read must not throw.
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<int>("error");
    // The short names keep the rows readable: none is no error, missing is MissingValue, wrong is
    // WrongType.
    const int none = -1, missing = int(Code::MissingValue), wrong = int(Code::WrongType);
    const QVariant no;

    QTest::newRow("string") << "string" << QVariant(QStringLiteral("8.8.8.8 Привет")) << "string"
                            << QVariant(QStringLiteral("8.8.8.8 Привет")) << none;
    QTest::newRow("empty string") << "string" << QVariant(QString()) << "string" << QVariant(QString()) << none;
    QTest::newRow("string as integer") << "string" << QVariant(QStringLiteral("5")) << "integer" << no << wrong;
    QTest::newRow("string as float") << "string" << QVariant(QStringLiteral("5")) << "float" << no << wrong;
    QTest::newRow("integer") << "integer" << QVariant(1024) << "integer" << QVariant(1024) << none;
    QTest::newRow("integer min") << "integer" << QVariant(INT_MIN) << "integer" << QVariant(INT_MIN) << none;
    QTest::newRow("integer max") << "integer" << QVariant(INT_MAX) << "integer" << QVariant(INT_MAX) << none;
    QTest::newRow("integer -1") << "integer" << QVariant(-1) << "integer" << QVariant(-1) << none;
    // Integers read as bools are true for any non-zero value (7 gives true, 0 gives false), and a
    // written true reads back as the integer 1.
    QTest::newRow("integer as bool") << "integer" << QVariant(7) << "bool" << QVariant(true) << none;
    QTest::newRow("zero as bool") << "integer" << QVariant(0) << "bool" << QVariant(false) << none;
    QTest::newRow("integer as string") << "integer" << QVariant(5) << "string" << no << wrong;
    QTest::newRow("integer as float") << "integer" << QVariant(5) << "float" << no << wrong;
    QTest::newRow("bool") << "bool" << QVariant(true) << "integer" << QVariant(1) << none;
    QTest::newRow("float") << "float" << QVariant(12345.0) << "float" << QVariant(12345.0) << none;
    // The value 2^53 and the fraction -0.1 must come back exactly, which is what storing the
    // double as its own 8 bytes gives.
    QTest::newRow("float 2^53") << "float" << QVariant(9007199254740992.0) << "float" << QVariant(9007199254740992.0)
                                << none;
    QTest::newRow("float fraction") << "float" << QVariant(-0.1) << "float" << QVariant(-0.1) << none;
    QTest::newRow("float as integer") << "float" << QVariant(1.0) << "integer" << no << wrong;
    // The float reader takes only 8-byte binary data; both 4 and 9 bytes give WrongType, matching
    // the "ожидались 8 байт" text of errorTextsWhole.
    QTest::newRow("binary of 4 bytes") << "binary" << QVariant(QByteArray(4, '\1')) << "float" << no << wrong;
    QTest::newRow("binary of 9 bytes") << "binary" << QVariant(QByteArray(9, '\1')) << "float" << no << wrong;
    // A missing string reads as an empty QString without error, while missing integers, bools and
    // floats throw MissingValue.
    QTest::newRow("missing string") << "none" << no << "string" << QVariant(QString()) << none;
    QTest::newRow("missing integer") << "none" << no << "integer" << no << missing;
    QTest::newRow("missing bool") << "none" << no << "bool" << no << missing;
    QTest::newRow("missing float") << "none" << no << "float" << no << missing;
}

void TestStore::kinds()
{
    QFETCH(QString, writer);
    QFETCH(QVariant, written);
    QFETCH(QString, reader);
    QFETCH(QVariant, expected);
    QFETCH(int, error);
    test::ScopedUserDirs dirs;
    const QString name = QStringLiteral("Значение");
    {
        TRegistry reg;
        reg.OpenKey(QStringLiteral("SOFTWARE\\Kinds"), true);
        // Writer "none" writes nothing, so ValueExists must be false; every other writer must
        // leave the value present.
        if (writer == QLatin1String("string"))
            reg.WriteString(name, written.toString());
        else if (writer == QLatin1String("integer"))
            reg.WriteInteger(name, written.toInt());
        else if (writer == QLatin1String("bool"))
            reg.WriteBool(name, written.toBool());
        else if (writer == QLatin1String("float"))
            reg.WriteFloat(name, written.toDouble());
        else if (writer == QLatin1String("binary"))
            reg.WriteRaw(name, REG_BINARY, written.toByteArray());
        QCOMPARE(reg.ValueExists(name), writer != QLatin1String("none"));
    } // closed by the destructor
    TRegistry reg;
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Kinds"), false));
    // got stays an invalid QVariant when the read throws; it is compared only when no error is
    // expected.
    QVariant got;
    const Outcome o = outcome([&] {
        if (reader == QLatin1String("string"))
            got = reg.ReadString(name);
        else if (reader == QLatin1String("integer"))
            got = reg.ReadInteger(name);
        else if (reader == QLatin1String("bool"))
            got = reg.ReadBool(name);
        else
            got = reg.ReadFloat(name);
    });
    QCOMPARE(o.code, error);
    if (error == -1) {
        // Floats are compared as doubles, not as QVariants; the other kinds compare whole
        // QVariants, so "missing string" needs got to hold an empty QString.
        if (reader == QLatin1String("float"))
            QCOMPARE(got.toDouble(), expected.toDouble());
        else
            QCOMPARE(got, expected);
    }
}

void TestStore::errorsNameKeyAndValue()
{
    test::ScopedUserDirs dirs;
    TRegistry reg;
    reg.OpenKey(QStringLiteral("SOFTWARE\\Acme\\Правило 1"), true);
    reg.WriteString(QStringLiteral("Adapter"), QStringLiteral("eth0"));
    // Three failures are checked: a missing value, a string read as an integer and a string read
    // as a float. Each message must name both the full key path and the value.
    for (const Outcome &o : {outcome([&] { reg.ReadInteger(QStringLiteral("Период")); }),
                             outcome([&] { reg.ReadInteger(QStringLiteral("Adapter")); }),
                             outcome([&] { reg.ReadFloat(QStringLiteral("Adapter")); })}) {
        QVERIFY(o.code != -1);
        QVERIFY2(o.text.contains(QStringLiteral("SOFTWARE\\Acme\\Правило 1")), qPrintable(o.text));
        QVERIFY2(o.text.contains(QStringLiteral("Период")) || o.text.contains(QStringLiteral("Adapter")),
                 qPrintable(o.text));
    }
    const Outcome dword = outcome([&] { reg.WriteRaw(QStringLiteral("D"), REG_DWORD, QByteArray(3, '\0')); });
    QCOMPARE(dword.code, int(Code::WrongType));
    QVERIFY(!reg.ValueExists(QStringLiteral("D")));
}

// The texts of the errors, whole: names that look like the texts' own
// placeholders stay as they are.
void TestStore::errorTextsWhole_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    // The names and keys in the rows contain %-sequences like QString::arg placeholders; the
    // expected texts show them literally, so the message must not substitute into them.
    QTest::addColumn<QString>("text"); // %K: the key, %N: the value's name

    QTest::newRow("missing integer") << "SOFTWARE\\Acme"
                                     << "Период" << int(Code::MissingValue) << "Значение «%N» отсутствует в ключе «%K»";
    QTest::newRow("placeholders in the names")
        << "SOFTWARE\\100%2"
        << "x%3%1" << int(Code::MissingValue) << "Значение «%N» отсутствует в ключе «%K»";
    QTest::newRow("float of four bytes") << "SOFTWARE\\50%"
                                         << "F%3" << int(Code::WrongType)
                                         << "Значение «%N» ключа «%K» не является числом (ожидались 8 байт "
                                            "REG_BINARY, найдено 4 байт REG_BINARY)";
    QTest::newRow("string read as integer")
        << "SOFTWARE\\Acme"
        << "S%4" << int(Code::WrongType) << "Значение «%N» ключа «%K» имеет тип REG_SZ, ожидался REG_DWORD";
}

void TestStore::errorTextsWhole()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(QString, text);
    test::ScopedUserDirs dirs;
    TRegistry reg;
    reg.OpenKey(key, true);
    // Names starting with F get 4 bytes of binary data, names starting with S get a string, and
    // the others get nothing, so their read finds the value missing.
    if (name.startsWith(u'F'))
        reg.WriteRaw(name, REG_BINARY, QByteArray(4, '\1'));
    if (name.startsWith(u'S'))
        reg.WriteString(name, QStringLiteral("1"));
    const Outcome o = outcome([&] {
        // F names are read as floats, which trips the 8-byte check; all other names are read as
        // integers.
        if (name.startsWith(u'F'))
            reg.ReadFloat(name);
        else
            reg.ReadInteger(name);
    });
    QCOMPARE(o.code, code);
    // %K is replaced first, then %N. For the second row this gives "Значение «x%3%1» отсутствует в
    // ключе «SOFTWARE\\100%2»", which is the whole text the error must carry.
    QCOMPARE(o.text, QString(text).replace(QStringLiteral("%K"), key).replace(QStringLiteral("%N"), name));
}

// The file stays readable with the sqlite3 tool: names as text, strings as
// text, integers as integers, doubles as 8 little-endian bytes.
void TestStore::storedFormsReadableWithSqlite()
{
    test::ScopedUserDirs dirs;
    const QString hive = TRegistry::DefaultHivePath();
    // The writes run on another thread, and that handle is destroyed at the lambda's end, so the
    // file holds them committed before plain SQLite reads it. RunOnThread's empty result is taken
    // as success.
    QCOMPARE(test::RunOnThread([&] {
                 TRegistry reg;
                 reg.OpenKey(QStringLiteral("SOFTWARE\\Forms"), true);
                 reg.WriteString(QStringLiteral("Host"), QStringLiteral("узел.example"));
                 reg.WriteInteger(QStringLiteral("Timeout"), -2);
                 reg.WriteFloat(QStringLiteral("InData"), 1.0);
             }),
             QString());
    QCOMPARE(test::SqlText(hive, "SELECT data FROM vals WHERE name='Host'"), QStringLiteral("узел.example"));
    // The integer is stored as an SQL integer, so the text form is "-2" and not the 4 bytes that
    // ReadRaw gives back.
    QCOMPARE(test::SqlText(hive, "SELECT data FROM vals WHERE name='Timeout'"), QStringLiteral("-2"));
    // The double 1.0 is stored as its IEEE bytes in little-endian order, with the exponent bytes
    // F03F last.
    QCOMPARE(test::SqlText(hive, "SELECT hex(data) FROM vals WHERE name='InData'"), QStringLiteral("000000000000F03F"));
    // In row order the types are 1, 4 and 3 for Host, Timeout and InData: the Windows codes for
    // REG_SZ, REG_DWORD and REG_BINARY.
    QCOMPARE(test::SqlText(hive, "SELECT group_concat(type) FROM (SELECT type FROM vals ORDER BY id)"),
             QStringLiteral("1,4,3"));
    QCOMPARE(test::SqlText(hive, "PRAGMA journal_mode"), QStringLiteral("wal"));

    TRegistry reg;
    reg.OpenKey(QStringLiteral("SOFTWARE\\Forms"), false);
    // ReadRaw finds the value whatever the case of the name asked for, and returns the stored
    // name, type and bytes.
    const auto raw = reg.ReadRaw(QStringLiteral("timeout"));
    QVERIFY(raw);
    QCOMPARE(raw->name, QStringLiteral("Timeout"));
    QCOMPARE(raw->type, quint32(REG_DWORD));
    // -2 as a 4-byte little-endian two's-complement number is FE FF FF FF.
    QCOMPARE(raw->data, QByteArray("\xfe\xff\xff\xff", 4));
    const QString host = QStringLiteral("узел.example");
    // The raw form of a string is its UTF-16 code units plus a 2-byte terminator. "узел.example"
    // has 12 characters, so 24 + 2 = 26 bytes.
    QCOMPARE(reg.ReadRaw(QStringLiteral("Host"))->data,
             QByteArray(reinterpret_cast<const char *>(host.utf16()), host.size() * 2) + QByteArray(2, '\0'));
}

void TestStore::badPaths_data()
{
    QTest::addColumn<QString>("path");
    // Each row holds an empty segment, either between two backslashes or before the first one.
    QTest::newRow("double backslash") << "SOFTWARE\\\\Acme";
    QTest::newRow("leading backslash") << "\\SOFTWARE";
    QTest::newRow("only separators inside") << "A\\\\\\B";
}

void TestStore::badPaths()
{
    QFETCH(QString, path);
    test::ScopedUserDirs dirs;
    TRegistry reg;
    QCOMPARE(outcome([&] { reg.OpenKey(path, true); }).code, int(Code::BadPath));
    QCOMPARE(outcome([&] { reg.DeleteKey(path); }).code, int(Code::BadPath));
    QVERIFY(!reg.KeyExists(QStringLiteral("SOFTWARE")));
    QVERIFY(!reg.KeyExists(QStringLiteral("A")));
}

void TestStore::noKeyOpen()
{
    test::ScopedUserDirs dirs;
    TRegistry reg;
    // Each operation needs a current key, and the handle has none, so every one must throw NoKey.
    const std::function<void()> ops[] = {
        [&] { reg.ValueExists(QStringLiteral("x")); },     [&] { reg.ReadString(QStringLiteral("x")); },
        [&] { reg.ReadInteger(QStringLiteral("x")); },     [&] { reg.ReadFloat(QStringLiteral("x")); },
        [&] { reg.WriteString(QStringLiteral("x"), {}); }, [&] { reg.WriteFloat(QStringLiteral("x"), 1); },
        [&] { reg.DeleteValue(QStringLiteral("x")); },     [&] { reg.GetKeyNames(); },
    };
    for (const auto &op : ops)
        QCOMPARE(outcome(op).code, int(Code::NoKey));
    // DeleteKey takes its own path instead of the open key, so an empty path is BadPath rather
    // than NoKey.
    QCOMPARE(outcome([&] { reg.DeleteKey(QString()); }).code, int(Code::BadPath));
}

void TestStore::sortedKeysAndValueOrder()
{
    test::ScopedUserDirs dirs;
    TRegistry reg;
    // The names are created in a mixed order. The expected list matches an order by lower-cased
    // code points: digits, then Latin with A before b, then Cyrillic with абрикос before Б. ё
    // sorts after Я because its code point lies above я. The dates sort as text, so 01.01.2014
    // comes before 31.12.2013.
    const QStringList created = {QStringLiteral("b"),          QStringLiteral("Яблоко"), QStringLiteral("A"),
                                 QStringLiteral("абрикос"),    QStringLiteral("Б"),      QStringLiteral("31.12.2013"),
                                 QStringLiteral("01.01.2014"), QStringLiteral("ёж"),     QStringLiteral("Е")};
    for (const QString &k : created) {
        reg.OpenKey(QStringLiteral("SOFTWARE\\Sorted\\") + k, true);
        reg.CloseKey();
    }
    reg.OpenKey(QStringLiteral("SOFTWARE\\Sorted"), true);
    const QStringList expected = {QStringLiteral("01.01.2014"), QStringLiteral("31.12.2013"), QStringLiteral("A"),
                                  QStringLiteral("b"),          QStringLiteral("абрикос"),    QStringLiteral("Б"),
                                  QStringLiteral("Е"),          QStringLiteral("Яблоко"),     QStringLiteral("ёж")};
    QCOMPARE(reg.GetKeyNames(), expected);
    QStringList filled = {QStringLiteral("stale")};
    // The overload that fills a list replaces its content, so the "stale" entry is gone.
    reg.GetKeyNames(filled);
    QCOMPARE(filled, expected);

    // Values keep their creation order; rewriting one does not move it.
    for (const char *v : {"Zeta", "alpha", "Мю", "beta"})
        reg.WriteInteger(QString::fromUtf8(v), 1);
    // ALPHA rewrites alpha in place, keeping both its spelling and its position. Мю is deleted
    // under "мю" and written again, so it moves to the end, giving Zeta, alpha, beta, Мю.
    reg.WriteInteger(QStringLiteral("ALPHA"), 2);
    reg.DeleteValue(QStringLiteral("мю"));
    reg.WriteInteger(QStringLiteral("Мю"), 3);
    QCOMPARE(reg.GetValueNames(), (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("beta"),
                                               QStringLiteral("Мю")}));
    // Deleting a value that is absent returns false rather than throwing.
    QVERIFY(!reg.DeleteValue(QStringLiteral("absent")));
}

void TestStore::recursiveDelete()
{
    test::ScopedUserDirs dirs;
    TRegistry reg;
    // Four leaf keys, three of them under Days, each with two values; the creation also makes the
    // intermediate keys.
    for (const char *k : {"SOFTWARE\\Tree\\Days\\01.01.2014\\eth0", "SOFTWARE\\Tree\\Days\\01.01.2014\\wlan0",
                          "SOFTWARE\\Tree\\Days\\02.01.2014\\eth0", "SOFTWARE\\Tree\\Rules\\Лимит"}) {
        reg.OpenKey(QString::fromUtf8(k), true);
        reg.WriteFloat(QStringLiteral("InData"), 3);
        reg.WriteString(QStringLiteral("Name"), QString::fromUtf8(k));
        reg.CloseKey();
    }
    // The delete works under another spelling, removes the whole subtree with its values and
    // returns true. The same delete done again finds nothing and returns false.
    QVERIFY(reg.DeleteKey(QStringLiteral("software\\tree\\DAYS")));
    QVERIFY(!reg.KeyExists(QStringLiteral("SOFTWARE\\Tree\\Days")));
    QVERIFY(!reg.KeyExists(QStringLiteral("SOFTWARE\\Tree\\Days\\01.01.2014\\eth0")));
    QVERIFY(!reg.DeleteKey(QStringLiteral("SOFTWARE\\Tree\\Days")));
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Tree\\Rules\\Лимит"), false));
    QCOMPARE(reg.ReadFloat(QStringLiteral("InData")), 3.0);
    reg.CloseKey();
    reg.OpenKey(QStringLiteral("SOFTWARE\\Tree"), false);
    QCOMPARE(reg.GetKeyNames(), QStringList{QStringLiteral("Rules")});
    reg.CloseKey();
    // Nothing of the deleted subtree stays behind in the file.
    const QString hive = reg.HivePath();
    // The root, SOFTWARE, Tree, Rules and Лимит.
    QCOMPARE(test::SqlText(hive, "SELECT count(*) FROM keys"), QStringLiteral("5"));
    // The two values are the InData and Name of Лимит; the six values of the three deleted leaves
    // are gone from the vals table.
    QCOMPARE(test::SqlText(hive, "SELECT count(*) FROM vals"), QStringLiteral("2"));
}

// A key deleted by another handle while open: the next write fails and does
// not land anywhere else, even where the deleted key's row number is reused.
void TestStore::keyDeletedWhileOpen()
{
    test::ScopedUserDirs dirs;
    TRegistry holder;
    holder.OpenKey(QStringLiteral("SOFTWARE\\Gone"), true);
    holder.WriteString(QStringLiteral("a"), QStringLiteral("1"));
    holder.CloseKey();
    // The key is opened again and stays open on the holder while another thread deletes it.
    holder.OpenKey(QStringLiteral("SOFTWARE\\Gone"), true);
    QCOMPARE(test::RunOnThread([] {
                 TRegistry other;
                 expect(other.DeleteKey(QStringLiteral("SOFTWARE\\Gone")), "delete");
                 other.OpenKey(QStringLiteral("SOFTWARE\\Fresh"), true);
             }),
             QString());
    QCOMPARE(outcome([&] { holder.WriteString(QStringLiteral("b"), QStringLiteral("2")); }).code, int(Code::NoKey));
    holder.CloseKey();
    TRegistry check;
    QVERIFY(check.OpenKey(QStringLiteral("SOFTWARE\\Fresh"), false));
    QVERIFY(check.GetValueNames().isEmpty());
    check.CloseKey();
    QVERIFY(!check.KeyExists(QStringLiteral("SOFTWARE\\Gone")));
}

// A handle's writes are seen by others only as a whole, at CloseKey.
void TestStore::writesCommitAtClose()
{
    test::ScopedUserDirs dirs;
    TRegistry writer;
    writer.OpenKey(QStringLiteral("SOFTWARE\\Atomic"), true);
    writer.WriteFloat(QStringLiteral("InData"), 1);
    writer.WriteFloat(QStringLiteral("OutData"), 2);
    // Both counters start at -1, so an unchanged counter can't be mistaken for a real count.
    int seenBefore = -1, seenAfter = -1;
    auto countFromOtherThread = [](int &seen) {
        return test::RunOnThread([&] {
            TRegistry r;
            // A key that can't be opened counts as 0 values, so before CloseKey neither the two
            // values nor the key itself may be visible.
            seen = r.OpenKey(QStringLiteral("SOFTWARE\\Atomic"), false) ? int(r.GetValueNames().size()) : 0;
        });
    };
    // The first count runs while the writer still has its key open, and the second runs after
    // CloseKey has committed, when both values must be seen.
    QCOMPARE(countFromOtherThread(seenBefore), QString());
    writer.CloseKey();
    QCOMPARE(countFromOtherThread(seenAfter), QString());
    QCOMPARE(seenBefore, 0);
    QCOMPARE(seenAfter, 2);
}

// A transaction ended without Commit leaves the store as it found it, keys it created
// included, and the thread's next handle works as usual.
void TestStore::rollbackDropsTheTransactionsWrites()
{
    test::ScopedUserDirs dirs;
    {
        // The handle commits the key and a = 1 at its destruction at the end of the block; that is
        // the state the two rolled-back transactions must leave.
        TRegistry reg;
        reg.OpenKey(QStringLiteral("SOFTWARE\\Old"), true);
        reg.WriteInteger(QStringLiteral("a"), 1);
    }
    TRegistry reg;
    {
        // A transaction without a hive argument works on the default store. It is destroyed
        // without Commit, so the rewrite of a and the new b are dropped.
        RegistryTransaction transaction;
        reg.OpenKey(QStringLiteral("SOFTWARE\\Old"), true);
        reg.WriteInteger(QStringLiteral("a"), 2);
        reg.WriteInteger(QStringLiteral("b"), 3);
        reg.CloseKey();
    }
    {
        RegistryTransaction transaction;
        reg.OpenKey(QStringLiteral("SOFTWARE\\New\\Child"), true);
        reg.WriteInteger(QStringLiteral("c"), 4);
        reg.CloseKey();
    }
    // After the rollback, the handle has no current key.
    QCOMPARE(reg.CurrentPath(), QString());
    QVERIFY(!reg.KeyExists(QStringLiteral("SOFTWARE\\New")));
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Old"), false));
    QCOMPARE(reg.GetValueNames(), QStringList{QStringLiteral("a")});
    QCOMPARE(reg.ReadInteger(QStringLiteral("a")), 1);
    // The same handle, outside any transaction, again commits at CloseKey. Another thread sees
    // exactly "d".
    reg.OpenKey(QStringLiteral("SOFTWARE\\New"), true);
    reg.WriteInteger(QStringLiteral("d"), 5);
    reg.CloseKey();
    QString seen;
    QCOMPARE(test::RunOnThread([&] {
                 TRegistry other;
                 other.OpenKey(QStringLiteral("SOFTWARE\\New"), false);
                 seen = other.GetValueNames().join(u',');
             }),
             QString());
    QCOMPARE(seen, QStringLiteral("d"));
}

// Key ids that this thread has looked up before are not trusted after
// another connection deleted and re-created the key.
void TestStore::keyRecreatedByAnotherConnection()
{
    test::ScopedUserDirs dirs;
    {
        TRegistry reg;
        reg.OpenKey(QStringLiteral("SOFTWARE\\R\\K"), true);
        reg.WriteInteger(QStringLiteral("a"), 1);
    }
    QCOMPARE(test::RunOnThread([] {
                 TRegistry other;
                 // The other thread deletes the whole R subtree and builds a new SOFTWARE\\R\\K
                 // holding only b. Making SOFTWARE\\Z\\Filler first means the new keys are created
                 // after other new rows.
                 other.DeleteKey(QStringLiteral("SOFTWARE\\R"));
                 other.OpenKey(QStringLiteral("SOFTWARE\\Z\\Filler"), true);
                 other.OpenKey(QStringLiteral("SOFTWARE\\R\\K"), true);
                 other.WriteInteger(QStringLiteral("b"), 2);
             }),
             QString());
    {
        TRegistry reg;
        reg.OpenKey(QStringLiteral("SOFTWARE\\R\\K"), true);
        // The re-created key must show only the new value b; seeing the old a would mean a lookup
        // from before the delete was reused.
        QVERIFY(!reg.ValueExists(QStringLiteral("a")));
        QCOMPARE(reg.ReadInteger(QStringLiteral("b")), 2);
        reg.WriteInteger(QStringLiteral("c"), 3);
    }
    QStringList names;
    QCOMPARE(test::RunOnThread([&] {
                 TRegistry r;
                 r.OpenKey(QStringLiteral("SOFTWARE\\R\\K"), false);
                 names = r.GetValueNames();
             }),
             QString());
    // The values come back in creation order: b from the other thread, then c from this one.
    QCOMPARE(names, (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
}

// A value tested for and then read: a write by another handle of the same
// thread in between is seen.
void TestStore::readAfterWriteOfAnotherHandle()
{
    test::ScopedUserDirs dirs;
    TRegistry reader;
    reader.OpenKey(QStringLiteral("SOFTWARE\\Peek"), true);
    // The reader first finds v absent. Then a second handle on this thread writes v and commits at
    // its destruction, and the reader must see it under either case.
    QVERIFY(!reader.ValueExists(QStringLiteral("v")));
    QCOMPARE(reader.ReadString(QStringLiteral("v")), QString());
    {
        TRegistry writer;
        writer.OpenKey(QStringLiteral("SOFTWARE\\Peek"), true);
        writer.WriteString(QStringLiteral("v"), QStringLiteral("x"));
    }
    QVERIFY(reader.ValueExists(QStringLiteral("V")));
    QCOMPARE(reader.ReadString(QStringLiteral("v")), QStringLiteral("x"));
    // The reader's own later write replaces the value the other handle wrote.
    reader.WriteString(QStringLiteral("v"), QStringLiteral("y"));
    QCOMPARE(reader.ReadString(QStringLiteral("v")), QStringLiteral("y"));
}

// Two handles of one thread open and writing at once, closed in either order.
void TestStore::nestedHandlesOnOneThread()
{
    test::ScopedUserDirs dirs;
    {
        TRegistry outer;
        outer.OpenKey(QStringLiteral("SOFTWARE\\Rules"), true);
        outer.WriteInteger(QStringLiteral("Count"), 2);
        for (int i = 0; i < 2; ++i) {
            TRegistry inner;
            inner.OpenKey(QStringLiteral("SOFTWARE\\Rules\\R%1").arg(i), true);
            inner.WriteInteger(QStringLiteral("Period"), i);
            inner.CloseKey();
        }
        // The two inner handles have committed their keys while outer stays open, and outer goes
        // on writing after them.
        outer.WriteInteger(QStringLiteral("After"), 1); // after the inner commit
        TRegistry late;
        late.OpenKey(QStringLiteral("SOFTWARE\\Late"), true);
        late.WriteString(QStringLiteral("x"), QStringLiteral("y"));
        // outer is closed before late although it was opened first, so the commits happen out of
        // the order of opening.
        outer.CloseKey();
        late.WriteString(QStringLiteral("z"), QStringLiteral("w"));
        late.CloseKey();
    }
    QCOMPARE(test::RunOnThread([] {
                 TRegistry r;
                 expect(r.OpenKey(QStringLiteral("SOFTWARE\\Rules"), false), "Rules");
                 expect(r.ReadInteger(QStringLiteral("Count")) == 2, "Count");
                 expect(r.ReadInteger(QStringLiteral("After")) == 1, "After");
                 // All writes of the three handle orders must be visible from another thread:
                 // Count and After of outer, the sub-keys R0 and R1 from the inner handles, and
                 // both values of late.
                 expect(r.GetKeyNames() == QStringList{QStringLiteral("R0"), QStringLiteral("R1")}, "sub-keys");
                 expect(r.OpenKey(QStringLiteral("SOFTWARE\\Rules\\R1"), false), "R1");
                 expect(r.ReadInteger(QStringLiteral("Period")) == 1, "Period");
                 expect(r.OpenKey(QStringLiteral("SOFTWARE\\Late"), false), "Late");
                 expect(r.GetValueNames() == QStringList{QStringLiteral("x"), QStringLiteral("z")}, "Late values");
             }),
             QString());
}

// Opening an existing key and reading takes no write lock, so it goes on
// while another thread is in the middle of its writes.
void TestStore::readerDoesNotWaitForWriter()
{
    test::ScopedUserDirs dirs;
    {
        TRegistry seed;
        seed.OpenKey(QStringLiteral("SOFTWARE\\Shared"), true);
        seed.WriteInteger(QStringLiteral("n"), 1);
    }
    TRegistry writer;
    writer.OpenKey(QStringLiteral("SOFTWARE\\Shared"), true);
    writer.WriteInteger(QStringLiteral("n"), 2); // holds the write lock until CloseKey
    int seen = 0;
    QCOMPARE(test::RunOnThread([&] {
                 TRegistry reader;
                 // The reader opens with creation, but the key already exists, so nothing is made
                 // and no write lock is needed.
                 reader.OpenKey(QStringLiteral("SOFTWARE\\Shared"), true);
                 seen = reader.ReadInteger(QStringLiteral("n"));
                 reader.CloseKey();
             }),
             QString());
    // The reader finished while the writer held its lock, and it saw the last committed 1, not the
    // uncommitted 2.
    QCOMPARE(seen, 1);
    writer.CloseKey();
}

namespace {

// Writes count values, one handle each, under SOFTWARE\Load\<prefix><n % 7>;
// every 10th round also lists the sub-keys and reads a value back.
void writeLoad(const QString &hive, const QString &prefix, int count)
{
    // Each round uses a new handle on key prefix + i % 7. For example, prefix A and i = 23 give
    // SOFTWARE\\Load\\A2 with V23 = 23 and F23 = 23000.0.
    for (int i = 0; i < count; ++i) {
        TRegistry reg(hive);
        reg.OpenKey(QStringLiteral("SOFTWARE\\Load\\%1%2").arg(prefix).arg(i % 7), true);
        reg.WriteInteger(QStringLiteral("V%1").arg(i), i);
        reg.WriteFloat(QStringLiteral("F%1").arg(i), i * 1000.0);
        // Every tenth round commits its key first, then lists Load's sub-keys and reopens the same
        // key to read V back. A wrong value throws, and the threads and the child both report
        // that.
        if (i % 10 == 0) {
            reg.CloseKey();
            reg.OpenKey(QStringLiteral("SOFTWARE\\Load"), true);
            reg.GetKeyNames();
            reg.CloseKey();
            reg.OpenKey(QStringLiteral("SOFTWARE\\Load\\%1%2").arg(prefix).arg(i % 7), true);
            if (reg.ReadInteger(QStringLiteral("V%1").arg(i)) != i)
                throw std::runtime_error("read back a wrong value");
        }
        reg.CloseKey();
    }
}

// Counts the values of writeLoad found in the store; lists the first faults.
int checkLoad(const QString &hive, const QString &prefix, int count, QStringList &faults)
{
    // The keys are opened without creation. A missing key leaves CurrentPath empty, and the ||
    // stops there, so ValueExists is never called without a key, which would throw NoKey.
    int found = 0;
    TRegistry reg(hive);
    for (int i = 0; i < count; ++i) {
        reg.OpenKey(QStringLiteral("SOFTWARE\\Load\\%1%2").arg(prefix).arg(i % 7), false);
        if (reg.CurrentPath().isEmpty() || !reg.ValueExists(QStringLiteral("V%1").arg(i)) ||
            reg.ReadInteger(QStringLiteral("V%1").arg(i)) != i ||
            reg.ReadFloat(QStringLiteral("F%1").arg(i)) != i * 1000.0) {
            // Only the first five faulty rounds are named, which keeps the failure message short;
            // found still counts every good round.
            if (faults.size() < 5)
                faults << QStringLiteral("%1%2").arg(prefix).arg(i);
        } else {
            ++found;
        }
        reg.CloseKey();
    }
    return found;
}

} // namespace

void TestStore::threadsAndProcessWriteAtOnce()
{
    test::ScopedUserDirs dirs;
    const QString hive = TRegistry::DefaultHivePath();
    const int count = 300;
    {
        // The temporary handle creates SOFTWARE\\Load and commits at its destruction, so the
        // threads and the child start with the store file already in place.
        TRegistry(hive).OpenKey(QStringLiteral("SOFTWARE\\Load"), true);
    } // the file exists before the rush

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child gets the role "load", the hive, the prefix P and the count, and runs writeLoad in
    // its own process; its error output goes to this process's stderr.
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildArg), QStringLiteral("load"), hive,
                                                          QStringLiteral("P"), QString::number(count)});
    QVERIFY(child.waitForStarted(10000));

    QStringList errors;
    std::mutex errorsMutex;
    QList<QThread *> threads;
    for (const char *prefix : {"A", "B", "C"}) {
        // prefix is captured by value because the loop variable changes; everything else is shared
        // by reference, and errorsMutex guards the shared error list.
        threads << QThread::create([&, prefix] {
            try {
                writeLoad(hive, QString::fromLatin1(prefix), count);
            } catch (const std::exception &e) {
                std::lock_guard<std::mutex> lock(errorsMutex);
                errors << QString::fromUtf8(e.what());
            }
        });
        threads.last()->start();
    }
    for (QThread *t : threads) {
        // Each thread gets up to 240 s; the thread objects are deleted only after they finish.
        QVERIFY(t->wait(240000));
        delete t;
    }
    QVERIFY(child.waitForFinished(240000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));

    QStringList faults;
    for (const char *prefix : {"A", "B", "C", "P"})
        QCOMPARE(checkLoad(hive, QString::fromLatin1(prefix), count, faults), count);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u' ')));
}

// The child writes rounds of three values through one handle each and
// reports each round after its CloseKey; it is killed at a random instant.
void TestStore::killedWriterLosesNothingClosed()
{
    test::ScopedUserDirs dirs;
    const QString hive = TRegistry::DefaultHivePath();
    {
        TRegistry(hive).OpenKey(QStringLiteral("SOFTWARE\\Crash"), true);
    }
    int base = 0;
    // Three children are killed after 1, 40 and 250 reported rounds. Each one starts from a new
    // base, so its value names don't meet those of earlier runs.
    for (const int killAfter : {1, 40, 250}) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kChildArg), QStringLiteral("crash"), hive, QString::number(base)});
        QVERIFY(child.waitForStarted(10000));
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        // Output is collected until enough lines have arrived, 60 s have passed or the child has
        // exited.
        while (output.count('\n') < killAfter && clock.elapsed() < 60000 && child.state() == QProcess::Running) {
            child.waitForReadyRead(1000);
            output += child.readAllStandardOutput();
        }
        QVERIFY2(output.count('\n') >= killAfter, "the writer reported too few rounds");
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        output += child.readAllStandardOutput();
        output.truncate(output.lastIndexOf('\n') + 1); // a half-written line reports nothing

        QList<int> reported;
        for (const QByteArray &line : output.split('\n'))
            if (!line.isEmpty())
                reported << line.toInt();
        QVERIFY(!reported.isEmpty());
        // The child prints each round number after its CloseKey, starting at base, so the first
        // line must be base.
        QCOMPARE(reported.first(), base);

        // After the kill the file must still pass SQLite's own consistency check.
        QCOMPARE(test::SqlText(hive, "PRAGMA integrity_check"), QStringLiteral("ok"));
        // Every reported round is there whole; after the last one, a round is
        // either whole or absent.
        TRegistry reg(hive);
        const int last = reported.last();
        // Rounds up to last + 2 are checked: a round after the last report may have committed
        // before the kill without being printed.
        for (int i = base; i <= last + 2; ++i) {
            reg.OpenKey(QStringLiteral("SOFTWARE\\Crash\\K%1").arg(i % 13), true);
            const int present = int(reg.ValueExists(QStringLiteral("V%1").arg(i))) +
                                int(reg.ValueExists(QStringLiteral("F%1").arg(i))) +
                                int(reg.ValueExists(QStringLiteral("S%1").arg(i)));
            if (i <= last) {
                QVERIFY2(present == 3,
                         qPrintable(QStringLiteral("round %1 lost (%2 of 3 values)").arg(i).arg(present)));
                QCOMPARE(reg.ReadInteger(QStringLiteral("V%1").arg(i)), i);
                // F is i × 0.5, which is exact in a double, so the values compare exactly.
                QCOMPARE(reg.ReadFloat(QStringLiteral("F%1").arg(i)), i * 0.5);
            } else {
                QVERIFY2(present == 0 || present == 3, qPrintable(QStringLiteral("round %1 half written").arg(i)));
            }
            reg.CloseKey();
        }
        // For example, if the last report was 1040, the next child starts at 2040. Keys repeat as
        // i % 13, but the V, F and S names are new.
        base = last + 1000;
    }
}

void TestStore::fileAndDirectoryModes()
{
    test::ScopedUserDirs dirs;
    // umask 0 makes the modes checked come from the store's own code, not from the umask; the old
    // mask is restored after both handles are gone.
    const mode_t oldMask = ::umask(0);
    const QString nested = dirs.root() + QStringLiteral("/deep/er/registry.db");
    {
        TRegistry reg;
        reg.OpenKey(QStringLiteral("SOFTWARE"), true);
        // The second handle uses a path whose folders "deep" and "deep/er" do not exist, so the
        // store must create them with their modes.
        TRegistry other(nested);
        other.OpenKey(QStringLiteral("SOFTWARE"), true);
    }
    ::umask(oldMask);
    auto mode = [](const QString &path) {
        struct stat st {};
        // & 07777 keeps the permission and special bits and drops the file type; -1 marks a stat
        // failure.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const QString hive = TRegistry::DefaultHivePath();
    // Every folder made for a store is 0700 and every store file is 0600, both for the default
    // location and for the nested one.
    QCOMPARE(mode(QFileInfo(hive).absolutePath()), 0700);
    QCOMPARE(mode(hive), 0600);
    QCOMPARE(mode(dirs.root() + QStringLiteral("/deep")), 0700);
    QCOMPARE(mode(dirs.root() + QStringLiteral("/deep/er")), 0700);
    QCOMPARE(mode(nested), 0600);
}

// A file left empty (a crash right after creating it) is taken as new.
void TestStore::emptyFileBecomesStore()
{
    test::ScopedUserDirs dirs;
    const QString hive = TRegistry::DefaultHivePath();
    // A store folder with an empty registry.db in it is made by hand before any handle opens it.
    QVERIFY(QDir().mkpath(QFileInfo(hive).absolutePath()));
    QVERIFY(test::WriteFileBytes(hive, QByteArray()));
    TRegistry reg;
    reg.OpenKey(QStringLiteral("SOFTWARE\\New"), true);
    reg.WriteInteger(QStringLiteral("n"), 1);
    reg.CloseKey();
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\New"), false));
    QCOMPARE(reg.ReadInteger(QStringLiteral("n")), 1);
}

void TestStore::damagedFileRefused_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("random bytes") << "random";
    QTest::newRow("text file") << "text";
    QTest::newRow("truncated store") << "truncate";
    QTest::newRow("overwritten page") << "page";
    QTest::newRow("bad header") << "header";
}

void TestStore::damagedFileRefused()
{
    QFETCH(QString, damage);
    test::ScopedUserDirs dirs;
    const QString hive = dirs.root() + QStringLiteral("/damaged-") + damage + QStringLiteral(".db");
    if (damage == QLatin1String("random")) {
        // The "random" file is filled by a fixed formula, so every run sees the same bytes.
        QByteArray bytes(8192, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919 + 13) % 251);
        QVERIFY(test::WriteFileBytes(hive, bytes));
    } else if (damage == QLatin1String("text")) {
        QVERIFY(test::WriteFileBytes(hive, "Host=8.8.8.8\nTimeout=1024\n"));
    } else {
        // A store with enough keys and values to span many pages, made by
        // another process: this one would not check a file it already knows.
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kChildArg), QStringLiteral("fill"), hive});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        QByteArray bytes = test::FileBytes(hive);
        // The file must exceed eight 4096-byte pages, so the overwrite at offset 3 × 4096 and the
        // halving both fall well inside it.
        QVERIFY(bytes.size() > 8 * 4096);
        // Only the store file may be in the folder, with no -wal or -shm file beside it, so the
        // damage applied below covers the whole store.
        QCOMPARE(QDir(dirs.root()).entryList(QDir::Files), QStringList{QFileInfo(hive).fileName()});
        if (damage == QLatin1String("truncate"))
            bytes.truncate(bytes.size() / 2);
        else if (damage == QLatin1String("page"))
            bytes.replace(3 * 4096, 4096, QByteArray(4096, '\x5a'));
        else
            bytes.replace(0, 16, "NotAnSQLiteFile!");
        QVERIFY(test::WriteFileBytes(hive, bytes));
    }
    const QByteArray before = test::FileBytes(hive);
    const QStringList filesBefore = QDir(dirs.root()).entryList(QDir::Files);

    // A second handle opening the same file must refuse it just as the first did.
    for (int attempt = 0; attempt < 2; ++attempt) { // a second try gives the same answer
        TRegistry reg(hive);
        const Outcome o = outcome([&] {
            reg.OpenKey(QStringLiteral("SOFTWARE\\Days\\5\\Адаптер"), true);
            reg.WriteFloat(QStringLiteral("InData"), 1);
            reg.CloseKey();
        });
        QCOMPARE(o.code, int(Code::NotAStore));
        QVERIFY2(o.text.contains(hive), qPrintable(o.text));
        // The cause in Russian, never SQLite's English ("database disk
        // image is malformed", "file is not a database").
        QVERIFY2(!o.text.contains(QStringLiteral("database")) && !o.text.contains(QStringLiteral("malformed")),
                 qPrintable(o.text));
        // After the refused open, the same handle refuses KeyExists with NotAStore as well.
        QCOMPARE(outcome([&] { reg.KeyExists(QStringLiteral("SOFTWARE")); }).code, int(Code::NotAStore));
    }
    // Neither the damaged file nor the folder listing may change: no repair, no new store and no
    // left-over side files.
    QVERIFY(test::FileBytes(hive) == before);
    QCOMPARE(QDir(dirs.root()).entryList(QDir::Files), filesBefore);
}

void TestStore::foreignDatabaseRefused_data()
{
    QTest::addColumn<QByteArray>("sql");
    // The rows cover a foreign table with data, another application_id, a user_version with no
    // tables, the row labelled as having the store's id but a higher version, and a foreign file
    // in WAL mode.
    QTest::newRow("other tables") << QByteArray("CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('keep me');");
    QTest::newRow("other application id") << QByteArray("PRAGMA application_id=1234;");
    QTest::newRow("empty with a version") << QByteArray("PRAGMA user_version=7;");
    QTest::newRow("our id, newer schema")
        << QByteArray("PRAGMA application_id=1364610892; PRAGMA user_version=9; CREATE TABLE keys(x);");
    QTest::newRow("other, in WAL mode") << QByteArray(
        "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1);");
}

void TestStore::foreignDatabaseRefused()
{
    QFETCH(QByteArray, sql);
    test::ScopedUserDirs dirs;
    const QString file = dirs.root() + QStringLiteral("/foreign.sqlite");
    makeSqliteFile(file, sql.constData());
    const QByteArray before = test::FileBytes(file);
    const QStringList filesBefore = QDir(dirs.root()).entryList(QDir::Files);
    TRegistry reg(file);
    // Opening with creation must refuse the foreign file instead of adding the store's tables to
    // it.
    const Outcome o = outcome([&] { reg.OpenKey(QStringLiteral("SOFTWARE"), true); });
    QCOMPARE(o.code, int(Code::NotAStore));
    QVERIFY2(o.text.contains(file), qPrintable(o.text));
    QVERIFY(test::FileBytes(file) == before);
    QCOMPARE(QDir(dirs.root()).entryList(QDir::Files), filesBefore);
}

// A store file that cannot be created, or whose folder is not writable, is a
// clear error naming the file; nothing is created or changed. Root passes
// every permission check, so the checks run in a child without privileges.
void TestStore::unwritablePlaces()
{
    // The base folder is set to 0755, so a user other than its owner can pass through it.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QFile::setPermissions(base.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString noFile = base.path() + QStringLiteral("/nofile");
    const QString withFile = base.path() + QStringLiteral("/withfile");
    QVERIFY(QDir().mkdir(noFile));
    QVERIFY(QDir().mkdir(withFile));
    const QString existing = withFile + QStringLiteral("/registry.db");
    // A real store with n = 42 is made before the permissions drop; this is the "existing" case.
    QCOMPARE(test::RunOnThread([&] {
                 TRegistry reg(existing);
                 reg.OpenKey(QStringLiteral("SOFTWARE\\Kept"), true);
                 reg.WriteInteger(QStringLiteral("n"), 42);
             }),
             QString());
    // When running as root, the folders and the existing file are given to uid 65534. With the
    // owner bits left at r-x, that user then can't write there.
    const bool root = ::geteuid() == 0;
    const uid_t nobody = 65534;
    for (const QString &path : {noFile, withFile, existing}) {
        if (root)
            QCOMPARE(::chown(QFile::encodeName(path).constData(), nobody, gid_t(-1)), 0);
    }
    // Both folders lose write permission for their owner, so no store or side file can be created
    // in them.
    QVERIFY(QFile::setPermissions(noFile, QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(QFile::setPermissions(withFile, QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray before = test::FileBytes(existing);

    // The child runs as another user, who may not reach this build folder
    // (a fresh clone under a private temporary folder): it runs from a copy
    // in a folder anyone can enter.
    QString program = QCoreApplication::applicationFilePath();
    QTemporaryDir runDir;
    // As root, the program is copied into a 0755 folder with a 0755 copy, so the child that drops
    // its privileges can still run it.
    if (root) {
        const auto anyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(runDir.path(), anyone));
        const QString copy = runDir.path() + QStringLiteral("/child");
        QVERIFY(QFile::copy(program, copy));
        QVERIFY(QFile::setPermissions(copy, anyone));
        program = copy;
    }

    for (const QString &hive : {noFile + QStringLiteral("/registry.db"), existing}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        if (root) {
            // The modifier runs in the child after fork and before exec. Groups and gid are
            // dropped before the uid, because once the uid has changed those calls would be
            // refused; any failure exits with 99.
            child.setChildProcessModifier([] {
                const gid_t nogroup = 65534;
                if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(65534) != 0)
                    ::_exit(99);
            });
        }
        child.start(program, {QString::fromLatin1(kChildArg), QStringLiteral("open"), hive});
        QVERIFY2(child.waitForFinished(60000), qPrintable(child.errorString()));
        const QString text = QString::fromUtf8(child.readAll());
        // Exit code 3 means childMain caught a RegistryError with code Io, and the merged output
        // must name the store file.
        QCOMPARE(child.exitCode(), 3); // the store refused with an Io error
        QVERIFY2(text.contains(hive), qPrintable(text));
    }
    // noFile must still be empty, and withFile must hold only registry.db with its old bytes: a
    // refused open leaves no trace.
    QVERIFY(QDir(noFile).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    QCOMPARE(QDir(withFile).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QStringLiteral("registry.db")});
    QVERIFY(test::FileBytes(existing) == before);
    // Owner write is given back so QTemporaryDir can remove the folders at the end of the test.
    QFile::setPermissions(noFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(withFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The child roles of the tests above, run as this program with kChildArg.
static int childMain(const QStringList &args)
{
    // After kChildArg come the role, the store path and then arguments that depend on the role.
    const QString role = args.value(0);
    const QString hive = args.value(1);
    try {
        if (role == QLatin1String("load")) {
            writeLoad(hive, args.value(2), args.value(3).toInt());
            return 0;
        }
        if (role == QLatin1String("crash")) {
            const int base = args.value(2).toInt();
            // Each round writes three values through its own handle and prints its number only
            // after CloseKey. The flush puts every line in the pipe at once, so a reported round
            // is always a committed one.
            for (int i = base; i < base + 1000000; ++i) {
                TRegistry reg(hive);
                reg.OpenKey(QStringLiteral("SOFTWARE\\Crash\\K%1").arg(i % 13), true);
                reg.WriteInteger(QStringLiteral("V%1").arg(i), i);
                reg.WriteFloat(QStringLiteral("F%1").arg(i), i * 0.5);
                reg.WriteString(QStringLiteral("S%1").arg(i), QString(100, QChar(u'щ')));
                reg.CloseKey();
                std::printf("%d\n", i);
                std::fflush(stdout);
            }
            return 0;
        }
        // 200 keys with two values each make the file large enough for the damage offsets in
        // damagedFileRefused.
        if (role == QLatin1String("fill")) {
            TRegistry reg(hive);
            for (int d = 0; d < 200; ++d) {
                reg.OpenKey(QStringLiteral("SOFTWARE\\Days\\%1\\Адаптер").arg(d), true);
                reg.WriteFloat(QStringLiteral("InData"), d);
                reg.WriteString(QStringLiteral("Note"), QString(40, QChar(u'ж')));
                reg.CloseKey();
            }
            return 0;
        }
        // The "open" role tries to create or change SOFTWARE\\Kept, which unwritablePlaces expects
        // to fail.
        if (role == QLatin1String("open")) {
            TRegistry reg(hive);
            reg.OpenKey(QStringLiteral("SOFTWARE\\Kept"), true);
            reg.WriteInteger(QStringLiteral("n"), 7);
            reg.CloseKey();
            return 0;
        }
    } catch (const RegistryError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        // The exit code tells the parent the cause: 3 for an Io RegistryError, 4 for any other
        // RegistryError, 5 for another std::exception and 2 for an unknown role.
        return e.code() == Code::Io ? 3 : 4;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 5;
    }
    return 2;
}

// Another program holds the store's write lock for seconds: a write on the
// user-interface thread reports it after its short wait instead of freezing
// the windows, while a worker thread's write waits and lands.
void TestStore::userInterfaceWritesDoNotWaitForALongLock()
{
    QTemporaryDir dir;
    const QString hive = dir.filePath(QStringLiteral("hive.db"));
    const QString key = QStringLiteral("Software\\Locked");
    {
        // The store and key are created first, so the waits below only concern the write lock, not
        // creating the file.
        TRegistry r(hive);
        r.OpenKey(key, true);
        r.WriteInteger(QStringLiteral("v"), 1);
        r.CloseKey();
    }
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(hive).constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock on a plain SQLite connection, as another program would.
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    Outcome worker;
    // The write on this std::thread counts as a worker thread's; per the comment above, it is
    // allowed to wait out the 4 s lock and must succeed.
    std::thread t([&] {
        worker = outcome([&] {
            TRegistry r(hive);
            r.OpenKey(key, true);
            r.WriteInteger(QStringLiteral("w"), 2);
            r.CloseKey();
        });
    });
    // Held well past the user interface's wait, and within the worker's.
    int released = -1;
    std::thread holder([&] {
        // The lock is held for 4000 ms and then released by COMMIT on the same connection, from
        // this helper thread.
        QThread::msleep(4000);
        released = sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    // This write runs on the thread that created QCoreApplication, which is the user-interface
    // case; it must give up with Io.
    const Outcome ui = outcome([&] {
        TRegistry r(hive);
        r.OpenKey(key, true);
        r.WriteInteger(QStringLiteral("v"), 3);
        r.CloseKey();
    });
    // Both threads are joined before the foreign connection is closed, since the holder thread
    // still uses it.
    holder.join();
    t.join();
    sqlite3_close(other);
    QCOMPARE(released, SQLITE_OK);

    QCOMPARE(ui.code, int(RegistryError::Code::Io));
    QVERIFY2(ui.text.contains(hive) && ui.text.contains(QStringLiteral("занято")), qPrintable(ui.text));
    QCOMPARE(worker.code, -1);
    TRegistry r(hive);
    r.OpenKey(key, false);
    QCOMPARE(r.ReadInteger(QStringLiteral("v")), 1);
    QCOMPARE(r.ReadInteger(QStringLiteral("w")), 2);
    r.CloseKey();
}

// A new store is made with 1 KB pages; a store made with 4 KB pages (by an
// earlier version) is rebuilt with them at its first open, keeps every key
// and value and stays in WAL mode.
void TestStore::pageSizeOfNewAndConvertedStores()
{
    test::ScopedUserDirs dirs;
    const QString hive = TRegistry::DefaultHivePath();
    // 400 keys with three values each; a new store is created with 1024-byte pages in WAL mode.
    QCOMPARE(test::RunOnThread([&] { fillStore(hive, 400); }), QString());
    QCOMPARE(test::SqlText(hive, "PRAGMA page_size"), QStringLiteral("1024"));
    QCOMPARE(test::SqlText(hive, "PRAGMA journal_mode"), QStringLiteral("wal"));

    // The test helper rebuilds the file with 4096-byte pages to stand for a store made that way.
    QCOMPARE(test::RebuildWithPageSize(hive, 4096), QString());
    QCOMPARE(test::SqlText(hive, "PRAGMA page_size"), QStringLiteral("4096"));
    const QByteArray before = test::StoreDump(hive);
    // More than 1200 lines are expected, because the 400 keys carry 1200 values on top of their
    // key rows.
    QVERIFY2(before.count('\n') > 1200, before.left(200).constData());

    QCOMPARE(test::RunOnThread([&] {
                 TRegistry reg(hive);
                 expect(reg.OpenKey(QStringLiteral("SOFTWARE\\Fill\\K399"), false), "key K399 is there");
                 expect(reg.ReadInteger(QStringLiteral("V399")) == 399, "V399 reads 399");
             }),
             QString());
    QCOMPARE(test::SqlText(hive, "PRAGMA page_size"), QStringLiteral("1024"));
    QCOMPARE(test::SqlText(hive, "PRAGMA journal_mode"), QStringLiteral("wal"));
    QCOMPARE(test::SqlText(hive, "PRAGMA integrity_check"), QStringLiteral("ok"));
    QCOMPARE(test::StoreDump(hive), before);
}

// While another connection has the file open the store is used as it is;
// the rebuild happens at an open without company.
void TestStore::pageSizeKeptWhileTheFileIsInUse()
{
    test::ScopedUserDirs dirs;
    const QString hive = TRegistry::DefaultHivePath();
    QCOMPARE(test::RunOnThread([&] { fillStore(hive, 50); }), QString());
    QCOMPARE(test::RebuildWithPageSize(hive, 4096), QString());

    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(hive).constData(), &other), SQLITE_OK);
    // The foreign connection reads from the file and stays open, so the store is in use by someone
    // else during the open below.
    QCOMPARE(sqlite3_exec(other, "SELECT count(*) FROM keys", nullptr, nullptr, nullptr), SQLITE_OK);
    test::CapturedLog log;
    QCOMPARE(test::RunOnThread([&] {
                 TRegistry reg(hive);
                 reg.OpenKey(QStringLiteral("SOFTWARE\\Fill\\K3"), false);
                 reg.WriteInteger(QStringLiteral("Added"), 33);
                 reg.CloseKey();
             }),
             QString());
    // The open leaves the page size alone and logs a line that mentions "page size".
    QVERIFY2(log.lines().join(u'\n').contains(QStringLiteral("page size")), qPrintable(log.lines().join(u'\n')));
    QCOMPARE(test::SqlText(hive, "PRAGMA page_size"), QStringLiteral("4096"));
    QCOMPARE(test::SqlText(hive, "PRAGMA journal_mode"), QStringLiteral("wal"));
    sqlite3_close(other);

    const QByteArray before = test::StoreDump(hive);
    // The dump has a line for the new value with type 4 (REG_DWORD) and data 33.
    QVERIFY(before.contains("|Added|4|33\n"));
    // Once the foreign connection has closed, even an open without creation rebuilds the file to
    // 1024-byte pages and keeps the dump the same.
    QCOMPARE(test::RunOnThread([&] { TRegistry(hive).OpenKey(QStringLiteral("SOFTWARE"), false); }), QString());
    QCOMPARE(test::SqlText(hive, "PRAGMA page_size"), QStringLiteral("1024"));
    QCOMPARE(test::StoreDump(hive), before);
}

// A poller skips its reads while the stamp stands, so every commit must move
// it: of this thread's handles, of another thread and of another process;
// reads and handles that wrote nothing must not.
void TestStore::stampMovesWithEveryCommit_data()
{
    QTest::addColumn<QString>("writer");
    QTest::newRow("this thread") << QStringLiteral("thread");
    QTest::newRow("another thread") << QStringLiteral("other");
    QTest::newRow("another process") << QStringLiteral("process");
    QTest::newRow("key deleted") << QStringLiteral("delete");
}

void TestStore::stampMovesWithEveryCommit()
{
    QFETCH(QString, writer);
    test::ScopedUserDirs dirs;
    const QString key = QStringLiteral("SOFTWARE\\Stamp");
    {
        TRegistry reg;
        reg.OpenKey(key, true);
        reg.WriteInteger(QStringLiteral("v"), 1);
    }
    TRegistry poller;
    // The stamp is taken on a handle with no key open and serves as the baseline.
    const TRegistry::Stamp first = poller.StoreStamp();
    {
        TRegistry reader;
        reader.OpenKey(key, false);
        QCOMPARE(reader.ReadInteger(QStringLiteral("v")), 1);
        reader.CloseKey();
        // Opening an existing key with creation returns true and makes nothing, so it must not
        // count as a commit.
        QVERIFY(reader.OpenKey(key, true)); // exists: nothing made
    }
    QCOMPARE(test::RunOnThread([&] {
                 TRegistry other;
                 other.OpenKey(key, false);
                 other.ReadInteger(QStringLiteral("v"));
             }),
             QString());
    const TRegistry::Stamp afterReads = poller.StoreStamp();
    // Reads on this thread and on another thread, and the no-op open, must all leave the stamp
    // unchanged.
    QVERIFY(afterReads == first);

    if (writer == QLatin1String("thread")) {
        TRegistry reg;
        reg.OpenKey(key, true);
        reg.WriteInteger(QStringLiteral("v"), 2);
    } else if (writer == QLatin1String("other")) {
        QCOMPARE(test::RunOnThread([&] {
                     TRegistry other;
                     other.OpenKey(key, true);
                     other.WriteInteger(QStringLiteral("v"), 2);
                 }),
                 QString());
    } else if (writer == QLatin1String("process")) {
        // A connection that is not the program's, as qvol-reg or a second
        // copy of the program has.
        const QString version = test::SqlText(TRegistry::DefaultHivePath(), "PRAGMA user_version");
        QVERIFY2(!version.startsWith(QLatin1String("error")), qPrintable(version));
        test::SqlText(TRegistry::DefaultHivePath(), QByteArray("PRAGMA user_version=" + version.toUtf8()).constData());
    } else {
        TRegistry reg;
        QVERIFY(reg.DeleteKey(key));
    }
    const TRegistry::Stamp moved = poller.StoreStamp();
    QVERIFY(!(moved == afterReads));
    QVERIFY(poller.StoreStamp() == moved);
}

int main(int argc, char **argv)
{
    // Child roles are chosen before QCoreApplication is built, and their arguments start at
    // argv[2].
    if (argc >= 2 && std::strcmp(argv[1], kChildArg) == 0) {
        QStringList args;
        for (int i = 2; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        return childMain(args);
    }
    // The test suite runs with a QCoreApplication, so applicationFilePath and the main thread used
    // by userInterfaceWritesDoNotWaitForALongLock are available.
    QCoreApplication app(argc, argv);
    TestStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store.moc"
