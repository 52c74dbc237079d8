/*
 * Turns the reason a file cannot be written into one of three causes a user can act on, either
 * from the errno of a failed call or by probing the file system. ProbeWriteBlock first checks
 * write access to the file and then to its folder with faccessat, mapping a recognised errno
 * through WriteBlockOfErrno. Only when neither check gives a known cause does it ask statvfs about
 * the folder for a read-only mount or no free blocks. WriteBlockName gives each cause its text for
 * messages.
 */
#include "platform/WriteBlock.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qvol {

WriteBlock WriteBlockOfErrno(int err)
{
    switch (err) {
    case EROFS: return WriteBlock::ReadOnlyFileSystem;
    case EACCES:
    case EPERM: return WriteBlock::NoPermission;
    case ENOSPC:
    case EDQUOT: return WriteBlock::DiskFull;
    default: return WriteBlock::Unknown;
    }
}

WriteBlock ProbeWriteBlock(const QString &file)
{
    const QByteArray path = QFile::encodeName(file);
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    // The file comes first, so an existing file that may not be written is reported even when its
    // folder is writable. A missing file fails with an errno that maps to Unknown, so the folder
    // is checked next.
    for (const QByteArray &p : {path, folder}) {
        // With the effective credentials, those a write uses.
        if (::faccessat(AT_FDCWD, p.constData(), W_OK, AT_EACCESS) != 0) {
            const WriteBlock block = WriteBlockOfErrno(errno);
            if (block != WriteBlock::Unknown)
                return block;
        }
    }
    struct statvfs fs {};
    if (::statvfs(folder.constData(), &fs) == 0) {
        if (fs.f_flag & ST_RDONLY)
            return WriteBlock::ReadOnlyFileSystem;
        // Root may use the reserved blocks, so f_bfree is what counts for
        // it.
        const unsigned long long free = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
        // Only a count of exactly zero blocks counts as full; a nearly full disk gives Unknown.
        if (free == 0)
            return WriteBlock::DiskFull;
    }
    return WriteBlock::Unknown;
}

const char *WriteBlockName(WriteBlock block)
{
    switch (block) {
    case WriteBlock::NoPermission: return "no permission to write";
    case WriteBlock::DiskFull: return "the disk is full";
    case WriteBlock::ReadOnlyFileSystem: return "read-only file system";
    case WriteBlock::Unknown: break;
    }
    return "unknown cause";
}

} // namespace qvol
