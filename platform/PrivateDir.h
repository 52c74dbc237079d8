// The user's folders: where the XDG base directories are, and folders that
// only this user may enter (the store's folder, the runtime folder, the
// autostart folder).
#pragma once

#include <QString>

namespace qvol {

// $XDG_DATA_HOME and $XDG_CONFIG_HOME as QStandardPaths gives them; a
// relative value counts as unset (~/.local/share, ~/.config), as the XDG
// base directory rules ask.
QString UserDataHome();
QString UserConfigHome();

// The user's runtime folder: $XDG_RUNTIME_DIR when it is an absolute path
// that passes QStandardPaths' checks (a folder of this user, not a link,
// mode 0700; made when missing). Otherwise, or when it fails them, a folder
// of our own, /tmp/quorvane-ostrelink-<uid>, made and checked by
// EnsurePrivateDir; `error` then says why that one cannot be used (and stays
// empty when it can).
QString UserRuntimeDir(QString *error = nullptr);

// Creates the missing folders of `dir` with mode 0700, whatever the umask;
// folders that exist are left as they are. Returns 0, or the errno of the
// first folder that could not be made (named in `failed`).
int MakePrivateDirs(const QString &dir, QString *failed = nullptr);

// Makes sure `dir` is a folder (not a link) owned by this user and closed to
// everybody else, creating it with mode 0700 when it is missing.
bool EnsurePrivateDir(const QString &dir, QString *error);

} // namespace qvol
