// The per-user lock that marks a running instance.
#include "TestSupport.h"

#include "platform/InstanceLock.h"
#include "platform/PrivateDir.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace qvol;

// Tests where the instance lock file goes, how its folder is vetted, and that the lock admits one
// holder at a time; every case but privateFolderIsChecked sets up test::ScopedUserDirs first.
class TestInstanceLock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lockLivesInTheRuntimeFolder()
    {
        test::ScopedUserDirs dirs;
        // With the runtime folder set by the fixture, the lock sits directly inside it under a
        // fixed file name.
        QCOMPARE(InstanceLockPath(),
                 QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + QStringLiteral("/quorvane-ostrelink.lock"));
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        // An empty value and a relative path are both refused, so the path falls back to a /tmp
        // folder named with the numeric user id; for uid 1000 that is
        // /tmp/quorvane-ostrelink-1000.
        for (const char *value : {"", "relative/dir"}) {
            qputenv("XDG_RUNTIME_DIR", value);
            QCOMPARE(InstanceLockPath(),
                     QStringLiteral("/tmp/quorvane-ostrelink-%1/quorvane-ostrelink.lock").arg(::getuid()));
        }
        // Puts back the saved value so the environment is as the fixture left it.
        qputenv("XDG_RUNTIME_DIR", saved);
    }

    // A runtime folder that anybody else could enter or swap is not used;
    // the lock then goes to the program's own private folder in /tmp.
    void runtimeFolderIsChecked_data()
    {
        // Each row's kind selects how the runtime folder is prepared, and used says whether
        // UserRuntimeDir must accept it rather than fall back.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("used");
        QTest::newRow("missing: created 0700") << "missing" << true;
        QTest::newRow("existing 0700") << "private" << true;
        QTest::newRow("open to others") << "open" << false;
        QTest::newRow("a link to a private folder") << "link" << false;
        QTest::newRow("a plain file") << "file" << false;
        QTest::newRow("another user's folder") << "foreign" << false;
    }
    void runtimeFolderIsChecked()
    {
        QFETCH(QString, kind);
        QFETCH(bool, used);
        test::ScopedUserDirs dirs;
        // Each row gets its own name under the fixture root, such as root/run-open; for "missing"
        // nothing is created, so the code under test must make it.
        const QString dir = dirs.root() + QStringLiteral("/run-") + kind;
        const auto privateMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        if (kind == QLatin1String("private") || kind == QLatin1String("open") || kind == QLatin1String("foreign")) {
            QVERIFY(QDir().mkdir(dir));
            // 0x7755 in Qt's permission flags is rwxr-xr-x, so group and others can read and enter
            // the folder.
            QVERIFY(
                QFile::setPermissions(dir, kind == QLatin1String("open") ? QFile::Permissions(0x7755) : privateMode));
            // Handing the folder to uid+1 needs privilege; without it chown fails and the row is
            // skipped rather than failed.
            if (kind == QLatin1String("foreign") &&
                ::chown(QFile::encodeName(dir).constData(), ::getuid() + 1, -1) != 0)
                QSKIP("changing a folder's owner needs root");
        } else if (kind == QLatin1String("link")) {
            const QString real = dirs.root() + QStringLiteral("/real");
            QVERIFY(QDir().mkdir(real));
            QVERIFY(QFile::setPermissions(real, privateMode));
            // The runtime path is a symlink to a 0700 folder, so a check that followed links would
            // accept it.
            QVERIFY(QFile::link(real, dir));
        } else if (kind == QLatin1String("file")) {
            QFile f(dir);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));

        const QString own = QStringLiteral("/tmp/quorvane-ostrelink-%1").arg(::getuid());
        // Preset to a non-empty text so the check below proves UserRuntimeDir clears it; falling
        // back is not an error.
        QString error = QStringLiteral("unset");
        QCOMPARE(UserRuntimeDir(&error), used ? dir : own);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(InstanceLockPath(), (used ? dir : own) + QStringLiteral("/quorvane-ostrelink.lock"));
        const QFileInfo chosen(used ? dir : own);
        QVERIFY(chosen.isDir() && !chosen.isSymLink());
        // Masking with 0x0077 keeps only the group and other bits, and none may be set on the
        // chosen folder, whether it was given or created.
        QCOMPARE(chosen.permissions() & 0x0077, QFile::Permissions());
    }

    void privateFolderIsChecked_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("cause"); // after "FOLDER: ", in Russian
        // The expected error is the folder path, then ": ", then this text, as the comparison
        // below builds it.
        const QString notPrivate = QStringLiteral("не является личной папкой пользователя");
        QTest::newRow("missing: created 0700") << "missing" << true << QString();
        QTest::newRow("existing 0700") << "private" << true << QString();
        QTest::newRow("open to others") << "open" << false << notPrivate;
        QTest::newRow("a link to a folder") << "link" << false << notPrivate;
        QTest::newRow("a plain file") << "file" << false << notPrivate;
        QTest::newRow("below a plain file")
            << "below a file" << false << QStringLiteral("часть пути не является папкой");
    }
    void privateFolderIsChecked()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ok);
        QFETCH(QString, cause);
        // A fresh temporary folder for each row, so rows never see each other's files.
        QTemporaryDir tmp;
        QString dir = tmp.path() + QStringLiteral("/lockdir");
        if (kind == QLatin1String("private") || kind == QLatin1String("open")) {
            QVERIFY(QDir().mkdir(dir));
            QVERIFY(QFile::setPermissions(dir, kind == QLatin1String("open")
                                                   ? QFile::Permissions(0x7755)
                                                   : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QDir().mkdir(tmp.path() + QStringLiteral("/real")));
            QVERIFY(QFile::link(tmp.path() + QStringLiteral("/real"), dir));
        } else if (kind == QLatin1String("file") || kind == QLatin1String("below a file")) {
            QFile f(dir);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The path now runs through a regular file, so creation must fail with the
            // path-component cause instead of the not-private one.
            if (kind == QLatin1String("below a file"))
                dir += QStringLiteral("/sub");
        }
        QString error;
        // Success must leave error empty; failure must set it to the exact message.
        QCOMPARE(EnsurePrivateDir(dir, &error), ok);
        QCOMPARE(error, ok ? QString() : dir + QStringLiteral(": ") + cause);
        if (ok)
            QCOMPARE(QFileInfo(dir).permissions() & 0x0077, QFile::Permissions());
    }

    // The last test: once taken, the lock stays with this process.
    void onlyOneHolderAtATime()
    {
        test::ScopedUserDirs dirs;
        // The lock file is opened and locked directly with flock, acting as another running
        // instance.
        const QByteArray path = QFile::encodeName(InstanceLockPath());
        const int other = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(other >= 0);
        // LOCK_NB makes the attempt return at once; 0 means this descriptor now holds the
        // exclusive lock.
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);

        QString error = QStringLiteral("unset");
        QVERIFY(!AcquireInstanceLock(&error));
        QVERIFY2(error.isEmpty(), qPrintable(error)); // another instance, not a failure

        // The holder ends (as a killed process would): the lock is free.
        ::close(other);
        // Closing the only descriptor releases its flock lock, so acquisition now succeeds.
        QVERIFY(AcquireInstanceLock(&error));
        // A second call in the same process also succeeds, here without an error pointer.
        QVERIFY(AcquireInstanceLock());

        const int late = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(late >= 0);
        // -1 shows the lock is still held after both calls, so a new open file description cannot
        // take it; that is why this case runs last.
        QCOMPARE(::flock(late, LOCK_EX | LOCK_NB), -1);
        ::close(late);
    }
};

// Runs the cases with a QCoreApplication, since no window is shown.
QTEST_GUILESS_MAIN(TestInstanceLock)
#include "tst_instance_lock.moc"
