// Registration-entries files: the writer's lines as the registry editor
// writes them, the reader on real files, the forms it accepts, and the
// malformed, hostile and oversized files it refuses with their line.
#include "TestSupport.h"

#include "viewer/RegFile.h"
#include "viewer/Texts.h"

#include <QtEndian>
#include <QStringEncoder>
#include <QBuffer>
#include <QRegularExpression>
#include <QSet>
#include <QFile>
#include <QtTest>

using namespace qvol;

namespace {

// Every entry of a file.
std::vector<RegEntry> ReadRegFile(QIODevice *device, RegFileLimits limits = {})
{
    // Next fills e and returns false at the end of the file; a refused file shows up as a thrown
    // RegFileError. The same entry object is reused for every call, and each result is copied into
    // the vector.
    RegFileReader reader(device, limits);
    std::vector<RegEntry> entries;
    RegEntry e;
    while (reader.Next(e))
        entries.push_back(e);
    return entries;
}

// Little-endian UTF-16 text. The FF FE byte-order mark is added by hand, so the refusal tests can
// leave it out.
QByteArray utf16(const QString &text, bool bom = true)
{
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::Stateless);
    return (bom ? QByteArray("\xFF\xFE", 2) : QByteArray()) + encoder.encode(text);
}

// The eight little-endian bytes of a double, the data of a REG_BINARY statistics value.
QByteArray doubleData(double d)
{
    QByteArray out(8, '\0');
    qToLittleEndian(d, out.data());
    return out;
}

RawValue raw(const QString &name, quint32 type, const QByteArray &data)
{
    return RawValue{name, type, data};
}

// One line per entry: "K root\path", "D root\path", "V name type hex", "X name".
QString summary(const std::vector<RegEntry> &entries)
{
    QStringList lines;
    for (const RegEntry &e : entries) {
        // A root given alone has an empty path, and then no backslash is added.
        const QString where = e.path.isEmpty() ? e.root : e.root + u'\\' + e.path;
        switch (e.kind) {
        case RegEntry::Kind::Key: lines << QStringLiteral("K ") + where; break;
        case RegEntry::Kind::DeleteKey: lines << QStringLiteral("D ") + where; break;
        case RegEntry::Kind::Value:
            lines << QStringLiteral("V %1 %2 %3")
                         .arg(e.value.name, RegTypeName(e.value.type), QString::fromLatin1(e.value.data.toHex()));
            break;
        case RegEntry::Kind::DeleteValue: lines << QStringLiteral("X ") + e.value.name; break;
        }
    }
    return lines.join(u'|');
}

// Reads an in-memory file through the same reader as real files, with the same limits.
std::vector<RegEntry> readBytes(const QByteArray &bytes, RegFileLimits limits = {})
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadRegFile(&buffer, limits);
}

// A file that cannot be opened gives no entries, so the comparison fails instead of the test
// stopping.
std::vector<RegEntry> readFile(const QString &name)
{
    QFile f(test::TestDataDir() + u'/' + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return ReadRegFile(&f);
}

// A buffer that does not tell its size, as a pipe would not.
class SequentialBuffer : public QBuffer {
public:
    // Reporting itself sequential makes the device behave like a pipe. The file-size limit then
    // has to hold while reading, without knowing the size up front.
    bool isSequential() const override { return true; }
};

// A device that takes the first `room` bytes and refuses the rest.
class FullDevice : public QIODevice {
public:
    // room is the total number of bytes this device accepts over its whole life.
    explicit FullDevice(qint64 room) : m_room(room) {}
    QByteArray written;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // A write that would pass room is refused as a whole: nothing of it is kept, and the
        // device's error string is set.
        if (written.size() + size > m_room) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        written.append(data, size);
        return size;
    }

private:
    qint64 m_room;
};

// The version 5 header line with its CR LF. The tests prepend it to the text and encode it as
// UTF-16.
const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00\r\n");

} // namespace

class TestRegFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void valueText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("text");
        // 48- and 49-character names sit on either side of the point where the expected text
        // wraps.
        const QString name48(48, u'n'), name49(49, u'n');
        QByteArray bytes64;
        for (int i = 0; i < 64; ++i)
            bytes64.append(char(i));
        // The expected hex is the little-endian double 1000000.0, byte for byte.
        QTest::newRow("peak speed") << QStringLiteral("MaxOutSpeed") << uint(REG_BINARY) << doubleData(1000000.0)
                                    << QStringLiteral("\"MaxOutSpeed\"=hex:00,00,00,00,80,84,2e,41");
        QTest::newRow("megabytes") << QStringLiteral("InData") << uint(REG_BINARY) << doubleData(2.0)
                                   << QStringLiteral("\"InData\"=hex:00,00,00,00,00,00,00,40");
        // The prefix '"' + 48 characters + '"=hex:' is 55 characters long. Seven "00," bring it to
        // 76 characters, and the last byte fits on the same line.
        QTest::newRow("48-character name stays on one line")
            << name48 << uint(REG_BINARY) << doubleData(2.0)
            << u'"' + name48 + QStringLiteral("\"=hex:00,00,00,00,00,00,00,40");
        // With 49 characters the seven "00," reach 77. In the expected text the last byte then
        // moves to a continuation line, after ",\" and two spaces.
        QTest::newRow("49-character name wraps before the last byte")
            << name49 << uint(REG_BINARY) << doubleData(2.0)
            << u'"' + name49 + QStringLiteral("\"=hex:00,00,00,00,00,00,00,\\\r\n  40");
        // The first line holds 23 bytes: 8 + 23 × 3 = 77 characters. Each continuation line holds
        // 25: 2 + 25 × 3 = 77.
        QTest::newRow("long data: 25 bytes a continuation line")
            << QStringLiteral("b") << uint(REG_BINARY) << bytes64
            << QStringLiteral("\"b\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
                              "  17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,2f,\\\r\n"
                              "  30,31,32,33,34,35,36,37,38,39,3a,3b,3c,3d,3e,3f");
        QTest::newRow("empty binary") << QStringLiteral("e") << uint(REG_BINARY) << QByteArray()
                                      << QStringLiteral("\"e\"=hex:");
        // A backslash or quote is escaped with a backslash, in the name as well as in the string.
        QTest::newRow("string, escapes in name and data")
            << QStringLiteral("sz-sp\\ec\"ial") << uint(REG_SZ) << RegStringData(QStringLiteral("sp\\ec\"ial"))
            << QStringLiteral("\"sz-sp\\\\ec\\\"ial\"=\"sp\\\\ec\\\"ial\"");
        QTest::newRow("string, Cyrillic")
            << QStringLiteral("Имя") << uint(REG_SZ) << RegStringData(QStringLiteral("Привет"))
            << QStringLiteral("\"Имя\"=\"Привет\"");
        // A string that contains a line break cannot sit between quotes on one line. It is written
        // as hex(1) with its UTF-16 bytes and its two-byte terminator.
        QTest::newRow("string with a line break goes as hex(1)")
            << QStringLiteral("s") << uint(REG_SZ) << RegStringData(QStringLiteral("a\nb"))
            << QStringLiteral("\"s\"=hex(1):61,00,0a,00,62,00,00,00");
        // An empty name is the default value, written as @.
        QTest::newRow("default value") << QString() << uint(REG_SZ) << RegStringData(QStringLiteral("x"))
                                       << QStringLiteral("@=\"x\"");
        // A four-byte dword is written as eight hex digits of its little-endian value: 3c,00,00,00
        // gives 0000003c.
        QTest::newRow("dword") << QStringLiteral("Timeout") << uint(REG_DWORD) << QByteArray("\x3c\0\0\0", 4)
                               << QStringLiteral("\"Timeout\"=dword:0000003c");
        // A dword that is not four bytes long cannot use the dword: form, so it goes as hex(4)
        // with its raw bytes.
        QTest::newRow("dword of another size") << QStringLiteral("d") << uint(REG_DWORD) << QByteArray("\x01\x02", 2)
                                               << QStringLiteral("\"d\"=hex(4):01,02");
        QTest::newRow("expandable string") << QStringLiteral("x") << uint(REG_EXPAND_SZ) << QByteArray("a\0\0\0", 4)
                                           << QStringLiteral("\"x\"=hex(2):61,00,00,00");
        QTest::newRow("qword") << QStringLiteral("q") << uint(REG_QWORD) << QByteArray("\xff\0\0\0\0\0\0\0", 8)
                               << QStringLiteral("\"q\"=hex(b):ff,00,00,00,00,00,00,00");
    }
    void valueText()
    {
        QFETCH(QString, name);
        QFETCH(uint, type);
        QFETCH(QByteArray, data);
        QFETCH(QString, text);
        QCOMPARE(RegValueText(raw(name, type, data)), text);
        // And the reader takes the line back as it was.
        const auto entries = readBytes(utf16(kHeader + QStringLiteral("[HKEY_LOCAL_MACHINE\\k]\r\n") + text));
        QCOMPARE(entries.size(), size_t(2));
        QCOMPARE(entries[1].value.name, name);
        // A hex(4) line reads back as REG_DWORD, even when its data is not four bytes.
        QCOMPARE(entries[1].value.type, quint32(type == REG_DWORD && data.size() != 4 ? REG_DWORD : type));
        QCOMPARE(entries[1].value.data, data);
    }

    void writerFileLayout()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        RegFileWriter w(&buffer);
        w.Key(QStringLiteral("HKEY_LOCAL_MACHINE\\A"));
        w.Key(QStringLiteral("HKEY_LOCAL_MACHINE\\A\\B"));
        w.Value(raw(QStringLiteral("InData"), REG_BINARY, doubleData(2.0)));
        QVERIFY(w.Finish());
        // The expected layout: the header, a blank line before each key, the value lines, and one
        // blank line at the end, all as UTF-16 with its mark.
        QCOMPARE(buffer.data(), utf16(kHeader + QStringLiteral("\r\n[HKEY_LOCAL_MACHINE\\A]\r\n"
                                                               "\r\n[HKEY_LOCAL_MACHINE\\A\\B]\r\n"
                                                               "\"InData\"=hex:00,00,00,00,00,00,00,40\r\n\r\n")));
    }

    void writerReportsAFullDevice()
    {
        FullDevice device(100);
        device.open(QIODevice::WriteOnly);
        RegFileWriter w(&device);
        // One hundred values need far more than 100 bytes. Finish has to report the failure, and
        // errorString has to carry the device's own message.
        for (int i = 0; i < 100; ++i)
            w.Value(raw(QStringLiteral("InData"), REG_BINARY, doubleData(i)));
        QVERIFY(!w.Finish());
        QVERIFY(w.errorString().contains(QStringLiteral("No space")));
    }

    // The real files: the version 5 file and its REGEDIT4 counterpart give
    // the same entries; strings of REGEDIT4 hex data become UTF-16.
    void realFiles()
    {
        // Both files must give this exact list. dword-255 shows the little-endian order, ff000000,
        // and every string ends in a two-byte terminator.
        const QString complex = QStringLiteral("K HKEY_CURRENT_USER\\Software\\regashii\\complex"
                                               "|V binary-a REG_BINARY 61"
                                               "|V binary-a-b REG_BINARY 6162"
                                               "|V dword-0 REG_DWORD 00000000"
                                               "|V dword-255 REG_DWORD ff000000"
                                               "|V expand-sz REG_EXPAND_SZ 0000"
                                               "|V expand-sz-a REG_EXPAND_SZ 61000000"
                                               "|V multi-sz REG_MULTI_SZ 0000"
                                               "|V multi-sz-a REG_MULTI_SZ 61000000"
                                               "|V multi-sz-a-b REG_MULTI_SZ 61000000620000000000"
                                               "|V qword-0 REG_QWORD 0000000000000000"
                                               "|V qword-255 REG_QWORD ff00000000000000"
                                               "|V sz-a REG_SZ 61000000"
                                               "|V sz-sp\\ec\"ial REG_SZ 730070005c00650063002200690061006c000000");
        QCOMPARE(summary(readFile(QStringLiteral("complex-regedit5.reg"))), complex);
        QCOMPARE(summary(readFile(QStringLiteral("complex-regedit4.reg"))), complex);
        QCOMPARE(summary(readFile(QStringLiteral("japanese-regedit5.reg"))),
                 QStringLiteral("K HKEY_CURRENT_USER\\Software\\regashii\\日本語"
                                "|V sz-あ REG_SZ 42300000"
                                "|V expand-sz REG_EXPAND_SZ 42300000"
                                "|V multi-sz-1 REG_MULTI_SZ 42300000"
                                "|V multi-sz-2 REG_MULTI_SZ 42300000443000000000"));
        QFile f(test::TestDataDir() + QStringLiteral("/complex-regedit4.reg"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        RegFileReader reader(&f);
        RegEntry e;
        QVERIFY(reader.Next(e));
        QCOMPARE(reader.format(), RegFileReader::Format::Regedit4);
        QCOMPARE(e.line, 3);
    }

    // What the registry editor accepts besides its own output.
    void acceptedForms_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("entries");
        const QByteArray v4 = "REGEDIT4";
        // A comment may start with ';' or '#', even after blanks. The short dword:1 is read as the
        // value 1.
        QTest::newRow("LF line ends, comments, blank lines")
            << QByteArray(v4 + "\n; comment\n\n  # another\n[HKEY_LOCAL_MACHINE\\A]\n\n\"v\"=dword:1\n")
            << QStringLiteral("K HKEY_LOCAL_MACHINE\\A|V v REG_DWORD 01000000");
        QTest::newRow("lone CR line ends") << QByteArray(v4 + "\r[HKEY_LOCAL_MACHINE\\A]\r\"v\"=\"x\"\r")
                                           << QStringLiteral("K HKEY_LOCAL_MACHINE\\A|V v REG_SZ 78000000");
        QTest::newRow("no line end at the end")
            << QByteArray(v4 + "\r\n[HKEY_LOCAL_MACHINE\\A]") << QStringLiteral("K HKEY_LOCAL_MACHINE\\A");
        // The root is matched without regard to case and given back in upper case. The key's
        // trailing backslash is dropped.
        QTest::newRow("blanks before the header, root in any case, trailing backslash")
            << QByteArray("  " + v4 + "\n[hkey_local_machine\\A\\B\\]\n")
            << QStringLiteral("K HKEY_LOCAL_MACHINE\\A\\B");
        QTest::newRow("short and upper-case dword, comment after")
            << QByteArray(v4 + "\n[HKEY_LOCAL_MACHINE\\A]\n\"v\" = DWORD:FF ; max\n")
            << QStringLiteral("K HKEY_LOCAL_MACHINE\\A|V v REG_DWORD ff000000");
        // After a continuation, a blank line is skipped and the indented rest of the data follows;
        // the trailing comma is dropped.
        QTest::newRow("upper-case hex, trailing comma, continuation after a blank line")
            << QByteArray(v4 + "\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex:0A,0B,\\\n\n   0C,\n")
            << QStringLiteral("K HKEY_LOCAL_MACHINE\\A|V v REG_BINARY 0a0b0c");
        QTest::newRow("hex(1) makes a string, hex(4) a dword")
            << QByteArray(kHeader.toLatin1() + "[HKEY_LOCAL_MACHINE\\A]\n\"s\"=hex(1):61,00,00,00\n"
                                               "\"d\"=hex(4):01,00,00,00\n")
            << QStringLiteral("K HKEY_LOCAL_MACHINE\\A|V s REG_SZ 61000000|V d REG_DWORD 01000000");
        // [-key] deletes a key, and "v"=- deletes a value within the current key.
        QTest::newRow("deletions") << QByteArray(v4 + "\n[-HKEY_LOCAL_MACHINE\\A]\n[HKEY_LOCAL_MACHINE\\B]\n\"v\"=-\n")
                                   << QStringLiteral("D HKEY_LOCAL_MACHINE\\A|K HKEY_LOCAL_MACHINE\\B|X v");
        // A REGEDIT4 file is read as Windows-1251 text. The hex(2) data cf,00 comes out as four
        // bytes: one UTF-16 unit and a two-byte terminator.
        QTest::newRow("REGEDIT4 in Windows-1251")
            << QByteArray(v4 + "\n[HKEY_LOCAL_MACHINE\\\xc4\xed\xe8]\n\"\xc8\xec\xff\"=hex(2):cf,00\n")
            << QStringLiteral("K HKEY_LOCAL_MACHINE\\Дни|V Имя REG_EXPAND_SZ 1f040000");
        // The expected key shows how each byte is decoded. The unassigned byte 98 comes through as
        // U+0098.
        QTest::newRow("Windows-1251: signs of the upper half, an unassigned byte, the ends of the alphabet")
            << QByteArray(v4 + "\n[HKEY_LOCAL_MACHINE\\\x80\x88\x98\xa8\xb9\xc0\xff]\n")
            << QStringLiteral("K HKEY_LOCAL_MACHINE\\Ђ€\u0098Ё№Ая");
        QTest::newRow("UTF-8 with a byte-order mark")
            << QByteArray("\xEF\xBB\xBF" + v4 + "\n[HKEY_LOCAL_MACHINE\\" + QStringLiteral("Дни").toUtf8() + "]\n")
            << QStringLiteral("K HKEY_LOCAL_MACHINE\\Дни");
        // The summary shows the default value's empty name as two spaces after "V".
        QTest::newRow("default value") << QByteArray(v4 + "\n[HKEY_LOCAL_MACHINE\\A]\n@=\"x\"\n")
                                       << QStringLiteral("K HKEY_LOCAL_MACHINE\\A|V  REG_SZ 78000000");
    }
    void acceptedForms()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, entries);
        QCOMPARE(summary(readBytes(file)), entries);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        const QByteArray h = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n"; // the entries start on line 3
        QTest::newRow("empty file") << QByteArray() << 1 << QStringLiteral("не файл реестра");
        QTest::newRow("other header") << QByteArray("Windows Registry Editor Version 4.00\n") << 1
                                      << QStringLiteral("не файл реестра");
        QTest::newRow("UTF-16 without a byte-order mark")
            << utf16(kHeader, false) << 1 << QStringLiteral("не файл реестра");
        QTest::newRow("big-endian byte-order mark")
            << QByteArray("\xFE\xFF\0W", 4) << 1 << QStringLiteral("метка порядка байтов");
        QTest::newRow("UTF-16 cut in a character")
            << utf16(kHeader).append('[') << 2 << QStringLiteral("обрывается посреди знака");
        QTest::newRow("bad UTF-8") << QByteArray("\xEF\xBB\xBFREGEDIT4\n[HKEY_LOCAL_MACHINE\\\xC3]\n") << 2
                                   << QStringLiteral("UTF-8");
        QTest::newRow("value before any key")
            << QByteArray("REGEDIT4\n\"v\"=dword:1\n") << 2 << QStringLiteral("вне ключа");
        QTest::newRow("key without bracket")
            << QByteArray(h + "[HKEY_LOCAL_MACHINE\\B\n") << 3 << QStringLiteral("«]»");
        QTest::newRow("unknown root") << QByteArray(h + "[HKLM\\B]\n") << 3 << QStringLiteral("корневой раздел");
        QTest::newRow("empty key name") << QByteArray(h + "[HKEY_LOCAL_MACHINE\\B\\\\C]\n") << 3
                                        << QStringLiteral("пустое имя");
        QTest::newRow("key name over 255")
            << QByteArray(h + "[HKEY_LOCAL_MACHINE\\" + QByteArray(256, 'k') + "]\n") << 3 << QStringLiteral("255");
        QTest::newRow("name not closed") << QByteArray(h + "\"v=dword:1\n") << 3 << QStringLiteral("кавычки");
        QTest::newRow("no equals sign") << QByteArray(h + "\"v\" dword:1\n") << 3 << QStringLiteral("«=»");
        // A string cannot go past its line, so the quote on the next line does not close it.
        QTest::newRow("string not closed") << QByteArray(h + "\"v\"=\"abc\n\"\n") << 3 << QStringLiteral("кавычки");
        QTest::newRow("text after a string")
            << QByteArray(h + "\"v\"=\"a\" b\n") << 3 << QStringLiteral("после строки");
        QTest::newRow("dword of nine digits")
            << QByteArray(h + "\"v\"=dword:000000001\n") << 3 << QStringLiteral("dword");
        QTest::newRow("dword not hex") << QByteArray(h + "\"v\"=dword:12g\n") << 3 << QStringLiteral("dword");
        QTest::newRow("bad hex byte") << QByteArray(h + "\"v\"=hex:01,g2\n") << 3 << QStringLiteral("байт");
        QTest::newRow("bad hex type") << QByteArray(h + "\"v\"=hex(z):01\n") << 3 << QStringLiteral("hex");
        QTest::newRow("continuation not after a comma")
            << QByteArray(h + "\"v\"=hex:01\\\n 02\n") << 3 << QStringLiteral("запятой");
        QTest::newRow("continuation line of text")
            << QByteArray(h + "\n\"v\"=hex:01,\\\n\n  ;x\n") << 6 << QStringLiteral("шестнадцатеричной цифры");
        // A continuation with no following line is reported on the line where the value starts.
        QTest::newRow("continuation at the end")
            << QByteArray(h + "\"v\"=hex:01,\\\n") << 3 << QStringLiteral("конце файла");
        QTest::newRow("unknown kind of data") << QByteArray(h + "\"v\"=str:x\n") << 3 << QStringLiteral("вид данных");
        QTest::newRow("stray text") << QByteArray(h + "\n\nhello\n") << 5 << QStringLiteral("ни ключом");
    }
    void refused()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QString, message);
        try {
            readBytes(file);
            QFAIL("the file was accepted");
        } catch (const RegFileError &e) {
            // Each refusal must name the line, and the user's text must start with that line's
            // Russian prefix.
            QCOMPARE(e.line(), line);
            QVERIFY2(RegFileErrorMessage(e).contains(message), qPrintable(RegFileErrorMessage(e)));
            QVERIFY(RegFileErrorText(e).startsWith(QStringLiteral("строка %1: ").arg(line)));
        }
    }

    void limits_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("sequential");
        QTest::addColumn<QString>("message");
        const QByteArray h = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n";
        // A comment line of 201 characters, against a line limit of 100; without its line end it
        // must be refused just the same.
        QTest::newRow("long line") << QByteArray(h + ";" + QByteArray(200, 'x') + "\n") << false
                                   << QStringLiteral("строка длиннее");
        QTest::newRow("long line without an end")
            << QByteArray(h + ";" + QByteArray(200, 'x')) << false << QStringLiteral("строка длиннее");
        // Each repeat adds five bytes, so the value reaches 1 + 10 × 5 = 51 bytes, against a limit
        // of 32. Yet every physical line stays short.
        QByteArray longValue = h + "\"v\"=hex:00";
        for (int i = 0; i < 10; ++i)
            longValue += ",00,00,00,00,\\\n  00";
        QTest::newRow("long value over continuation lines") << longValue + "\n"
                                                            << false << QStringLiteral("значение длиннее");
        // Twenty characters become 42 bytes of UTF-16 data with the terminator, over the 32-byte
        // value limit.
        QTest::newRow("long string") << QByteArray(h + "\"v\"=\"" + QByteArray(20, 's') + "\"\n") << false
                                     << QStringLiteral("значение длиннее");
        QByteArray big = h;
        // Lines are added until the file passes the 1024-byte limit.
        while (big.size() <= 1024)
            big += "\"v\"=dword:1\n";
        QTest::newRow("big file") << big << false << QStringLiteral("файл больше");
        QTest::newRow("big file from a pipe") << big << true << QStringLiteral("файл больше");
    }
    void limits()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, sequential);
        QFETCH(QString, message);
        RegFileLimits small;
        small.maxFileBytes = 1024;
        small.maxLineBytes = 100;
        small.maxValueBytes = 32;
        SequentialBuffer pipe;
        QBuffer plain;
        // The same bytes are read either from a plain buffer or from one that reports itself
        // sequential.
        QBuffer &buffer = sequential ? pipe : plain;
        buffer.setData(file);
        buffer.open(QIODevice::ReadOnly);
        try {
            ReadRegFile(&buffer, small);
            QFAIL("the file was accepted");
        } catch (const RegFileError &e) {
            QVERIFY2(RegFileErrorMessage(e).contains(message), qPrintable(RegFileErrorMessage(e)));
        }
    }

    void defaultLimits()
    {
        const RegFileLimits limits;
        // The defaults are 256 MiB per file, and 1 MiB each per line and per value.
        QCOMPARE(limits.maxFileBytes, qint64(256) * 1024 * 1024);
        QCOMPARE(limits.maxLineBytes, qint64(1024) * 1024);
        QCOMPARE(limits.maxValueBytes, qint64(1024) * 1024);
        // A UTF-16 line of just over 1 MiB.
        const QString line = u';' + QString(512 * 1024, u'x');
        QVERIFY_THROWS_EXCEPTION(RegFileError, readBytes(utf16(kHeader + line + QStringLiteral("\r\n"))));
    }

    // What the user reads for a refused file: the reader hands over a code,
    // its line and values, and the text is made from them.
    void errorTexts_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        const QByteArray h = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n";
        QTest::newRow("no header") << QByteArray("hello\n") << int(RegFileError::Code::NoHeader)
                                   << QStringLiteral("строка 1: это не файл реестра: первая строка должна быть "
                                                     "«Windows Registry Editor Version 5.00» или «REGEDIT4»");
        // The value "HKEY_%2" has to come through literally. The argument must not be read as a
        // placeholder when the text is built.
        QTest::newRow("unknown root, a value with %2 in it")
            << QByteArray("REGEDIT4\n\n[HKEY_%2\\A]\n") << int(RegFileError::Code::UnknownRoot)
            << QStringLiteral("строка 3: неизвестный корневой раздел «HKEY_%2»");
        QTest::newRow("unterminated value name")
            << QByteArray(h + "\"v=dword:1\n") << int(RegFileError::Code::UnterminatedName)
            << QStringLiteral("строка 3: имя значения без закрывающей кавычки");
        QTest::newRow("unterminated string")
            << QByteArray(h + "\"v\"=\"abc\n") << int(RegFileError::Code::UnterminatedString)
            << QStringLiteral("строка 3: строка без закрывающей кавычки");
        QTest::newRow("stray backslash") << QByteArray(h + "\"v\"=hex:01,\\ 02\n")
                                         << int(RegFileError::Code::StrayBackslash)
                                         << QStringLiteral("строка 3: лишний знак «\\» в шестнадцатеричных данных");
        QTest::newRow("big-endian") << QByteArray("\xFE\xFF\0R") << int(RegFileError::Code::BigEndian)
                                    << QStringLiteral("строка 1: неверная метка порядка байтов (UTF-16 big-endian не "
                                                      "поддерживается)");
    }
    void errorTexts()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, code);
        QFETCH(QString, text);
        try {
            readBytes(file);
            QFAIL("the file was accepted");
        } catch (const RegFileError &e) {
            QCOMPARE(int(e.code()), code);
            QCOMPARE(RegFileErrorText(e), text);
            // The message is the full text without its "строка N: " prefix.
            QCOMPARE(RegFileErrorMessage(e), text.mid(text.indexOf(QStringLiteral(": ")) + 2));
            // The log's description is English, with the line and the values.
            const QString logged = QString::fromUtf8(e.what());
            QVERIFY2(logged.startsWith(QStringLiteral("line %1: ").arg(e.line())), e.what());
            for (const QString &value : e.args())
                QVERIFY2(logged.contains(value), e.what());
        }
    }

    // Every code has a Russian text of its own, and an English description
    // for the log; an error of the whole file has no line in its text.
    void everyCodeHasItsTexts()
    {
        // Any letter of the Cyrillic block marks a Russian text.
        static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
        QSet<QString> messages;
        for (int c = 0; c <= int(RegFileError::Code::CannotOpen); ++c) {
            const RegFileError e(0, RegFileError::Code(c), {QStringLiteral("A"), QStringLiteral("B")});
            const QString message = RegFileErrorMessage(e);
            QVERIFY2(message.contains(cyrillic), qPrintable(message));
            // A '%' left in the message would mean a placeholder that was never filled from A and
            // B.
            QVERIFY2(!message.contains(u'%'), qPrintable(message));
            QCOMPARE(RegFileErrorText(e), message);
            // No two codes may share a message.
            QVERIFY2(!messages.contains(message), qPrintable(message));
            messages.insert(message);
            const QString logged = QString::fromUtf8(e.what());
            QVERIFY2(!logged.isEmpty() && !logged.contains(cyrillic), e.what());
        }
    }

    // A CR LF split between two reads is one line end, in both encodings.
    void lineEndAcrossReads_data()
    {
        QTest::addColumn<QByteArray>("file");
        const QString start = kHeader + u';';
        // UTF-16: the CR is the last unit of the first 64 KiB.
        const qsizetype fill16 = (65534 - utf16(start).size()) / 2;
        QTest::newRow("UTF-16") << utf16(start + QString(fill16, u'x') +
                                         QStringLiteral("\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=dword:1\r\n"));
        const QByteArray start8 = "REGEDIT4\r\n;";
        // 11 bytes of start plus 65,524 x's put the CR at offset 65535, the last byte of the first
        // 65536. The LF then comes in the next read.
        QTest::newRow("8-bit") << QByteArray(start8 + QByteArray(65535 - start8.size(), 'x') +
                                             "\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=dword:1\r\n");
    }
    void lineEndAcrossReads()
    {
        QFETCH(QByteArray, file);
        const auto entries = readBytes(file);
        QCOMPARE(summary(entries), QStringLiteral("K HKEY_LOCAL_MACHINE\\A|V v REG_DWORD 01000000"));
        QCOMPARE(entries[0].line, 3);
        QCOMPARE(entries[1].line, 4);
    }
};

QTEST_GUILESS_MAIN(TestRegFile)
#include "tst_regfile.moc"
