// The login autostart entry of the desktop session: a desktop entry file in
// $XDG_CONFIG_HOME/autostart (by default ~/.config/autostart) that starts
// the program when the user logs in.
#pragma once

#include <QString>

namespace qvol {

// $XDG_CONFIG_HOME/autostart/quorvane-ostrelink.desktop
QString AutostartEntryPath();

// One argument of an Exec line: left bare when it holds no reserved
// character, otherwise in double quotes with ", `, $ and \ escaped by a
// backslash; "%" doubled (field codes). The result still needs the string
// escaping of desktop entry values (see DesktopStringEscape).
QString QuoteExecArgument(const QString &argument);

// The escaping of a desktop entry string value: backslash, newline, tab and
// carriage return become \\, \n, \t and \r.
QString DesktopStringEscape(const QString &value);

// The whole text of the entry that starts `executable` without arguments.
QString AutostartEntryText(const QString &executable);

// Writes the entry atomically, creating the autostart folder and its missing
// parents (mode 0700) when it is missing. On failure returns false and describes it in *error.
bool WriteAutostartEntry(const QString &executable, QString *error = nullptr);

// Whether the entry exists and the desktop would start it: a desktop's
// settings switch a login entry off by deleting it, by "Hidden=true" or by
// "X-GNOME-Autostart-enabled=false".
bool AutostartEntryEnabled();

// Removes the entry; a missing entry is no failure.
bool RemoveAutostartEntry(QString *error = nullptr);

} // namespace qvol
