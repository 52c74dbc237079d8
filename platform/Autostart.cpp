/*
 * Builds, checks and removes the login autostart desktop entry. AutostartEntryText puts the
 * executable on the Exec line in two layers, first the Exec quoting of QuoteExecArgument and then
 * the string escaping of DesktopStringEscape, so any backslash added by the first is doubled by
 * the second. WriteAutostartEntry creates the autostart folder only when it is missing and writes
 * the text through WriteOutputFile. AutostartEntryEnabled reads back only the keys of the [Desktop
 * Entry] group, and RemoveAutostartEntry unlinks the path itself.
 */
#include "platform/Autostart.h"

#include "platform/OutputFile.h"
#include "platform/PrivateDir.h"
#include "platform/Texts.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace qvol {

namespace {

const QString kEntryName = QStringLiteral("quorvane-ostrelink.desktop");

// Reserved means the listed characters plus every control character below 0x20 and DEL; any one of
// them puts the whole argument in quotes.
bool IsReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// The public functions default error to nullptr, so the text is simply dropped when no string was
// handed in.
void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

QString AutostartEntryPath()
{
    return UserConfigHome() + QStringLiteral("/autostart/") + kEntryName;
}

QString QuoteExecArgument(const QString &argument)
{
    // An empty argument is always quoted, so it is written as "" rather than as nothing.
    bool needsQuotes = argument.isEmpty();
    for (QChar c : argument)
        needsQuotes = needsQuotes || IsReserved(c);
    QString out;
    out.reserve(argument.size() + 8);
    if (needsQuotes)
        out += u'"';
    for (QChar c : argument) {
        // Example: /opt/my app/run$ needs quotes because of the space and becomes "/opt/my
        // app/run\$"; DesktopStringEscape then turns it into "/opt/my app/run\\$".
        if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += u'\\';
        out += c;
        // The percent sign is doubled whether or not the argument is quoted, so 50%x becomes
        // 50%%x.
        if (c == u'%')
            out += u'%';
    }
    if (needsQuotes)
        out += u'"';
    return out;
}

QString DesktopStringEscape(const QString &value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString AutostartEntryText(const QString &executable)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quorvane Ostrelink\n"
                          "Exec=") +
           DesktopStringEscape(QuoteExecArgument(executable)) +
           QStringLiteral("\n"
                          "Icon=quorvane-ostrelink\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n"
                          "X-LXQt-Need-Tray=true\n");
}

bool WriteAutostartEntry(const QString &executable, QString *error)
{
    const QString path = AutostartEntryPath();
    const QString dir = QFileInfo(path).absolutePath();
    // MakePrivateDirs signals success with 0; an existing folder is used as it is.
    if (!QFileInfo(dir).isDir() && MakePrivateDirs(dir) != 0) {
        SetError(error, FolderNotCreatedText(dir));
        return false;
    }
    // The returned OutputError converts to true only when the write failed.
    if (const OutputError failure = WriteOutputFile(path, AutostartEntryText(executable).toUtf8())) {
        SetError(error, FileNotWrittenText(path, OutputErrorText(failure)));
        return false;
    }
    return true;
}

bool AutostartEntryEnabled()
{
    QFile file(AutostartEntryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool inMainGroup = false;
    // Starts as true, so an entry that exists but has neither key counts as enabled; an unreadable
    // or missing file returns false above.
    bool enabled = true;
    // Only the first 64 KiB are read, so keys past that point are never seen.
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            // Any other group heading stops the scan until [Desktop Entry] appears again, so keys
            // of other groups are ignored.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const int eq = line.indexOf('=');
        if (!inMainGroup || eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        // The flags are ANDed, so once a key has switched the entry off no later line can switch
        // it back on.
        if (key == "Hidden")
            enabled = enabled && value != "true";
        else if (key == "X-GNOME-Autostart-enabled")
            enabled = enabled && value != "false";
    }
    return enabled;
}

bool RemoveAutostartEntry(QString *error)
{
    QFile file(AutostartEntryPath());
    // exists() follows a symlink, so a link to a missing target reports false; the isSymLink check
    // still lets such a link be removed.
    if (!file.exists() && !QFileInfo(file.fileName()).isSymLink())
        return true;
    // unlink removes the entry or link itself, never the file a link points to.
    if (::unlink(QFile::encodeName(file.fileName()).constData()) != 0) {
        SetError(error, FileNotRemovedText(file.fileName(), SystemErrorText(errno)));
        return false;
    }
    return true;
}

} // namespace qvol
