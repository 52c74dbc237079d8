// The one write path of every file the program writes (platform/OutputFile):
// one table of targets (a new name, a regular file, a read-only file, a
// folder, a FIFO with and without a reader, /dev/full (a node of its own),
// a link to a regular file), written through the writer itself and through
// "--report --chart" run as the program; standard output that cannot be
// written; and the Russian words of the causes.
#include "TestSupport.h"

#include "platform/OutputFile.h"
#include "platform/Texts.h"
#include "store/Layout.h"
#include "store/Texts.h"

#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <functional>
#include <poll.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace qvol;

namespace {

enum class Target { New, Regular, ReadOnly, Folder, Fifo, FifoNoReader, DevFull, Link };

const QByteArray kOld("the old contents\n");

struct Prepared {
    QString path;    // what the writer is given
    QString file;    // the regular file behind it, for the link
    int reader = -1; // the FIFO's reading end
    ino_t inode = 0; // of the regular file before
};

Prepared Prepare(Target target, const QString &dir)
{
    Prepared p;
    const QByteArray name = QFile::encodeName(dir + QStringLiteral("/target"));
    p.path = dir + QStringLiteral("/target");
    switch (target) {
    case Target::New: break;
    case Target::Regular:
    case Target::ReadOnly:
        test::WriteFileBytes(p.path, kOld);
        ::chmod(name.constData(), target == Target::Regular ? 0640 : 0444);
        break;
    case Target::Folder: QDir().mkdir(p.path); break;
    case Target::Fifo:
    case Target::FifoNoReader:
        ::mkfifo(name.constData(), 0600);
        // Opened before the write, non-blocking: the test never waits on
        // the FIFO itself.
        if (target == Target::Fifo)
            p.reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        break;
    case Target::DevFull:
        // A node of the device /dev/full (1, 7) of the test's own: a writer
        // that replaced it would not take the system's.
        if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
            p.path.clear();
        break;
    case Target::Link:
        p.file = dir + QStringLiteral("/real");
        test::WriteFileBytes(p.file, kOld);
        ::chmod(QFile::encodeName(p.file).constData(), 0604);
        ::symlink("real", name.constData());
        break;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(p.file.isEmpty() ? p.path : p.file).constData(), &st) == 0)
        p.inode = st.st_ino;
    return p;
}

// Reads what the FIFO holds, while `running` says the writer may still write
// (bounded by the deadline).
QByteArray Drain(int fd, const std::function<bool()> &running, int ms = 60000)
{
    QByteArray got;
    QDeadlineTimer deadline(ms);
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        ::poll(&pfd, 1, 50);
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            got.append(buf, n);
        if (!running() || deadline.hasExpired()) {
            while ((n = ::read(fd, buf, sizeof buf)) > 0)
                got.append(buf, n);
            return got;
        }
    }
}

mode_t FileMode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

mode_t LinkMode(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

ino_t Inode(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

mode_t Umask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// What the folder holds besides the target: a temporary file left behind
// would show here.
QStringList Leftovers(const QString &dir)
{
    QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(QStringLiteral("target"));
    names.removeAll(QStringLiteral("real"));
    return names;
}

// The target after a write that was to succeed (`data` written) or fail
// (nothing changed), whatever wrote it.
void CheckTarget(Target target, const Prepared &p, const QString &dir, bool written, const QByteArray &data,
                 const QByteArray &fromFifo)
{
    QCOMPARE(Leftovers(dir), QStringList());
    switch (target) {
    case Target::New:
        QVERIFY(S_ISREG(LinkMode(p.path)));
        QCOMPARE(test::FileBytes(p.path), data);
        QCOMPARE(FileMode(p.path) & 07777, 0666 & ~Umask());
        break;
    case Target::Regular:
        QCOMPARE(test::FileBytes(p.path), data);
        QCOMPARE(FileMode(p.path) & 07777, mode_t(0640));
        QVERIFY(Inode(p.path) != p.inode); // replaced whole, not rewritten in place
        break;
    case Target::ReadOnly:
        QCOMPARE(test::FileBytes(p.path), kOld);
        QCOMPARE(FileMode(p.path) & 07777, mode_t(0444));
        QCOMPARE(Inode(p.path), p.inode);
        break;
    case Target::Folder:
        QVERIFY(S_ISDIR(LinkMode(p.path)));
        QCOMPARE(QDir(p.path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        break;
    case Target::Fifo:
        QVERIFY(S_ISFIFO(LinkMode(p.path)));
        QCOMPARE(fromFifo, data);
        break;
    case Target::FifoNoReader: QVERIFY(S_ISFIFO(LinkMode(p.path))); break;
    case Target::DevFull:
        QVERIFY(S_ISCHR(LinkMode(p.path)));
        QCOMPARE(Inode(p.path), p.inode);
        break;
    case Target::Link:
        QVERIFY(S_ISLNK(LinkMode(p.path)));
        QCOMPARE(QFile::symLinkTarget(p.path), p.file);
        QCOMPARE(test::FileBytes(p.file), data);
        QCOMPARE(FileMode(p.file) & 07777, mode_t(0604));
        break;
    }
    Q_UNUSED(written);
}

void AddTargets()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<bool>("written");
    QTest::addColumn<int>("kind"); // OutputError::Kind
    QTest::addColumn<int>("code"); // its errno
    QTest::addColumn<QString>("cause");
    using K = OutputError::Kind;
    QTest::newRow("new file") << Target::New << true << int(K::None) << 0 << QString();
    QTest::newRow("regular file") << Target::Regular << true << int(K::None) << 0 << QString();
    QTest::newRow("read-only file") << Target::ReadOnly << false << int(K::System) << EACCES
                                    << QStringLiteral("нет прав доступа");
    QTest::newRow("folder") << Target::Folder << false << int(K::Directory) << 0 << QStringLiteral("это папка");
    QTest::newRow("FIFO") << Target::Fifo << true << int(K::None) << 0 << QString();
    QTest::newRow("FIFO without a reader")
        << Target::FifoNoReader << false << int(K::NoReader) << 0 << QStringLiteral("канал никто не читает");
    QTest::newRow("device full") << Target::DevFull << false << int(K::System) << ENOSPC
                               << QStringLiteral("на диске нет свободного места");
    QTest::newRow("link to a regular file") << Target::Link << true << int(K::None) << 0 << QString();
}

} // namespace

Q_DECLARE_METATYPE(Target)

class TestOutputFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_dirs = std::make_unique<test::ScopedUserDirs>();
        m_dir = m_dirs->root() + QStringLiteral("/out");
        QVERIFY(QDir().mkpath(m_dir));
    }
    void cleanup() { m_dirs.reset(); }

    void writer_data() { AddTargets(); }
    void writer()
    {
        QFETCH(Target, target);
        QFETCH(bool, written);
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(QString, cause);
        // File permissions count for the test as for a user.
        test::NoFileOverride asUser;
        if (target == Target::ReadOnly && !asUser.Ok())
            QSKIP("cannot drop the file capabilities");
        const Prepared p = Prepare(target, m_dir);
        if (p.path.isEmpty())
            QSKIP("cannot make a device node (needs root)");
        // More than the writer's buffer, so the data crosses several writes.
        QByteArray data;
        for (int i = 0; data.size() < 200 * 1024; ++i)
            data += QByteArray::number(i) + ",line of the output\n";
        const int reader = p.reader;
        QByteArray fromFifo;
        OutputError error;
        if (reader >= 0) {
            // The FIFO holds less than the data: it is read while written.
            QThread *writerThread = QThread::create([&] { error = WriteOutputFile(p.path, data); });
            writerThread->start();
            fromFifo = Drain(reader, [&] { return !writerThread->isFinished(); });
            QVERIFY(writerThread->wait(60000));
            delete writerThread;
            ::close(reader);
        } else {
            error = WriteOutputFile(p.path, data);
        }
        QCOMPARE(int(error.kind), kind);
        QCOMPARE(error.code, code);
        QCOMPARE(bool(error), !written);
        QCOMPARE(OutputErrorText(error), cause);
        CheckTarget(target, p, m_dir, written, data, fromFifo);
    }

    // "--report --chart TARGET" run as the program, as a user would (root
    // without its file capabilities), in a network namespace of its own.
    void chartCommand_data() { AddTargets(); }
    void chartCommand()
    {
        QFETCH(Target, target);
        QFETCH(bool, written);
        QFETCH(QString, cause);
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
            QSKIP("needs a network namespace of its own (root)");
        test::WriteRecord(m_dirs->hivePath(), QStringLiteral("01.03.2026"), QStringLiteral("eth0"),
                          {{layout::kInData, 300.0}, {layout::kOutData, 20.0}});
        const Prepared p = Prepare(target, m_dir);
        if (p.path.isEmpty())
            QSKIP("cannot make a device node (needs root)");
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral("unshare"),
                      {QStringLiteral("-n"), QStringLiteral("--"), QStringLiteral("setpriv"),
                       QStringLiteral("--bounding-set=-dac_override,-dac_read_search,-fowner"), QStringLiteral("--"),
                       test::BinaryDir() + QStringLiteral("/quorvane-ostrelink"), QStringLiteral("--report"),
                       QStringLiteral("--chart"), p.path, QStringLiteral("--adapter"), QStringLiteral("eth0"),
                       QStringLiteral("--from"), QStringLiteral("01.03.2026"), QStringLiteral("--to"),
                       QStringLiteral("03.03.2026")});
        QVERIFY(program.waitForStarted(30000));
        QByteArray fromFifo;
        if (p.reader >= 0) {
            fromFifo =
                Drain(p.reader, [&] { return program.state() != QProcess::NotRunning && !program.waitForFinished(0); });
            ::close(p.reader);
        }
        QVERIFY(program.state() == QProcess::NotRunning || program.waitForFinished(60000));
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == (written ? 0 : 1), qPrintable(err));
        if (written) {
            QCOMPARE(err, QString());
        } else {
            QCOMPARE(err, QStringLiteral("quorvane-ostrelink: файл «%1» не записан: %2\n").arg(p.path, cause));
        }
        // The picture the row's target got, as the writer would have put it.
        QByteArray png;
        if (target == Target::Fifo)
            png = fromFifo;
        else if (written)
            png = test::FileBytes(target == Target::Link ? p.file : p.path);
        if (written) {
            // Whole: the signature first, the end chunk last.
            QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
            QVERIFY(png.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8)));
        }
        CheckTarget(target, p, m_dir, written, png, fromFifo);
    }

    // Standard output that cannot take the report is a failure with its
    // cause, exit status 1.
    void standardOutputFull()
    {
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
            QSKIP("needs a network namespace of its own (root)");
        for (const QStringList &args :
             {QStringList{QStringLiteral("--report"), QStringLiteral("--json")},
              QStringList{QStringLiteral("--report"), QStringLiteral("--connection"), QStringLiteral("--csv")}}) {
            QProcess program;
            program.setStandardOutputFile(QStringLiteral("/dev/full"));
            program.start(QStringLiteral("unshare"),
                          QStringList{QStringLiteral("-n"), QStringLiteral("--"),
                                      test::BinaryDir() + QStringLiteral("/quorvane-ostrelink")} +
                              args);
            QVERIFY(program.waitForFinished(60000));
            const QString err = QString::fromUtf8(program.readAllStandardError());
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QVERIFY2(program.exitCode() == 1, qPrintable(err));
            QVERIFY2(err.endsWith(QStringLiteral(
                         "quorvane-ostrelink: стандартный вывод не записан: на диске нет свободного места\n")),
                     qPrintable(err));
        }
    }

    // A reader that goes away is EPIPE, not a SIGPIPE that ends the program.
    void closedPipe()
    {
        int fds[2];
        QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
        ::close(fds[0]);
        QCOMPARE(WriteToDescriptor(fds[1], QByteArrayView("data")), EPIPE);
        ::close(fds[1]);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        QVERIFY(!sigismember(&pending, SIGPIPE));
    }

    // A temporary file that could not be made (the folder is missing)
    // leaves nothing, and so does a cancelled write.
    void cancelledAndMissingFolder()
    {
        const QString missing = m_dir + QStringLiteral("/no/such/file");
        QCOMPARE(WriteOutputFile(missing, "x"), OutputError::ofErrno(ENOENT));
        const QString file = m_dir + QStringLiteral("/target");
        QVERIFY(test::WriteFileBytes(file, kOld));
        {
            OutputFile out(file);
            QVERIFY(out.open());
            QVERIFY(out.write("half") == 4);
            out.cancel();
        }
        {
            OutputFile out(file);
            QVERIFY(out.open());
            QVERIFY(out.write(QByteArray(100 * 1024, 'x')) == 100 * 1024);
        } // destroyed without commit
        QCOMPARE(test::FileBytes(file), kOld);
        QCOMPARE(Leftovers(m_dir), QStringList());
    }

    // The causes a user reads are Russian; the log keeps English.
    void causesInRussian_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ENOENT") << SystemErrorText(ENOENT) << QStringLiteral("нет такого файла или папки");
        QTest::newRow("EISDIR") << SystemErrorText(EISDIR) << QStringLiteral("это папка");
        QTest::newRow("EROFS") << SystemErrorText(EROFS)
                               << QStringLiteral("файловая система доступна только для чтения");
        QTest::newRow("no words of its own")
            << SystemErrorText(EHWPOISON) << QStringLiteral("системная ошибка EHWPOISON");
        QTest::newRow("SQLite: damaged") << SqliteResultText(SQLITE_CORRUPT)
                                         << QStringLiteral("файл базы данных повреждён");
        QTest::newRow("SQLite: extended code") << SqliteResultText(SQLITE_IOERR_WRITE, ENOSPC)
                                               << QStringLiteral("ошибка ввода-вывода: на диске нет свободного места");
        QTest::newRow("SQLite: not a database")
            << SqliteResultText(SQLITE_NOTADB) << QStringLiteral("файл не является базой данных");
        QTest::newRow("the log") << OutputErrorLogText(OutputError::ofErrno(ENOSPC))
                                 << QStringLiteral("No space left on device");
    }
    void causesInRussian()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // Qt's own texts come in Russian once its translation is loaded.
    void qtTextsInRussian()
    {
        if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ru.qm")))
            QSKIP("Qt's Russian translation is not installed (qt6-translations-l10n)");
        QVERIFY(LoadQtTranslation());
        QVERIFY(LoadQtTranslation()); // once
        const QString text = QCoreApplication::translate("QCommandLineParser", "Unknown option '%1'.");
        QVERIFY2(text != QStringLiteral("Unknown option '%1'."), qPrintable(text));
    }

private:
    std::unique_ptr<test::ScopedUserDirs> m_dirs;
    QString m_dir;
};

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_output_file.moc"
