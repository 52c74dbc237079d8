// The notification-area item and its menu on a session bus of the test's
// own, called as any process on the bus may call them: every call, however
// odd its arguments, is answered at once, with a value or an error reply,
// and writes nothing to the log.
#include "platform/ui/StatusNotifierItem.h"
#include "tests/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMenu>
#include <QMutex>
#include <QTest>

#include <climits>
#include <csignal>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using qvol::ui::DBusMenuEvent;
using qvol::ui::StatusNotifierItem;

namespace {

// dbus-daemon on a bus of its own, started before the application so that
// every connection of the process (the item's session bus included) uses
// it, and ended with the test process even when the test dies.
class PrivateBus {
public:
    // Forks a child that becomes dbus-daemon with its standard output on a pipe, then reads the
    // address the daemon prints there. Returns false when the pipe or the fork fails, or when no
    // non-blank text arrives before reading stops.
    bool Start()
    {
        int fds[2];
        // O_CLOEXEC closes both original pipe ends at exec. dup2 gives the child a copy of the
        // write end as its stdout without that flag, so the daemon keeps only that copy.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        // The child branch never returns. exec replaces it, or _exit(127) ends it without running
        // the parent's exit handlers or flushing stdio buffers copied at the fork.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(fds[1], STDOUT_FILENO);
            // Its own notes (a file limit it may not raise) are not the test's.
            if (const int null = ::open("/dev/null", O_WRONLY); null >= 0)
                ::dup2(null, STDERR_FILENO);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent closes its write end before checking the fork, so the daemon's stdout is the
        // only writer left and read returns 0 once the daemon exits. On a failed fork, m_pid stays
        // negative and the destructor skips kill and waitpid.
        if (m_pid < 0) {
            ::close(fds[0]);
            return false;
        }
        // The address is one line; at most 5 s for it.
        char buffer[512];
        // Counts the bytes read so far. The loop stops when the 512-byte buffer is full, when poll
        // returns anything but 1 (time-out or error), when read gives end of file or an error, or
        // when a newline has arrived.
        size_t used = 0;
        pollfd p{fds[0], POLLIN, 0};
        while (used < sizeof buffer && ::poll(&p, 1, 5000) == 1) {
            const ssize_t n = ::read(fds[0], buffer + used, sizeof buffer - used);
            if (n <= 0)
                break;
            used += size_t(n);
            // Searches every byte read so far, not only the newest ones, so a newline split across
            // reads is still found.
            if (std::memchr(buffer, '\n', used))
                break;
        }
        ::close(fds[0]);
        // trimmed drops the line's newline and any other surrounding whitespace. If nothing is
        // left, Start fails, yet m_pid is positive, so the destructor still stops the daemon.
        m_address = QByteArray(buffer, qsizetype(used)).trimmed();
        return !m_address.isEmpty();
    }
    // Sends SIGTERM to the daemon and reaps it with waitpid, so no daemon process remains after
    // main returns.
    ~PrivateBus()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    QByteArray Address() const { return m_address; }

private:
    // Stays -1 until a fork succeeds and then holds the daemon's pid. Only a positive value makes
    // the destructor signal and wait.
    pid_t m_pid = -1;
    QByteArray m_address;
};

// Every message of the process, of any category and level, while a test
// function runs.
QMutex g_logMutex;
// Capture can run on whichever thread logs, so every access to g_log holds g_logMutex.
QStringList g_log;
// The message type is ignored, so every level counts, debug included. A null category becomes an
// empty string, which gives lines such as ": text".
void Capture(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    QMutexLocker lock(&g_logMutex);
    g_log << QString::fromLatin1(context.category ? context.category : "") + QStringLiteral(": ") + text;
}
// Takes the lines and empties the list in one locked step, so a message that arrives in between is
// neither lost nor counted twice.
QStringList TakeLog()
{
    QMutexLocker lock(&g_logMutex);
    return std::exchange(g_log, {});
}

// The panel's side, as far as the item needs it: a watcher that takes the
// item's registration.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
public:
    // Service names in the order the item registered them. initTestCase waits until there is
    // exactly one.
    QStringList registered;
public Q_SLOTS:
    // Callable over D-Bus because the watcher is registered with ExportAllSlots. The name the item
    // passes becomes the destination of every call in the rows.
    void RegisterStatusNotifierItem(const QString &service) { registered << service; }
};

// A reply's argument as the test compares it: a variant's value, an array
// of integers as QList<int>.
QVariant Plain(const QVariant &value, const QVariant &like)
{
    // A QDBusVariant is unwrapped recursively, so a reply of type v compares as its inner value.
    // For example, GetProperty's label compares as a plain QString.
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return Plain(value.value<QDBusVariant>().variant(), like);
    // Arrays arrive as an unconverted QDBusArgument. They are demarshalled only when the expected
    // value is a QList<int>, as in the EventGroup and AboutToShowGroup rows. Every other value
    // passes through unchanged.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>() &&
        like.metaType() == QMetaType::fromType<QList<int>>())
        return QVariant::fromValue(qdbus_cast<QList<int>>(value.value<QDBusArgument>()));
    return value;
}

// Wraps a value so it is sent with D-Bus type v, which Event's data argument needs. The bare 0 in
// "Event wrong types" goes out as an int instead, so no method matches that call.
QVariant Var(const QVariant &inner)
{
    return QVariant::fromValue(QDBusVariant(inner));
}

// The standard D-Bus error names that the rows expect in error replies.
const char *const kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
const char *const kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
const char *const kUnknownProperty = "org.freedesktop.DBus.Error.UnknownProperty";

} // namespace

// initTestCase builds one menu and item and registers a watcher on a second connection. Each data
// row then sends one raw call from that connection to the item's service and checks both the reply
// and the log.
class TestStatusNotifierBus : public QObject {
    Q_OBJECT
public:
    // main starts the daemon before QApplication exists, so it can only hand the result over. The
    // failure then shows up as a failed initTestCase instead of stopping main.
    explicit TestStatusNotifierBus(bool busStarted) : m_busStarted(busStarted) {}

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_busStarted, "dbus-daemon did not start (scripts/deps.sh test installs it)");
        // A separate named connection to the same private bus. Its calls come from a unique name
        // other than the item's own connection, as any other process's calls would.
        m_caller = QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                                 QStringLiteral("caller"));
        QVERIFY(m_caller.isConnected());
        // Registers the watcher's path and well-known name on the caller connection, so the
        // registration the item makes on Show reaches m_watcher.
        QVERIFY(m_caller.registerObject(StatusNotifierItem::kWatcherPath, &m_watcher, QDBusConnection::ExportAllSlots));
        QVERIFY(m_caller.registerService(StatusNotifierItem::kWatcherService));

        // A plain entry, a separator, a disabled entry and a submenu holding one entry. m_sub is
        // the submenu's action, so its id is the submenu's id.
        m_open = m_menu.addAction(QStringLiteral("Открыть"));
        m_menu.addSeparator();
        m_off = m_menu.addAction(QStringLiteral("Нет"));
        m_off->setEnabled(false);
        m_sub = m_menu.addMenu(QStringLiteral("Ещё"))->menuAction();
        m_sub->menu()->addAction(QStringLiteral("Один"));
        m_item.SetMenu(&m_menu);
        // Show must succeed. QTRY_COMPARE then spins the event loop until the registration call
        // has arrived, or fails at its default time-out.
        QVERIFY(m_item.Show());
        QTRY_COMPARE(m_watcher.registered.size(), 1);
        m_service = m_watcher.registered.first();
        // The ids panels see.
        m_item.MenuExport()->Layout(0, -1, {});
        // Installed only after setup, so messages from connecting and registering are not counted.
        // init clears whatever arrives between test functions.
        qInstallMessageHandler(Capture);
    }

    // Passing nullptr restores Qt's default handler.
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    // Discards what earlier rows left behind, so each row is judged only on messages caused by its
    // own call.
    void init() { TakeLog(); }

    // Each row is one call; error names the error reply it gets, else it
    // gets a reply whose first arguments are values (none: any reply).
    void everyCallIsAnswered_data()
    {
        // path, interface and method address the call, and args are its arguments in order. An
        // empty error means a normal reply is expected, whose leading arguments must equal values
        // after Plain.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QVariantList>("values");

        const QString menu = StatusNotifierItem::kMenuPath;
        const QString item = StatusNotifierItem::kItemPath;
        const QString dm = QStringLiteral("com.canonical.dbusmenu");
        const QString sni = QStringLiteral("org.kde.StatusNotifierItem");
        const QString props = QStringLiteral("org.freedesktop.DBus.Properties");
        const QString intro = QStringLiteral("org.freedesktop.DBus.Introspectable");
        const QString invalid = QString::fromLatin1(kInvalidArgs);
        const QString unknownMethod = QString::fromLatin1(kUnknownMethod);
        const QString unknownProperty = QString::fromLatin1(kUnknownProperty);
        // Ids are looked up in the live layout rather than written as numbers. Id gives -1 for an
        // action that has no top-level entry.
        const int open = Id(m_open);
        const int off = Id(m_off);
        const int sub = Id(m_sub);
        // The variant data that Event takes, for rows where the data does not matter.
        const QVariant noData = Var(0);
        // Returning the QTestData& lets each row stream its columns in the order they were
        // declared above.
        auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

        // GetProperty: the value, the interface's default, or an error.
        row("GetProperty label") << menu << dm << "GetProperty" << QVariantList{open, "label"} << QString()
                                 << QVariantList{QStringLiteral("Открыть")};
        // Id 0 is the root, which the rows expect to answer children-display as "submenu".
        row("GetProperty root children-display") << menu << dm << "GetProperty" << QVariantList{0, "children-display"}
                                                 << QString() << QVariantList{QStringLiteral("submenu")};
        row("GetProperty enabled, a default")
            << menu << dm << "GetProperty" << QVariantList{open, "enabled"} << QString() << QVariantList{true};
        row("GetProperty enabled, set") << menu << dm << "GetProperty" << QVariantList{off, "enabled"} << QString()
                                        << QVariantList{false};
        row("GetProperty visible, a default")
            << menu << dm << "GetProperty" << QVariantList{open, "visible"} << QString() << QVariantList{true};
        row("GetProperty type, a default") << menu << dm << "GetProperty" << QVariantList{open, "type"} << QString()
                                           << QVariantList{QStringLiteral("standard")};
        row("GetProperty toggle-state, a default")
            << menu << dm << "GetProperty" << QVariantList{open, "toggle-state"} << QString() << QVariantList{-1};
        row("GetProperty icon-data, a default") << menu << dm << "GetProperty" << QVariantList{open, "icon-data"}
                                                << QString() << QVariantList{QByteArray()};
        // An empty values list accepts any reply content; only the absence of an error is checked.
        row("GetProperty shortcut, a default")
            << menu << dm << "GetProperty" << QVariantList{open, "shortcut"} << QString() << QVariantList{};
        row("GetProperty label of the root, a default")
            << menu << dm << "GetProperty" << QVariantList{0, "label"} << QString() << QVariantList{QString()};
        row("GetProperty unknown name") << menu << dm << "GetProperty" << QVariantList{open, "no-such-property"}
                                        << invalid << QVariantList{};
        row("GetProperty empty name") << menu << dm << "GetProperty" << QVariantList{open, ""} << invalid
                                      << QVariantList{};
        row("GetProperty unknown id") << menu << dm << "GetProperty" << QVariantList{9999, "label"} << invalid
                                      << QVariantList{};
        row("GetProperty negative id") << menu << dm << "GetProperty" << QVariantList{-1, "label"} << invalid
                                       << QVariantList{};
        // INT_MIN has no positive counterpart, so it tests id handling at the very edge of the int
        // range; it must still get InvalidArgs.
        row("GetProperty lowest id") << menu << dm << "GetProperty" << QVariantList{INT_MIN, "enabled"} << invalid
                                     << QVariantList{};
        // The arguments go out as (si) instead of (is). No method has that signature, and the row
        // expects UnknownMethod rather than InvalidArgs.
        row("GetProperty wrong types") << menu << dm << "GetProperty" << QVariantList{"0", 1} << unknownMethod
                                       << QVariantList{};
        row("GetProperty without arguments")
            << menu << dm << "GetProperty" << QVariantList{} << unknownMethod << QVariantList{};

        // GetLayout: the revision and the layout, or an error.
        row("GetLayout whole") << menu << dm << "GetLayout" << QVariantList{0, -1, QStringList()} << QString()
                               << QVariantList{};
        // Depths at both ends of the int range must still be answered with a normal reply, as must
        // names that are empty or unknown.
        row("GetLayout huge depth") << menu << dm << "GetLayout" << QVariantList{0, INT_MAX, QStringList()} << QString()
                                    << QVariantList{};
        row("GetLayout lowest depth") << menu << dm << "GetLayout"
                                      << QVariantList{0, INT_MIN, QStringList{"label", "", "no-such"}} << QString()
                                      << QVariantList{};
        row("GetLayout of a submenu") << menu << dm << "GetLayout" << QVariantList{sub, 1, QStringList()} << QString()
                                      << QVariantList{};
        // A parent that has no children, asked for with depth 5, still gets a normal reply.
        row("GetLayout of a plain entry")
            << menu << dm << "GetLayout" << QVariantList{open, 5, QStringList()} << QString() << QVariantList{};
        row("GetLayout unknown parent") << menu << dm << "GetLayout" << QVariantList{9999, -1, QStringList()} << invalid
                                        << QVariantList{};
        row("GetLayout negative parent") << menu << dm << "GetLayout" << QVariantList{-7, 0, QStringList()} << invalid
                                         << QVariantList{};
        // A single string where a string array belongs changes the signature, so the call again
        // matches no method.
        row("GetLayout wrong types") << menu << dm << "GetLayout" << QVariantList{0, -1, "label"} << unknownMethod
                                     << QVariantList{};

        // GetGroupProperties leaves unknown ids and names out.
        row("GetGroupProperties odd ids and names")
            << menu << dm << "GetGroupProperties"
            << QVariantList{QVariant::fromValue(QList<int>{0, open, 9999, -1, INT_MIN}), QStringList{"label", ""}}
            << QString() << QVariantList{};
        row("GetGroupProperties nothing")
            << menu << dm << "GetGroupProperties" << QVariantList{QVariant::fromValue(QList<int>{}), QStringList()}
            << QString() << QVariantList{};

        // Events: an unknown id is an error; an unknown event is ignored.
        row("Event opened") << menu << dm << "Event" << QVariantList{sub, "opened", noData, 0u} << QString()
                            << QVariantList{};
        // UINT_MAX as the timestamp checks that the full unsigned range is accepted.
        row("Event closed of the root") << menu << dm << "Event" << QVariantList{0, "closed", noData, UINT_MAX}
                                        << QString() << QVariantList{};
        row("Event unknown event") << menu << dm << "Event"
                                   << QVariantList{open, "x-no-such-event", Var(QStringList{"a"}), 1u} << QString()
                                   << QVariantList{};
        row("Event empty event") << menu << dm << "Event" << QVariantList{off, "", noData, 0u} << QString()
                                 << QVariantList{};
        row("Event unknown id") << menu << dm << "Event" << QVariantList{9999, "clicked", noData, 0u} << invalid
                                << QVariantList{};
        row("Event negative id") << menu << dm << "Event" << QVariantList{-1, "opened", noData, 0u} << invalid
                                 << QVariantList{};
        row("Event wrong types") << menu << dm << "Event" << QVariantList{open, "clicked", 0, 0u} << unknownMethod
                                 << QVariantList{};
        // The reply must list the ids it could not find, here 9999 and -1 in the order sent. The
        // submenu's opened event in the middle is still taken.
        row("EventGroup unknown ids") << menu << dm << "EventGroup"
                                      << QVariantList{QVariant::fromValue(
                                             QList<DBusMenuEvent>{{9999, "clicked", QDBusVariant(0), 0},
                                                                  {sub, "opened", QDBusVariant(0), 0},
                                                                  {-1, "closed", QDBusVariant(0), 0}})}
                                      << QString() << QVariantList{QVariant::fromValue(QList<int>{9999, -1})};
        row("EventGroup nothing") << menu << dm << "EventGroup"
                                  << QVariantList{QVariant::fromValue(QList<DBusMenuEvent>{})} << QString()
                                  << QVariantList{QVariant::fromValue(QList<int>{})};
        row("AboutToShow") << menu << dm << "AboutToShow" << QVariantList{0} << QString() << QVariantList{false};
        row("AboutToShow unknown id") << menu << dm << "AboutToShow" << QVariantList{INT_MAX} << invalid
                                      << QVariantList{};
        // Expects two lists: an empty one first, then the ids not found, 9999 and -1 in the order
        // sent.
        row("AboutToShowGroup odd ids") << menu << dm << "AboutToShowGroup"
                                        << QVariantList{QVariant::fromValue(QList<int>{0, 9999, -1})} << QString()
                                        << QVariantList{QVariant::fromValue(QList<int>{}),
                                                        QVariant::fromValue(QList<int>{9999, -1})};
        row("menu, unknown method") << menu << dm << "NoSuchMethod" << QVariantList{1} << unknownMethod
                                    << QVariantList{};

        // The menu's properties and description.
        row("menu Version") << menu << props << "Get" << QVariantList{dm, "Version"} << QString() << QVariantList{3u};
        row("menu GetAll") << menu << props << "GetAll" << QVariantList{dm} << QString() << QVariantList{};
        row("menu unknown property") << menu << props << "Get" << QVariantList{dm, "NoSuch"} << unknownProperty
                                     << QVariantList{};
        row("menu Introspect") << menu << intro << "Introspect" << QVariantList{} << QString() << QVariantList{};

        // The item: positions, deltas and orientations of any value.
        row("Activate") << item << sni << "Activate" << QVariantList{0, 0} << QString() << QVariantList{};
        row("Activate far off") << item << sni << "Activate" << QVariantList{INT_MIN, INT_MAX} << QString()
                                << QVariantList{};
        row("SecondaryActivate") << item << sni << "SecondaryActivate" << QVariantList{-1, -1} << QString()
                                 << QVariantList{};
        row("ContextMenu") << item << sni << "ContextMenu" << QVariantList{-5, 1000000000} << QString()
                           << QVariantList{};
        row("Scroll") << item << sni << "Scroll" << QVariantList{120, "vertical"} << QString() << QVariantList{};
        row("Scroll, odd orientation") << item << sni << "Scroll" << QVariantList{INT_MIN, ""} << QString()
                                       << QVariantList{};
        row("Activate wrong types") << item << sni << "Activate" << QVariantList{"x", "y"} << unknownMethod
                                    << QVariantList{};
        row("Activate without arguments")
            << item << sni << "Activate" << QVariantList{} << unknownMethod << QVariantList{};
        // A method outside the item's exported methods gets UnknownMethod.
        row("item, unknown method") << item << sni << "ProvideXdgActivationToken" << QVariantList{"token"}
                                    << unknownMethod << QVariantList{};
        row("item Title") << item << props << "Get" << QVariantList{sni, "Title"} << QString() << QVariantList{};
        row("item GetAll") << item << props << "GetAll" << QVariantList{sni} << QString() << QVariantList{};
        row("item unknown property") << item << props << "Get" << QVariantList{sni, ""} << unknownProperty
                                     << QVariantList{};
        row("item Introspect") << item << intro << "Introspect" << QVariantList{} << QString() << QVariantList{};
    }

    // Builds the message by hand, so the arguments keep exactly the D-Bus types given in the row
    // instead of being converted to match a method.
    void everyCallIsAnswered()
    {
        QFETCH(QString, path);
        QFETCH(QString, interface);
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        QFETCH(QString, error);
        QFETCH(QVariantList, values);

        QDBusMessage call = QDBusMessage::createMethodCall(m_service, path, interface, method);
        call.setArguments(args);
        // A call left unanswered ends with the caller's own time-out, here 1 s.
        QDBusPendingCall pending = m_caller.asyncCall(call, 1000);
        QTRY_VERIFY_WITH_TIMEOUT(pending.isFinished(), 10000);
        const QDBusMessage reply = pending.reply();
        if (error.isEmpty()) {
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage,
                     qPrintable(reply.errorName() + QStringLiteral(": ") + reply.errorMessage()));
            // GetLayout rows carry no values, so they are checked by signature: the revision u
            // followed by the layout struct.
            if (method == QLatin1String("GetLayout"))
                QCOMPARE(reply.signature(), QStringLiteral("u(ia{sv}av)"));
            // A reply may have more arguments than the row lists; only the first values.size() are
            // compared.
            QVERIFY(reply.arguments().size() >= values.size());
            for (qsizetype i = 0; i < values.size(); ++i)
                QCOMPARE(Plain(reply.arguments().at(i), values.at(i)), values.at(i));
        } else {
            QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(reply.errorName(), error);
            // An error reply must also explain itself, not only name the error.
            QVERIFY(!reply.errorMessage().isEmpty());
        }
        // Let anything the call left behind (a queued click) run.
        QTest::qWait(20);
        // Any message logged during the call or the 20 ms wait fails the row, and the messages are
        // shown in the failure text.
        const QStringList log = TakeLog();
        QVERIFY2(log.isEmpty(), qPrintable(log.join(u'\n')));
    }

private:
    // Searches only the root's direct children, matching the exported label against Label of the
    // action's text. The submenu's "Один", for example, would give -1.
    int Id(QAction *action)
    {
        const auto layout = m_item.MenuExport()->Layout(0, -1, {});
        for (const auto &child : layout.children)
            if (m_item.MenuExport()->Properties(child.id, {}).value(QStringLiteral("label")) ==
                qvol::ui::DBusMenuExport::Label(action->text()))
                return child.id;
        return -1;
    }

    bool m_busStarted = false;
    // Starts as an empty-named, unconnected connection and is replaced in initTestCase.
    QDBusConnection m_caller{QString()};
    Watcher m_watcher;
    QMenu m_menu;
    QAction *m_open = nullptr;
    QAction *m_off = nullptr;
    QAction *m_sub = nullptr;
    // Declared after m_menu, so the item is destroyed before the menu it was given.
    StatusNotifierItem m_item;
    QString m_service;
};

// Objects die in reverse order: test, then app, then bus, then dirs. So the daemon is stopped only
// after the application and its bus connections are gone.
int main(int argc, char **argv)
{
    qvol::test::ScopedUserDirs dirs;
    PrivateBus bus;
    const bool started = bus.Start();
    if (started)
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    QApplication app(argc, argv);
    TestStatusNotifierBus test(started);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_status_notifier_bus.moc"
