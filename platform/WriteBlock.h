// Why a file cannot be written, in the terms a user can act on: the file
// system is read-only, the user may not write there, or the disk is full.
#pragma once

#include <QString>

namespace qvol {

enum class WriteBlock {
    Unknown,            // none of the three below
    NoPermission,       // the file or its folder is not writable for this user
    DiskFull,           // no space (or quota) left
    ReadOnlyFileSystem, // the file system is mounted read-only
};

// The block an errno of a failed open or write stands for; Unknown for others.
WriteBlock WriteBlockOfErrno(int err);

// Asks the file system why `file` cannot be written: whether it (or, when it
// does not exist or the folder is the question, its folder, where journal
// files are made) is on a read-only file system, not writable for this user,
// or on a file system without free space. Unknown when none of these holds.
WriteBlock ProbeWriteBlock(const QString &file);

// "read-only file system", "no permission to write", "the disk is full".
const char *WriteBlockName(WriteBlock block);

} // namespace qvol
