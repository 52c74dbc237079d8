#include "platform/PrivateDir.h"

#include "platform/Errno.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qvol {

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
            *error = QFile::decodeName(dir) + QStringLiteral(": ") + ErrnoText(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(dir.constData(), &st) != 0) {
        if (error)
            *error = QFile::decodeName(dir) + QStringLiteral(": ") + ErrnoText(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
        if (error)
            *error = QFile::decodeName(dir) + QStringLiteral(": not a private folder of this user");
        return false;
    }
    return true;
}

} // namespace qvol
