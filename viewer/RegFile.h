// Registration-entries files (".reg", and our ".qvolstat" statistics files):
// the text form in which the registry editor exports keys with their values
// and imports them again. The writer produces version 5 files (UTF-16LE with
// a byte-order mark, CR LF, hex data wrapped as the editor wraps it); the
// reader takes version 5 and REGEDIT4 files. Both work on a QIODevice.
#pragma once

#include "store/Registry.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <stdexcept>
#include <vector>

namespace qvol {

// Bounds that keep a hostile file harmless.
struct RegFileLimits {
    qint64 maxFileBytes = qint64(256) << 20;
    qint64 maxLineBytes = qint64(1) << 20;  // one line as stored in the file
    qint64 maxValueBytes = qint64(1) << 20; // the data of one value
};

// What is wrong with a file, and on which line (0: the file as a whole).
class RegFileError : public std::runtime_error {
public:
    RegFileError(int line, const QString &message);
    int line() const { return m_line; }
    QString message() const { return m_message; }
    // "строка N: message", or the message alone when no line applies.
    QString text() const;

private:
    int m_line;
    QString m_message;
};

// The longest key name and value name the registry allows.
inline constexpr int kMaxKeyNameLength = 255;
inline constexpr int kMaxValueNameLength = 16383;

// One entry of a file, in file order.
struct RegEntry {
    enum class Kind { Key, DeleteKey, Value, DeleteValue };
    Kind kind = Kind::Key;
    int line = 0;   // the entry's first line
    QString root;   // the root key in its full upper-case name ("HKEY_LOCAL_MACHINE")
    QString path;   // below the root, components joined by backslashes; for a value, its key's
    RawValue value; // Value: name (empty for the default value), type and data in the
                    // registry's own form (strings as UTF-16LE with their zero); DeleteValue: name
};

class RegFileReader {
public:
    enum class Format { Version5, Regedit4 };

    // Reads from the device's current position.
    explicit RegFileReader(QIODevice *device, RegFileLimits limits = {});
    ~RegFileReader();
    RegFileReader(const RegFileReader &) = delete;
    RegFileReader &operator=(const RegFileReader &) = delete;

    // The next entry; false at the end of the file. A file that is no
    // registration file, a malformed line or a broken limit throws
    // RegFileError naming the line.
    bool Next(RegEntry &entry);
    Format format() const;

private:
    struct Impl;
    Impl *d;
};

// Writes a version 5 file: the header at construction, then keys and their
// values in the order given, and the closing empty line with Finish.
class RegFileWriter {
public:
    explicit RegFileWriter(QIODevice *device);
    // "[fullPath]" after an empty line; fullPath starts with the root's full
    // name ("HKEY_LOCAL_MACHINE\...").
    void Key(const QString &fullPath);
    void Value(const RawValue &value);
    // Ends the file and writes what is buffered; false when the device
    // refused a write at any point (see errorString).
    bool Finish();
    QString errorString() const { return m_error; }

private:
    void put(const QString &text);
    void flush();
    QIODevice *m_device;
    QByteArray m_buffer;
    QString m_error;
};

// The line (with continuation lines, joined by CR LF) that the writer uses
// for a value.
QString RegValueText(const RawValue &value);

} // namespace qvol
