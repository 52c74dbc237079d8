/*
 * Implements the shared test helpers: SQLite readers and rewriters of a store file, redirection of
 * the per-user XDG folders, capture of the program's logging category, mount and capability tools
 * for file-system failure tests, and writers and readers of records and rules through TRegistry.
 * CapturedLog and CaptureLine share g_logMutex, g_logLines and g_previousHandler, and the list
 * exists only while a CapturedLog lives. The SQLite helpers each open a PlainDb connection of
 * their own, closed when the helper returns. TestMount needs the private mount namespace from
 * EnterPrivateMounts to be entered first.
 */
#include "TestSupport.h"

#include "platform/Log.h"
#include "store/Layout.h"
#include "store/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace qvol::test {

namespace {
// One captured message: its severity, kept so that warnings() can filter, and its text.
struct CapturedLine {
    QtMsgType type;
    QString text;
};
// Guards g_logLines and g_previousHandler, since messages can arrive from any thread.
QMutex g_logMutex;
// Non-null only between CapturedLog's constructor and its destructor.
QList<CapturedLine> *g_logLines = nullptr;
QtMessageHandler g_previousHandler = nullptr;

// Keeps only messages of the lcQvol category while capture is on; any other message goes to the
// handler installed before. The lock is released before forwarding, so the previous handler never
// runs under the mutex.
void CaptureLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&g_logMutex);
        // The category can be null, and it is matched by name rather than by pointer.
        if (g_logLines && context.category && qstrcmp(context.category, lcQvol().categoryName()) == 0) {
            g_logLines->append({type, text});
            return;
        }
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// Parallel arrays: kVars[i] points at subfolder kSub[i] of the temporary folder, e.g.
// XDG_CONFIG_HOME at <tmp>/config.
const char *const kVars[3] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"};
const char *const kSub[3] = {"data", "config", "runtime"};
} // namespace

namespace {
// A plain SQLite connection for the helpers below; closed with the object.
struct PlainDb {
    sqlite3 *db = nullptr;
    explicit PlainDb(const QString &file)
    {
        // Read-write without SQLITE_OPEN_CREATE, so a missing file fails instead of being made
        // empty. SQLite can return a handle even on failure, so it is closed, and a null db marks
        // the failure for error().
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
        } else {
            // Waits up to 10 seconds for a lock held by another connection instead of failing at
            // once with SQLITE_BUSY.
            sqlite3_busy_timeout(db, 10000);
        }
    }
    ~PlainDb() { sqlite3_close(db); }
    QString error() const
    {
        return QStringLiteral("error: ") + (db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("cannot open"));
    }
};
} // namespace

QString SqlText(const QString &file, const char *sql)
{
    PlainDb p(file);
    if (!p.db)
        return p.error();
    sqlite3_stmt *stmt = nullptr;
    QString result;
    // Only the first column of the first row counts; a statement that yields no row is reported as
    // an error.
    if (sqlite3_prepare_v2(p.db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    else
        result = p.error();
    sqlite3_finalize(stmt);
    return result;
}

QByteArray StoreDump(const QString &file)
{
    PlainDb p(file);
    if (!p.db)
        return p.error().toUtf8();
    // Keys by id (ids never change, VACUUM keeps them), each followed by its
    // values by id; quote() shows the data with its SQLite type.
    const char *sql = "SELECT k.id, k.parent, k.name, v.name, v.type, quote(v.data) FROM keys k "
                      "LEFT JOIN vals v ON v.key = k.id ORDER BY k.id, v.id";
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(p.db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return p.error().toUtf8();
    QByteArray out;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // Six columns joined by '|', with SQL NULL shown as "<null>". A key without values gets
        // "<null>" for the value's name and type, but quote() turns the missing data into the text
        // NULL.
        for (int i = 0; i < 6; ++i) {
            if (i)
                out += '|';
            const unsigned char *text = sqlite3_column_text(stmt, i);
            out += text ? reinterpret_cast<const char *>(text) : "<null>";
        }
        out += '\n';
    }
    // A step error replaces the whole partial dump with the error text.
    if (rc != SQLITE_DONE)
        out = p.error().toUtf8();
    sqlite3_finalize(stmt);
    return out;
}

QString RebuildWithPageSize(const QString &file, int pageSize)
{
    PlainDb p(file);
    if (!p.db)
        return p.error();
    // A new page size applies only through VACUUM and not in WAL mode, hence DELETE journaling
    // first and WAL again afterwards.
    const QByteArray sql = "PRAGMA journal_mode=DELETE; PRAGMA page_size=" + QByteArray::number(pageSize) +
                           "; VACUUM; PRAGMA journal_mode=WAL;";
    if (sqlite3_exec(p.db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return p.error();
    return QString();
}

ScopedUserDirs::ScopedUserDirs()
{
    // Whether each variable was set is kept apart from its value, so the destructor can tell an
    // unset variable from one set to empty.
    for (int i = 0; i < 3; ++i) {
        m_had[i] = qEnvironmentVariableIsSet(kVars[i]);
        m_old[i] = qgetenv(kVars[i]);
        const QString dir = m_dir.path() + u'/' + QLatin1String(kSub[i]);
        QDir().mkpath(dir);
        // Owner-only permissions, as Qt expects of XDG_RUNTIME_DIR.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(kVars[i], QFile::encodeName(dir));
    }
}

ScopedUserDirs::~ScopedUserDirs()
{
    for (int i = 0; i < 3; ++i) {
        if (m_had[i])
            qputenv(kVars[i], m_old[i]);
        else
            qunsetenv(kVars[i]);
    }
}

QString ScopedUserDirs::hivePath() const
{
    return TRegistry::DefaultHivePath();
}

QString TestDataDir()
{
    // Both folders are fixed by the build through these macros.
    return QStringLiteral(QVOL_TEST_DATA_DIR);
}
QString BinaryDir()
{
    return QStringLiteral(QVOL_BINARY_DIR);
}

CapturedLog::CapturedLog()
{
    // The list exists before the handler is installed, so CaptureLine never sees capture half set
    // up.
    QMutexLocker lock(&g_logMutex);
    g_logLines = new QList<CapturedLine>;
    m_previous = qInstallMessageHandler(&CaptureLine);
    // Also kept globally, because CaptureLine is a plain function with no access to this object.
    g_previousHandler = m_previous;
}

CapturedLog::~CapturedLog()
{
    // The old handler goes back before the list is deleted, under the lock.
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&g_logMutex);
    delete g_logLines;
    g_logLines = nullptr;
    g_previousHandler = nullptr;
}

QStringList CapturedLog::lines() const
{
    QMutexLocker lock(&g_logMutex);
    QStringList out;
    for (const CapturedLine &l : std::as_const(*g_logLines))
        out << l.text;
    return out;
}

QStringList CapturedLog::warnings() const
{
    QMutexLocker lock(&g_logMutex);
    QStringList out;
    for (const CapturedLine &l : std::as_const(*g_logLines))
        if (l.type == QtWarningMsg)
            out << l.text;
    return out;
}

// lines() takes the lock itself, so here it is taken again only for the clear.
QStringList CapturedLog::Take()
{
    const QStringList out = lines();
    QMutexLocker lock(&g_logMutex);
    g_logLines->clear();
    return out;
}

QString RunOnThread(const std::function<void()> &fn)
{
    QString error;
    // Only std::exception is turned into text; the join makes the wait include the thread's own
    // cleanup.
    std::thread t([&] {
        try {
            fn();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    });
    t.join();
    return error;
}

bool EnterPrivateMounts()
{
    // Marking every mount below / private stops mounts made here from propagating to the namespace
    // the process came from.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

TestMount::TestMount(const QString &dir, Kind kind, int kilobytes) : m_dir(dir)
{
    QDir().mkpath(dir);
    const QByteArray path = QFile::encodeName(dir);
    // SmallTmpfs mounts a fresh tmpfs, e.g. kilobytes 512 gives "size=512k,mode=0700"; Bind binds
    // the folder onto itself, so it can be remounted read-only on its own.
    const int rc = kind == SmallTmpfs
                       ? ::mount("qvol-test", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                                 QByteArray("size=" + QByteArray::number(kilobytes) + "k,mode=0700").constData())
                       : ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr);
    if (rc != 0)
        m_error = QStringLiteral("cannot mount on %1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    m_mounted = rc == 0;
}

TestMount::~TestMount()
{
    // The filler goes first; MNT_DETACH unmounts even while files are still open.
    Free();
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir).constData(), MNT_DETACH);
}

bool TestMount::Fill()
{
    const int fd = ::open(QFile::encodeName(m_dir + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    int err = 0;
    // 4 KiB blocks, at most 1 << 20 of them (4 GiB), stopping at the first error.
    for (int i = 0; i < 1 << 20 && err == 0; ++i)
        if (::write(fd, block.constData(), size_t(block.size())) < 0)
            err = errno;
    // The last partial block too.
    for (int i = 0; i < 4096 && err == ENOSPC; ++i)
        if (::write(fd, block.constData(), 1) < 0 && errno != ENOSPC)
            break;
    ::close(fd);
    // True only when the disk reported full; another error, or reaching the cap, gives false.
    return err == ENOSPC;
}

void TestMount::Free()
{
    QFile::remove(m_dir + QStringLiteral("/filler"));
}

bool TestMount::SetReadOnly(bool readOnly)
{
    // Remounting a bind mount changes only its flags, and leaving out MS_RDONLY makes it writable
    // again.
    const unsigned long flags = MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0);
    return ::mount(nullptr, QFile::encodeName(m_dir).constData(), nullptr, flags, nullptr) == 0;
}

bool UseUpStoreRoom(int maxWrites)
{
    // Each 2000-byte value (v0, v1, …) is written by a TRegistry of its own; the first
    // RegistryError means the store's room is used up.
    for (int i = 0; i < maxWrites; ++i) {
        try {
            TRegistry reg;
            reg.OpenKey(QStringLiteral("SOFTWARE\\Quorvane Test\\Room"), true);
            reg.WriteRaw(QStringLiteral("v%1").arg(i), REG_BINARY, QByteArray(2000, char(i)));
            reg.CloseKey();
        } catch (const RegistryError &) {
            return true;
        }
    }
    return false;
}

namespace {
// The effective capabilities of the calling thread (capset changes only
// the calling thread's).
bool ThreadCapabilities(__user_cap_data_struct *data)
{
    // Version 3 takes two data structs holding 64 capability bits, and pid 0 means the calling
    // thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}
bool SetThreadEffective(const quint32 *effective)
{
    __user_cap_data_struct data[2] = {};
    if (!ThreadCapabilities(data))
        return false;
    // Only the effective sets change; the permitted sets stay as they were, which lets the
    // destructor raise the capabilities again.
    data[0].effective = effective[0];
    data[1].effective = effective[1];
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}
} // namespace

NoFileOverride::NoFileOverride()
{
    __user_cap_data_struct data[2] = {};
    if (!ThreadCapabilities(data))
        return;
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    quint32 without[2] = {m_effective[0], m_effective[1]};
    // Capability n lives in word n / 32, at bit n % 32.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        without[cap / 32] &= ~(1U << (cap % 32));
    // When this fails, m_ok stays false and the destructor restores nothing.
    m_ok = SetThreadEffective(without);
}

NoFileOverride::~NoFileOverride()
{
    if (m_ok)
        SetThreadEffective(m_effective);
}

bool FireTimer(QTimer *timer)
{
    if (!timer || !timer->isActive())
        return false;
    // A timer event carrying the timer's id is what QTimer answers with timeout(); sendEvent
    // delivers it at once, on this thread.
    QTimerEvent expiry(timer->timerId());
    QCoreApplication::sendEvent(timer, &expiry);
    return true;
}

QString MissingTool(std::initializer_list<const char *> tools)
{
    // The tools are checked in the given order, so the first missing one is returned.
    for (const char *tool : tools)
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    return QString();
}

bool ProductValueExists(const QString &name)
{
    TRegistry reg;
    // OpenKey with create set, so asking also makes the key.
    reg.OpenKey(layout::kProductKey, true);
    const bool has = reg.ValueExists(name);
    reg.CloseKey();
    return has;
}

RecordValue RecordValue::Text(const QString &valueName, const QString &text)
{
    // Starts as the figure 0, then switches kind; the unused fields keep their defaults.
    RecordValue v(valueName, 0);
    v.kind = Kind::Text;
    v.text = text;
    return v;
}

RecordValue RecordValue::Raw(const QString &valueName, quint32 type, const QByteArray &bytes)
{
    RecordValue v(valueName, 0);
    v.kind = Kind::Raw;
    v.type = type;
    v.bytes = bytes;
    return v;
}

void WriteRecord(const QString &hive, const QString &day, const QString &adapter, const QList<RecordValue> &values)
{
    // An empty hive means TRegistry's default-constructed store.
    const auto reg = hive.isEmpty() ? std::make_unique<TRegistry>() : std::make_unique<TRegistry>(hive);
    reg->OpenKey(layout::StatisticsRecordKey(day, adapter), true);
    for (const RecordValue &v : values) {
        switch (v.kind) {
        case RecordValue::Kind::Figure: reg->WriteFloat(v.name, v.number); break;
        case RecordValue::Kind::Text: reg->WriteString(v.name, v.text); break;
        case RecordValue::Kind::Raw: reg->WriteRaw(v.name, v.type, v.bytes); break;
        }
    }
    reg->CloseKey();
}

void WriteRule(const QString &hive, const QString &name, const QString &adapter, int period, int condition,
               int threshold)
{
    const auto reg = hive.isEmpty() ? std::make_unique<TRegistry>() : std::make_unique<TRegistry>(hive);
    reg->OpenKey(layout::NotificationRuleKey(name), true);
    reg->WriteString(layout::kRuleAdapter, adapter);
    reg->WriteInteger(layout::kRulePeriod, period);
    reg->WriteInteger(layout::kRuleCondition, condition);
    reg->WriteInteger(layout::kRuleDataCount, threshold);
    reg->CloseKey();
}

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    // An unreadable file reads as empty, just like an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // True only when every byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

std::optional<double> StoredFigure(const QString &day, const QString &adapter, const QString &name)
{
    try {
        TRegistry reg;
        // OpenKey without create, so a missing record makes nothing; ReadFloat on a value of
        // another type lands in the catch below.
        if (!reg.OpenKey(layout::StatisticsRecordKey(day, adapter), false) || !reg.ValueExists(name))
            return std::nullopt;
        return reg.ReadFloat(name);
    } catch (const RegistryError &) {
        return std::nullopt;
    }
}

} // namespace qvol::test
