/*
 * Reads and writes Windows registration (.reg) files. RegFileReader's Impl pulls the device in
 * chunks into a byte buffer and finds the encoding from the byte-order mark, or Windows-1251 when
 * there is none. It then splits physical lines and parses each logical entry, a key or a value,
 * into a RegEntry, joining hex data continued over several lines. Every rule broken throws
 * RegFileError, whose message is built from a code, its arguments and the line number.
 * RegFileWriter does the reverse: it collects UTF-16LE text with a byte-order mark and the
 * version-5 header in a buffer, writes it to the device in large pieces, and keeps the first write
 * failure until Finish reports it.
 */
#include "viewer/RegFile.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>

namespace qvol {

namespace {

const QString kHeader5 = QStringLiteral("Windows Registry Editor Version 5.00");
const QString kHeader4 = QStringLiteral("REGEDIT4");

// The only accepted root names. A key's root is compared case-insensitively and then stored in
// this spelling.
const char *const kRoots[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKEY_CLASSES_ROOT", "HKEY_USERS",
                              "HKEY_CURRENT_CONFIG"};

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Value of one hex digit in either case, or -1 for anything else, so callers can test a character
// and convert it with one call.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Puts a backslash before each backslash and quote, the inverse of quoted() in the reader. For
// example, a"b comes out as a\"b.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out;
}

// What went wrong, in English for the log.
const char *codeDescription(RegFileError::Code code)
{
    using Code = RegFileError::Code;
    switch (code) {
    case Code::Unreadable: return "the file cannot be read";
    case Code::FileTooLarge: return "the file is larger than the limit (MiB)";
    case Code::NotOpen: return "the file is not open for reading";
    case Code::BigEndian: return "UTF-16 big-endian byte-order mark (not supported)";
    case Code::EmptyFile: return "the file is empty, not a registration file";
    case Code::NoHeader: return "not a registration file, the first line must be one of";
    case Code::NoCodePage: return "the Windows-1251 code page is not available";
    case Code::LineTooLong: return "a line is longer than the limit (MiB)";
    case Code::TruncatedUtf16: return "the UTF-16 file ends inside a character";
    case Code::BadUtf8: return "invalid UTF-8 sequence";
    case Code::UnterminatedName: return "value name without its closing quote";
    case Code::UnterminatedString: return "string without its closing quote";
    case Code::KeyWithoutBracket: return "key line without its closing bracket";
    case Code::UnknownRoot: return "unknown root key";
    case Code::EmptyKeyName: return "empty key name in the path";
    case Code::KeyNameTooLong: return "key name longer than the limit";
    case Code::BreakNotAfterComma: return "line continuation not after a comma";
    case Code::StrayBackslash: return "stray backslash in hex data";
    case Code::BadHexByte: return "invalid byte in hex data";
    case Code::ValueTooLong: return "value longer than the limit (MiB)";
    case Code::BadHexData: return "invalid hex data";
    case Code::DataCutOff: return "the data ends with the file";
    case Code::BadContinuation: return "continuation line does not start with a hex digit";
    case Code::ValueOutsideKey: return "value outside a key";
    case Code::ValueNameTooLong: return "value name longer than the limit";
    case Code::NoEquals: return "no \"=\" after the value name";
    case Code::TrailingAfterDash: return "text after \"-\"";
    case Code::TrailingAfterString: return "text after the string";
    case Code::BadDword: return "a dword needs 1 to 8 hex digits";
    case Code::BadHexType: return "invalid hex(...) value type";
    case Code::NoHexColon: return "no colon after hex";
    case Code::UnknownData: return "unknown kind of value data";
    case Code::NotKeyOrValue: return "the line is neither a key nor a value";
    case Code::StatisticsDeletesKey: return "a statistics file cannot delete keys";
    case Code::StatisticsDeletesValue: return "a statistics file cannot delete values";
    case Code::OutsideStatistics: return "key outside the statistics key";
    case Code::BelowRecords: return "key below the statistics records";
    case Code::ValueNotInRecord: return "value in a key that is no statistics record";
    case Code::NotStatisticsValue: return "not a statistics value (allowed are the last)";
    case Code::NotEightBytes: return "the value must be 8 bytes of binary data";
    case Code::NotFiniteNumber: return "the value is no finite number";
    case Code::OtherRoot: return "the store holds HKEY_LOCAL_MACHINE alone, not";
    case Code::DeleteRoot: return "the root key cannot be deleted";
    case Code::DwordSize: return "a REG_DWORD value must be 4 bytes, not";
    case Code::CannotCreate: return "the file cannot be created";
    case Code::CannotWrite: return "the file cannot be written";
    case Code::CannotWriteNoFile: return "the file cannot be written: no device";
    case Code::CannotWriteClosed: return "the file cannot be written: it was closed";
    case Code::CannotOpen: return "the file cannot be opened";
    }
    // Reached for any code the switch does not list.
    return "malformed registration file";
}

std::string describe(int line, RegFileError::Code code, const QStringList &args)
{
    QString text = QString::fromLatin1(codeDescription(code));
    if (!args.isEmpty())
        text += QStringLiteral(" (") + args.join(QStringLiteral(", ")) + u')';
    if (line > 0)
        text = QStringLiteral("line %1: %2").arg(QString::number(line), text);
    return text.toStdString();
}

} // namespace

RegFileError::RegFileError(int line, Code code, QStringList args)
    : std::runtime_error(describe(line, code, args)), m_line(line), m_code(code), m_args(std::move(args))
{
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

struct RegFileReader::Impl {
    using Code = RegFileError::Code;
    // Chosen once in start() from the first bytes. Cp1251 is also the default before start().
    enum class Encoding { Utf16le, Utf8, Cp1251 };

    QIODevice *device;
    RegFileLimits limits;
    Encoding encoding = Encoding::Cp1251;
    Format format = Format::Version5;
    // start() runs lazily on the first next(), so format stays Version5 until the first entry has
    // been asked for.
    bool started = false;
    // Set once a read returns nothing and the device will not deliver more. After that fill()
    // never reads again.
    bool atEnd = false;

    QStringDecoder ansi; // made on first use, see fromAnsi
    QByteArray buffer;   // undecoded bytes
    qsizetype pos = 0;   // next unread byte of buffer
    qint64 consumed = 0; // bytes taken from the device so far
    // Each readLine() increments this. Errors found while a line is being read increment it first,
    // so that the reported line is the one that failed.
    int lineNo = 0;      // the number of the line returned last

    // True only after a plain key line. A key deletion clears it, so values that follow a deletion
    // fail with ValueOutsideKey.
    bool haveKey = false;
    QString keyRoot, keyPath;

    Impl(QIODevice *d, RegFileLimits l) : device(d), limits(l) {}

    // Bytes per code unit, used to step through the buffer when looking for line breaks.
    int unit() const { return encoding == Encoding::Utf16le ? 2 : 1; }

    // A line below 0 means "the current line". start() passes 0 for problems with the whole file
    // and 1 for problems with the header.
    [[noreturn]] void fail(Code code, QStringList args = {}, int line = -1) const
    {
        throw RegFileError(line < 0 ? lineNo : line, code, std::move(args));
    }

    // Reads more of the device into the buffer; false at its end.
    bool fill()
    {
        if (atEnd)
            return false;
        // Compacts the buffer only once the consumed part is at least half of it, so the cost of
        // moving bytes stays proportional to what is read.
        if (pos > 0 && pos >= buffer.size() / 2) {
            buffer.remove(0, pos);
            pos = 0;
        }
        constexpr qint64 kChunk = 64 * 1024;
        const qsizetype old = buffer.size();
        buffer.resize(old + kChunk);
        // The buffer is grown by a whole chunk before reading and then cut back to what actually
        // arrived, including on a read error.
        const qint64 got = device->read(buffer.data() + old, kChunk);
        if (got < 0) {
            buffer.resize(old);
            fail(Code::Unreadable, {device->errorString()}, 0);
        }
        buffer.resize(old + got);
        if (got == 0) {
            // A sequential device may have nothing now and more later; a
            // file or buffer is at its end.
            if (device->isSequential() && device->waitForReadyRead(30000))
                return fill();
            atEnd = true;
            return false;
        }
        consumed += got;
        // Checks the running total, so sequential devices whose size is unknown in advance are
        // limited too. The shift turns the limit from bytes into MiB for the message.
        if (consumed > limits.maxFileBytes)
            fail(Code::FileTooLarge, {QString::number(limits.maxFileBytes >> 20)}, 0);
        return true;
    }

    void start()
    {
        started = true;
        if (!device || !device->isOpen() || !device->isReadable())
            fail(Code::NotOpen, {}, 0);
        // A random-access device is rejected before anything is read when what remains of it is
        // over the limit.
        if (!device->isSequential() && device->size() - device->pos() > limits.maxFileBytes)
            fail(Code::FileTooLarge, {QString::number(limits.maxFileBytes >> 20)}, 0);
        // At least three bytes, or the whole file if shorter, are needed to recognise the longest
        // byte-order mark.
        while (buffer.size() < 3 && fill()) {
        }
        const QByteArray head = buffer.left(3);
        if (head.startsWith("\xFF\xFE")) {
            encoding = Encoding::Utf16le;
            // The byte-order mark is skipped by moving pos, so the first line starts after it.
            pos = 2;
        } else if (head.startsWith("\xFE\xFF")) {
            fail(Code::BigEndian, {}, 1);
        } else if (head.startsWith("\xEF\xBB\xBF")) {
            encoding = Encoding::Utf8;
            pos = 3;
        } else {
            encoding = Encoding::Cp1251;
        }
        // The first line must equal one of the two headers exactly, case included, after leading
        // blanks and trailing white space are stripped.
        QString header;
        if (!readLine(header))
            fail(Code::EmptyFile, {}, 1);
        qsizetype first = 0;
        while (first < header.size() && isBlank(header[first]))
            ++first;
        header = header.mid(first);
        while (!header.isEmpty() && header.back().isSpace())
            header.chop(1);
        if (header == kHeader5)
            format = Format::Version5;
        else if (header == kHeader4)
            format = Format::Regedit4;
        else
            fail(Code::NoHeader, {kHeader5, kHeader4}, 1);
    }

    // Files without a byte-order mark, and the strings in hex data of
    // REGEDIT4 files, are in the 8-bit code page of the systems that write
    // them, Windows-1251 (ICU's table, through Qt).
    QString fromAnsi(QByteArrayView bytes)
    {
        // The decoder is created only when code-page text first appears, so UTF-8 and UTF-16 files
        // never need the code page. NoCodePage is raised only when it is actually needed.
        if (!ansi.isValid()) {
            ansi = QStringDecoder("windows-1251", QStringDecoder::Flag::Stateless);
            if (!ansi.isValid())
                fail(Code::NoCodePage);
        }
        return ansi.decode(bytes);
    }

    char16_t unitAt(qsizetype i) const
    {
        // The UTF-16 unit is read little-endian. Line breaks are compared as single units, and in
        // UTF-8 and Windows-1251 the bytes of CR and LF never occur inside another character.
        if (encoding == Encoding::Utf16le)
            return char16_t(qFromLittleEndian<quint16>(buffer.constData() + i));
        return char16_t(quint8(buffer[i]));
    }

    // The next physical line, decoded, without its end (CR LF, LF or CR);
    // false at the end of the file.
    bool readLine(QString &line)
    {
        const int u = unit();
        qsizetype scan = pos;
        for (;;) {
            // Whole units only: a UTF-16 unit may be split between reads.
            const qsizetype end = pos + (buffer.size() - pos) / u * u;
            for (; scan < end; scan += u) {
                const char16_t c = unitAt(scan);
                if (c != u'\r' && c != u'\n')
                    continue;
                decode(pos, scan, line);
                qsizetype after = scan + u - pos; // relative: fill() may move the data
                if (c == u'\r') {
                    // A CR at the very end of the buffer needs one more fill() to see whether an
                    // LF follows. This way a CR LF split between two reads counts as one line end
                    // and not two.
                    if (pos + after + u > buffer.size())
                        fill();
                    if (pos + after + u <= buffer.size() && unitAt(pos + after) == u'\n')
                        after += u;
                }
                pos += after;
                ++lineNo;
                return true;
            }
            // The length is checked while no line end has been found yet, so one endless line
            // fails instead of growing the buffer without bound.
            if (scan - pos > limits.maxLineBytes) {
                ++lineNo;
                fail(Code::LineTooLong, {QString::number(limits.maxLineBytes >> 20)});
            }
            // Kept relative to pos because fill() may drop the consumed front of the buffer and
            // move the data.
            const qsizetype offset = scan - pos;
            if (!fill()) {
                // At the end of the input, an odd byte left over in UTF-16 is half a character.
                if ((buffer.size() - pos) % u != 0) {
                    ++lineNo;
                    fail(Code::TruncatedUtf16);
                }
                if (pos >= buffer.size())
                    return false;
                // The last line of a file that does not end in a line break is still returned.
                decode(pos, buffer.size(), line);
                pos = buffer.size();
                ++lineNo;
                return true;
            }
            scan = pos + offset;
        }
    }

    void decode(qsizetype from, qsizetype to, QString &line)
    {
        const qsizetype bytes = to - from;
        if (bytes > limits.maxLineBytes) {
            ++lineNo;
            fail(Code::LineTooLong, {QString::number(limits.maxLineBytes >> 20)});
        }
        const char *p = buffer.constData() + from;
        switch (encoding) {
        case Encoding::Utf16le: {
            // Each line is decoded on its own. ConvertInitialBom keeps a U+FEFF at the start of a
            // line as a character instead of dropping it.
            QStringDecoder decoder(QStringDecoder::Utf16LE,
                                   QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            line = decoder.decode(QByteArrayView(p, bytes));
            break;
        }
        case Encoding::Utf8: {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            line = decoder.decode(QByteArrayView(p, bytes));
            // UTF-8 is checked for invalid sequences, and the error reports the line being read,
            // because lineNo has not yet been counted for it.
            if (decoder.hasError()) {
                ++lineNo;
                fail(Code::BadUtf8);
            }
            break;
        }
        case Encoding::Cp1251: line = fromAnsi(QByteArrayView(p, bytes)); break;
        }
    }

    // ---- parsing of one logical entry ----

    static qsizetype skipBlanks(const QString &s, qsizetype i)
    {
        while (i < s.size() && isBlank(s[i]))
            ++i;
        return i;
    }

    // Nothing but blanks, or a comment, from i on.
    static bool restIsEmpty(const QString &s, qsizetype i)
    {
        i = skipBlanks(s, i);
        // Used to enforce that nothing but a comment follows a value, a dash or a continuation
        // backslash.
        return i >= s.size() || s[i] == u';';
    }

    // A quoted text starting at s[i] == '"': its unescaped content; i moves
    // past the closing quote. \\ and \" stand for \ and ", any other
    // backslash stays as it is.
    QString quoted(const QString &s, qsizetype &i, Code unterminated) const
    {
        // For example, "a\\b\"c" yields a\b"c, and "a\nb" keeps the backslash and yields a\nb.
        // Reaching the end of the line without the closing quote fails with the given code.
        QString out;
        ++i;
        while (i < s.size()) {
            const QChar c = s[i];
            if (c == u'"') {
                ++i;
                return out;
            }
            if (c == u'\\' && i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"')) {
                out += s[i + 1];
                i += 2;
                continue;
            }
            out += c;
            ++i;
        }
        fail(unterminated);
    }

    void parseKey(const QString &line, qsizetype i, RegEntry &entry)
    {
        // The text from '[' to the closing ']' after trailing blanks, which mid(1, size - 2) then
        // strips. A leading '-' makes the key a deletion.
        QString text = line.mid(i);
        while (!text.isEmpty() && isBlank(text.back()))
            text.chop(1);
        if (!text.endsWith(u']'))
            fail(Code::KeyWithoutBracket);
        text = text.mid(1, text.size() - 2);
        entry.kind = RegEntry::Kind::Key;
        if (text.startsWith(u'-')) {
            entry.kind = RegEntry::Kind::DeleteKey;
            text.remove(0, 1);
        }
        // Trailing backslashes are dropped, so [HKEY_CURRENT_USER\Software\] names the same key as
        // [HKEY_CURRENT_USER\Software]. An empty name such as [] leaves an empty root and fails as
        // UnknownRoot.
        while (text.endsWith(u'\\'))
            text.chop(1);
        QStringList parts = text.split(u'\\');
        const QString root = parts.takeFirst();
        entry.root.clear();
        for (const char *r : kRoots)
            if (root.compare(QLatin1String(r), Qt::CaseInsensitive) == 0)
                entry.root = QLatin1String(r);
        if (entry.root.isEmpty())
            fail(Code::UnknownRoot, {root});
        for (const QString &part : parts) {
            // Doubled backslashes inside the path leave an empty part, which is refused, as is any
            // part longer than kMaxKeyNameLength.
            if (part.isEmpty())
                fail(Code::EmptyKeyName, {text});
            if (part.size() > kMaxKeyNameLength)
                fail(Code::KeyNameTooLong, {QString::number(kMaxKeyNameLength)});
        }
        entry.path = parts.join(u'\\');
        // Remembers the key, so the values on the following lines get its root and path.
        haveKey = entry.kind == RegEntry::Kind::Key;
        keyRoot = entry.root;
        keyPath = entry.path;
    }

    // Bytes "61,62,..." from s[i] on, continued on following lines when a
    // line ends in "\" right after a comma.
    QByteArray hexBytes(QString s, qsizetype i)
    {
        QByteArray data;
        for (;;) {
            bool continued = false;
            // Starts true, so the data must begin with a byte and a comma must come between bytes.
            bool expectByte = true; // at the start, or after a comma
            i = skipBlanks(s, i);
            while (i < s.size()) {
                const QChar c = s[i];
                if (c == u';')
                    break;
                if (c == u'\\' && !expectByte)
                    fail(Code::BreakNotAfterComma);
                if (c == u'\\') {
                    // A backslash must be followed only by blanks or a comment, and must come
                    // after at least one byte. The "\" line break of the writer always follows a
                    // comma.
                    if (!restIsEmpty(s, i + 1) || data.isEmpty())
                        fail(Code::StrayBackslash);
                    continued = true;
                    break;
                }
                if (expectByte) {
                    const int hi = hexDigit(c);
                    if (hi < 0)
                        fail(Code::BadHexByte);
                    int value = hi;
                    ++i;
                    // One or two hex digits make a byte, so "a" gives 0x0a and "61" gives 0x61. In
                    // "616" the third digit comes where a comma is expected and fails as
                    // BadHexData.
                    if (i < s.size() && hexDigit(s[i]) >= 0) {
                        value = value * 16 + hexDigit(s[i]);
                        ++i;
                    }
                    // Checked before appending, so the data never grows past maxValueBytes.
                    if (data.size() >= limits.maxValueBytes)
                        fail(Code::ValueTooLong, {QString::number(limits.maxValueBytes >> 20)});
                    data.append(char(value));
                    expectByte = false;
                } else if (c == u',') {
                    expectByte = true;
                    ++i;
                } else {
                    fail(Code::BadHexData);
                }
                i = skipBlanks(s, i);
            }
            if (!continued)
                return data;
            // The next line that is not blank continues the data.
            for (;;) {
                if (!readLine(s))
                    fail(Code::DataCutOff);
                i = skipBlanks(s, 0);
                if (i < s.size())
                    break;
            }
            if (hexDigit(s[i]) < 0)
                fail(Code::BadContinuation);
        }
    }

    // REGEDIT4 keeps strings in hex data in the 8-bit code page; the store
    // keeps them as UTF-16LE.
    QByteArray stringData(const QByteArray &bytes)
    {
        // Version-5 files already hold UTF-16LE bytes in their hex data. Only REGEDIT4 bytes are
        // decoded from the code page and encoded again.
        if (format == Format::Version5)
            return bytes;
        const QString text = fromAnsi(bytes);
        QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::Stateless);
        return encoder.encode(text);
    }

    void parseValue(const QString &line, qsizetype i, RegEntry &entry)
    {
        // Hex data may go on over more lines and advance lineNo, so the entry is given the line
        // where the value began.
        const int first = lineNo;
        if (!haveKey)
            fail(Code::ValueOutsideKey);
        QString name;
        // "@" is the default value, which has an empty name.
        if (line[i] == u'@') {
            ++i;
        } else {
            name = quoted(line, i, Code::UnterminatedName);
            if (name.size() > kMaxValueNameLength)
                fail(Code::ValueNameTooLong, {QString::number(kMaxValueNameLength)});
        }
        i = skipBlanks(line, i);
        if (i >= line.size() || line[i] != u'=')
            fail(Code::NoEquals);
        i = skipBlanks(line, i + 1);
        entry.root = keyRoot;
        entry.path = keyPath;
        entry.value = RawValue{name, REG_NONE, {}};
        entry.kind = RegEntry::Kind::Value;
        const QStringView rest = QStringView(line).mid(i);
        if (rest.startsWith(u'-')) {
            if (!restIsEmpty(line, i + 1))
                fail(Code::TrailingAfterDash);
            // "-" as the data deletes the value. The entry keeps REG_NONE and empty data.
            entry.kind = RegEntry::Kind::DeleteValue;
        } else if (rest.startsWith(u'"')) {
            const QString text = quoted(line, i, Code::UnterminatedString);
            if (!restIsEmpty(line, i))
                fail(Code::TrailingAfterString);
            // A string takes two bytes per UTF-16 unit, so its size is checked as twice its
            // length.
            if (qint64(text.size()) * 2 > limits.maxValueBytes)
                fail(Code::ValueTooLong, {QString::number(limits.maxValueBytes >> 20)});
            entry.value.type = REG_SZ;
            entry.value.data = RegStringData(text);
        } else if (rest.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            i += 6;
            quint32 n = 0;
            int digits = 0;
            // Reads 1 to 8 hex digits and stores them little-endian. For example, dword:0000012c
            // is 300 and is stored as the bytes 2c 01 00 00.
            for (; i < line.size() && hexDigit(line[i]) >= 0; ++i, ++digits)
                n = n * 16 + quint32(hexDigit(line[i]));
            if (digits < 1 || digits > 8 || !restIsEmpty(line, i))
                fail(Code::BadDword);
            entry.value.type = REG_DWORD;
            entry.value.data = QByteArray(4, '\0');
            for (int b = 0; b < 4; ++b)
                entry.value.data[b] = char((n >> (8 * b)) & 0xFF);
        } else if (rest.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            i += 3;
            quint32 type = REG_BINARY;
            if (i < line.size() && line[i] == u'(') {
                const qsizetype close = line.indexOf(u')', i);
                bool ok = false;
                const QString number = line.mid(i + 1, close - i - 1);
                // hex(7) gives type 7. A missing ')' or empty or overlong digits leave ok false,
                // so the line fails with BadHexType. "hex" without parentheses means REG_BINARY.
                type = close < 0 || number.isEmpty() || number.size() > 8 ? 0 : number.toUInt(&ok, 16);
                if (!ok)
                    fail(Code::BadHexType);
                i = close + 1;
            }
            if (i >= line.size() || line[i] != u':')
                fail(Code::NoHexColon);
            QByteArray data = hexBytes(line, i + 1);
            // The string types, REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ, are converted so that the
            // store always holds UTF-16LE, whatever the file format.
            if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)
                data = stringData(data);
            entry.value.type = type;
            entry.value.data = data;
        } else {
            fail(Code::UnknownData);
        }
        entry.line = first;
    }

    bool next(RegEntry &entry)
    {
        // The header is read and checked before the first entry.
        if (!started)
            start();
        QString line;
        while (readLine(line)) {
            const qsizetype i = skipBlanks(line, 0);
            // Blank lines and lines starting with ';' or '#' are skipped. Any other line must open
            // a key or a value.
            if (i >= line.size() || line[i] == u';' || line[i] == u'#')
                continue;
            // The entry is reset each time, so nothing from a previous entry is left in it.
            entry = RegEntry();
            entry.line = lineNo;
            if (line[i] == u'[')
                parseKey(line, i, entry);
            else if (line[i] == u'"' || line[i] == u'@')
                parseValue(line, i, entry);
            else
                fail(Code::NotKeyOrValue);
            return true;
        }
        return false;
    }
};

// Owns its Impl and deletes it in the destructor. The device is only used and never deleted here.
RegFileReader::RegFileReader(QIODevice *device, RegFileLimits limits) : d(new Impl(device, limits)) {}

RegFileReader::~RegFileReader()
{
    delete d;
}

bool RegFileReader::Next(RegEntry &entry)
{
    return d->next(entry);
}

// Meaningful only after the first Next(), which reads the header. Before that it answers Version5.
RegFileReader::Format RegFileReader::format() const
{
    return d->format;
}

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

QString RegValueText(const RawValue &v)
{
    // The default value is written as @ and a named one between quotes with escapes, mirroring
    // parseValue().
    const QString name = v.name.isEmpty() ? QStringLiteral("@=") : u'"' + escaped(v.name) + QStringLiteral("\"=");
    // Only REG_SZ data of whole UTF-16 units that ends in a zero unit may be written as a quoted
    // string. The round trip through RegStringText and RegStringData must give back exactly the
    // same bytes, or the hex form is used.
    if (v.type == REG_SZ && v.data.size() % 2 == 0 && v.data.endsWith(QByteArray(2, '\0'))) {
        const QString text = RegStringText(v.data);
        // Text with a line break (or a zero inside) cannot stand on one line
        // between quotes; it goes as hex(1) like any other string data.
        if (!text.contains(u'\r') && !text.contains(u'\n') && !text.contains(QChar(u'\0')) &&
            RegStringData(text) == v.data)
            return name + u'"' + escaped(text) + u'"';
    }
    if (v.type == REG_DWORD && v.data.size() == 4) {
        const quint32 n = qFromLittleEndian<quint32>(v.data.constData());
        // Always 8 lower-case hex digits, so 300 is written as dword:0000012c.
        return name + QStringLiteral("dword:%1").arg(n, 8, 16, QChar(u'0'));
    }
    // The type is written in hex without padding, so REG_MULTI_SZ (7) gives hex(7) and type 11
    // gives hex(b).
    const QString tag = v.type == REG_BINARY ? QStringLiteral("hex:") : QStringLiteral("hex(%1):").arg(v.type, 0, 16);
    QString out = name + tag;
    // Reserves three characters per byte, plus room for a five-character line break about every 25
    // bytes.
    out.reserve(out.size() + v.data.size() * 3 + v.data.size() / 25 * 5);
    // The editor's wrapping: count what is on the line; after each comma,
    // once the count reaches 77, the line ends with "\" and the next one
    // starts with two blanks.
    int column = int(out.size());
    static const char kHex[] = "0123456789abcdef";
    for (qsizetype i = 0; i < v.data.size(); ++i) {
        const quint8 b = quint8(v.data[i]);
        out += QChar(char16_t(kHex[b >> 4]));
        out += QChar(char16_t(kHex[b & 0xF]));
        if (i == v.data.size() - 1)
            break;
        out += u',';
        column += 3;
        // Each byte and its comma add 3 to the count. After "\"x\"=hex:" (8 characters), the 23rd
        // byte brings the count to 77, so the line breaks after it. The last byte gets neither a
        // comma nor a break.
        if (column >= 77) {
            out += QStringLiteral("\\\r\n  ");
            column = 2;
        }
    }
    return out;
}

RegFileWriter::RegFileWriter(QIODevice *device) : m_device(device)
{
    // UTF-16LE byte-order mark and the version-5 header. They only go into the buffer, and the
    // device sees nothing before the first flush.
    m_buffer.append("\xFF\xFE", 2);
    put(kHeader5 + QStringLiteral("\r\n"));
}

void RegFileWriter::put(const QString &text)
{
    const qsizetype old = m_buffer.size();
    // UTF-16LE has exactly two bytes for each QChar, so the buffer is grown exactly by what the
    // encoder appends.
    m_buffer.resize(old + text.size() * 2);
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::Stateless);
    encoder.appendToBuffer(m_buffer.data() + old, text);
    // Flushes once the buffer reaches 256 KiB, so memory stays bounded for large exports.
    if (m_buffer.size() >= 256 * 1024)
        flush();
}

void RegFileWriter::flush()
{
    // Only the first failure is kept, together with its error text. After a failure, later data is
    // thrown away but the buffer is still cleared, so it cannot grow.
    if (m_failure == Failure::None && !m_buffer.isEmpty()) {
        if (!m_device) {
            m_failure = Failure::NoDevice;
        } else if (m_device->write(m_buffer) != m_buffer.size()) {
            m_failure = Failure::DeviceRefused;
            m_error = m_device->errorString();
        } else if (!m_device->isOpen()) {
            m_failure = Failure::DeviceClosed;
        }
    }
    m_buffer.clear();
}

void RegFileWriter::Key(const QString &fullPath)
{
    // Each key is preceded by an empty line. Every line ends in CR LF.
    put(QStringLiteral("\r\n[") + fullPath + QStringLiteral("]\r\n"));
}

void RegFileWriter::Value(const RawValue &value)
{
    put(RegValueText(value) + QStringLiteral("\r\n"));
}

bool RegFileWriter::Finish()
{
    // A trailing empty line ends the file. The device is checked once more after the last write,
    // and the answer is true only if no step failed. The device is left open.
    put(QStringLiteral("\r\n"));
    flush();
    if (m_failure == Failure::None && m_device && !m_device->isOpen())
        m_failure = Failure::DeviceClosed;
    return m_failure == Failure::None;
}

} // namespace qvol
