#include "store/Registry.h"

#include "platform/Texts.h"
#include "platform/Log.h"
#include "platform/PrivateDir.h"
#include "store/ReadOnlyOpen.h"
#include "store/Texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace qvol {

namespace {

constexpr int kApplicationId = 0x51564F4C; // "QVOL"
constexpr int kSchemaVersion = 1;
// How long a write waits for another connection's lock before it fails: the
// worker threads can afford to wait; the user-interface thread must not
// freeze, so it reports after a second.
constexpr int kBusyTimeoutMs = 10000;
constexpr int kUiBusyTimeoutMs = 1000;
// Every commit appends the pages it changed to the write-ahead log; a day's
// record fits one small page, so a sampler cycle under traffic writes about
// 1 KB instead of the 4 KB of SQLite's default page.
constexpr int kPageSize = 1024;
const QByteArray kPageSizePragma = "PRAGMA page_size=" + QByteArray::number(kPageSize);
// Page cache per connection (negative: KiB). The store is read in small
// pieces, and each thread has its own connection: SQLite's default of 2 MB
// each would hold most of a large store three times over.
constexpr char kCacheSizePragma[] = "PRAGMA cache_size=-128";

bool OnUserInterfaceThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
constexpr qint64 kRootId = 1;

const char kSchema[] = R"sql(
CREATE TABLE keys(
    id     INTEGER PRIMARY KEY,
    parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
    name   TEXT NOT NULL,
    fold   TEXT NOT NULL);
CREATE UNIQUE INDEX keys_by_name ON keys(parent, fold);
CREATE TABLE vals(
    id   INTEGER PRIMARY KEY,
    key  INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    type INTEGER NOT NULL,
    data);
CREATE UNIQUE INDEX vals_by_name ON vals(key, fold);
INSERT INTO keys(id, parent, name, fold) VALUES(1, NULL, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');
)sql";

bool isStringType(quint32 type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

// Every code unit as stored (a leading byte order mark and lone surrogates
// included); an odd last byte is dropped.
QString fromUtf16le(const QByteArray &bytes)
{
    QStringDecoder decode(QStringDecoder::Utf16LE,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString out = decode(QByteArrayView(bytes).first(bytes.size() & ~qsizetype(1)));
    while (out.endsWith(QChar(u'\0')))
        out.chop(1);
    return out;
}

// Store files checked for damage by this process (once per file). Never
// destroyed: worker threads may still open the store while the process ends.
std::mutex &checkedMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}
std::set<QString> &checkedFiles()
{
    static auto *files = new std::set<QString>;
    return *files;
}

} // namespace

RegistryError::RegistryError(Code code, const QString &message, WriteBlock block)
    : std::runtime_error(message.toStdString()), m_code(code), m_block(block)
{
}

QString RegTypeName(quint32 type)
{
    switch (type) {
    case REG_NONE: return QStringLiteral("REG_NONE");
    case REG_SZ: return QStringLiteral("REG_SZ");
    case REG_EXPAND_SZ: return QStringLiteral("REG_EXPAND_SZ");
    case REG_BINARY: return QStringLiteral("REG_BINARY");
    case REG_DWORD: return QStringLiteral("REG_DWORD");
    case REG_MULTI_SZ: return QStringLiteral("REG_MULTI_SZ");
    case REG_QWORD: return QStringLiteral("REG_QWORD");
    default: return QStringLiteral("0x%1").arg(type, 0, 16);
    }
}

QByteArray RegStringData(const QString &text)
{
    QStringEncoder encode(QStringEncoder::Utf16LE, QStringEncoder::Flag::Stateless);
    QByteArray out = encode(text);
    out.append(2, '\0');
    return out;
}

QString RegStringText(const QByteArray &data)
{
    return fromUtf16le(data);
}

QString FoldName(const QString &name)
{
    return name.toCaseFolded();
}

QStringList SplitKeyPath(const QString &path)
{
    QString p = path;
    while (p.endsWith(u'\\'))
        p.chop(1);
    if (p.isEmpty())
        return {};
    const QStringList parts = p.split(u'\\');
    for (const QString &part : parts)
        if (part.isEmpty())
            throw RegistryError(RegistryError::Code::BadPath, StoreProblemText(StoreProblem::BadKeyPath, {path}));
    return parts;
}

// One SQLite connection per thread and store file, with its prepared
// statements. The handles of that thread borrow it.
struct TRegistry::Connection {
    QString path;
    sqlite3 *db = nullptr;
    quint64 serial = 0; // tells the connections of the process apart
    std::unordered_map<const char *, sqlite3_stmt *> statements;
    // Counts the transactions begun on this connection, so that a handle
    // knows whether the transaction it joined is still the running one.
    quint64 txGen = 0;
    bool txWrite = false; // the running transaction holds the write lock
    // Counts events of this connection that may invalidate a key id that a
    // handle looked up: key deletions and rolled back write transactions.
    // Other connections' commits show in PRAGMA data_version.
    quint64 invalidations = 0;
    // Changes with every transaction boundary and every write of this
    // connection; a value a handle peeked at stays good while it holds.
    quint64 epoch = 1;
    // The transaction of an open RegistryTransaction (its txGen), or 0.
    quint64 heldGen = 0;
    // Handles of the thread that borrow it.
    int users = 0;
    // Opened by openReadOnly.
    bool readOnly = false;

    // Key lookups: (parent id, folded name) -> (id, stored name). Good while
    // neither data_version nor invalidations change.
    struct KeyRef {
        qint64 parent;
        QString fold;
        bool operator==(const KeyRef &o) const { return parent == o.parent && fold == o.fold; }
    };
    struct KeyRefHash {
        size_t operator()(const KeyRef &k) const { return size_t(qHashMulti(0, k.parent, k.fold)); }
    };
    struct KeyEntry {
        qint64 id;
        QString name;
    };
    std::unordered_map<KeyRef, KeyEntry, KeyRefHash> keyCache;
    qint64 cacheVersion = -1;
    quint64 cacheInvalidations = 0;
    static constexpr size_t kKeyCacheLimit = 100000;

    ~Connection()
    {
        for (auto &entry : statements)
            sqlite3_finalize(entry.second);
        if (db)
            sqlite3_close(db);
    }

    bool inTransaction() const { return sqlite3_get_autocommit(db) == 0; }

    // Notices a write transaction that SQLite rolled back on its own (after
    // some errors), since keys created in it are gone.
    void noticeRollback()
    {
        if (txWrite && !inTransaction()) {
            txWrite = false;
            ++invalidations;
        }
    }

    // Runs a cached statement without results.
    int stepOnce(const char *sql)
    {
        sqlite3_stmt *stmt = prepare(sql);
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        return rc == SQLITE_ROW ? SQLITE_DONE : rc;
    }

    void begin(bool write)
    {
        const char *sql = write ? "BEGIN IMMEDIATE" : "BEGIN";
        const int rc = stepOnce(sql);
        if (rc != SQLITE_DONE)
            fail(rc, QString::fromLatin1(sql));
        ++txGen;
        ++epoch;
        txWrite = write;
    }

    void commitOrRollback()
    {
        ++epoch;
        const int rc = stepOnce("COMMIT");
        if (rc != SQLITE_DONE) {
            // What the commit met, before the rollback has a say.
            const Failure why = failure(rc);
            rollback();
            fail(rc, QStringLiteral("commit"), why);
        }
        txWrite = false;
    }

    void rollback()
    {
        ++epoch;
        // SQLite rolls a transaction back on its own after some errors (a
        // full disk, an I/O error); a ROLLBACK then only fails.
        if (inTransaction())
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (txWrite)
            ++invalidations; // keys created in it are gone
        txWrite = false;
    }

    qint64 dataVersion()
    {
        sqlite3_stmt *stmt = prepare("PRAGMA data_version");
        const int rc = sqlite3_step(stmt);
        const qint64 version = sqlite3_column_int64(stmt, 0);
        sqlite3_reset(stmt);
        if (rc != SQLITE_ROW)
            fail(rc, QStringLiteral("data_version"));
        return version;
    }

    // Drops the key lookups when someone may have changed the keys.
    void validateKeyCache()
    {
        const qint64 version = dataVersion();
        if (version != cacheVersion || invalidations != cacheInvalidations || keyCache.size() > kKeyCacheLimit) {
            keyCache.clear();
            cacheVersion = version;
            cacheInvalidations = invalidations;
        }
    }

    // The error in the user's words and the errno of the system call behind
    // it, taken at once: the next call on the connection replaces both.
    struct Failure {
        QString detail;
        int systemErrno = 0;
    };
    Failure failure(int rc) const
    {
        const int systemErrno = db ? sqlite3_system_errno(db) : 0;
        return {SqliteResultText(rc, systemErrno), systemErrno};
    }

    // Why a write failed, where the file system can tell: the errno of the
    // failing call, else a look at the file and its folder.
    WriteBlock writeBlock(int rc, int systemErrno) const
    {
        const int primary = rc & 0xFF;
        if (primary == SQLITE_FULL)
            return WriteBlock::DiskFull;
        if (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN && primary != SQLITE_READONLY &&
            primary != SQLITE_PERM)
            return WriteBlock::Unknown;
        const WriteBlock block = WriteBlockOfErrno(systemErrno);
        if (block != WriteBlock::Unknown)
            return block;
        // An I/O error of a read says nothing of writing.
        const bool writing = primary != SQLITE_IOERR || rc == SQLITE_IOERR_WRITE || rc == SQLITE_IOERR_FSYNC ||
                             rc == SQLITE_IOERR_DIR_FSYNC || rc == SQLITE_IOERR_TRUNCATE ||
                             rc == SQLITE_IOERR_SHMOPEN || rc == SQLITE_IOERR_SHMSIZE;
        return writing ? ProbeWriteBlock(path) : WriteBlock::Unknown;
    }

    [[noreturn]] void fail(int rc, const QString &what) const { fail(rc, what, failure(rc)); }

    [[noreturn]] void fail(int rc, const QString &what, const Failure &why) const
    {
        const QString &detail = why.detail;
        const WriteBlock block = writeBlock(rc, why.systemErrno);
        if (block != WriteBlock::Unknown)
            throw RegistryError(RegistryError::Code::Io, WriteBlockText(block, path, what, detail), block);
        switch (rc & 0xFF) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            throw RegistryError(RegistryError::Code::NotAStore,
                                StoreProblemText(StoreProblem::FileDamagedOrForeign, {path, what, detail}));
        case SQLITE_BUSY:
            throw RegistryError(RegistryError::Code::Io, StoreProblemText(StoreProblem::Busy, {path, what, detail}));
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_PERM:
            throw RegistryError(RegistryError::Code::Io,
                                StoreProblemText(StoreProblem::NoAccess, {path, what, detail}));
        default:
            throw RegistryError(RegistryError::Code::Io, StoreProblemText(StoreProblem::Failed, {path, what, detail}));
        }
    }

    void exec(const char *sql)
    {
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            fail(rc, QString::fromUtf8(sql).simplified());
    }

    sqlite3_stmt *prepare(const char *sql)
    {
        auto it = statements.find(sql);
        if (it != statements.end())
            return it->second;
        sqlite3_stmt *stmt = nullptr;
        const int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK)
            fail(rc, QStringLiteral("prepare"));
        statements.emplace(sql, stmt);
        return stmt;
    }

    // Opens the file for reading only, creating and changing nothing: no
    // folder, file, log or schema, no page size rebuilt (RegistryReadOnly).
    void openReadOnly()
    {
        readOnly = true;
        const int rc = OpenSqliteReadOnly(path, &db);
        if (rc != SQLITE_OK)
            fail(rc, QStringLiteral("open"));
        sqlite3_busy_timeout(db, OnUserInterfaceThread() ? kUiBusyTimeoutMs : kBusyTimeoutMs);
        exec(kCacheSizePragma);
        const int appId = queryInt("PRAGMA application_id");
        const int version = queryInt("PRAGMA user_version");
        if (appId != kApplicationId || version < 1 || version > kSchemaVersion)
            throw RegistryError(RegistryError::Code::NotAStore, StoreProblemText(StoreProblem::NotAStore, {path}));
        checkOnce();
    }

    void open()
    {
        const QFileInfo info(path);
        QString failed;
        if (const int err = MakePrivateDirs(info.absolutePath(), &failed))
            throw RegistryError(RegistryError::Code::Io,
                                StoreProblemText(StoreProblem::CannotMakeFolder, {failed, SystemErrorText(err)}));
        const QByteArray native = QFile::encodeName(path);
        // Create the file ourselves so that it gets mode 0600 whatever the
        // umask; an existing file is never replaced or truncated.
        const int fd = ::open(native.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        else if (errno != EEXIST)
            throw RegistryError(RegistryError::Code::Io,
                                StoreProblemText(StoreProblem::CannotMakeFile, {path, SystemErrorText(errno)}));
        int rc = sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK)
            fail(rc, QStringLiteral("open"));
        sqlite3_extended_result_codes(db, 1);
        // A connection serves one thread only (see t_connections).
        sqlite3_busy_timeout(db, OnUserInterfaceThread() ? kUiBusyTimeoutMs : kBusyTimeoutMs);
        exec("PRAGMA foreign_keys=ON");
        exec(kCacheSizePragma);

        int appId = queryInt("PRAGMA application_id");
        if (appId == 0) {
            // An empty file (new, or left by a crash before its first
            // transaction) becomes a store; anything else is someone else's.
            // The page size takes effect only on a file without pages.
            exec(kPageSizePragma.constData());
            exec("BEGIN IMMEDIATE");
            try {
                appId = queryInt("PRAGMA application_id");
                if (appId == 0 && queryInt("SELECT count(*) FROM sqlite_master") == 0 &&
                    queryInt("PRAGMA user_version") == 0) {
                    exec(kSchema);
                    exec(QByteArray("PRAGMA application_id=" + QByteArray::number(kApplicationId)).constData());
                    exec(QByteArray("PRAGMA user_version=" + QByteArray::number(kSchemaVersion)).constData());
                    appId = kApplicationId;
                }
                exec("COMMIT");
            } catch (...) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        }
        const int version = queryInt("PRAGMA user_version");
        if (appId != kApplicationId || version < 1 || version > kSchemaVersion)
            throw RegistryError(RegistryError::Code::NotAStore, StoreProblemText(StoreProblem::NotAStore, {path}));
        checkOnce();
        if (queryInt("PRAGMA page_size") != kPageSize)
            convertPageSize();
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
    }

    // Rebuilds a store made with another page size, once. The page size of
    // a file can only change outside WAL mode and by VACUUM, which builds
    // the new file aside and copies it back in one transaction of the
    // rollback journal: a process killed at any instant leaves either the
    // old file or the new one (the next opener rolls a hot journal back),
    // and in both cases the next open simply tries again. Leaving WAL needs
    // the only connection to the file; when another one is open (another
    // thread, qvol-reg, a test) the store stays as it is until a later start.
    void convertPageSize()
    {
        sqlite3_stmt *stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=DELETE", -1, &stmt, nullptr);
        QByteArray mode;
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW)
                mode = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            sqlite3_finalize(stmt);
        }
        if (mode != "delete") {
            qCInfo(lcQvol, "Store %s: page size left as it is for now, the file is in use (%s)", qUtf8Printable(path),
                   mode.isEmpty() ? sqlite3_errmsg(db) : mode.constData());
            return;
        }
        // Until the file is back in WAL mode every commit reaches the disk
        // before it returns (the journal mode's own default).
        exec("PRAGMA synchronous=FULL");
        exec(kPageSizePragma.constData());
        rc = sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            qCWarning(lcQvol, "Store %s: the page size could not be changed: %s", qUtf8Printable(path),
                      sqlite3_errmsg(db));
    }

    // Looks for damage once per process and file, so that a damaged store is
    // refused at once instead of failing somewhere in the middle of its use.
    void checkOnce()
    {
        {
            std::lock_guard<std::mutex> lock(checkedMutex());
            if (checkedFiles().count(path))
                return;
        }
        sqlite3_stmt *stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
        if (rc != SQLITE_OK)
            fail(rc, QStringLiteral("quick_check"));
        QString verdict;
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(rc, QStringLiteral("quick_check"));
        if (verdict != QLatin1String("ok")) {
            // SQLite's verdict is for the log; the user reads the damage in
            // words of the store.
            qCWarning(lcQvol, "Store %s: quick_check: %s", qUtf8Printable(path), qUtf8Printable(verdict));
            throw RegistryError(RegistryError::Code::NotAStore, StoreProblemText(StoreProblem::FileDamaged, {path}));
        }
        // The check read every page; what it left in the cache is of no
        // further use.
        sqlite3_db_release_memory(db);
        std::lock_guard<std::mutex> lock(checkedMutex());
        checkedFiles().insert(path);
    }

    int queryInt(const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        if (rc != SQLITE_OK)
            fail(rc, QString::fromUtf8(sql));
        rc = sqlite3_step(stmt);
        const int value = rc == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
        sqlite3_finalize(stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(rc, QString::fromUtf8(sql));
        return value;
    }
};

namespace {

// Borrows a cached statement and resets it when the scope ends.
struct Stmt {
    TRegistry::Connection *c;
    sqlite3_stmt *s;
    Stmt(TRegistry::Connection *conn, const char *sql) : c(conn), s(conn->prepare(sql)) {}
    ~Stmt()
    {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    void bind(int i, qint64 v) { sqlite3_bind_int64(s, i, v); }
    void bind(int i, const QString &v)
    {
        const QByteArray u = v.toUtf8();
        sqlite3_bind_text(s, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int i, const QByteArray &v)
    {
        sqlite3_bind_blob(s, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    // Steps once; what() names the operation in an error and is only built
    // when there is one.
    template <typename What> bool row(What &&what)
    {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            c->fail(rc, what());
        return false;
    }
    qint64 int64(int col) { return sqlite3_column_int64(s, col); }
    QString text(int col)
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, col)),
                                 sqlite3_column_bytes(s, col));
    }
};

thread_local std::unordered_map<QString, std::unique_ptr<TRegistry::Connection>> t_connections;
// The files of the thread's RegistryReadOnly scopes, each as often as a
// scope names it.
thread_local std::multiset<QString> t_readOnlyFiles;

QString keyContext(const QString &path)
{
    return StoreOperationText(StoreOperation::Key, path);
}

QString valueContext(const QString &path, const QString &name)
{
    return StoreOperationText(StoreOperation::Value, path, name);
}

// Follows a path from the root. Returns the key's id, or 0 when a component
// is missing and create is false. Stored names go to names when given.
qint64 walk(TRegistry::Connection &c, const QStringList &parts, bool create, QStringList *names)
{
    c.validateKeyCache();
    qint64 id = kRootId;
    for (const QString &part : parts) {
        TRegistry::Connection::KeyRef ref{id, FoldName(part)};
        const auto cached = c.keyCache.find(ref);
        if (cached != c.keyCache.end()) {
            id = cached->second.id;
            if (names)
                *names << cached->second.name;
            continue;
        }
        {
            Stmt find(&c, "SELECT id, name FROM keys WHERE parent=?1 AND fold=?2");
            find.bind(1, id);
            find.bind(2, ref.fold);
            if (find.row([&] { return keyContext(part); })) {
                id = find.int64(0);
                TRegistry::Connection::KeyEntry entry{id, find.text(1)};
                if (names)
                    *names << entry.name;
                c.keyCache.emplace(std::move(ref), std::move(entry));
                continue;
            }
        }
        if (!create)
            return 0;
        Stmt insert(&c, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
        insert.bind(1, id);
        insert.bind(2, part);
        insert.bind(3, ref.fold);
        insert.row([&] { return StoreOperationText(StoreOperation::CreateKey, parts.join(u'\\')); });
        ++c.epoch;
        id = sqlite3_last_insert_rowid(c.db);
        c.keyCache.emplace(std::move(ref), TRegistry::Connection::KeyEntry{id, part});
        if (names)
            *names << part;
    }
    return id;
}

} // namespace

QString TRegistry::DefaultHivePath()
{
    return UserDataHome() + QStringLiteral("/quorvane-ostrelink/registry.db");
}

RegistryReadOnly::RegistryReadOnly(const QString &hivePath) : m_hivePath(hivePath)
{
    t_readOnlyFiles.insert(m_hivePath);
}

RegistryReadOnly::~RegistryReadOnly()
{
    t_readOnlyFiles.erase(t_readOnlyFiles.find(m_hivePath));
    if (t_readOnlyFiles.count(m_hivePath) > 0)
        return;
    // A read-only connection lives no longer than its scopes: one that
    // reads a file as unchanging must not outlive a write of another
    // thread or process.
    const auto it = t_connections.find(m_hivePath);
    if (it != t_connections.end() && it->second && it->second->readOnly && it->second->users == 0 &&
        !it->second->inTransaction())
        t_connections.erase(it);
}

TRegistry::TRegistry() : TRegistry(DefaultHivePath()) {}

TRegistry::TRegistry(const QString &hivePath) : m_hivePath(hivePath) {}

TRegistry::~TRegistry()
{
    try {
        CloseKey();
    } catch (...) {
        // A failed commit has been rolled back; a destructor cannot report it.
    }
    if (m_conn)
        --m_conn->users;
}

TRegistry::Connection &TRegistry::conn()
{
    if (m_conn)
        return *m_conn;
    auto &slot = t_connections[m_hivePath];
    const bool readOnly = t_readOnlyFiles.count(m_hivePath) > 0;
    // SQLite opens a file it may not write (a read-only file system, no
    // permission) for reading only, and such a connection never writes
    // again. Once nothing stands in the way of writing any more, the next
    // handle of the thread opens the file afresh; so does the first one
    // after a RegistryReadOnly. A connection already open serves a
    // RegistryReadOnly as it is: it makes nothing new.
    if (slot && !readOnly && slot->users == 0 && !slot->inTransaction() && sqlite3_db_readonly(slot->db, "main") == 1 &&
        (slot->readOnly || ProbeWriteBlock(m_hivePath) == WriteBlock::Unknown))
        slot.reset();
    if (!slot) {
        auto fresh = std::make_unique<Connection>();
        fresh->path = m_hivePath;
        static std::atomic<quint64> serials{0};
        fresh->serial = ++serials;
        // Both throw; the slot stays empty and the next use tries again.
        if (readOnly)
            fresh->openReadOnly();
        else
            fresh->open();
        slot = std::move(fresh);
    }
    m_conn = slot.get();
    ++m_conn->users;
    return *m_conn;
}

// A handle reads inside one transaction from OpenKey on (a consistent
// snapshot, and far fewer lock round trips than a transaction per read); it
// joins the transaction already running on its connection, if any.
void TRegistry::beginRead()
{
    Connection &c = conn();
    c.noticeRollback();
    m_txOwner = !c.inTransaction();
    if (m_txOwner)
        c.begin(false);
    m_txGen = c.txGen;
}

// Makes sure this handle writes inside a write transaction: joins the one
// running on its connection or begins one; a read snapshot is ended first
// (it cannot always be turned into a write). When anything may have changed
// since the open key was looked up, it is looked up again: it may have been
// deleted meanwhile, and a vanished key is an error when the write is to go
// into it.
void TRegistry::beginWrite(bool intoOpenKey)
{
    Connection &c = conn();
    c.noticeRollback();
    if (c.heldGen != 0 && (!c.inTransaction() || c.txGen != c.heldGen))
        throw RegistryError(RegistryError::Code::Io, StoreProblemText(StoreProblem::WriteAborted, {m_hivePath}));
    if (c.inTransaction() && c.txWrite && m_txGen == c.txGen)
        return;
    if (c.inTransaction() && !c.txWrite)
        c.commitOrRollback(); // ends the read snapshot, here and in handles sharing it
    if (!c.inTransaction())
        c.begin(true);
    m_txGen = c.txGen;
    m_txOwner = true; // it wrote, so its CloseKey commits
    if (m_keyId == 0)
        return;
    if (m_keyInvalidations == c.invalidations && m_keyDataVersion == c.dataVersion())
        return; // nobody changed the store since the lookup
    const qint64 id = walk(c, m_parts, false, nullptr);
    if (id == 0) {
        const QString path = m_currentPath;
        m_keyId = 0;
        m_currentPath.clear();
        m_parts.clear();
        if (intoOpenKey)
            throw RegistryError(RegistryError::Code::NoKey, StoreProblemText(StoreProblem::KeyDeleted, {path}));
        return;
    }
    m_keyId = id;
    rememberLookup();
}

void TRegistry::rememberLookup()
{
    // walk() has just checked data_version for its key cache.
    m_keyInvalidations = m_conn->invalidations;
    m_keyDataVersion = m_conn->cacheVersion;
}

// Ends this handle's part in its connection's transaction: commits it (or
// rolls it back) when it is still the running one and this handle began it
// or wrote in it. A handle that only read in another's transaction leaves
// it alone.
void TRegistry::commit()
{
    const quint64 gen = m_txGen;
    const bool owner = m_txOwner;
    m_txGen = 0;
    m_txOwner = false;
    if (gen == 0 || !owner || !m_conn || m_conn->heldGen != 0)
        return;
    m_conn->noticeRollback();
    if (!m_conn->inTransaction() || m_conn->txGen != gen)
        return;
    m_conn->commitOrRollback();
}

TRegistry::Stamp TRegistry::StoreStamp()
{
    Connection &c = conn();
    c.noticeRollback();
    Stamp stamp;
    stamp.connection = c.serial;
    stamp.dataVersion = c.dataVersion();
    stamp.changes = sqlite3_total_changes64(c.db);
    return stamp;
}

std::optional<TRegistry::Stamp> DefaultStoreStamp()
{
    try {
        TRegistry reg;
        return reg.StoreStamp();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

RegistryTransaction::RegistryTransaction() : RegistryTransaction(TRegistry::DefaultHivePath()) {}

RegistryTransaction::RegistryTransaction(const QString &hivePath) : m_reg(hivePath)
{
    TRegistry::Connection &c = m_reg.conn();
    c.noticeRollback();
    if (c.heldGen != 0 || (c.inTransaction() && c.txWrite))
        throw RegistryError(RegistryError::Code::Io, StoreProblemText(StoreProblem::ThreadAlreadyWriting, {hivePath}));
    if (c.inTransaction())
        c.commitOrRollback(); // ends a read snapshot, as a handle's first write does
    c.begin(true);
    c.heldGen = c.txGen;
    m_conn = &c;
    m_open = true;
}

RegistryTransaction::~RegistryTransaction()
{
    rollback();
}

void RegistryTransaction::Commit()
{
    if (!m_open)
        throw RegistryError(RegistryError::Code::Io, StoreProblemText(StoreProblem::TransactionOver));
    TRegistry::Connection &c = *m_conn;
    c.noticeRollback();
    const bool alive = c.inTransaction() && c.txGen == c.heldGen;
    m_open = false;
    c.heldGen = 0;
    if (!alive)
        throw RegistryError(RegistryError::Code::Io, StoreProblemText(StoreProblem::WriteAborted, {c.path}));
    c.commitOrRollback();
}

void RegistryTransaction::rollback() noexcept
{
    if (!m_open)
        return;
    TRegistry::Connection &c = *m_conn;
    m_open = false;
    const bool alive = c.inTransaction() && c.txGen == c.heldGen;
    c.heldGen = 0;
    if (alive)
        c.rollback();
    c.noticeRollback();
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    CloseKey();
    const QStringList parts = SplitKeyPath(key);
    Connection &c = conn();
    beginRead();
    QStringList names;
    qint64 id = walk(c, parts, false, &names);
    if (id == 0) {
        if (!canCreate) {
            commit();
            return false;
        }
        beginWrite(false);
        names.clear();
        id = walk(c, parts, true, &names);
    }
    m_keyId = id;
    m_parts = parts;
    m_currentPath = names.join(u'\\');
    rememberLookup();
    return true;
}

void TRegistry::CloseKey()
{
    m_keyId = 0;
    m_currentPath.clear();
    m_parts.clear();
    commit();
}

bool TRegistry::KeyExists(const QString &key)
{
    const QStringList parts = SplitKeyPath(key);
    return walk(conn(), parts, false, nullptr) != 0;
}

void TRegistry::requireKey(const char *op) const
{
    if (m_keyId == 0)
        throw RegistryError(RegistryError::Code::NoKey,
                            StoreProblemText(StoreProblem::NoOpenKey, {QString::fromLatin1(op)}));
}

// Reads a value. The last one read is kept, so that the usual ValueExists
// followed by a read of the same name asks the file once; it is good while
// the connection neither wrote nor crossed a transaction boundary.
std::optional<RawValue> TRegistry::fetch(const QString &name)
{
    QString fold = FoldName(name);
    if (m_peekEpoch == m_conn->epoch && m_peekKey == m_keyId && m_peekFold == fold)
        return m_peekValue;
    Stmt q(m_conn, "SELECT name, type, data FROM vals WHERE key=?1 AND fold=?2");
    q.bind(1, m_keyId);
    q.bind(2, fold);
    m_peekEpoch = 0;
    m_peekValue.reset();
    const bool found = q.row([&] { return valueContext(m_currentPath, name); });
    m_peekEpoch = m_conn->epoch;
    m_peekKey = m_keyId;
    m_peekFold = std::move(fold);
    if (!found)
        return std::nullopt;
    RawValue &v = m_peekValue.emplace();
    v.name = q.text(0);
    v.type = quint32(q.int64(1));
    switch (sqlite3_column_type(q.s, 2)) {
    case SQLITE_INTEGER:
        if (v.type == REG_DWORD) {
            const quint32 d = quint32(qint32(q.int64(2)));
            v.data = QByteArray(4, '\0');
            qToLittleEndian(d, v.data.data());
        } else {
            v.data = QByteArray::number(q.int64(2));
        }
        break;
    case SQLITE_TEXT: v.data = isStringType(v.type) ? RegStringData(q.text(2)) : q.text(2).toUtf8(); break;
    case SQLITE_BLOB:
        v.data = QByteArray(static_cast<const char *>(sqlite3_column_blob(q.s, 2)), sqlite3_column_bytes(q.s, 2));
        break;
    default: break;
    }
    return v;
}

RegistryError TRegistry::typeError(const QString &name, quint32 found, quint32 wanted) const
{
    return RegistryError(
        RegistryError::Code::WrongType,
        StoreProblemText(StoreProblem::WrongType, {name, m_currentPath, RegTypeName(found), RegTypeName(wanted)}));
}

bool TRegistry::ValueExists(const QString &name)
{
    requireKey("ValueExists");
    return fetch(name).has_value();
}

QString TRegistry::ReadString(const QString &name)
{
    requireKey("ReadString");
    const auto v = fetch(name);
    if (!v)
        return QString();
    if (!isStringType(v->type))
        throw typeError(name, v->type, REG_SZ);
    return fromUtf16le(v->data);
}

qint32 TRegistry::ReadInteger(const QString &name)
{
    requireKey("ReadInteger");
    const auto v = fetch(name);
    if (!v)
        throw RegistryError(RegistryError::Code::MissingValue,
                            StoreProblemText(StoreProblem::MissingValue, {name, m_currentPath}));
    if (v->type != REG_DWORD || v->data.size() != 4)
        throw typeError(name, v->type, REG_DWORD);
    return qFromLittleEndian<qint32>(v->data.constData());
}

bool TRegistry::ReadBool(const QString &name)
{
    return ReadInteger(name) != 0;
}

double TRegistry::ReadFloat(const QString &name)
{
    requireKey("ReadFloat");
    const auto v = fetch(name);
    if (!v)
        throw RegistryError(RegistryError::Code::MissingValue,
                            StoreProblemText(StoreProblem::MissingValue, {name, m_currentPath}));
    if (v->type != REG_BINARY || v->data.size() != 8)
        throw RegistryError(
            RegistryError::Code::WrongType,
            StoreProblemText(StoreProblem::NotAFloat,
                             {name, m_currentPath, QString::number(v->data.size()), RegTypeName(v->type)}));
    return qFromLittleEndian<double>(v->data.constData());
}

void TRegistry::WriteRaw(const QString &name, quint32 type, const QByteArray &data)
{
    requireKey("Write");
    if (type == REG_DWORD && data.size() != 4)
        throw RegistryError(
            RegistryError::Code::WrongType,
            StoreProblemText(StoreProblem::DwordSize, {name, m_currentPath, QString::number(data.size())}));
    beginWrite();
    // Rewriting a value with what it already holds changes no page, so a
    // handle that only confirms its values commits without writing the file.
    Stmt q(m_conn, "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                   "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data "
                   "WHERE type IS NOT excluded.type OR data IS NOT excluded.data");
    q.bind(1, m_keyId);
    q.bind(2, name);
    q.bind(3, FoldName(name));
    q.bind(4, qint64(type));
    if (isStringType(type)) {
        q.bind(5, fromUtf16le(data));
    } else if (type == REG_DWORD) {
        q.bind(5, qint64(qFromLittleEndian<qint32>(data.constData())));
    } else {
        q.bindBlob(5, data);
    }
    ++m_conn->epoch;
    q.row([&] { return StoreOperationText(StoreOperation::WriteValue, m_currentPath, name); });
}

std::optional<RawValue> TRegistry::ReadRaw(const QString &name)
{
    requireKey("ReadRaw");
    return fetch(name);
}

void TRegistry::WriteString(const QString &name, const QString &value)
{
    WriteRaw(name, REG_SZ, RegStringData(value));
}

void TRegistry::WriteInteger(const QString &name, qint32 value)
{
    QByteArray d(4, '\0');
    qToLittleEndian(value, d.data());
    WriteRaw(name, REG_DWORD, d);
}

void TRegistry::WriteBool(const QString &name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteFloat(const QString &name, double value)
{
    QByteArray d(8, '\0');
    qToLittleEndian(value, d.data());
    WriteRaw(name, REG_BINARY, d);
}

bool TRegistry::DeleteValue(const QString &name)
{
    requireKey("DeleteValue");
    beginWrite();
    Stmt q(m_conn, "DELETE FROM vals WHERE key=?1 AND fold=?2");
    q.bind(1, m_keyId);
    q.bind(2, FoldName(name));
    ++m_conn->epoch;
    q.row([&] { return StoreOperationText(StoreOperation::DeleteValue, m_currentPath, name); });
    return sqlite3_changes(m_conn->db) > 0;
}

bool TRegistry::DeleteKey(const QString &key)
{
    const QStringList parts = SplitKeyPath(key);
    if (parts.isEmpty())
        throw RegistryError(RegistryError::Code::BadPath, StoreProblemText(StoreProblem::RootKeyNotDeletable));
    Connection &c = conn();
    beginWrite(false);
    const qint64 id = walk(c, parts, false, nullptr);
    bool deleted = false;
    if (id != 0) {
        // The foreign keys cascade: sub-keys and values go with the key.
        Stmt del(&c, "DELETE FROM keys WHERE id=?1");
        del.bind(1, id);
        ++c.epoch;
        ++c.invalidations;
        del.row([&] { return StoreOperationText(StoreOperation::DeleteKey, parts.join(u'\\')); });
        deleted = true;
        if (m_keyId != 0) {
            // The open key may have been inside the deleted subtree.
            Stmt still(&c, "SELECT 1 FROM keys WHERE id=?1");
            still.bind(1, m_keyId);
            if (!still.row([&] { return keyContext(m_currentPath); })) {
                m_keyId = 0;
                m_currentPath.clear();
                m_parts.clear();
            }
        }
    }
    // A deletion is done when DeleteKey returns.
    commit();
    return deleted;
}

void TRegistry::GetKeyNames(QStringList &list)
{
    list.clear();
    requireKey("GetKeyNames");
    Stmt q(m_conn, "SELECT name FROM keys WHERE parent=?1 ORDER BY fold");
    q.bind(1, m_keyId);
    while (q.row([&] { return keyContext(m_currentPath); }))
        list << q.text(0);
}

QStringList TRegistry::GetKeyNames()
{
    QStringList list;
    GetKeyNames(list);
    return list;
}

QStringList TRegistry::GetValueNames()
{
    requireKey("GetValueNames");
    QStringList list;
    Stmt q(m_conn, "SELECT name FROM vals WHERE key=?1 ORDER BY id");
    q.bind(1, m_keyId);
    while (q.row([&] { return keyContext(m_currentPath); }))
        list << q.text(0);
    return list;
}

} // namespace qvol
