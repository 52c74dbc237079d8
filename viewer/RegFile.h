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
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace qvol {

// Bounds that keep a hostile file harmless.
struct RegFileLimits {
    qint64 maxFileBytes = qint64(256) << 20;
    qint64 maxLineBytes = qint64(1) << 20;  // one line as stored in the file
    qint64 maxValueBytes = qint64(1) << 20; // the data of one value
};

// What is wrong with a file, and on which line (0: the file as a whole): a
// code with the values its text names (viewer/Texts.h makes the text the
// user reads). what() is an English description for the log.
class RegFileError : public std::runtime_error {
public:
    enum class Code {
        // Reading a file
        Unreadable,     // the device failed a read; args: its error string
        FileTooLarge,   // args: the limit in MiB
        NotOpen,        // no device, or not open for reading
        BigEndian,      // a UTF-16 big-endian byte-order mark
        EmptyFile,      // not even a header line
        NoHeader,       // args: the two headers a file may start with
        NoCodePage,     // the 8-bit code page is missing from the system
        LineTooLong,    // args: the limit in MiB
        TruncatedUtf16, // an odd byte at the end of a UTF-16 file
        BadUtf8,        // an invalid UTF-8 sequence
        // Parsing a line
        UnterminatedName,    // a value name without its closing quote
        UnterminatedString,  // a string value without its closing quote
        KeyWithoutBracket,   // a key line without "]"
        UnknownRoot,         // args: the root as written
        EmptyKeyName,        // args: the path
        KeyNameTooLong,      // args: the longest name allowed
        BreakNotAfterComma,  // a continuation backslash right after a byte
        StrayBackslash,      // a backslash not ending the line, or before any byte
        BadHexByte,          // a byte that is no hex number
        ValueTooLong,        // args: the limit in MiB
        BadHexData,          // something else between the bytes
        DataCutOff,          // a continuation at the end of the file
        BadContinuation,     // a continuation line not starting with a hex digit
        ValueOutsideKey,     // a value before any key
        ValueNameTooLong,    // args: the longest name allowed
        NoEquals,            // a value name not followed by "="
        TrailingAfterDash,   // text after a "-" deletion
        TrailingAfterString, // text after a string value
        BadDword,            // not 1 to 8 hex digits
        BadHexType,          // hex(...) without a hex type number
        NoHexColon,          // hex without ":"
        UnknownData,         // a value of no known kind
        NotKeyOrValue,       // a line that is neither
        // Checking an import
        StatisticsDeletesKey,   // args: the key
        StatisticsDeletesValue, // args: the value name
        OutsideStatistics,      // args: the key, the statistics key
        BelowRecords,           // args: the key
        ValueNotInRecord,       // args: the value name, its key
        NotStatisticsValue,     // args: the value name, the names allowed
        NotEightBytes,          // args: the value name
        NotFiniteNumber,        // args: the value name
        OtherRoot,              // args: the root
        DeleteRoot,             // a deletion of the root key
        DwordSize,              // args: the value name, its size in bytes
        // Files
        CannotCreate,      // args: the file, the system's reason
        CannotWrite,       // args: the file, the system's reason
        CannotWriteNoFile, // args: the file (the writer had no device)
        CannotWriteClosed, // args: the file (closed while written)
        CannotOpen,        // args: the file, the system's reason
    };

    RegFileError(int line, Code code, QStringList args = {});
    int line() const { return m_line; }
    Code code() const { return m_code; }
    // The values the text names, in its order.
    const QStringList &args() const { return m_args; }

private:
    int m_line;
    Code m_code;
    QStringList m_args;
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
    // refused a write at any point (see failure and errorString).
    bool Finish();
    enum class Failure { None, DeviceRefused, NoDevice, DeviceClosed };
    Failure failure() const { return m_failure; }
    // The device's own words for DeviceRefused.
    QString errorString() const { return m_error; }

private:
    void put(const QString &text);
    void flush();
    QIODevice *m_device;
    QByteArray m_buffer;
    Failure m_failure = Failure::None;
    QString m_error;
};

// The line (with continuation lines, joined by CR LF) that the writer uses
// for a value.
QString RegValueText(const RawValue &value);

} // namespace qvol
