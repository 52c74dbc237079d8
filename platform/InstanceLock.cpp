#include "platform/InstanceLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvol {

namespace {

const char kLockName[] = "quorvane-ostrelink.lock";

QString ErrnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

// The private folder used when there is no runtime folder must be a real
// folder (not a link) owned by us and closed to others; anything else could
// let another user hold our lock or point it elsewhere.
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

QString InstanceLockPath()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/'))
        return QFile::decodeName(runtime) + u'/' + QLatin1String(kLockName);
    return QStringLiteral("/tmp/quorvane-ostrelink-%1/").arg(::getuid()) + QLatin1String(kLockName);
}

bool AcquireInstanceLock(QString *error)
{
    // The descriptor is never closed: the lock lives as long as the process.
    static std::mutex guard;
    static int heldFd = -1;
    std::lock_guard<std::mutex> lock(guard);
    if (heldFd >= 0)
        return true;

    const QString path = InstanceLockPath();
    const QByteArray encoded = QFile::encodeName(path);
    if (!qgetenv("XDG_RUNTIME_DIR").startsWith('/')) {
        if (!EnsurePrivateDir(path.left(path.lastIndexOf(u'/')), error))
            return false;
    }
    const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = path + QStringLiteral(": ") + ErrnoText(errno);
        return false;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (error)
            *error = err == EWOULDBLOCK ? QString() : path + QStringLiteral(": ") + ErrnoText(err);
        return false;
    }
    heldFd = fd;
    return true;
}

} // namespace qvol
