// qvol-reg: the command-line tool over the settings store, for
// administration, scripts and tests. It follows the conventions of the
// Windows "reg" command:
//
//   qvol-reg query  KEY [/v NAME | /ve] [/s]
//   qvol-reg add    KEY [/v NAME | /ve] [/t REG_SZ|REG_DWORD|REG_BINARY] [/d DATA] [/f]
//   qvol-reg delete KEY [/v NAME | /ve | /va] [/f]
//   qvol-reg export KEY FILE [/y]
//   qvol-reg import FILE
//
// KEY is HKLM\path or HKEY_LOCAL_MACHINE\path; the store keeps no other root.
// "/hive FILE" anywhere on the line works on another store file than the
// user's own. Options may start with "/" or "-" and ignore letter case.
//
// export writes KEY and everything below it as a registration-entries file
// (version 5, as the registry editor writes them); import writes such a file
// (version 5 or REGEDIT4) into the store as one transaction, after reading
// the whole file: a malformed line is reported with its number and nothing
// is written.
//
// Where reg would ask (add over an existing value, delete, export over an
// existing file) without /f (/y for export), the
// question is asked only when standard input is a terminal; otherwise the
// answer is taken as "no": a message goes to stderr and the exit code is 1.
// Exit codes: 0 done, 1 anything else (bad syntax, key or value not found,
// refused, store error).

#include "store/Registry.h"
#include "viewer/RegTransfer.h"
#include "viewer/Texts.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

using namespace qvol;

namespace {

const char kUsage[] = R"(Usage:
  qvol-reg query  KEY [/v NAME | /ve] [/s] [/hive FILE]
  qvol-reg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f] [/hive FILE]
  qvol-reg delete KEY [/v NAME | /ve | /va] [/f] [/hive FILE]
  qvol-reg export KEY FILE [/y] [/hive FILE]
  qvol-reg import FILE [/hive FILE]

  KEY    HKLM\SubKey or HKEY_LOCAL_MACHINE\SubKey
  /v     the value NAME; /ve the default (unnamed) value; /va every value
  /s     query: the key and all its sub-keys
  /t     REG_SZ (default), REG_DWORD (decimal or 0x hex, -2147483648 to
         4294967295) or REG_BINARY (hex digits, two per byte)
  /d     the data to write
  /f     add: overwrite an existing value; delete: do not ask
  /y     export: overwrite an existing FILE
  /hive  the store file to use instead of the user's own

export writes a registration-entries file (version 5, UTF-16LE); import reads
version 5 and REGEDIT4 files and writes all of the file or, on the first
malformed line, nothing.

Without /f, add over an existing value and delete ask only when standard
input is a terminal; otherwise they refuse and exit with 1. So does export
over an existing file without /y.
)";

const char kNotFound[] = "ERROR: The system was unable to find the specified registry key or value.";

// Thrown for anything that ends the command with a message and exit code 1.
struct Failure {
    std::string message;
};

[[noreturn]] void failWith(const std::string &message)
{
    throw Failure{message};
}

[[noreturn]] void badSyntax(const std::string &detail)
{
    failWith("ERROR: Invalid syntax: " + detail + "\nType \"qvol-reg /?\" for usage.");
}

// The errno of the first write to standard output that failed: the
// command then fails, whatever it did.
int outputErrno = 0;

void out(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) && !outputErrno)
        outputErrno = errno ? errno : EIO;
}

// Standard output written whole, else the status 1 with the cause.
int finishOutput(int status)
{
    if (std::fflush(stdout) != 0 && !outputErrno)
        outputErrno = errno ? errno : EIO;
    if (!outputErrno)
        return status;
    std::cerr << "ERROR: standard output cannot be written: " << std::strerror(outputErrno) << '\n';
    return 1;
}

std::string u8(const QString &text)
{
    return text.toStdString();
}

struct Command {
    QString operation; // query, add, delete, export, import
    QString root;      // as typed
    QString path;      // below HKEY_LOCAL_MACHINE
    std::optional<QString> value;
    bool allValues = false; // /va
    bool recursive = false; // /s
    std::optional<QString> type;
    std::optional<QString> data;
    bool force = false;
    QString file; // export, import
    QString hive;
};

bool isOption(const QString &arg, const char *name)
{
    if (arg.size() < 2 || (arg[0] != u'/' && arg[0] != u'-'))
        return false;
    return arg.mid(1).compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Splits "HKLM\path" into the path below HKEY_LOCAL_MACHINE.
QString keyBelowRoot(const QString &key)
{
    const qsizetype slash = key.indexOf(u'\\');
    const QString root = slash < 0 ? key : key.left(slash);
    const QString rest = slash < 0 ? QString() : key.mid(slash + 1);
    if (root.compare(QLatin1String("HKLM"), Qt::CaseInsensitive) == 0 ||
        root.compare(QLatin1String("HKEY_LOCAL_MACHINE"), Qt::CaseInsensitive) == 0) {
        try {
            SplitKeyPath(rest); // refuses empty components
        } catch (const RegistryError &) {
            failWith("ERROR: Invalid key name: \"" + u8(key) + "\".");
        }
        return rest;
    }
    static const char *const kOtherRoots[] = {"HKCU", "HKEY_CURRENT_USER", "HKCR", "HKEY_CLASSES_ROOT",
                                              "HKU",  "HKEY_USERS",        "HKCC", "HKEY_CURRENT_CONFIG"};
    for (const char *other : kOtherRoots)
        if (root.compare(QLatin1String(other), Qt::CaseInsensitive) == 0)
            failWith("ERROR: The store keeps only HKEY_LOCAL_MACHINE (HKLM), not " + u8(root) + ".");
    failWith("ERROR: Invalid key name: \"" + u8(key) + "\"; it must start with HKLM\\ or HKEY_LOCAL_MACHINE\\.");
}

Command parse(const QStringList &args)
{
    Command cmd;
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (isOption(args[i], "hive")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty())
                badSyntax("/hive needs a file name.");
            cmd.hive = args[++i];
        } else {
            rest << args[i];
        }
    }
    if (rest.isEmpty())
        badSyntax("no operation given.");
    cmd.operation = rest[0].toLower();
    if (cmd.operation == QLatin1String("import")) {
        // A file name may start with "/": it is an absolute path.
        if (rest.size() != 2)
            badSyntax("import takes one file name.");
        cmd.file = rest[1];
        return cmd;
    }
    if (cmd.operation == QLatin1String("export")) {
        if (rest.size() < 3 || rest[1].startsWith(u'/') || isOption(rest[2], "y"))
            badSyntax("export takes a key and a file name.");
        cmd.path = keyBelowRoot(rest[1]);
        cmd.file = rest[2];
        for (qsizetype i = 3; i < rest.size(); ++i) {
            if (!isOption(rest[i], "y") || cmd.force)
                badSyntax("unexpected \"" + u8(rest[i]) + "\".");
            cmd.force = true;
        }
        return cmd;
    }
    if (cmd.operation != QLatin1String("query") && cmd.operation != QLatin1String("add") &&
        cmd.operation != QLatin1String("delete"))
        badSyntax("unknown operation \"" + u8(rest[0]) + "\"; use query, add, delete, export or import.");
    if (rest.size() < 2 || rest[1].startsWith(u'/'))
        badSyntax("no key given.");
    cmd.path = keyBelowRoot(rest[1]);
    const bool isQuery = cmd.operation == QLatin1String("query");
    const bool isAdd = cmd.operation == QLatin1String("add");
    const bool isDelete = cmd.operation == QLatin1String("delete");
    bool seenV = false, seenT = false, seenD = false;
    for (qsizetype i = 2; i < rest.size(); ++i) {
        const QString &a = rest[i];
        auto argument = [&](const char *what) {
            if (i + 1 >= rest.size())
                badSyntax(std::string(what) + " needs an argument.");
            return rest[++i];
        };
        if (isOption(a, "v") || isOption(a, "ve") || (isDelete && isOption(a, "va"))) {
            if (seenV)
                badSyntax("only one of /v, /ve and /va may be given.");
            seenV = true;
            if (isOption(a, "v"))
                cmd.value = argument("/v");
            else if (isOption(a, "ve"))
                cmd.value = QString();
            else
                cmd.allValues = true;
        } else if (isQuery && isOption(a, "s") && !cmd.recursive) {
            cmd.recursive = true;
        } else if (isAdd && isOption(a, "t") && !seenT) {
            seenT = true;
            cmd.type = argument("/t").toUpper();
        } else if (isAdd && isOption(a, "d") && !seenD) {
            seenD = true;
            cmd.data = argument("/d");
        } else if ((isAdd || isDelete) && isOption(a, "f") && !cmd.force) {
            cmd.force = true;
        } else {
            badSyntax("unexpected \"" + u8(a) + "\".");
        }
    }
    if (isAdd && (cmd.type || cmd.data) && !cmd.value)
        cmd.value = QString(); // like reg: data without a name goes to the default value
    if (isDelete && cmd.path.isEmpty())
        failWith("ERROR: Invalid key name: HKEY_LOCAL_MACHINE itself cannot be deleted.");
    return cmd;
}

QString displayName(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("(Default)") : name;
}

QString dataText(const RawValue &v)
{
    switch (v.type) {
    case REG_SZ:
    case REG_EXPAND_SZ: return RegStringText(v.data);
    case REG_MULTI_SZ: return RegStringText(v.data).replace(QChar(u'\0'), QStringLiteral("\\0"));
    case REG_DWORD:
    case REG_QWORD:
        if (v.data.size() == 4 || v.data.size() == 8) {
            const quint64 n = v.data.size() == 4 ? qFromLittleEndian<quint32>(v.data.constData())
                                                 : qFromLittleEndian<quint64>(v.data.constData());
            return QStringLiteral("0x%1").arg(n, 0, 16);
        }
        break;
    default: break;
    }
    return QString::fromLatin1(v.data.toHex().toUpper());
}

QString valueLine(const RawValue &v)
{
    return QStringLiteral("    %1    %2    %3\n").arg(displayName(v.name), RegTypeName(v.type), dataText(v));
}

QString fullPath(const QString &path)
{
    return path.isEmpty() ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKEY_LOCAL_MACHINE\\") + path;
}

QString childPath(const QString &parent, const QString &child)
{
    return parent.isEmpty() ? child : parent + u'\\' + child;
}

// Asks a yes/no question when standard input is a terminal; otherwise no.
bool confirm(const QString &question, const std::string &refusal)
{
    if (!::isatty(STDIN_FILENO))
        failWith(refusal);
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::cerr << u8(question) << " (Yes/No)? " << std::flush;
        std::string answer;
        if (!std::getline(std::cin, answer))
            break;
        const QString a = QString::fromStdString(answer).trimmed().toLower();
        if (a == QLatin1String("y") || a == QLatin1String("yes"))
            return true;
        if (a == QLatin1String("n") || a == QLatin1String("no"))
            break;
    }
    failWith("The operation was cancelled.");
}

QByteArray dwordData(const QString &text)
{
    // Only the two forms the help names: a decimal number with an optional
    // minus, or 0x and hex digits. The number conversions alone would also
    // take a sign after "0x" ("0x-1" as -1, stored as 0xFFFFFFFF), a plus
    // and blanks around the number.
    static const QRegularExpression form(QStringLiteral("^(?:-?[0-9]+|0[xX][0-9A-Fa-f]+)$"));
    bool ok = false;
    qint64 n = 0;
    if (form.match(text).hasMatch()) {
        if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            n = text.mid(2).toLongLong(&ok, 16);
        else
            n = text.toLongLong(&ok, 10);
    }
    if (!ok || n < -2147483648LL || n > 4294967295LL)
        failWith("ERROR: Invalid REG_DWORD data \"" + u8(text) +
                 "\"; give a number from -2147483648 to 4294967295, decimal or 0x hex.");
    const quint32 d = quint32(n);
    QByteArray data(4, '\0');
    qToLittleEndian(d, data.data());
    return data;
}

QByteArray binaryData(const QString &text)
{
    static const QString digits = QStringLiteral("0123456789abcdefABCDEF");
    bool ok = text.size() % 2 == 0;
    for (QChar c : text)
        ok = ok && digits.contains(c);
    if (!ok)
        failWith("ERROR: Invalid REG_BINARY data \"" + u8(text) + "\"; give hex digits, two per byte.");
    return QByteArray::fromHex(text.toLatin1());
}

int query(const Command &cmd)
{
    if (!QFileInfo::exists(cmd.hive))
        failWith(kNotFound); // a query creates nothing, not even the store file
    TRegistry reg(cmd.hive);
    if (!reg.OpenKey(cmd.path, false))
        failWith(kNotFound);
    const QString start = reg.CurrentPath();
    reg.CloseKey();

    if (cmd.value && !cmd.recursive) {
        reg.OpenKey(start, false);
        const auto v = reg.ReadRaw(*cmd.value);
        if (!v)
            failWith(kNotFound);
        out(u'\n' + fullPath(start) + u'\n' + valueLine(*v) + u'\n');
        return 0;
    }

    int matches = 0;
    // Walks the tree depth-first, sub-keys in their sorted order; the number
    // of keys is bounded by the store.
    std::function<void(const QString &, bool)> visit = [&](const QString &path, bool top) {
        if (!reg.OpenKey(path, false))
            return; // deleted meanwhile
        QStringList children;
        reg.GetKeyNames(children);
        if (cmd.value) {
            if (const auto v = reg.ReadRaw(*cmd.value)) {
                ++matches;
                out(fullPath(path) + u'\n' + valueLine(*v) + u'\n');
            }
        } else if (top || cmd.recursive) {
            QString text = fullPath(path) + u'\n';
            const QStringList names = reg.GetValueNames();
            for (const QString &name : names)
                if (const auto v = reg.ReadRaw(name))
                    text += valueLine(*v);
            if (!names.isEmpty() || cmd.recursive)
                text += u'\n';
            out(text);
        }
        reg.CloseKey();
        for (const QString &child : children) {
            if (cmd.recursive)
                visit(childPath(path, child), false);
            else
                out(fullPath(childPath(path, child)) + u'\n');
        }
    };
    out(QStringLiteral("\n"));
    visit(start, true);
    if (cmd.value) {
        out(QStringLiteral("End of search: %1 match(es) found.\n").arg(matches));
        return matches > 0 ? 0 : 1;
    }
    return 0;
}

int add(const Command &cmd)
{
    const QString type = cmd.type.value_or(QStringLiteral("REG_SZ"));
    const QString text = cmd.data.value_or(QString());
    QByteArray data;
    quint32 regType = REG_SZ;
    if (type == QLatin1String("REG_SZ")) {
        data = RegStringData(text);
    } else if (type == QLatin1String("REG_DWORD")) {
        regType = REG_DWORD;
        data = dwordData(text);
    } else if (type == QLatin1String("REG_BINARY")) {
        regType = REG_BINARY;
        data = binaryData(text);
    } else {
        failWith("ERROR: Invalid type \"" + u8(*cmd.type) + "\"; use REG_SZ, REG_DWORD or REG_BINARY.");
    }
    TRegistry reg(cmd.hive);
    reg.OpenKey(cmd.path, true);
    if (cmd.value) {
        if (!cmd.force && reg.ValueExists(*cmd.value))
            confirm(QStringLiteral("Value %1 exists, overwrite").arg(displayName(*cmd.value)),
                    "ERROR: Value " + u8(displayName(*cmd.value)) +
                        " exists; add /f to overwrite it (no terminal to ask on).");
        reg.WriteRaw(*cmd.value, regType, data);
    }
    reg.CloseKey();
    out(QStringLiteral("The operation completed successfully.\n"));
    return 0;
}

int remove(const Command &cmd)
{
    if (!QFileInfo::exists(cmd.hive))
        failWith(kNotFound);
    TRegistry reg(cmd.hive);
    if (!reg.OpenKey(cmd.path, false))
        failWith(kNotFound);
    const QString path = fullPath(reg.CurrentPath());
    if (cmd.value) {
        if (!reg.ValueExists(*cmd.value))
            failWith(kNotFound);
        if (!cmd.force)
            confirm(QStringLiteral("Delete the registry value %1").arg(displayName(*cmd.value)),
                    "ERROR: Deleting needs /f (no terminal to ask on).");
        reg.DeleteValue(*cmd.value);
    } else if (cmd.allValues) {
        if (!cmd.force)
            confirm(QStringLiteral("Delete all values under the registry key %1").arg(path),
                    "ERROR: Deleting needs /f (no terminal to ask on).");
        const QStringList names = reg.GetValueNames();
        for (const QString &name : names)
            reg.DeleteValue(name);
    } else {
        reg.CloseKey();
        if (!cmd.force)
            confirm(QStringLiteral("Permanently delete the registry key %1").arg(path),
                    "ERROR: Deleting needs /f (no terminal to ask on).");
        if (!reg.DeleteKey(cmd.path))
            failWith(kNotFound);
    }
    reg.CloseKey();
    out(QStringLiteral("The operation completed successfully.\n"));
    return 0;
}

int exportKey(const Command &cmd)
{
    if (!QFileInfo::exists(cmd.hive))
        failWith(kNotFound);
    if (!cmd.force && QFileInfo::exists(cmd.file))
        confirm(QStringLiteral("File %1 already exists. Overwrite").arg(cmd.file),
                "ERROR: File " + u8(cmd.file) + " already exists; add /y to overwrite it (no terminal to ask on).");
    try {
        if (!ExportKeyToFile(cmd.hive, cmd.path, cmd.file))
            failWith(kNotFound);
    } catch (const RegFileError &e) {
        failWith("ERROR: " + u8(RegFileErrorText(e)));
    }
    out(QStringLiteral("The operation completed successfully.\n"));
    return 0;
}

int importFile(const Command &cmd)
{
    ImportPlan plan;
    try {
        plan = PlanImportFile(cmd.file, ImportScope::WholeStore);
    } catch (const RegFileError &e) {
        failWith("ERROR: " + u8(cmd.file) + ": " + u8(RegFileErrorText(e)) + "\nNothing was imported.");
    }
    const TransferCounts counts = ApplyImport(cmd.hive, plan);
    QString text = QStringLiteral("Imported %1 key(s) and %2 value(s)").arg(counts.keys).arg(counts.values);
    if (counts.deletions > 0)
        text += QStringLiteral(", %1 deletion(s)").arg(counts.deletions);
    out(text + QStringLiteral(".\nThe operation completed successfully.\n"));
    return 0;
}

std::string storeErrorText(const RegistryError &e)
{
    switch (e.code()) {
    case RegistryError::Code::NotAStore:
        return "ERROR: The store file is damaged or is not a settings store; it was left as it is. ";
    case RegistryError::Code::Io: return "ERROR: The store file cannot be used. ";
    case RegistryError::Code::BadPath: return "ERROR: Invalid key name. ";
    default: return "ERROR: ";
    }
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.size() == 1 && (args[0] == QLatin1String("/?") || args[0] == QLatin1String("-?") ||
                             args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        Command cmd = parse(args);
        if (cmd.hive.isEmpty())
            cmd.hive = TRegistry::DefaultHivePath();
        if (cmd.operation == QLatin1String("query"))
            return finishOutput(query(cmd));
        if (cmd.operation == QLatin1String("add"))
            return finishOutput(add(cmd));
        if (cmd.operation == QLatin1String("export"))
            return finishOutput(exportKey(cmd));
        if (cmd.operation == QLatin1String("import"))
            return finishOutput(importFile(cmd));
        return finishOutput(remove(cmd));
    } catch (const Failure &f) {
        std::fflush(stdout);
        std::cerr << f.message << '\n';
    } catch (const RegistryError &e) {
        std::fflush(stdout);
        std::cerr << storeErrorText(e) << e.what() << '\n';
    } catch (const std::exception &e) {
        std::fflush(stdout);
        std::cerr << "ERROR: " << e.what() << '\n';
    }
    return 1;
}
