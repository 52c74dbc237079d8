// qvol-reg, the command-line tool over the store: command lines, their exit
// codes, output and effect on the store.
#include "TestSupport.h"

#include "store/Registry.h"

#include <QStringEncoder>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace qvol;

namespace {

// Drives the qvol-reg command-line tool as a child process and checks its exit code, its standard
// output and error, and the store file it leaves behind. Before each test, init fills a store in a
// scratch directory with a fixed tree of keys and values, and cleanup removes that directory. The
// table-driven commandLines test runs one command line per row and then reopens the store with
// TRegistry to check one key or value. The other tests cover what one row cannot: missing or
// damaged stores, the default store, export and import round trips, and output targets that are
// not regular files.
const QString kApp = QStringLiteral("HKLM\\SOFTWARE\\Acme\\App");
// The full root name the tool prints in query and export output, even when the argument used the
// short HKLM form.
const QString kAppShown = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme\\App");
// The line printed on standard output when add, delete or export succeeds; import prints it after
// its summary line.
const QString kOk = QStringLiteral("The operation completed successfully.\n");
// A fragment of the error text for a missing key or value; rows and tests look for it inside
// standard error rather than comparing the whole message.
const QString kNotFound = QStringLiteral("unable to find the specified registry key or value");

// Result of one tool run, filled in by runTool; out and err hold the decoded standard output and
// error.
struct Run {
    // Stays -1 when the process did not start or did not finish in time, and becomes -2 after a
    // crash. Neither value can match an expected exit code of 0 or 1.
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts qvol-reg with the given arguments, waits for it to finish, and collects its exit code and
// both output streams. It never throws: every failure is reported through the returned Run.
Run runTool(const QStringList &args)
{
    QProcess p;
    p.start(test::BinaryDir() + QStringLiteral("/tools/qvol-reg"), args);
    Run r;
    // Allows ten seconds to start. On failure the reason goes into err, so the caller's QVERIFY2
    // messages show it next to the wrong exit code.
    if (!p.waitForStarted(10000)) {
        r.err = QStringLiteral("qvol-reg did not start: ") + p.errorString();
        return r;
    }
    p.closeWriteChannel(); // no terminal and no answer: questions are refused
    // Allows a minute to finish; a hung tool is then killed and reaped, so the test fails instead
    // of stalling.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(10000);
        r.err = QStringLiteral("qvol-reg did not finish");
        return r;
    }
    // exitCode() is only meaningful after a normal exit, so a crash is mapped to -2.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    // Both streams are decoded as UTF-8, because the expected texts contain Cyrillic key names and
    // values.
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

// Qt Test class: each private slot is one test, and a slot named X_data supplies the rows for slot
// X. Qt runs init before every test function and every data row, and cleanup after each.
class TestStoreTool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void commandLines_data();
    void commandLines();
    void queryCreatesNothing();
    void damagedHiveLeftAlone();
    void defaultHiveIsTheUsers();
    void exportAndImport();
    void exportIntoWhatIsNoFile();
    void importRefused_data();
    void importRefused();

private:
    // Scratch user directories that are replaced for each test; destroying the object removes
    // them, so no test sees another's store.
    std::unique_ptr<test::ScopedUserDirs> m_dirs;
    // Path of the store built by init; rows of commandLines point the tool at it with /hive.
    QString m_hive;
};

// Every row starts from this store:
//   SOFTWARE\Acme\App                  Name "Привет", Count 1024, Ratio 1.5
//   SOFTWARE\Acme\App\Дни\05.09.2014   InData 12.0
//   SOFTWARE\Acme\App\Дни\06.09.2014   (empty)
//   SOFTWARE\Acme\App\Правила          (empty)
void TestStoreTool::init()
{
    // A new scoped directory set for every test and every row, so each row starts from the same
    // store.
    m_dirs = std::make_unique<test::ScopedUserDirs>();
    // The store sits in a sub-folder of the root, so a files-only listing of the root does not
    // include it.
    m_hive = m_dirs->root() + QStringLiteral("/tool/registry.db");
    TRegistry reg(m_hive);
    // OpenKey with true creates the key path when it is missing and makes it current; the Write
    // calls that follow store their values under that key.
    reg.OpenKey(QStringLiteral("SOFTWARE\\Acme\\App"), true);
    reg.WriteString(QStringLiteral("Name"), QStringLiteral("Привет"));
    reg.WriteInteger(QStringLiteral("Count"), 1024);
    reg.WriteFloat(QStringLiteral("Ratio"), 1.5);
    // Opening a deeper path with creation also makes the intermediate key Дни, which holds no
    // value of its own.
    reg.OpenKey(QStringLiteral("SOFTWARE\\Acme\\App\\Дни\\05.09.2014"), true);
    reg.WriteFloat(QStringLiteral("InData"), 12);
    reg.OpenKey(QStringLiteral("SOFTWARE\\Acme\\App\\Дни\\06.09.2014"), true);
    // Правила is only opened, so it exists with no values; queries and exports must still list it.
    reg.OpenKey(QStringLiteral("SOFTWARE\\Acme\\App\\Правила"), true);
    reg.CloseKey();
}

void TestStoreTool::cleanup()
{
    // Removes the scratch directories and everything the tool wrote into them.
    m_dirs.reset();
}

// args: "{hive}" stands for the store file; withHive appends "/hive FILE".
// out: the exact standard output, or "~text" for output containing text.
// err: text that standard error contains; empty means nothing on it.
// key, value, after: the state afterwards. value "*" checks that the key
// exists (after is a bool); otherwise after is the value read with the
// reader of its type (a QString, int or double), or invalid for no value.
void TestStoreTool::commandLines_data()
{
    // Column order must match the order of the << operands in every newRow below.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("withHive");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QVariant>("after");
    const QString app = QStringLiteral("SOFTWARE\\Acme\\App");
    const QString days = app + QStringLiteral("\\Дни");
    // An invalid QVariant: in the after column it means the named value must not exist.
    const QVariant absent;
    const QString any; // output not compared

    // query
    QTest::newRow("query key") << QStringList{QStringLiteral("query"), kApp} << true << 0
                               << QString(u'\n' + kAppShown +
                                          QStringLiteral("\n    Name    REG_SZ    Привет\n"
                                                         "    Count    REG_DWORD    0x400\n"
                                                         "    Ratio    REG_BINARY    000000000000F83F\n\n") +
                                          kAppShown + QStringLiteral("\\Дни\n") + kAppShown +
                                          QStringLiteral("\\Правила\n"))
                               << QString() << app << QStringLiteral("Count") << QVariant(1024);
    // Operation name, root name, key path and Cyrillic components all match regardless of case,
    // while the output keeps the stored spelling. A plain query lists the key and its values, then
    // only its direct sub-keys by full path, not deeper ones.
    QTest::newRow("query other case") << QStringList{QStringLiteral("QUERY"),
                                                     QStringLiteral("hkey_local_machine\\software\\ACME\\app\\ДНИ")}
                                      << true << 0
                                      << QString(u'\n' + kAppShown + QStringLiteral("\\Дни\n") + kAppShown +
                                                 QStringLiteral("\\Дни\\05.09.2014\n") + kAppShown +
                                                 QStringLiteral("\\Дни\\06.09.2014\n"))
                                      << QString() << days << QStringLiteral("*") << QVariant(true);
    // /v restricts output to one value, matched without regard to case ("count" finds Count); the
    // value is shown as 0x400, which is the hex form of 1024.
    QTest::newRow("query value") << QStringList{QStringLiteral("query"), kApp, QStringLiteral("/v"),
                                                QStringLiteral("count")}
                                 << true << 0
                                 << QString(u'\n' + kAppShown + QStringLiteral("\n    Count    REG_DWORD    0x400\n\n"))
                                 << QString() << app << QStringLiteral("Count") << QVariant(1024);
    // -S works like /s: every key under Дни is printed with its values, each block followed by a
    // blank line. InData 12.0 appears as the eight little-endian bytes of the double, so the
    // 0x4028 high half comes last.
    QTest::newRow("query recursive") << QStringList{QStringLiteral("query"), kApp + QStringLiteral("\\Дни"),
                                                    QStringLiteral("-S")}
                                     << true << 0
                                     << QString(u'\n' + kAppShown + QStringLiteral("\\Дни\n\n") + kAppShown +
                                                QStringLiteral("\\Дни\\05.09.2014\n    InData    REG_BINARY    "
                                                               "0000000000002840\n\n") +
                                                kAppShown + QStringLiteral("\\Дни\\06.09.2014\n\n"))
                                     << QString() << days << QStringLiteral("*") << QVariant(true);
    // /s together with /v searches the whole subtree for the value name. Only keys with a match
    // are printed, followed by a count line, and the exit code stays 0.
    QTest::newRow("query search") << QStringList{QStringLiteral("query"), kApp, QStringLiteral("/s"),
                                                 QStringLiteral("/v"), QStringLiteral("indata")}
                                  << true << 0
                                  << QString(u'\n' + kAppShown +
                                             QStringLiteral("\\Дни\\05.09.2014\n    InData    REG_BINARY    "
                                                            "0000000000002840\n\nEnd of search: 1 match(es) found.\n"))
                                  << QString() << app << QStringLiteral("Count") << QVariant(1024);
    // A search with no match still prints the count line but exits with 1.
    QTest::newRow("query search, no match") << QStringList{QStringLiteral("query"), kApp, QStringLiteral("/s"),
                                                           QStringLiteral("/v"), QStringLiteral("Nothing")}
                                            << true << 1 << QStringLiteral("\nEnd of search: 0 match(es) found.\n")
                                            << QString() << app << QStringLiteral("*") << QVariant(true);
    // /hive may come before the operation and in any case, so withHive is false to avoid a second
    // /hive.
    QTest::newRow("query hive first") << QStringList{QStringLiteral("-HIVE"), QStringLiteral("{hive}"),
                                                     QStringLiteral("query"), kApp,
                                                     QStringLiteral("/v"),    QStringLiteral("Count")}
                                      << false << 0
                                      << QString(u'\n' + kAppShown +
                                                 QStringLiteral("\n    Count    REG_DWORD    0x400\n\n"))
                                      << QString() << app << QStringLiteral("Count") << QVariant(1024);
    // A missing key is an error with nothing on standard output, and the query must not create the
    // key.
    QTest::newRow("query missing key") << QStringList{QStringLiteral("query"),
                                                      QStringLiteral("HKLM\\SOFTWARE\\Acme\\Missing")}
                                       << true << 1 << QString() << kNotFound
                                       << QStringLiteral("SOFTWARE\\Acme\\Missing") << QStringLiteral("*")
                                       << QVariant(false);
    // A missing value fails the same way, and the invalid after checks that Nope was not created.
    QTest::newRow("query missing value") << QStringList{QStringLiteral("query"), kApp, QStringLiteral("/v"),
                                                        QStringLiteral("Nope")}
                                         << true << 1 << QString() << kNotFound << app << QStringLiteral("Nope")
                                         << absent;
    // Only HKEY_LOCAL_MACHINE paths are accepted. The after check finds the existing SOFTWARE key
    // under the name Software, because key lookup ignores case.
    QTest::newRow("query other root") << QStringList{QStringLiteral("query"), QStringLiteral("HKCU\\Software")} << true
                                      << 1 << QString() << QStringLiteral("only HKEY_LOCAL_MACHINE")
                                      << QStringLiteral("Software") << QStringLiteral("*") << QVariant(true);
    // A path must begin with a root name; a bare SOFTWARE path is rejected as an invalid key name.
    QTest::newRow("query without root") << QStringList{QStringLiteral("query"), QStringLiteral("SOFTWARE\\Acme")}
                                        << true << 1 << QString() << QStringLiteral("Invalid key name") << app
                                        << QStringLiteral("*") << QVariant(true);
    // A doubled backslash gives an empty path component, which is also rejected as an invalid key
    // name.
    QTest::newRow("query empty component")
        << QStringList{QStringLiteral("query"), QStringLiteral("HKLM\\SOFTWARE\\\\Acme")} << true << 1 << QString()
        << QStringLiteral("Invalid key name") << app << QStringLiteral("*") << QVariant(true);

    // add
    QTest::newRow("add string") << QStringList{QStringLiteral("add"), kApp,
                                               QStringLiteral("/v"),  QStringLiteral("Узел"),
                                               QStringLiteral("/d"),  QStringLiteral("8.8.4.4 и пробел")}
                                << true << 0 << kOk << QString() << app << QStringLiteral("узел")
                                << QVariant(QStringLiteral("8.8.4.4 и пробел"));
    // Both the type name and the hex prefix are case-insensitive; 0x7FFFFFFF is the largest value
    // that reads back as a positive int.
    QTest::newRow("add dword hex") << QStringList{QStringLiteral("add"), kApp,
                                                  QStringLiteral("/v"),  QStringLiteral("T"),
                                                  QStringLiteral("/t"),  QStringLiteral("reg_dword"),
                                                  QStringLiteral("/d"),  QStringLiteral("0x7FFFFFFF")}
                                   << true << 0 << kOk << QString() << app << QStringLiteral("T") << QVariant(INT_MAX);
    // A negative decimal is stored as its 32-bit pattern and reads back as -1.
    QTest::newRow("add dword -1") << QStringList{QStringLiteral("add"), kApp,
                                                 QStringLiteral("/v"),  QStringLiteral("T"),
                                                 QStringLiteral("/t"),  QStringLiteral("REG_DWORD"),
                                                 QStringLiteral("/d"),  QStringLiteral("-1")}
                                  << true << 0 << kOk << QString() << app << QStringLiteral("T") << QVariant(-1);
    // 4294967295 is 2^32 - 1, the same 32 bits as -1, so ReadInteger returns -1.
    QTest::newRow("add dword 4294967295")
        << QStringList{QStringLiteral("add"), kApp,
                       QStringLiteral("/v"),  QStringLiteral("T"),
                       QStringLiteral("/t"),  QStringLiteral("REG_DWORD"),
                       QStringLiteral("/d"),  QStringLiteral("4294967295")}
        << true << 0 << kOk << QString() << app << QStringLiteral("T") << QVariant(-1);
    // 2^32 no longer fits in 32 bits, so it is refused and no value T is written.
    QTest::newRow("add dword too big") << QStringList{QStringLiteral("add"), kApp,
                                                      QStringLiteral("/v"),  QStringLiteral("T"),
                                                      QStringLiteral("/t"),  QStringLiteral("REG_DWORD"),
                                                      QStringLiteral("/d"),  QStringLiteral("4294967296")}
                                       << true << 1 << QString() << QStringLiteral("Invalid REG_DWORD data") << app
                                       << QStringLiteral("T") << absent;
    // Trailing non-digits make the whole number invalid; a number is never parsed from its prefix
    // only.
    QTest::newRow("add dword not a number")
        << QStringList{QStringLiteral("add"), kApp,
                       QStringLiteral("/v"),  QStringLiteral("T"),
                       QStringLiteral("/t"),  QStringLiteral("REG_DWORD"),
                       QStringLiteral("/d"),  QStringLiteral("12abc")}
        << true << 1 << QString() << QStringLiteral("Invalid REG_DWORD data") << app << QStringLiteral("T") << absent;
    // -2147483648 is the lowest accepted decimal and reads back as INT_MIN; one below it is
    // refused in the loop that follows.
    QTest::newRow("add dword lowest") << QStringList{QStringLiteral("add"), kApp,
                                                     QStringLiteral("/v"),  QStringLiteral("T"),
                                                     QStringLiteral("/t"),  QStringLiteral("REG_DWORD"),
                                                     QStringLiteral("/d"),  QStringLiteral("-2147483648")}
                                      << true << 0 << kOk << QString() << app << QStringLiteral("T")
                                      << QVariant(INT_MIN);
    // Only a decimal number with an optional minus or 0x and hex digits: a
    // sign after 0x ("0x-1" would be stored as 0xFFFFFFFF), a plus or blanks
    // are refused and nothing is written.
    for (const char *bad : {"0x-1", "0X-1", "-0x1", "0x+1", "+1", " 1", "1 ", "0x 1", "0x", "-", "-2147483649"})
        QTest::newRow(qPrintable(QStringLiteral("add dword \"%1\"").arg(QLatin1String(bad))))
            << QStringList{QStringLiteral("add"), kApp,
                           QStringLiteral("/v"),  QStringLiteral("T"),
                           QStringLiteral("/t"),  QStringLiteral("REG_DWORD"),
                           QStringLiteral("/d"),  QLatin1String(bad)}
            << true << 1 << QString() << QStringLiteral("Invalid REG_DWORD data") << app << QStringLiteral("T")
            << absent;
    // REG_BINARY data is hex text, one byte per two digits, lower case allowed. These eight bytes,
    // little-endian, are the double 1.0, which ReadFloat returns.
    QTest::newRow("add binary double") << QStringList{QStringLiteral("add"), kApp,
                                                      QStringLiteral("/v"),  QStringLiteral("F"),
                                                      QStringLiteral("/t"),  QStringLiteral("REG_BINARY"),
                                                      QStringLiteral("/d"),  QStringLiteral("000000000000f03f")}
                                       << true << 0 << kOk << QString() << app << QStringLiteral("F") << QVariant(1.0);
    // An odd number of hex digits cannot form whole bytes, so the data is refused.
    QTest::newRow("add binary odd") << QStringList{QStringLiteral("add"), kApp,
                                                   QStringLiteral("/v"),  QStringLiteral("F"),
                                                   QStringLiteral("/t"),  QStringLiteral("REG_BINARY"),
                                                   QStringLiteral("/d"),  QStringLiteral("0F0")}
                                    << true << 1 << QString() << QStringLiteral("Invalid REG_BINARY data") << app
                                    << QStringLiteral("F") << absent;
    // Characters outside 0-9 and a-f are refused the same way, and nothing is written.
    QTest::newRow("add binary not hex") << QStringList{QStringLiteral("add"), kApp,
                                                       QStringLiteral("/v"),  QStringLiteral("F"),
                                                       QStringLiteral("/t"),  QStringLiteral("REG_BINARY"),
                                                       QStringLiteral("/d"),  QStringLiteral("zz")}
                                        << true << 1 << QString() << QStringLiteral("Invalid REG_BINARY data") << app
                                        << QStringLiteral("F") << absent;
    // Types other than REG_SZ, REG_DWORD and REG_BINARY are refused, as the Invalid type row shows
    // for REG_QWORD.
    QTest::newRow("add other type") << QStringList{QStringLiteral("add"), kApp,
                                                   QStringLiteral("/v"),  QStringLiteral("Q"),
                                                   QStringLiteral("/t"),  QStringLiteral("REG_QWORD"),
                                                   QStringLiteral("/d"),  QStringLiteral("1")}
                                    << true << 1 << QString() << QStringLiteral("Invalid type") << app
                                    << QStringLiteral("Q") << absent;
    // Without /t, the data x would be a string. Because COUNT matches the existing Count, the tool
    // refuses without /f and the old 1024 remains.
    QTest::newRow("add over existing, no /f")
        << QStringList{QStringLiteral("add"), kApp, QStringLiteral("/v"), QStringLiteral("COUNT"), QStringLiteral("/d"),
                       QStringLiteral("x")}
        << true << 1 << QString() << QStringLiteral("add /f to overwrite") << app << QStringLiteral("Count")
        << QVariant(1024);
    // /f, in any case, overwrites the existing value, and commandLines also checks that the stored
    // name keeps its first spelling, Count.
    QTest::newRow("add over existing, /f")
        << QStringList{QStringLiteral("add"), kApp,
                       QStringLiteral("/v"),  QStringLiteral("COUNT"),
                       QStringLiteral("/t"),  QStringLiteral("REG_DWORD"),
                       QStringLiteral("/d"),  QStringLiteral("5"),
                       QStringLiteral("/F")}
        << true << 0 << kOk << QString() << app << QStringLiteral("Count") << QVariant(5);
    // add with only a key creates the whole missing path, including the new intermediate key.
    QTest::newRow("add key only") << QStringList{QStringLiteral("add"),
                                                 QStringLiteral("HKLM\\SOFTWARE\\Acme\\Новый\\Ключ")}
                                  << true << 0 << kOk << QString() << QStringLiteral("SOFTWARE\\Acme\\Новый\\Ключ")
                                  << QStringLiteral("*") << QVariant(true);
    // /ve addresses the key's default value, which commandLines reads back through a value name
    // built with QString().
    QTest::newRow("add default value") << QStringList{QStringLiteral("add"), kApp, QStringLiteral("/ve"),
                                                      QStringLiteral("/d"), QStringLiteral("по умолчанию")}
                                       << true << 0 << kOk << QString() << app << QString()
                                       << QVariant(QStringLiteral("по умолчанию"));

    // delete
    QTest::newRow("delete value") << QStringList{QStringLiteral("delete"), kApp, QStringLiteral("/v"),
                                                 QStringLiteral("name"), QStringLiteral("/f")}
                                  << true << 0 << kOk << QString() << app << QStringLiteral("Name") << absent;
    // Deleting a value needs /f because the tool cannot ask: runTool closes standard input, and
    // the value stays.
    QTest::newRow("delete value, no /f") << QStringList{QStringLiteral("delete"), kApp, QStringLiteral("/v"),
                                                        QStringLiteral("Name")}
                                         << true << 1 << QString() << QStringLiteral("needs /f") << app
                                         << QStringLiteral("Name") << QVariant(QStringLiteral("Привет"));
    // Deleting a key, given in lower case here, removes it together with its sub-keys.
    QTest::newRow("delete key") << QStringList{QStringLiteral("delete"), kApp + QStringLiteral("\\дни"),
                                               QStringLiteral("/f")}
                                << true << 0 << kOk << QString() << days << QStringLiteral("*") << QVariant(false);
    // Without /f the key stays, checked through a value two levels below it.
    QTest::newRow("delete key, no /f") << QStringList{QStringLiteral("delete"), kApp + QStringLiteral("\\Дни")} << true
                                       << 1 << QString() << QStringLiteral("needs /f")
                                       << days + QStringLiteral("\\05.09.2014") << QStringLiteral("InData")
                                       << QVariant(12.0);
    // /va removes every value of the key itself; Count is checked as one of them.
    QTest::newRow("delete all values") << QStringList{QStringLiteral("delete"), kApp, QStringLiteral("/va"),
                                                      QStringLiteral("/f")}
                                       << true << 0 << kOk << QString() << app << QStringLiteral("Count") << absent;
    // The same command leaves sub-keys and their values in place.
    QTest::newRow("delete all values keeps sub-keys")
        << QStringList{QStringLiteral("delete"), kApp, QStringLiteral("/va"), QStringLiteral("/f")} << true << 0 << kOk
        << QString() << days + QStringLiteral("\\05.09.2014") << QStringLiteral("InData") << QVariant(12.0);
    // Deleting a missing key reports not found and does not create it along the way.
    QTest::newRow("delete missing key") << QStringList{QStringLiteral("delete"), QStringLiteral("HKLM\\SOFTWARE\\Nope"),
                                                       QStringLiteral("/f")}
                                        << true << 1 << QString() << kNotFound << QStringLiteral("SOFTWARE\\Nope")
                                        << QStringLiteral("*") << QVariant(false);
    // A missing value fails the delete, and the other values of the key are untouched.
    QTest::newRow("delete missing value")
        << QStringList{QStringLiteral("delete"), kApp, QStringLiteral("/v"), QStringLiteral("Nope"),
                       QStringLiteral("/f")}
        << true << 1 << QString() << kNotFound << app << QStringLiteral("Count") << QVariant(1024);
    // The root itself can never be deleted, even with /f, and the tree under it stays.
    QTest::newRow("delete the root") << QStringList{QStringLiteral("delete"), QStringLiteral("HKLM"),
                                                    QStringLiteral("/f")}
                                     << true << 1 << QString() << QStringLiteral("cannot be deleted") << app
                                     << QStringLiteral("*") << QVariant(true);

    // syntax
    QTest::newRow("nothing") << QStringList{} << true << 1 << QString() << QStringLiteral("Invalid syntax") << app
                             << QStringLiteral("*") << QVariant(true);
    // An unknown operation name is a syntax error, and the store is unchanged.
    QTest::newRow("unknown operation") << QStringList{QStringLiteral("copy"), kApp} << true << 1 << QString()
                                       << QStringLiteral("Invalid syntax") << app << QStringLiteral("*")
                                       << QVariant(true);
    // Every operation except /? needs a key argument.
    QTest::newRow("no key") << QStringList{QStringLiteral("query")} << true << 1 << QString()
                            << QStringLiteral("Invalid syntax") << app << QStringLiteral("*") << QVariant(true);
    // /v as the last argument has no name after it, which is a syntax error.
    QTest::newRow("/v without name") << QStringList{QStringLiteral("query"), kApp, QStringLiteral("/v")} << true << 1
                                     << QString() << QStringLiteral("Invalid syntax") << app << QStringLiteral("*")
                                     << QVariant(true);
    // Options the tool does not know are refused, not ignored.
    QTest::newRow("unknown option") << QStringList{QStringLiteral("query"), kApp, QStringLiteral("/x")} << true << 1
                                    << QString() << QStringLiteral("Invalid syntax") << app << QStringLiteral("*")
                                    << QVariant(true);
    // /v and /ve name different targets, so both together are refused and Name survives.
    QTest::newRow("/v and /ve") << QStringList{QStringLiteral("delete"), kApp,
                                               QStringLiteral("/v"),     QStringLiteral("Name"),
                                               QStringLiteral("/ve"),    QStringLiteral("/f")}
                                << true << 1 << QString() << QStringLiteral("Invalid syntax") << app
                                << QStringLiteral("Name") << QVariant(QStringLiteral("Привет"));
    // /s belongs to query only; on add it is a syntax error.
    QTest::newRow("/s on add") << QStringList{QStringLiteral("add"), kApp, QStringLiteral("/s")} << true << 1
                               << QString() << QStringLiteral("Invalid syntax") << app << QStringLiteral("*")
                               << QVariant(true);
    // /hive must be followed by a file path; at the end of the line it is a syntax error. withHive
    // is false so no path gets appended.
    QTest::newRow("/hive without file") << QStringList{QStringLiteral("query"), kApp, QStringLiteral("/hive")} << false
                                        << 1 << QString() << QStringLiteral("Invalid syntax") << app
                                        << QStringLiteral("*") << QVariant(true);
    // /? prints usage text on standard output and exits with 0; only a fragment of it is checked.
    QTest::newRow("usage") << QStringList{QStringLiteral("/?")} << false << 0 << QStringLiteral("~qvol-reg query")
                           << QString() << app << QStringLiteral("*") << QVariant(true);
}

// Runs one row: builds the command line, checks exit code and output, then reopens the store to
// check the key or value the row names.
void TestStoreTool::commandLines()
{
    QFETCH(QStringList, args);
    QFETCH(bool, withHive);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QVariant, after);
    // Rows that place /hive themselves use the {hive} placeholder, replaced here by this test's
    // store path.
    args.replaceInStrings(QStringLiteral("{hive}"), m_hive);
    // Appending /hive last relies on the tool accepting options after the key and value arguments.
    if (withHive)
        args << QStringLiteral("/hive") << m_hive;
    const Run r = runTool(args);
    QCOMPARE(r.exitCode, exitCode);
    // A leading ~ means "contains". A null QString means stdout is not compared, which is why
    // error rows pass QString(). An empty but non-null text would require empty output.
    if (out.startsWith(u'~'))
        QVERIFY2(r.out.contains(out.mid(1)), qPrintable(r.out));
    else if (!out.isNull())
        QCOMPARE(r.out, out);
    // An empty err means standard error must be empty, so successful runs may print nothing there.
    if (err.isEmpty())
        QCOMPARE(r.err, QString());
    else
        QVERIFY2(r.err.contains(err), qPrintable(r.err));

    // A new TRegistry is opened after the tool exits, so it reads what the tool wrote to the file.
    TRegistry reg(m_hive);
    // With "*", only the key's existence is compared, and no value is read.
    if (value == QLatin1String("*")) {
        QCOMPARE(reg.KeyExists(key), after.toBool());
        return;
    }
    // The key must exist for every value check, including the checks that a value is absent.
    QVERIFY(reg.OpenKey(key, false));
    // The QVariant type of after selects the reader, so an int row is read with ReadInteger and a
    // double row such as 12.0 with ReadFloat.
    if (!after.isValid()) {
        QVERIFY(!reg.ValueExists(value));
    } else if (after.typeId() == QMetaType::QString) {
        QCOMPARE(reg.ReadString(value), after.toString());
    } else if (after.typeId() == QMetaType::Int) {
        QCOMPARE(reg.ReadInteger(value), after.toInt());
    } else {
        QCOMPARE(reg.ReadFloat(value), after.toDouble());
    }
    // Value names match without regard to case, but the stored name keeps the spelling of its
    // first write. After the COUNT rows, the record found under "count" must still be named Count.
    if (value == QLatin1String("Count") && after.isValid())
        QCOMPARE(reg.ReadRaw(QStringLiteral("count"))->name, QStringLiteral("Count")); // the first spelling stays
}

// Failing query and delete runs against a store path in a missing folder must not create the
// folder or the file, and a query of a missing key must not add it.
void TestStoreTool::queryCreatesNothing()
{
    // The folder does not exist; the loop checks after each run that it still does not.
    const QString folder = m_dirs->root() + QStringLiteral("/absent");
    const QString hive = folder + QStringLiteral("/registry.db");
    for (const QStringList &args :
         {QStringList{QStringLiteral("query"), QStringLiteral("HKLM\\SOFTWARE")},
          QStringList{QStringLiteral("query"), QStringLiteral("HKLM"), QStringLiteral("/s")},
          QStringList{QStringLiteral("delete"), QStringLiteral("HKLM\\SOFTWARE"), QStringLiteral("/f")}}) {
        // A store that does not exist counts as a store without keys, so each command reports not
        // found with exit code 1.
        const Run r = runTool(args + QStringList{QStringLiteral("/hive"), hive});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(kNotFound), qPrintable(r.err));
        // Checking the folder rather than the file also catches a created directory with no store
        // inside it.
        QVERIFY(!QFileInfo::exists(folder));
    }
    // A query of the existing store adds no key either.
    QCOMPARE(
        runTool({QStringLiteral("query"), kApp + QStringLiteral("\\Новый"), QStringLiteral("/hive"), m_hive}).exitCode,
        1);
    // The exit code alone would not show whether the missing key was created, so the store is
    // reopened and checked.
    QVERIFY(!TRegistry(m_hive).KeyExists(QStringLiteral("SOFTWARE\\Acme\\App\\Новый")));
}

// A store file that cannot be read must make query, add and delete fail with its path in the
// message, while the file keeps every byte and no extra files appear beside it.
void TestStoreTool::damagedHiveLeftAlone()
{
    const QString hive = m_dirs->root() + QStringLiteral("/damaged.db");
    {
        QFile f(hive);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file begins with the SQLite header text followed by filler bytes, so it looks like a
        // database but has no valid content.
        f.write(QByteArray("SQLite format 3") + QByteArray(3000, '\x11'));
    }
    // Exact bytes are kept so that any write by the tool, even one that restores the same length,
    // is detected.
    const QByteArray before = test::FileBytes(hive);
    for (const QStringList &args : {QStringList{QStringLiteral("query"), kApp},
                                    QStringList{QStringLiteral("add"), kApp, QStringLiteral("/v"), QStringLiteral("x"),
                                                QStringLiteral("/d"), QStringLiteral("y")},
                                    QStringList{QStringLiteral("delete"), kApp, QStringLiteral("/f")}}) {
        const Run r = runTool(args + QStringList{QStringLiteral("/hive"), hive});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("damaged or is not a settings store")), qPrintable(r.err));
        QVERIFY2(r.err.contains(hive), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }
    // None of the three commands may change, truncate or rewrite the damaged file.
    QVERIFY(test::FileBytes(hive) == before);
    // Only files are listed, so init's tool sub-folder does not count. Any journal, backup or
    // replacement file the tool left would appear here.
    QCOMPARE(QDir(m_dirs->root()).entryList(QDir::Files), QStringList{QStringLiteral("damaged.db")});
}

// Without /hive the tool uses the user's own store, where the program keeps it.
void TestStoreTool::defaultHiveIsTheUsers()
{
    // No /hive is passed, so the tool has to locate the store by itself.
    const Run r = runTool({QStringLiteral("add"), QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Own"),
                           QStringLiteral("/v"), QStringLiteral("n"), QStringLiteral("/t"), QStringLiteral("REG_DWORD"),
                           QStringLiteral("/d"), QStringLiteral("3")});
    QCOMPARE(r.exitCode, 0);
    // A default-constructed TRegistry must resolve the same store the tool wrote to.
    TRegistry reg;
    // hivePath comes from the scoped directories, so the tool's default store lies inside the
    // scratch area.
    QCOMPARE(reg.HivePath(), m_dirs->hivePath());
    QVERIFY(reg.OpenKey(QStringLiteral("SOFTWARE\\Own"), false));
    QCOMPARE(reg.ReadInteger(QStringLiteral("n")), 3);
}

// export writes the registry editor's file; import takes it back whole.
void TestStoreTool::exportAndImport()
{
    // Exports App, checks the exact bytes of the file, checks the overwrite rules, then imports
    // the file into an empty store and exports it again to confirm the round trip.
    const QString file = m_dirs->root() + QStringLiteral("/app.reg");
    const QStringList hive{QStringLiteral("/hive"), m_hive};
    Run r = runTool(QStringList{QStringLiteral("export"), kApp, file} + hive);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, kOk);
    // The expected file: a header line, then each key in brackets in depth-first order, including
    // keys with no values, each block ending in an empty line. DWORDs use eight hex digits and
    // binaries use comma-separated lower-case bytes, with CRLF line ends throughout.
    const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n[") + kAppShown +
                         QStringLiteral("]\r\n\"Name\"=\"Привет\"\r\n\"Count\"=dword:00000400\r\n"
                                        "\"Ratio\"=hex:00,00,00,00,00,00,f8,3f\r\n\r\n[") +
                         kAppShown + QStringLiteral("\\Дни]\r\n\r\n[") + kAppShown +
                         QStringLiteral("\\Дни\\05.09.2014]\r\n\"InData\"=hex:00,00,00,00,00,00,28,40\r\n\r\n[") +
                         kAppShown + QStringLiteral("\\Дни\\06.09.2014]\r\n\r\n[") + kAppShown +
                         QStringLiteral("\\Правила]\r\n\r\n");
    // The file is UTF-16 little-endian text led by the FF FE byte-order mark, so the expected
    // bytes are the mark followed by the encoded text.
    QStringEncoder encoder(QStringEncoder::Utf16LE);
    const QByteArray expected = QByteArray("\xFF\xFE", 2) + encoder.encode(text);
    QCOMPARE(test::FileBytes(file), expected);

    // An existing file is replaced only with /y.
    r = runTool(QStringList{QStringLiteral("export"), QStringLiteral("HKLM"), file} + hive);
    // Without /y an existing target is refused, and the bytes compared next show the first export
    // was kept as it was.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("/y")), qPrintable(r.err));
    QCOMPARE(test::FileBytes(file), expected);
    const QString root = m_dirs->root() + QStringLiteral("/root.reg");
    // /y is accepted in any case. Exporting the whole root adds the SOFTWARE and Acme key lines,
    // so the file comes out larger than the App export.
    r = runTool(QStringList{QStringLiteral("export"), QStringLiteral("HKLM"), root, QStringLiteral("/Y")} + hive);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(test::FileBytes(root).size() > expected.size());
    // Exporting a missing key fails before any output file is created.
    r = runTool(QStringList{QStringLiteral("export"), QStringLiteral("HKLM\\SOFTWARE\\Nothing"),
                            m_dirs->root() + QStringLiteral("/none.reg")} +
                hive);
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.contains(kNotFound));
    QVERIFY(!QFileInfo::exists(m_dirs->root() + QStringLiteral("/none.reg")));

    // Into another store: the same export comes out of it.
    const QString other = m_dirs->root() + QStringLiteral("/other.db");
    // Importing into a store that does not exist yet creates it.
    r = runTool({QStringLiteral("import"), file, QStringLiteral("/hive"), other});
    QCOMPARE(r.exitCode, 0);
    // 5 keys are App, Дни, its two dated keys and Правила; 4 values are Name, Count, Ratio and
    // InData.
    QCOMPARE(r.out, QStringLiteral("Imported 5 key(s) and 4 value(s).\n") + kOk);
    const QString again = m_dirs->root() + QStringLiteral("/again.reg");
    r = runTool({QStringLiteral("export"), kApp, again, QStringLiteral("/hive"), other});
    QCOMPARE(r.exitCode, 0);
    // A byte-for-byte equal export means import kept names, types, value order, key order and
    // empty keys.
    QCOMPARE(test::FileBytes(again), expected);
}

// export and the output of a query into what is not a regular file: a FIFO
// is written into and stays one, a folder is refused, a full device is a
// failure with its cause, and none of them is replaced.
void TestStoreTool::exportIntoWhatIsNoFile()
{
    // Skipped unless the test can create a device node, which usually needs root.
    const QStringList hive{QStringLiteral("/hive"), m_hive};
    const QString full = m_dirs->root() + QStringLiteral("/full");
    // A character device node whose writes are expected to fail for lack of space, as the checks
    // below require.
    if (::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        QSKIP("cannot make a device node (needs root)");
    // Returns the file-type bits of path without following a symbolic link, or 0 when lstat fails.
    // This shows whether the tool replaced a special file with a regular one.
    const auto kind = [](const QString &path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
    };
    const QString plain = m_dirs->root() + QStringLiteral("/app.reg");
    // A normal export provides the reference bytes the FIFO must receive.
    QCOMPARE(runTool(QStringList{QStringLiteral("export"), kApp, plain} + hive).exitCode, 0);

    const QString fifo = m_dirs->root() + QStringLiteral("/fifo");
    // mkfifo must succeed here; unlike mknod it needs no privilege, so a failure is a real error.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opened before the export, without waiting; the export (a few hundred
    // bytes) fits in the FIFO.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Opening for reading with O_NONBLOCK returns at once even with no writer. Once it is open,
    // the tool's open for writing does not block either.
    QVERIFY(reader >= 0);
    // /y is given so that the existing FIFO counts as a target that may be written; the tool
    // writes into it rather than replacing it.
    Run r = runTool(QStringList{QStringLiteral("export"), kApp, fifo, QStringLiteral("/y")} + hive);
    QCOMPARE(r.exitCode, 0);
    QByteArray got(65536, '\0');
    // One read collects everything, because the whole export was already in the pipe when the tool
    // exited.
    const ssize_t n = ::read(reader, got.data(), size_t(got.size()));
    ::close(reader);
    QVERIFY(n > 0);
    got.truncate(n);
    QCOMPARE(got, test::FileBytes(plain));
    // The path must still be a FIFO, so no regular file was renamed over it.
    QCOMPARE(kind(fifo), mode_t(S_IFIFO));

    const QString folder = m_dirs->root() + QStringLiteral("/folder");
    QVERIFY(QDir().mkdir(folder));
    // A folder is refused even with /y, and the error names the folder.
    r = runTool(QStringList{QStringLiteral("export"), kApp, folder, QStringLiteral("/y")} + hive);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("«%1» не удалось создать: это папка").arg(folder)), qPrintable(r.err));
    // The folder still exists as a folder after the refused export.
    QCOMPARE(kind(folder), mode_t(S_IFDIR));

    // Writing to the device fails. The error names the path and gives the cause, no free space on
    // the device, and the exit code is 1.
    r = runTool(QStringList{QStringLiteral("export"), kApp, full, QStringLiteral("/y")} + hive);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("«%1» не удалось записать: на диске нет свободного места").arg(full)),
             qPrintable(r.err));
    // The device node is not replaced, even though the write to it failed.
    QCOMPARE(kind(full), mode_t(S_IFCHR));

    // The query's standard output is redirected to the device, so the tool's own printing fails,
    // not a file it opened.
    QProcess query;
    query.setStandardOutputFile(full);
    query.start(test::BinaryDir() + QStringLiteral("/tools/qvol-reg"),
                QStringList{QStringLiteral("query"), kApp, QStringLiteral("/s")} + hive);
    QVERIFY(query.waitForFinished(60000));
    QCOMPARE(query.exitCode(), 1);
    // The whole of standard error is compared: a write failure on standard output must be reported
    // once, with the system's reason, and nothing else.
    QCOMPARE(QString::fromUtf8(query.readAllStandardError()),
             QStringLiteral("ERROR: standard output cannot be written: No space left on device\n"));
    QCOMPARE(kind(full), mode_t(S_IFCHR));
}

// Each row is an import file that must be rejected whole, together with the fragment the error
// must contain. In that fragment, the word строка is followed by the number of the offending line.
void TestStoreTool::importRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("err");
    // The fourth line of head writes a valid value under a valid key. If any row wrote part of its
    // file, that key would appear in the store.
    const QByteArray head = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Planted]\n\"v\"=dword:1\n";
    // The bad DWORD data is on the fifth line of the file, after the four lines of head.
    QTest::newRow("malformed line") << QByteArray(head + "\"w\"=dword:xyz\n") << QStringLiteral("строка 5");
    // A key under another root is refused in the same way, reported at the fifth line.
    QTest::newRow("another root") << QByteArray(head + "[HKEY_CURRENT_USER\\Software]\n") << QStringLiteral("строка 5");
    // Without a recognised header the file is refused at its first line.
    QTest::newRow("not a registration file") << QByteArray("hello\n") << QStringLiteral("строка 1");
}

// A refused file writes nothing, not even its valid part.
void TestStoreTool::importRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, err);
    // The file is written and closed before the tool runs, so the tool reads the complete
    // contents.
    const QString path = m_dirs->root() + QStringLiteral("/bad.reg");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    // Imports into init's store, so a partial import would show up beside the existing keys.
    const Run r = runTool({QStringLiteral("import"), path, QStringLiteral("/hive"), m_hive});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QString());
    // The message must give the line and state that nothing was imported; standard output stays
    // empty, so no summary line appears.
    QVERIFY2(r.err.contains(err) && r.err.contains(QStringLiteral("Nothing was imported")), qPrintable(r.err));
    TRegistry reg(m_hive);
    // The key from the valid part of the file is absent, so the import was all or nothing.
    QVERIFY(!reg.KeyExists(QStringLiteral("SOFTWARE\\Planted")));
}

// Creates a QCoreApplication with no GUI and runs every test slot of the class in declaration
// order.
QTEST_GUILESS_MAIN(TestStoreTool)
#include "tst_store_tool.moc"
