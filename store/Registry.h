// The settings store: a registry of keys and typed values kept in an SQLite
// file. Key and value names keep their letter case and compare without it
// (Latin and Cyrillic alike). A handle's writes form one transaction that
// commits no later than CloseKey (or the handle's destruction); the write
// lock is taken at the first write, so opening and reading an existing key
// never waits for other writers. Until its first write, a handle reads one
// consistent snapshot of the store, taken at OpenKey: keep handles short.
//
// A handle belongs to the thread that first uses it. Handles of one thread
// share that thread's connection; when several of them write at once, the
// first CloseKey commits what all of them wrote so far.
#pragma once

#include "platform/WriteBlock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace qvol {

// Registry value types, numbered as the registry numbers them.
enum RegType : quint32 {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
};

class RegistryError : public std::runtime_error {
public:
    enum class Code {
        MissingValue, // reading an Integer/Float that does not exist
        WrongType,    // reading a value stored with another type
        NoKey,        // no key is open, or the key does not exist
        BadPath,      // a key path with an empty component
        NotAStore,    // the file is not a store, or is damaged
        Io,           // the file cannot be created, opened or written
    };
    RegistryError(Code code, const QString &message, WriteBlock block = WriteBlock::Unknown);
    Code code() const { return m_code; }
    QString message() const { return QString::fromUtf8(what()); }
    // For a write that failed (Io): why the file system refused it, as far
    // as it tells; the message names it too.
    WriteBlock writeBlock() const { return m_block; }

private:
    Code m_code;
    WriteBlock m_block;
};

// A value in the registry's own binary form: REG_SZ as UTF-16LE with its
// terminating zero, REG_DWORD as 4 little-endian bytes, others as they are.
struct RawValue {
    QString name;
    quint32 type = REG_NONE;
    QByteArray data;
};

class TRegistry {
public:
    TRegistry();                                 // the default store file
    explicit TRegistry(const QString &hivePath); // another store file
    ~TRegistry();
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    // Opens a key (path relative to HKEY_LOCAL_MACHINE, backslash-separated).
    // With canCreate the key and its missing parents are created. Without it,
    // a missing key gives false. A key already open is closed first. A key
    // deleted by someone else while open makes the next write fail (NoKey).
    bool OpenKey(const QString &key, bool canCreate);
    // Commits this handle's writes and closes the key.
    void CloseKey();
    // Whether a key exists; creates nothing.
    bool KeyExists(const QString &key);

    bool ValueExists(const QString &name);
    QString ReadString(const QString &name); // missing: ""
    qint32 ReadInteger(const QString &name); // missing or another type: RegistryError
    bool ReadBool(const QString &name);      // as ReadInteger, true when non-zero
    double ReadFloat(const QString &name);   // REG_BINARY of 8 bytes, little-endian double

    void WriteString(const QString &name, const QString &value);
    void WriteInteger(const QString &name, qint32 value);
    void WriteBool(const QString &name, bool value);
    void WriteFloat(const QString &name, double value);

    bool DeleteValue(const QString &name);
    // Removes a key with all its sub-keys; the path is relative to
    // HKEY_LOCAL_MACHINE. False when it does not exist.
    bool DeleteKey(const QString &key);
    // Names of the open key's direct sub-keys, sorted by their folded names.
    void GetKeyNames(QStringList &list);
    QStringList GetKeyNames();
    // Names of the open key's values, in creation order.
    QStringList GetValueNames();

    // Raw access for import, export and the command-line tool.
    std::optional<RawValue> ReadRaw(const QString &name);
    void WriteRaw(const QString &name, quint32 type, const QByteArray &data);

    // The open key's path as stored (original letter case), or empty.
    QString CurrentPath() const { return m_currentPath; }
    QString HivePath() const { return m_hivePath; }

    // $XDG_DATA_HOME/quorvane-ostrelink/registry.db
    static QString DefaultHivePath();

    // A mark of the store's state as this thread sees it. Two stamps taken
    // on one thread outside transactions are equal only when nothing was
    // committed to the store in between: not by this thread, another thread
    // or another process. Costs one short read of the store's header; lets a
    // caller that polls skip reading what cannot have changed.
    struct Stamp {
        quint64 connection = 0; // which connection took it (a reopened one differs)
        qint64 dataVersion = -1;
        qint64 changes = -1; // rows this connection changed
        bool operator==(const Stamp &) const = default;
    };
    Stamp StoreStamp();

    struct Connection; // per-thread SQLite connection (implementation detail)

private:
    friend class RegistryTransaction;
    Connection &conn();
    void requireKey(const char *op) const;
    void beginRead();
    void beginWrite(bool intoOpenKey = true);
    void commit();
    void rememberLookup();
    std::optional<RawValue> fetch(const QString &name);
    RegistryError typeError(const QString &name, quint32 found, quint32 wanted) const;

    QString m_hivePath;
    Connection *m_conn = nullptr;
    qint64 m_keyId = 0; // 0: no key open
    QString m_currentPath;
    QStringList m_parts;    // the open key's path as asked for
    quint64 m_txGen = 0;    // the connection's transaction this handle takes part in
    bool m_txOwner = false; // it began that transaction or wrote in it
    // What the store looked like when m_keyId was looked up.
    quint64 m_keyInvalidations = 0;
    qint64 m_keyDataVersion = 0;
    // The value read last (see fetch).
    quint64 m_peekEpoch = 0;
    qint64 m_peekKey = 0;
    QString m_peekFold;
    std::optional<RawValue> m_peekValue;
};

// Groups everything that the handles of this thread write to one store file
// into a single transaction: while it is open, CloseKey and DeleteKey commit
// nothing; Commit makes all of it durable at once, and an object destroyed
// without Commit rolls all of it back (keys created in it included), so a
// change made of several writes is stored whole or not at all. It takes the write lock at once. Only
// one can be open per thread and file, and not beside a handle that has
// already written without committing.
class RegistryTransaction {
public:
    RegistryTransaction(); // the default store file
    explicit RegistryTransaction(const QString &hivePath);
    ~RegistryTransaction();
    RegistryTransaction(const RegistryTransaction &) = delete;
    RegistryTransaction &operator=(const RegistryTransaction &) = delete;
    void Commit();

private:
    void rollback() noexcept;
    TRegistry m_reg; // borrows the thread's connection
    TRegistry::Connection *m_conn = nullptr;
    bool m_open = false;
};

// While one lives, the connections that its thread opens to the store file
// hivePath are read-only, as the reports want them: they create nothing (no
// folder, file, "-wal" or "-shm", no key) and change no byte of any file, so
// that they read a backup, read-only media and the store of the running
// program alike (OpenSqliteReadOnly); a write through them fails. A file
// that is not there is still an error when opened: check for it first. A
// connection the thread already holds to the file serves as it is; the
// read-only one is closed when the last scope of its file ends.
class RegistryReadOnly {
public:
    explicit RegistryReadOnly(const QString &hivePath);
    ~RegistryReadOnly();
    RegistryReadOnly(const RegistryReadOnly &) = delete;
    RegistryReadOnly &operator=(const RegistryReadOnly &) = delete;

private:
    QString m_hivePath;
};

// The default store file's stamp (TRegistry::StoreStamp) on this thread;
// nullopt when the store cannot be opened: whatever uses the store next
// meets the same and says why.
std::optional<TRegistry::Stamp> DefaultStoreStamp();

// Splits a key path at backslashes; a trailing backslash is ignored, an empty
// component is a BadPath error.
QStringList SplitKeyPath(const QString &path);
// "REG_SZ", "REG_DWORD"...; an unknown type as its number in hex ("0x1a").
QString RegTypeName(quint32 type);
// A string in the registry's own form (UTF-16LE with its terminating zero),
// and back (trailing zeros dropped).
QByteArray RegStringData(const QString &text);
QString RegStringText(const QByteArray &data);
// The folded form under which names are compared.
QString FoldName(const QString &name);

} // namespace qvol
