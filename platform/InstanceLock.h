// The mark of a running instance: an exclusive flock on a per-user lock
// file. Taking the lock is one atomic step, so of two instances started at
// the same moment exactly one gets it; the kernel drops it when the process
// ends in any way, so a killed instance never blocks the next start.
#pragma once

#include <QString>

namespace qvol {

// quorvane-ostrelink.lock in the user's runtime folder (UserRuntimeDir:
// $XDG_RUNTIME_DIR, else a private 0700 folder /tmp/quorvane-ostrelink-<uid>);
// `error` says why that folder cannot be used, and stays empty when it can.
QString InstanceLockPath(QString *error = nullptr);

// Takes the lock for the rest of the process's life. True when this process
// holds it (also on later calls); false when another process holds it or the
// lock file cannot be used (`error` then says why, and stays empty when
// another instance simply runs).
bool AcquireInstanceLock(QString *error = nullptr);

} // namespace qvol
