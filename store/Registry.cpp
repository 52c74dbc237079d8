#include "store/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace qvol {

namespace {

constexpr int kApplicationId = 0x51564F4C; // "QVOL"
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;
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

QString typeName(quint32 type)
{
    switch (type) {
    case REG_NONE: return QStringLiteral("REG_NONE");
    case REG_SZ: return QStringLiteral("REG_SZ");
    case REG_EXPAND_SZ: return QStringLiteral("REG_EXPAND_SZ");
    case REG_BINARY: return QStringLiteral("REG_BINARY");
    case REG_DWORD: return QStringLiteral("REG_DWORD");
    case REG_MULTI_SZ: return QStringLiteral("REG_MULTI_SZ");
    case REG_QWORD: return QStringLiteral("REG_QWORD");
    default: return QStringLiteral("REG_%1").arg(type);
    }
}

bool isStringType(quint32 type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

QByteArray utf16le(const QString &text, bool terminate)
{
    QByteArray out;
    out.reserve((text.size() + 1) * 2);
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    if (terminate)
        out.append(2, '\0');
    return out;
}

QString fromUtf16le(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out.append(QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8))));
    while (out.endsWith(QChar(u'\0')))
        out.chop(1);
    return out;
}

// Creates the missing directories of a path with mode 0700.
void makePrivateDirs(const QString &dir)
{
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    QString built;
    const QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        built += u'/' + part;
        const QByteArray native = QFile::encodeName(built);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            throw RegistryError(RegistryError::Code::Io,
                                QStringLiteral("Не удалось создать папку «%1»: %2")
                                    .arg(built, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

} // namespace

RegistryError::RegistryError(Code code, const QString &message)
    : std::runtime_error(message.toStdString()), m_code(code)
{
}

QString FoldName(const QString &name) { return name.toCaseFolded(); }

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
            throw RegistryError(RegistryError::Code::BadPath,
                                QStringLiteral("Неверный путь ключа реестра «%1»").arg(path));
    return parts;
}

// One SQLite connection per thread and store file, with its prepared
// statements. A TRegistry handle borrows it for the duration of one use.
struct TRegistry::Connection {
    QString path;
    sqlite3 *db = nullptr;
    std::unordered_map<const char *, sqlite3_stmt *> statements;

    ~Connection()
    {
        for (auto &entry : statements)
            sqlite3_finalize(entry.second);
        if (db)
            sqlite3_close(db);
    }

    [[noreturn]] void fail(int rc, const QString &what) const
    {
        const QString detail = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int primary = rc & 0xFF;
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
            throw RegistryError(RegistryError::Code::NotAStore,
                                QStringLiteral("Файл «%1» повреждён или не является хранилищем настроек (%2)")
                                    .arg(path, detail));
        throw RegistryError(RegistryError::Code::Io,
                            QStringLiteral("Ошибка хранилища настроек «%1» (%2): %3").arg(path, what, detail));
    }

    void exec(const char *sql)
    {
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        sqlite3_free(error);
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

    void open()
    {
        const QFileInfo info(path);
        makePrivateDirs(info.absolutePath());
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        else if (errno != EEXIST)
            throw RegistryError(RegistryError::Code::Io, QStringLiteral("Не удалось создать файл «%1»: %2")
                                                             .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        int rc = sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK)
            fail(rc, QStringLiteral("open"));
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        exec("PRAGMA foreign_keys=ON");

        int appId = queryInt("PRAGMA application_id");
        if (appId == 0) {
            exec("BEGIN IMMEDIATE");
            try {
                appId = queryInt("PRAGMA application_id");
                if (appId == 0 && queryInt("SELECT count(*) FROM sqlite_master") == 0) {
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
        if (appId != kApplicationId || queryInt("PRAGMA user_version") > kSchemaVersion)
            throw RegistryError(RegistryError::Code::NotAStore,
                                QStringLiteral("Файл «%1» не является хранилищем настроек Quorvane Ostrelink").arg(path));
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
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

// Resets a borrowed statement when the scope ends.
struct Stmt {
    TRegistry::Connection *c;
    sqlite3_stmt *s;
    Stmt(TRegistry::Connection *conn, const char *sql) : c(conn), s(conn->prepare(sql)) {}
    ~Stmt()
    {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    void bind(int i, qint64 v) { sqlite3_bind_int64(s, i, v); }
    void bind(int i, const QString &v)
    {
        const QByteArray u = v.toUtf8();
        sqlite3_bind_text(s, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int i, const QByteArray &v) { sqlite3_bind_blob(s, i, v.constData(), int(v.size()), SQLITE_TRANSIENT); }
    bool row(const char *what)
    {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            c->fail(rc, QString::fromUtf8(what));
        return false;
    }
    void run(const char *what) { row(what); }
    qint64 int64(int col) { return sqlite3_column_int64(s, col); }
    QString text(int col)
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, col)),
                                 sqlite3_column_bytes(s, col));
    }
};

thread_local std::unordered_map<QString, std::unique_ptr<TRegistry::Connection>> t_connections;

} // namespace

QString TRegistry::DefaultHivePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/quorvane-ostrelink/registry.db");
}

TRegistry::TRegistry() : TRegistry(DefaultHivePath()) {}

TRegistry::TRegistry(const QString &hivePath) : m_hivePath(hivePath) {}

TRegistry::~TRegistry()
{
    try {
        CloseKey();
    } catch (...) {
        if (m_conn && m_inTransaction)
            sqlite3_exec(m_conn->db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

TRegistry::Connection &TRegistry::conn()
{
    if (m_conn)
        return *m_conn;
    auto &slot = t_connections[m_hivePath];
    if (!slot) {
        auto fresh = std::make_unique<Connection>();
        fresh->path = m_hivePath;
        fresh->open(); // throws; the slot stays empty and the next use tries again
        slot = std::move(fresh);
    }
    m_conn = slot.get();
    return *m_conn;
}

bool TRegistry::OpenKey(const QString &key, bool canCreate)
{
    CloseKey();
    const QStringList parts = SplitKeyPath(key);
    Connection &c = conn();
    c.exec(canCreate ? "BEGIN IMMEDIATE" : "BEGIN");
    m_inTransaction = true;
    try {
        qint64 id = kRootId;
        QStringList names;
        for (const QString &part : parts) {
            const QString fold = FoldName(part);
            Stmt find(&c, "SELECT id, name FROM keys WHERE parent=?1 AND fold=?2");
            find.bind(1, id);
            find.bind(2, fold);
            if (find.row("find key")) {
                id = find.int64(0);
                names << find.text(1);
                continue;
            }
            if (!canCreate) {
                c.exec("ROLLBACK");
                m_inTransaction = false;
                return false;
            }
            Stmt insert(&c, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
            insert.bind(1, id);
            insert.bind(2, part);
            insert.bind(3, fold);
            insert.run("create key");
            id = sqlite3_last_insert_rowid(c.db);
            names << part;
        }
        m_keyId = id;
        m_currentPath = names.join(u'\\');
        return true;
    } catch (...) {
        sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_inTransaction = false;
        throw;
    }
}

void TRegistry::CloseKey()
{
    m_keyId = 0;
    m_currentPath.clear();
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    const int rc = sqlite3_exec(m_conn->db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_exec(m_conn->db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_conn->fail(rc, QStringLiteral("commit"));
    }
}

bool TRegistry::KeyExists(const QString &key)
{
    const QStringList parts = SplitKeyPath(key);
    Connection &c = conn();
    qint64 id = kRootId;
    for (const QString &part : parts) {
        Stmt find(&c, "SELECT id, name FROM keys WHERE parent=?1 AND fold=?2");
        find.bind(1, id);
        find.bind(2, FoldName(part));
        if (!find.row("find key"))
            return false;
        id = find.int64(0);
    }
    return true;
}

void TRegistry::requireKey(const char *op) const
{
    if (m_keyId == 0)
        throw RegistryError(RegistryError::Code::NoKey,
                            QStringLiteral("Операция %1 без открытого ключа реестра").arg(QString::fromLatin1(op)));
}

std::optional<RawValue> TRegistry::fetch(const QString &name)
{
    Stmt q(m_conn, "SELECT name, type, data FROM vals WHERE key=?1 AND fold=?2");
    q.bind(1, m_keyId);
    q.bind(2, FoldName(name));
    if (!q.row("read value"))
        return std::nullopt;
    RawValue v;
    v.name = q.text(0);
    v.type = quint32(q.int64(1));
    switch (sqlite3_column_type(q.s, 2)) {
    case SQLITE_INTEGER:
        if (v.type == REG_DWORD) {
            const quint32 d = quint32(qint32(q.int64(2)));
            v.data = QByteArray(4, '\0');
            for (int i = 0; i < 4; ++i)
                v.data[i] = char((d >> (8 * i)) & 0xFF);
        } else {
            v.data = QByteArray::number(q.int64(2));
        }
        break;
    case SQLITE_TEXT:
        v.data = isStringType(v.type) ? utf16le(q.text(2), true) : q.text(2).toUtf8();
        break;
    case SQLITE_BLOB:
        v.data = QByteArray(static_cast<const char *>(sqlite3_column_blob(q.s, 2)), sqlite3_column_bytes(q.s, 2));
        break;
    default:
        break;
    }
    return v;
}

RegistryError TRegistry::typeError(const QString &name, quint32 found, quint32 wanted) const
{
    return RegistryError(RegistryError::Code::WrongType,
                         QStringLiteral("Значение «%1» ключа «%2» имеет тип %3, ожидался %4")
                             .arg(name, m_currentPath, typeName(found), typeName(wanted)));
}

bool TRegistry::ValueExists(const QString &name)
{
    requireKey("ValueExists");
    Stmt q(m_conn, "SELECT 1 FROM vals WHERE key=?1 AND fold=?2");
    q.bind(1, m_keyId);
    q.bind(2, FoldName(name));
    return q.row("value exists");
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
                            QStringLiteral("Значение «%1» отсутствует в ключе «%2»").arg(name, m_currentPath));
    if (v->type != REG_DWORD || v->data.size() != 4)
        throw typeError(name, v->type, REG_DWORD);
    quint32 d = 0;
    for (int i = 0; i < 4; ++i)
        d |= quint32(quint8(v->data[i])) << (8 * i);
    return qint32(d);
}

bool TRegistry::ReadBool(const QString &name) { return ReadInteger(name) != 0; }

double TRegistry::ReadFloat(const QString &name)
{
    requireKey("ReadFloat");
    const auto v = fetch(name);
    if (!v)
        throw RegistryError(RegistryError::Code::MissingValue,
                            QStringLiteral("Значение «%1» отсутствует в ключе «%2»").arg(name, m_currentPath));
    if (v->type != REG_BINARY || v->data.size() != 8)
        throw RegistryError(RegistryError::Code::WrongType,
                            QStringLiteral("Значение «%1» ключа «%2» не является числом (ожидались 8 байт REG_BINARY, "
                                           "найдено %3 байт %4)")
                                .arg(name, m_currentPath)
                                .arg(v->data.size())
                                .arg(typeName(v->type)));
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= quint64(quint8(v->data[i])) << (8 * i);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void TRegistry::WriteRaw(const QString &name, quint32 type, const QByteArray &data)
{
    requireKey("Write");
    if (!m_inTransaction)
        throw RegistryError(RegistryError::Code::NoKey, QStringLiteral("Ключ открыт только для чтения"));
    if (type == REG_DWORD && data.size() != 4)
        throw RegistryError(RegistryError::Code::WrongType,
                            QStringLiteral("Значение REG_DWORD «%1» должно занимать 4 байта").arg(name));
    Stmt q(m_conn, "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                   "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
    q.bind(1, m_keyId);
    q.bind(2, name);
    q.bind(3, FoldName(name));
    q.bind(4, qint64(type));
    if (isStringType(type)) {
        q.bind(5, fromUtf16le(data));
    } else if (type == REG_DWORD) {
        quint32 d = 0;
        for (int i = 0; i < 4; ++i)
            d |= quint32(quint8(data[i])) << (8 * i);
        q.bind(5, qint64(qint32(d)));
    } else {
        q.bindBlob(5, data);
    }
    q.run("write value");
}

std::optional<RawValue> TRegistry::ReadRaw(const QString &name)
{
    requireKey("ReadRaw");
    return fetch(name);
}

void TRegistry::WriteString(const QString &name, const QString &value) { WriteRaw(name, REG_SZ, utf16le(value, true)); }

void TRegistry::WriteInteger(const QString &name, qint32 value)
{
    QByteArray d(4, '\0');
    for (int i = 0; i < 4; ++i)
        d[i] = char((quint32(value) >> (8 * i)) & 0xFF);
    WriteRaw(name, REG_DWORD, d);
}

void TRegistry::WriteBool(const QString &name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteFloat(const QString &name, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray d(8, '\0');
    for (int i = 0; i < 8; ++i)
        d[i] = char((bits >> (8 * i)) & 0xFF);
    WriteRaw(name, REG_BINARY, d);
}

bool TRegistry::DeleteValue(const QString &name)
{
    requireKey("DeleteValue");
    Stmt q(m_conn, "DELETE FROM vals WHERE key=?1 AND fold=?2");
    q.bind(1, m_keyId);
    q.bind(2, FoldName(name));
    q.run("delete value");
    return sqlite3_changes(m_conn->db) > 0;
}

bool TRegistry::DeleteKey(const QString &key)
{
    const QStringList parts = SplitKeyPath(key);
    if (parts.isEmpty())
        throw RegistryError(RegistryError::Code::BadPath, QStringLiteral("Корневой ключ удалить нельзя"));
    Connection &c = conn();
    qint64 id = kRootId;
    for (const QString &part : parts) {
        Stmt find(&c, "SELECT id FROM keys WHERE parent=?1 AND fold=?2");
        find.bind(1, id);
        find.bind(2, FoldName(part));
        if (!find.row("find key"))
            return false;
        id = find.int64(0);
    }
    Stmt del(&c, "DELETE FROM keys WHERE id=?1");
    del.bind(1, id);
    del.run("delete key");
    if (id == m_keyId || m_keyId != 0) {
        // The open key may have been inside the deleted subtree.
        Stmt still(&c, "SELECT 1 FROM keys WHERE id=?1");
        still.bind(1, m_keyId);
        if (m_keyId != 0 && !still.row("find key")) {
            m_keyId = 0;
            m_currentPath.clear();
        }
    }
    return true;
}

void TRegistry::GetKeyNames(QStringList &list)
{
    list.clear();
    requireKey("GetKeyNames");
    Stmt q(m_conn, "SELECT name FROM keys WHERE parent=?1 ORDER BY fold");
    q.bind(1, m_keyId);
    while (q.row("list keys"))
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
    while (q.row("list values"))
        list << q.text(0);
    return list;
}

} // namespace qvol
