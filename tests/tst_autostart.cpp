// The login autostart entry: its text, the quoting of the program path in
// its Exec line, and writing and removing it under a temporary
// XDG_CONFIG_HOME.
#include "TestSupport.h"

#include "platform/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace qvol;

namespace {

// An independent reading of an Exec value as a desktop session reads it:
// first the string escapes of the value, then the quoting of the command
// line, then the "%%" field code.
QStringList ReadExec(const QString &value)
{
    // First pass, the desktop-entry string escapes: \s, \n, \t and \r become their characters, and
    // any other escaped character stands for itself (for example, "\\" gives "\"). A lone trailing
    // backslash is kept.
    QString s;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            s += n == u's'   ? QChar(u' ')
                 : n == u'n' ? QChar(u'\n')
                 : n == u't' ? QChar(u'\t')
                 : n == u'r' ? QChar(u'\r')
                             : n;
        } else {
            s += value[i];
        }
    }
    // Second pass: split on spaces outside double quotes. Inside quotes, a backslash escapes only
    // ", `, $ and \. For example, the file text "/opt/a\\"b/qvol" becomes "/opt/a\"b/qvol" after
    // the first pass and /opt/a"b/qvol after this one.
    QStringList args;
    QString cur;
    bool inArg = false, quoted = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < s.size() && QStringLiteral("\"`$\\").contains(s[i + 1]))
                cur += s[++i];
            else if (c == u'"')
                quoted = false;
            else
                cur += c;
        } else if (c == u'"') {
            // A quote starts an argument even when nothing follows, so "" gives one empty
            // argument.
            quoted = inArg = true;
        } else if (c == u' ') {
            // Runs of spaces yield no empty arguments, because inArg is false between them.
            if (inArg)
                args << cur;
            cur.clear();
            inArg = false;
        } else {
            cur += c;
            inArg = true;
        }
    }
    if (inArg)
        args << cur;
    // "%%" is undone only after splitting. Other field codes are left as they are.
    for (QString &a : args)
        a.replace(QLatin1String("%%"), QLatin1String("%"));
    return args;
}

QString ExecLine(const QString &entryText)
{
    // Only the first Exec= line counts. If there is none, the result is an empty string.
    for (const QString &line : entryText.split(u'\n'))
        if (line.startsWith(QLatin1String("Exec=")))
            return line.mid(5);
    return QString();
}

QString ReadAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestAutostart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void execQuoting_data();
    void execQuoting();
    void entryText();
    void writeAndRemove();
    void writeCreatesPrivateFolder();
    void writeFailureIsReported();
    void failureTexts_data();
    void failureTexts();
    void pathWithoutXdgConfigHome();
};

void TestAutostart::execQuoting_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec"); // the Exec value as written in the file
    // The expected values are escaped twice: once by the quoting rules, then each backslash is
    // doubled again by the string escapes.
    QTest::newRow("plain") << "/usr/bin/quorvane-ostrelink"
                           << "/usr/bin/quorvane-ostrelink";
    QTest::newRow("spaces") << "/opt/My Apps/qvol"
                            << "\"/opt/My Apps/qvol\"";
    QTest::newRow("double quote") << "/opt/a\"b/qvol"
                                  << "\"/opt/a\\\\\"b/qvol\"";
    QTest::newRow("dollar and backquote") << "/opt/$x`y`/qvol"
                                          << "\"/opt/\\\\$x\\\\`y\\\\`/qvol\"";
    QTest::newRow("backslash") << "/opt/a\\b/qvol"
                               << "\"/opt/a\\\\\\\\b/qvol\"";
    // A percent sign is doubled but does not force quotes. Spaces, quotes, shell characters and
    // control characters do.
    QTest::newRow("percent") << "/opt/100%/qvol"
                             << "/opt/100%%/qvol";
    QTest::newRow("percent with space") << "/opt/100 %/qvol"
                                        << "\"/opt/100 %%/qvol\"";
    QTest::newRow("single quote") << "/home/o'neil/qvol"
                                  << "\"/home/o'neil/qvol\"";
    QTest::newRow("tab") << "/opt/a\tb"
                         << "\"/opt/a\\tb\"";
    QTest::newRow("newline") << "/opt/a\nb"
                             << "\"/opt/a\\nb\"";
    QTest::newRow("cyrillic") << QStringLiteral("/home/иван/Программы/qvol")
                              << QStringLiteral("/home/иван/Программы/qvol");
    QTest::newRow("shell characters") << "/opt/a;b&c|d<e>f*g?h#i(j)~k"
                                      << "\"/opt/a;b&c|d<e>f*g?h#i(j)~k\"";
}

void TestAutostart::execQuoting()
{
    QFETCH(QString, path);
    QFETCH(QString, exec);
    // The written value must match the table exactly, and the reading in ReadExec must give back
    // the one original path.
    const QString written = ExecLine(AutostartEntryText(path));
    QCOMPARE(written, exec);
    // read back, it is one argument: the path itself
    QCOMPARE(ReadExec(written), QStringList{path});
}

void TestAutostart::entryText()
{
    const QString text = AutostartEntryText(QStringLiteral("/usr/bin/quorvane-ostrelink"));
    QVERIFY(text.startsWith(QLatin1String("[Desktop Entry]\n")));
    QVERIFY(text.endsWith(u'\n'));
    // Empty parts are skipped, so the trailing newline does not count as a line.
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    for (const char *line :
         {"Type=Application", "Name=Quorvane Ostrelink", "Exec=/usr/bin/quorvane-ostrelink", "Icon=quorvane-ostrelink",
          "Terminal=false", "X-GNOME-Autostart-enabled=true", "X-LXQt-Need-Tray=true"})
        QVERIFY2(lines.contains(QLatin1String(line)), line);
    // every key once
    QStringList keys;
    // The group header is skipped, and each key is the text before the first '='. Any duplicate
    // would shrink the list.
    for (const QString &l : lines.mid(1))
        keys << l.section(u'=', 0, 0);
    keys.removeDuplicates();
    QCOMPARE(keys.size(), lines.size() - 1);
}

void TestAutostart::writeAndRemove()
{
    test::ScopedUserDirs dirs;
    // The entry sits in an autostart folder under the config home set up below dirs.root().
    const QString expected = dirs.root() + QStringLiteral("/config/autostart/quorvane-ostrelink.desktop");
    QCOMPARE(AutostartEntryPath(), expected);

    const QString exe = QStringLiteral("/opt/Quorvane Group/bin/quorvane-ostrelink");
    QString error;
    QVERIFY2(WriteAutostartEntry(exe, &error), qPrintable(error));
    const QString text = ReadAll(expected);
    QCOMPARE(text, AutostartEntryText(exe));
    QCOMPARE(ReadExec(ExecLine(text)), QStringList{exe});

    // written again over the old one: replaced, no leftovers beside it
    QVERIFY(WriteAutostartEntry(QStringLiteral("/usr/bin/quorvane-ostrelink"), &error));
    QCOMPARE(ExecLine(ReadAll(expected)), QStringLiteral("/usr/bin/quorvane-ostrelink"));
    // Exactly one file, counting hidden ones, must remain in the folder, so no temporary or backup
    // file is left beside the entry.
    QCOMPARE(QDir(QFileInfo(expected).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    QVERIFY(RemoveAutostartEntry(&error));
    QVERIFY(!QFile::exists(expected));
    // removing what is not there is no failure
    QVERIFY(RemoveAutostartEntry(&error));
}

void TestAutostart::writeCreatesPrivateFolder()
{
    test::ScopedUserDirs dirs;
    // a config home that does not exist yet
    const QString home = dirs.root() + QStringLiteral("/fresh/config");
    // A nested config home that does not exist yet, so the write must create each missing level.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
    QVERIFY(WriteAutostartEntry(QStringLiteral("/usr/bin/quorvane-ostrelink")));
    const QFileInfo dir(home + QStringLiteral("/autostart"));
    QVERIFY(dir.isDir());
    // Group and other must get no permission bits on the created autostart folder.
    QCOMPARE(dir.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                  QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    QVERIFY(QFile::exists(home + QStringLiteral("/autostart/quorvane-ostrelink.desktop")));
}

void TestAutostart::writeFailureIsReported()
{
    test::ScopedUserDirs dirs;
    // a file where the autostart folder should be
    QFile blocker(dirs.root() + QStringLiteral("/config/autostart"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    QVERIFY(!WriteAutostartEntry(QStringLiteral("/usr/bin/quorvane-ostrelink"), &error));
    QVERIFY(error.contains(QLatin1String("autostart")));
    QVERIFY2(error.startsWith(
                 QStringLiteral("Не удалось записать файл «%1/quorvane-ostrelink.desktop»: ").arg(blocker.fileName())),
             qPrintable(error));
}

// What the user reads when the entry cannot be written or removed: a file
// stands where the configuration folder should be, or a folder where the
// entry's file should be. The system's reason follows the file's name.
void TestAutostart::failureTexts_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("start");
    QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("Не удалось создать папку «%1».");
    QTest::newRow("write") << QStringLiteral("write") << QStringLiteral("Не удалось записать файл «%1»: ");
    QTest::newRow("remove") << QStringLiteral("remove") << QStringLiteral("Не удалось удалить файл «%1»: ");
}

void TestAutostart::failureTexts()
{
    QFETCH(QString, what);
    QFETCH(QString, start);
    test::ScopedUserDirs dirs;
    const QString entry = AutostartEntryPath();
    const QString folder = QFileInfo(entry).path();
    QString error;
    if (what == QLatin1String("folder")) {
        // The config folder is replaced by a plain file, so creating the autostart folder fails.
        // That message is compared whole, with no system reason after it.
        const QString config = QFileInfo(folder).path();
        QVERIFY(QDir(config).removeRecursively());
        QFile blocker(config);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!WriteAutostartEntry(QStringLiteral("/usr/bin/quorvane-ostrelink"), &error));
        QCOMPARE(error, start.arg(folder));
        // The failed write must leave the blocking file in place.
        QVERIFY(QFileInfo(config).isFile()); // nothing lost
        return;
    }
    // A folder standing at the entry's own path makes both writing and removing the file fail.
    QVERIFY(QDir().mkpath(entry + QStringLiteral("/inside")));
    QVERIFY(what == QLatin1String("write") ? !WriteAutostartEntry(QStringLiteral("/usr/bin/quorvane-ostrelink"), &error)
                                           : !RemoveAutostartEntry(&error));
    QVERIFY2(error.startsWith(start.arg(entry)), qPrintable(error));
    // The message must be longer than the fixed start, which shows the system's reason was
    // appended.
    QVERIFY2(error.size() > start.arg(entry).size(), qPrintable(error)); // with the system's reason
    QVERIFY(QFileInfo(entry + QStringLiteral("/inside")).isDir());       // nothing lost
}

void TestAutostart::pathWithoutXdgConfigHome()
{
    test::ScopedUserDirs dirs;
    // HOME is restored before the comparisons, because a failing QCOMPARE returns at once and
    // would leave HOME changed.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(dirs.root()));
    qunsetenv("XDG_CONFIG_HOME");
    const QString unset = AutostartEntryPath();
    // A relative XDG_CONFIG_HOME must be ignored and the path must fall back to HOME/.config, the
    // same as when it is unset.
    qputenv("XDG_CONFIG_HOME", "relative/config"); // not absolute: ignored
    const QString relative = AutostartEntryPath();
    qputenv("HOME", oldHome);
    QCOMPARE(unset, dirs.root() + QStringLiteral("/.config/autostart/quorvane-ostrelink.desktop"));
    QCOMPARE(relative, unset);
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
