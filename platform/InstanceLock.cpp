/*
 * Marks a running instance by holding an exclusive, non-blocking flock on a lock file in the
 * user's runtime folder. A static descriptor remembers a lock once it is taken, so later calls in
 * the same process succeed at once.
 */
#include "platform/InstanceLock.h"

#include "platform/Texts.h"
#include "platform/PrivateDir.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace qvol {

namespace {

const char kLockName[] = "quorvane-ostrelink.lock";

} // namespace

QString InstanceLockPath(QString *error)
{
    return UserRuntimeDir(error) + u'/' + QLatin1String(kLockName);
}

bool AcquireInstanceLock(QString *error)
{
    // The descriptor is never closed: the lock lives as long as the process.
    static std::mutex guard;
    static int heldFd = -1;
    // The mutex stops two threads making a first call together from both opening and locking; the
    // second one finds heldFd already set.
    std::lock_guard<std::mutex> lock(guard);
    if (heldFd >= 0)
        return true;

    QString problem;
    const QString path = InstanceLockPath(&problem);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    const QByteArray encoded = QFile::encodeName(path);
    // O_NOFOLLOW refuses a symbolic link placed at the lock path, and O_CLOEXEC keeps programs
    // started by exec from holding the lock.
    const int fd = ::open(encoded.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = PathProblemText(path, SystemErrorText(errno));
        return false;
    }
    int rc;
    do {
        // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; an
        // interrupted call is retried.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        if (error)
            *error = err == EWOULDBLOCK ? QString() : PathProblemText(path, SystemErrorText(err));
        return false;
    }
    heldFd = fd;
    return true;
}

} // namespace qvol
