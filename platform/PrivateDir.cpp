#include "platform/PrivateDir.h"

#include "platform/Texts.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qvol {

namespace {

// Qt 6.4 hands a relative $XDG_* value back as it is, which would put our
// files below whatever folder the program was started in.
QString AbsoluteLocation(QStandardPaths::StandardLocation location, QLatin1String belowHome)
{
    const QString path = QStandardPaths::writableLocation(location);
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    return QDir::homePath() + belowHome;
}

} // namespace

QString UserDataHome()
{
    return AbsoluteLocation(QStandardPaths::GenericDataLocation, QLatin1String("/.local/share"));
}

QString UserConfigHome()
{
    return AbsoluteLocation(QStandardPaths::GenericConfigLocation, QLatin1String("/.config"));
}

QString UserRuntimeDir(QString *error)
{
    if (error)
        error->clear();
    // Qt replaces a runtime folder that fails its checks by one of its own
    // in /tmp (and says so); ours takes that place, checked the same way.
    const QString env = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(env)) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!dir.isEmpty() && QDir::cleanPath(dir) == QDir::cleanPath(env))
            return QDir::cleanPath(dir);
    }
    const QString own = QStringLiteral("/tmp/quorvane-ostrelink-%1").arg(::getuid());
    QString problem;
    if (!EnsurePrivateDir(own, &problem) && error)
        *error = problem;
    return own;
}

int MakePrivateDirs(const QString &dir, QString *failed)
{
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    QString built;
    const QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        built += u'/' + part;
        if (::mkdir(QFile::encodeName(built).constData(), 0700) != 0 && errno != EEXIST) {
            const int err = errno;
            if (failed)
                *failed = built;
            return err;
        }
    }
    return 0;
}

// Anything but a real folder of ours, closed to others, could let another
// user hold our lock or point it elsewhere.
bool EnsurePrivateDir(const QString &path, QString *error)
{
    const QByteArray dir = QFile::encodeName(path);
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = PathProblemText(QFile::decodeName(dir), SystemErrorText(errno));
        return false;
    }
    struct stat st {};
    if (::lstat(dir.constData(), &st) != 0) {
        if (error)
            *error = PathProblemText(QFile::decodeName(dir), SystemErrorText(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
        if (error)
            *error = PathProblemText(QFile::decodeName(dir), NotAPrivateFolderText());
        return false;
    }
    return true;
}

} // namespace qvol
