#include "platform/OutputFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvol {

namespace {

constexpr qsizetype kBufferSize = 64 * 1024;

// The process's umask without changing it (umask(2) cannot read it alone
// and is not thread-safe): the "Umask:" line of /proc/self/status.
mode_t CurrentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return mode_t(mask & 0777);
        }
    }
    return 022;
}

int CloseChecked(int fd)
{
    // Linux closes the descriptor even when close reports EINTR.
    if (::close(fd) != 0 && errno != EINTR)
        return errno;
    return 0;
}

} // namespace

QString OutputErrorLogText(const OutputError &error)
{
    switch (error.kind) {
    case OutputError::Kind::None: return QStringLiteral("no error");
    case OutputError::Kind::System: return QString::fromLocal8Bit(std::strerror(error.code));
    case OutputError::Kind::Directory: return QStringLiteral("it is a folder");
    case OutputError::Kind::Unsupported: return QStringLiteral("neither a regular file, a FIFO nor a character device");
    case OutputError::Kind::NoReader: return QStringLiteral("no process reads the FIFO");
    }
    return QString();
}

int WriteToDescriptor(int fd, QByteArrayView data)
{
    // A pipe whose reader went away raises SIGPIPE, which ends the process:
    // blocked here, the write fails with EPIPE instead, and a SIGPIPE it
    // raised is taken from the pending signals before the mask returns.
    sigset_t pipeSet, previous, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
    sigemptyset(&pending);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    int err = 0;
    const char *p = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(std::min<qsizetype>(left, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if (n == 0) {
            err = EIO;
            break;
        }
        p += n;
        left -= n;
    }
    if (err == EPIPE && !wasPending) {
        const timespec zero{};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return err;
}

OutputFile::OutputFile(const QString &path, QObject *parent) : QIODevice(parent), m_path(path) {}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::fail(OutputError error)
{
    if (!m_error)
        m_error = error;
    discard();
    return false;
}

void OutputFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(m_temp.constData());
        m_temp.clear();
    }
    m_buffer.clear();
    if (isOpen())
        QIODevice::close();
}

void OutputFile::cancel()
{
    discard();
}

bool OutputFile::open(OpenMode mode)
{
    if (isOpen() || (mode & ~(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) ||
        !(mode & QIODevice::WriteOnly))
        return fail(OutputError::ofErrno(EINVAL));
    m_error = {};
    const QByteArray name = QFile::encodeName(m_path);
    if (name.isEmpty())
        return fail(OutputError::ofErrno(ENOENT));

    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        if (errno != ENOENT)
            return fail(OutputError::ofErrno(errno));
        // A new file; a link that points nowhere is refused rather than
        // replaced by a file.
        struct stat link {};
        if (::lstat(name.constData(), &link) == 0)
            return fail(OutputError::ofErrno(ENOENT));
        m_replace = true;
        m_target = name;
    } else if (S_ISDIR(st.st_mode)) {
        return fail({OutputError::Kind::Directory, 0});
    } else if (S_ISREG(st.st_mode)) {
        // Permission as the kernel would judge a write into the file itself.
        if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
            return fail(OutputError::ofErrno(errno));
        m_replace = true;
        m_target = name;
        struct stat link {};
        if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
            // The link stays: its final target is replaced.
            char *real = ::realpath(name.constData(), nullptr);
            if (!real)
                return fail(OutputError::ofErrno(errno));
            m_target = QByteArray(real);
            std::free(real);
        }
    } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        m_replace = false;
    } else {
        return fail({OutputError::Kind::Unsupported, 0});
    }

    if (!m_replace) {
        // Without O_NONBLOCK a FIFO that nobody reads would block the open
        // for ever; with it, such a FIFO is ENXIO.
        const int fd = ::open(name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            const int err = errno;
            return fail(err == ENXIO && S_ISFIFO(st.st_mode) ? OutputError{OutputError::Kind::NoReader, 0}
                                                             : OutputError::ofErrno(err));
        }
        m_fd = fd;
        struct stat opened {};
        if (::fstat(fd, &opened) != 0)
            return fail(OutputError::ofErrno(errno));
        if (!S_ISFIFO(opened.st_mode) && !S_ISCHR(opened.st_mode))
            return fail({OutputError::Kind::Unsupported, 0});
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            return fail(OutputError::ofErrno(errno));
    } else {
        const QFileInfo target(QFile::decodeName(m_target));
        const QByteArray temp = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                                                  QStringLiteral(".XXXXXX"));
        QByteArray pattern = temp;
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return fail(OutputError::ofErrno(errno));
        m_fd = fd;
        m_temp = pattern;
        // The mode of the file it replaces (and its owner, where allowed),
        // else that of a new file under the umask.
        struct stat existing {};
        const bool exists = ::stat(m_target.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
        // Not its set-user-ID and set-group-ID bits: a write by its owner clears
        // them too.
        const mode_t mode = exists ? (existing.st_mode & 01777) : (0666 & ~CurrentUmask());
        if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()))
            (void)!::fchown(fd, existing.st_uid, existing.st_gid);
        if (::fchmod(fd, mode) != 0)
            return fail(OutputError::ofErrno(errno));
    }
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool OutputFile::flushBuffer()
{
    if (m_buffer.isEmpty())
        return true;
    const int err = WriteToDescriptor(m_fd, m_buffer);
    m_buffer.clear();
    if (err != 0)
        return fail(OutputError::ofErrno(err));
    return true;
}

qint64 OutputFile::writeData(const char *data, qint64 size)
{
    if (m_fd < 0 || m_error)
        return -1;
    m_buffer.append(data, qsizetype(size));
    if (m_buffer.size() >= kBufferSize && !flushBuffer())
        return -1;
    return size;
}

bool OutputFile::commit()
{
    if (m_error)
        return false;
    if (m_fd < 0)
        return fail(OutputError::ofErrno(EBADF));
    if (!flushBuffer())
        return false;
    if (m_replace && ::fsync(m_fd) != 0)
        return fail(OutputError::ofErrno(errno));
    const int fd = m_fd;
    m_fd = -1;
    if (const int err = CloseChecked(fd))
        return fail(OutputError::ofErrno(err));
    if (m_replace) {
        if (::rename(m_temp.constData(), m_target.constData()) != 0)
            return fail(OutputError::ofErrno(errno));
        m_temp.clear();
        // The new name on disk too; a folder that cannot be synced
        // changes nothing of what was written.
        const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(m_target)).absolutePath());
        const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    QIODevice::close();
    return true;
}

OutputError WriteOutputFile(const QString &path, QByteArrayView data)
{
    OutputFile file(path);
    if (!file.open() || file.write(data.data(), data.size()) != data.size() || !file.commit())
        return file.error() ? file.error() : OutputError::ofErrno(EIO);
    return {};
}

int OpenInputFile(QFile &file, const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty())
        return ENOENT;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return err;
    }
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return EIO;
    }
    return 0;
}

} // namespace qvol
