// What the settings dialog reads from and writes to the store, and the
// small rules of its fields, kept apart from the window so that they can be
// run without one.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace qvol::settings {

// The settings as the dialog shows them.
struct StoredSettings {
    bool startWithSystem = false; // the Run value exists
    bool sounds = false;
    QString host;
    qint32 timeout = 0;
    QString adapter;
    // Values that could not be read (wrong type, damaged store): their
    // defaults are shown instead, and the texts say what went wrong.
    QStringList errors;
};

// Reads the Run value and the product settings (ReadProductSettings). A
// value that is absent takes its default; so does a value that cannot be
// read, which is also described in `errors` and logged. A stored time-out
// is shown even outside the range the probe uses.
StoredSettings LoadStoredSettings(const QString &defaultAdapter);

// The text of the time-out field (TimeoutFieldDigits digits, with leading
// zeros) for a stored value. Values the dialog never writes (below 0 or
// above the time-out's highest) are clamped for display.
QString TimeoutFieldText(qint32 timeout);

// The time-out field's text as a number: the whole text must be decimal
// digits (a blank position "_" is not). False when it is not a number.
bool ParseTimeoutField(const QString &text, qint32 *value);

// What the dialog holds when OK is pressed.
struct SettingsInput {
    bool startWithSystem = false;
    bool sounds = false;
    QString host;
    QString adapter;
    QString timeoutText; // as shown, blanks included
    QString executable;  // full path of the running program
};

enum class Notice { Warning, Error };

// What a save tells the user (SaveNoticeText in settings/Texts.h words it).
struct SaveNotice {
    enum class Code {
        HostMissing,       // the server field is empty: the stored host stays
        TimeoutTooSmall,   // below the dialog's minimum: the stored time-out stays
        TimeoutNotANumber, // `detail` is the field's text; the save ends
        StoreFailed,       // `detail` is the store's message; the save ends
        AutostartFailed,   // `detail` says why the login entry was not written
    };
    Code code;
    QString detail;
    Notice kind() const;
};
using NoticeFn = std::function<void(const SaveNotice &notice)>;

// The time-out field's input mask: as many digits as the field holds.
QString TimeoutFieldMask();

// Saves in this order, each value through a handle of its own and the
// settings table: the Run value (and the login autostart entry), "Sounds",
// "CurrentAdapter", "Host" (not when empty: warning), "Timeout" (below the
// dialog's minimum: warning; not a number: error and the save ends there).
// A store failure is reported as an error and ends the save; what was
// written before stays written. A failure of the autostart entry is
// reported and the save goes on. Returns true when the save ran to its end
// (warnings included).
bool SaveSettings(const SettingsInput &input, const NoticeFn &notify);

// Server field: a typed character is kept only when it is a decimal digit
// or ".".
bool ServerCharAllowed(QChar c);
// An edit of the server field turned `before` into `after`: the inserted
// part keeps only allowed characters, the rest of the text stays as it was.
// *cursor (if given) receives the position just after the kept insertion.
QString FilterServerEdit(const QString &before, const QString &after, int *cursor = nullptr);

} // namespace qvol::settings
