// Folders that only this user may enter: the store's folder, the lock's
// fallback folder, the autostart folder.
#pragma once

#include <QString>

namespace qvol {

// Creates the missing folders of `dir` with mode 0700, whatever the umask;
// folders that exist are left as they are. Returns 0, or the errno of the
// first folder that could not be made (named in `failed`).
int MakePrivateDirs(const QString &dir, QString *failed = nullptr);

// Makes sure `dir` is a folder (not a link) owned by this user and closed to
// everybody else, creating it with mode 0700 when it is missing.
bool EnsurePrivateDir(const QString &dir, QString *error);

} // namespace qvol
