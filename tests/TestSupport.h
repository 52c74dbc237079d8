// Shared helpers of the tests.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QtGlobal>

#include <functional>
#include <initializer_list>
#include <optional>

namespace qvol::test {

// A window's control, found by its objectName; a missing one ends the run,
// since every check after it would be meaningless.
template <typename T> T *Control(const QObject *window, const char *name)
{
    T *control = window ? window->findChild<T *>(QLatin1String(name)) : nullptr;
    if (!control)
        qFatal("no control named %s", name);
    return control;
}

// One expiry of a running timer, delivered as the event loop delivers it
// (its timer event), so a test can step a timer's work one tick at a time.
// False when the timer is not running: then nothing happens.
bool FireTimer(QTimer *timer);

// Runs fn on a thread of its own, as another window or worker would (with a
// store connection of its own), and waits for it: what it threw, else empty.
// The thread's store connection closes when the thread ends, so the file is
// complete (checkpointed) afterwards: the wait returns only after the
// thread's own cleanup.
QString RunOnThread(const std::function<void()> &fn);

// Points XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR at a fresh
// temporary directory for the life of the object, so the store and every
// other per-user file of the program live there.
class ScopedUserDirs {
public:
    ScopedUserDirs();
    ~ScopedUserDirs();
    QString root() const { return m_dir.path(); }
    QString hivePath() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_old[3];
    bool m_had[3] = {};
};

// Collects what the program writes to its logging category while the
// object lives (one at a time, from any thread); other messages pass on as
// before.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    // Every line of the category, and its warnings alone.
    QStringList lines() const;
    QStringList warnings() const;
    // The lines so far; the next call starts afresh.
    QStringList Take();

private:
    QtMessageHandler m_previous = nullptr;
};

// Every key and value of a store file, read with plain SQLite so that no
// connection of the store stays open: one line per key and per value, in a
// fixed order, with the value's type and data. "error: ..." when the file
// cannot be read.
QByteArray StoreDump(const QString &file);

// Rebuilds a store file with another page size, with plain SQLite, and
// leaves it in WAL mode without a log file, as a store of an earlier version
// of the program was left by its last clean exit. Empty, or what failed.
QString RebuildWithPageSize(const QString &file, int pageSize);

// The first column of the first row of one SQL statement over a file, run
// with plain SQLite; "error: ..." when it fails.
QString SqlText(const QString &file, const char *sql);

// Gives the process mount namespace of its own, with nothing propagating
// back, so that a test can mount file systems that nobody else sees. Call
// it from main before any thread starts (threads made later share it).
// Needs root (or a user namespace); false when it is refused.
bool EnterPrivateMounts();

// A folder with a mount of its own, for a store whose file system fails: a
// small tmpfs that can be filled up, or the folder bound onto itself so that
// it alone can be made read-only. Needs EnterPrivateMounts; Error() says
// what failed. Unmounted with the object.
class TestMount {
public:
    enum Kind { SmallTmpfs, Bind };
    TestMount(const QString &dir, Kind kind, int kilobytes = 512);
    ~TestMount();
    TestMount(const TestMount &) = delete;
    TestMount &operator=(const TestMount &) = delete;
    QString Error() const { return m_error; }
    // Takes every free block (a file written until the disk is full), and
    // gives them back.
    bool Fill();
    void Free();
    // Fails while a file on it is open for writing.
    bool SetReadOnly(bool readOnly);

private:
    QString m_dir;
    QString m_error;
    bool m_mounted = false;
};

// Writes scratch values to the store of this thread's default file until a
// write fails, so that the slack its files still had on a full disk is used
// up. True when a write failed within maxWrites.
bool UseUpStoreRoom(int maxWrites = 200);

// Takes from the calling thread, while the object lives, the capabilities
// that let root write what its permissions do not allow, so that file
// permissions count for it as for a user.
class NoFileOverride {
public:
    NoFileOverride();
    ~NoFileOverride();
    bool Ok() const { return m_ok; }

private:
    bool m_ok = false;
    quint32 m_effective[2] = {};
};

// A file's bytes; empty when it cannot be read.
QByteArray FileBytes(const QString &path);
// Writes a file whole (made or truncated); false when that fails.
bool WriteFileBytes(const QString &path, const QByteArray &bytes);

// The folder of shared test files (tests/data).
QString TestDataDir();
// The build folder (for starting the built programs).
QString BinaryDir();

// The first of `tools` that is not on PATH; empty when all of them are.
QString MissingTool(std::initializer_list<const char *> tools);

// One value of a day's statistics record as a test stores it: a figure as
// the sampler writes it (a double), a string where a figure belongs, or the
// bytes of any registry type.
struct RecordValue {
    enum class Kind { Figure, Text, Raw };
    RecordValue(const QString &valueName, double figure) : name(valueName), kind(Kind::Figure), number(figure) {}
    static RecordValue Text(const QString &valueName, const QString &text);
    static RecordValue Raw(const QString &valueName, quint32 type, const QByteArray &bytes);

    QString name;
    Kind kind = Kind::Figure;
    double number = 0;
    QString text;
    quint32 type = 0;
    QByteArray bytes;
};

// Writes values, in the order given (an export lists them in that order),
// into the record of `day` ("dd.MM.yyyy" or "Imported") and `adapter`, the
// key made when missing. `hive` is the store file; empty: this thread's
// default store.
void WriteRecord(const QString &hive, const QString &day, const QString &adapter, const QList<RecordValue> &values);

// Writes a notification rule of `adapter` into a store file (empty: this
// thread's default store): its period (0 a day, 1 a month), condition (0
// received, 1 sent) and threshold in megabytes, as the rules editor stores
// them.
void WriteRule(const QString &hive, const QString &name, const QString &adapter, int period, int condition,
               int threshold);

// A figure of the record of `day` and `adapter` in this thread's default
// store, read without creating anything: empty while the record or the value
// is missing, or when the value is no figure (another type or size).
std::optional<double> StoredFigure(const QString &day, const QString &adapter, const QString &name);

// Whether the product key of the default store holds the value `name`
// (the key is made when missing).
bool ProductValueExists(const QString &name);

} // namespace qvol::test
