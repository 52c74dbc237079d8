// The shipped program on a Wayland desktop: sway on its headless back end
// (Xwayland off, so only a native Wayland window can appear), run as an
// unprivileged user; a session bus of the test's own with a
// StatusNotifierWatcher of the test's own, which counts the registrations
// of the program's notification-area item and watches its bus name; the
// program inside a network namespace of the test's own whose only way out
// is a veth pair to a peer namespace that answers pings (the probe's name
// host resolves to the peer). The functions run in order.
#include "NetMain.h"
#include "RegTool.h"
#include "TestSupport.h"
#include "WaylandSession.h"
#include "XSession.h"

#include "BuildSettings.h"
#include "probe/ProbeState.h"
#include "probe/ui/Texts.h"
#include "store/Layout.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace qvol;

namespace {

const QString kTitle = QStringLiteral("Quorvane Ostrelink");
const QSize kMainSize(577, 435);
const QSize kNoticeSize(359, 215);
const QSize kQualitySize(760, 640);
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
constexpr int kSubnet = 47;
// How soon an item registers with a watcher that appears (the program's
// promise to a panel that starts late or restarts).
constexpr int kRegisterMs = 3000;

QByteArray PeerAddress()
{
    return QStringLiteral("10.201.%1.2").arg(kSubnet).toLatin1();
}

} // namespace

// A StatusNotifierWatcher with a host, as a panel provides it; it counts
// what the items do.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    struct Registration {
        QString item;   // the service name the item gave
        QString sender; // its connection's unique name
    };

    explicit Watcher(const QDBusConnection &bus) : m_bus(bus), m_owners(this)
    {
        m_owners.setConnection(m_bus);
        m_owners.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&m_owners, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString &name) {
            ++lostItems;
            m_owners.removeWatchedService(name);
            for (auto it = m_items.begin(); it != m_items.end();)
                if (it->sender == name) {
                    Q_EMIT StatusNotifierItemUnregistered(it->item);
                    it = m_items.erase(it);
                } else {
                    ++it;
                }
        });
    }

    bool Start()
    {
        if (!m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                      QDBusConnection::ExportAllProperties) ||
            !m_bus.registerService(kWatcherService))
            return false;
        Q_EMIT StatusNotifierHostRegistered();
        return true;
    }
    // The panel goes away: items are forgotten, as a new watcher knows none.
    void Stop()
    {
        m_bus.unregisterService(kWatcherService);
        m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        m_items.clear();
    }

    QStringList items() const
    {
        QStringList names;
        for (const Registration &r : m_items)
            names << r.item;
        return names;
    }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    QList<Registration> registrations; // every RegisterStatusNotifierItem call
    int lostItems = 0;                 // registered items whose connection left the bus

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        const Registration r{service.startsWith(u'/') ? message.service() : service, message.service()};
        registrations << r;
        m_items << r;
        m_owners.addWatchedService(r.sender);
        Q_EMIT StatusNotifierItemRegistered(r.item);
    }
    void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    QDBusConnection m_bus;
    QDBusServiceWatcher m_owners;
    QList<Registration> m_items;
};

class TestNetWayland : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::ScopedUserDirs> dirs;
    std::unique_ptr<test::PeerNamespace> peer;
    std::unique_ptr<test::SwaySession> sway;
    std::unique_ptr<Watcher> watcher;
    QTemporaryDir work;
    QProcess bus, program;
    QString busAddress;
    std::optional<QDBusConnection> connection;
    int run = 0; // the program's starts, each with an output file of its own

    QString OutputPath() const { return work.filePath(QStringLiteral("program-%1.log").arg(run)); }
    QString ProgramOutput() const
    {
        QFile f(OutputPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Starts the program natively on sway: Wayland's socket and the test's
    // bus, no X display, no platform chosen for it.
    bool StartProgram()
    {
        ++run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "QT_QPA_PLATFORMTHEME"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), sway->display());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        // Each line says what kind of message it is.
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{type} %{category}: %{message}"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.setStandardOutputFile(OutputPath() + QStringLiteral(".out"));
        program.setStandardErrorFile(OutputPath());
        test::EndWithTest(program);
        program.start(test::BinaryDir() + QStringLiteral("/quorvane-ostrelink"), {});
        return program.waitForStarted(5000);
    }

    // The lines the program wrote to standard error that are neither
    // information nor debug lines.
    QStringList WarningLines() const
    {
        QStringList bad;
        for (const QString &line : ProgramOutput().split(u'\n', Qt::SkipEmptyParts))
            if (!line.startsWith(QLatin1String("info ")) && !line.startsWith(QLatin1String("debug ")))
                bad << line;
        return bad;
    }

    // The item's bus name as it registered last.
    QString Item() const { return watcher->registrations.isEmpty() ? QString() : watcher->registrations.last().item; }

    // The calls to the program wait with the event loop running: the
    // program may ask this process's watcher something meanwhile.
    QVariant ItemProperty(const QString &name)
    {
        QDBusMessage get =
            QDBusMessage::createMethodCall(Item(), QStringLiteral("/StatusNotifierItem"),
                                           QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << kItemInterface << name;
        const QDBusMessage reply = connection->call(get, QDBus::BlockWithGui, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QVariant();
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }
    // The item's tooltip: its title and its text.
    std::pair<QString, QString> ItemToolTip()
    {
        const QVariant v = ItemProperty(QStringLiteral("ToolTip"));
        if (!v.canConvert<QDBusArgument>())
            return {};
        const QDBusArgument arg = v.value<QDBusArgument>();
        QString icon, title, text;
        arg.beginStructure();
        arg >> icon;
        arg.beginArray();
        while (!arg.atEnd()) {
            int w = 0, h = 0;
            QByteArray pixels;
            arg.beginStructure();
            arg >> w >> h >> pixels;
            arg.endStructure();
        }
        arg.endArray();
        arg >> title >> text;
        arg.endStructure();
        return {title, text};
    }
    // Polls until the item's tooltip has the headline as its title and the
    // two speed lines as its body; says what it showed.
    bool WaitForHeadline(const QString &headline, int ms, QString *seen)
    {
        QElapsedTimer t;
        t.start();
        do {
            const auto [title, text] = ItemToolTip();
            *seen = title + QStringLiteral(" | ") + text;
            const QStringList speeds = text.split(u'\n');
            if (title == headline && speeds.size() == 2 && speeds[0].startsWith(QStringLiteral("Скорость загрузки")) &&
                speeds[1].startsWith(QStringLiteral("Скорость выгрузки")))
                return true;
            QTest::qWait(250);
        } while (t.elapsed() < ms);
        return false;
    }
    bool WaitForRegistrations(int count, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (watcher->registrations.size() < count && t.elapsed() < ms)
            QTest::qWait(20);
        return watcher->registrations.size() >= count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!test::PrivateNetwork().isolated)
            QSKIP(qPrintable(test::PrivateNetwork().error));
        if (const QString missing =
                test::MissingTool({"sway", "swaymsg", "grim", "setpriv", "dbus-daemon", "ip", "nft"});
            !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/deps.sh test)").arg(missing)));
        QVERIFY2(!test::RegTool().isEmpty(), "qvol-reg is not built");
        QVERIFY(work.isValid());
        dirs = std::make_unique<test::ScopedUserDirs>();

        peer = std::make_unique<test::PeerNamespace>(kSubnet);
        QByteArray log;
        QVERIFY2(peer->Create(&log), log.constData());
        // The probe host is the peer; a short time-out makes the state changes quick.
        QVERIFY(test::RegAdd(layout::kProductKey, layout::kHost, QStringLiteral("REG_SZ"),
                             QString::fromLatin1(PeerAddress())));
        QVERIFY(
            test::RegAdd(layout::kProductKey, layout::kTimeout, QStringLiteral("REG_DWORD"), QStringLiteral("300")));
        QVERIFY(
            test::RegAdd(layout::kProductKey, layout::kCurrentAdapter, QStringLiteral("REG_SZ"), peer->localLink()));

        // The session bus of this session.
        bus.setProcessChannelMode(QProcess::SeparateChannels);
        test::EndWithTest(bus);
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                   QStringLiteral("--address=unix:path=") + work.filePath(QStringLiteral("bus"))});
        QVERIFY(bus.waitForStarted(5000));
        for (int i = 0; i < 50 && !busAddress.contains(u'\n'); ++i) {
            bus.waitForReadyRead(100);
            busAddress += QString::fromLatin1(bus.readAllStandardOutput());
        }
        busAddress = busAddress.trimmed();
        QVERIFY2(!busAddress.isEmpty(), "the session bus did not start");
        connection = QDBusConnection::connectToBus(busAddress, QStringLiteral("test-session"));
        QVERIFY(connection->isConnected());

        sway = std::make_unique<test::SwaySession>();
        QString why;
        QVERIFY2(sway->Start(QStringLiteral("nobody"), &why), qPrintable(why));

        // A panel that is there before the program.
        watcher = std::make_unique<Watcher>(*connection);
        QVERIFY(watcher->Start());
        QVERIFY(StartProgram());
    }

    void cleanup()
    {
        if (!QTest::currentTestFailed() || !sway)
            return;
        const QString kept = QDir::tempPath() + QStringLiteral("/tst_net_wayland-%1").arg(::getpid());
        QDir().mkpath(kept);
        const QString shot = kept + u'/' + QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral(".png");
        sway->Screenshot(shot);
        qWarning("screenshot of the failure: %s\nprogram output:\n%s\nsway:\n%s", qPrintable(shot),
                 qPrintable(ProgramOutput()), qPrintable(sway->Log()));
    }

    void cleanupTestCase()
    {
        test::StopProcess(program);
        if (watcher)
            watcher->Stop();
        watcher.reset();
        if (sway)
            sway->Stop();
        connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("test-session"));
        test::StopProcess(bus);
        peer.reset();
        dirs.reset();
    }

    // The first start on Wayland: a native window (sway knows its
    // application id; there is no X server to show any other), the
    // welcome in the middle of the screen; the item registers once, with
    // the program's name as its title, and the main window stays hidden.
    void startsNativelyWithTheWelcome()
    {
        const auto welcome = sway->WaitForWindow(kTitle, kNoticeSize, true, 20000);
        QVERIFY2(welcome, qPrintable(ProgramOutput()));
        QCOMPARE(welcome->appId, QStringLiteral("quorvane-ostrelink"));
        QVERIFY(welcome->floating);
        QVERIFY2(WaitForRegistrations(1, 10000), qPrintable(ProgramOutput()));
        QCOMPARE(ItemProperty(QStringLiteral("Title")).toString(), kTitle);
        QVERIFY(!ItemProperty(QStringLiteral("IconPixmap")).isNull());
        QVERIFY(sway->Windows(kTitle, kMainSize).isEmpty());
        sway->Screenshot(work.filePath(QStringLiteral("welcome.png")));
    }

    // A click on the item (a panel sends Activate) opens the main window.
    void clickOpensTheMainWindow()
    {
        QDBusMessage activate = QDBusMessage::createMethodCall(Item(), QStringLiteral("/StatusNotifierItem"),
                                                               kItemInterface, QStringLiteral("Activate"));
        activate << 10 << 10;
        QCOMPARE(connection->call(activate, QDBus::BlockWithGui, 5000).type(), QDBusMessage::ReplyMessage);
        const auto main = sway->WaitForWindow(kTitle, kMainSize, true, 10000);
        QVERIFY2(main, qPrintable(ProgramOutput()));
        QCOMPARE(main->appId, QStringLiteral("quorvane-ostrelink"));
    }

    // The item's menu as a panel reads it over the bus: the tray menu's
    // entries in order, and a click on one does what the entry does.
    void menuIsExported()
    {
        const QString path = ItemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        QCOMPARE(path, QStringLiteral("/MenuBar"));
        QDBusMessage get = QDBusMessage::createMethodCall(Item(), path, kMenuInterface, QStringLiteral("GetLayout"));
        get << 0 << -1 << QStringList();
        const QDBusMessage reply = connection->call(get, QDBus::BlockWithGui, 5000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.signature(), QStringLiteral("u(ia{sv}av)"));
        const QDBusArgument layout = reply.arguments().at(1).value<QDBusArgument>();
        QStringList entries;
        QHash<QString, int> ids;
        int rootId = -1;
        QVariantMap rootProperties;
        layout.beginStructure();
        layout >> rootId >> rootProperties;
        layout.beginArray();
        while (!layout.atEnd()) {
            QDBusVariant child;
            layout >> child;
            const QDBusArgument entry = child.variant().value<QDBusArgument>();
            int id = 0;
            QVariantMap properties;
            entry.beginStructure();
            entry >> id >> properties;
            entry.beginArray();
            while (!entry.atEnd()) {
                QDBusVariant below;
                entry >> below;
            }
            entry.endArray();
            entry.endStructure();
            const QString label = properties.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                                      ? QStringLiteral("-")
                                      : properties.value(QStringLiteral("label")).toString();
            entries << label;
            ids.insert(label, id);
        }
        layout.endArray();
        layout.endStructure();
        QCOMPARE(rootId, 0);
        QCOMPARE(entries, QStringList({QStringLiteral("Открыть главное окно"), QStringLiteral("Качество подключения"),
                                       QStringLiteral("-"), QStringLiteral("Выход")}));

        QDBusMessage click = QDBusMessage::createMethodCall(Item(), path, kMenuInterface, QStringLiteral("Event"));
        click << ids.value(QStringLiteral("Качество подключения")) << QStringLiteral("clicked")
              << QVariant::fromValue(QDBusVariant(0)) << uint(0);
        QCOMPARE(connection->call(click, QDBus::BlockWithGui, 5000).type(), QDBusMessage::ReplyMessage);
        QVERIFY2(sway->WaitForWindow(QStringLiteral("Качество подключения"), kQualitySize, true, 10000),
                 qPrintable(ProgramOutput()));
    }

    // The connection drops and comes back five times: the item's picture and
    // tooltip follow, and the panel never sees it go or come again.
    void stateChangesKeepOneItem()
    {
        QString seen;
        QVERIFY2(WaitForHeadline(qvol::ui::StateHeadlineText(qvol::Connected), 30000, &seen), qPrintable(seen));
        const QVariant firstPicture = ItemProperty(QStringLiteral("IconPixmap"));
        bool drop = true;
        for (int change = 1; change <= 5; ++change, drop = !drop) {
            QVERIFY(peer->DropEchoRequests(drop));
            const QString headline =
                drop ? qvol::ui::StateHeadlineText(qvol::Disconnected) : qvol::ui::StateHeadlineText(qvol::Connected);
            QVERIFY2(WaitForHeadline(headline, 30000, &seen),
                     qPrintable(QStringLiteral("change %1: %2").arg(change).arg(seen)));
        }
        QVERIFY(!drop); // the last change dropped the echo requests
        QVERIFY(peer->DropEchoRequests(false));
        QCOMPARE(watcher->registrations.size(), 1);
        QCOMPARE(watcher->lostItems, 0);
        QCOMPARE(watcher->items(), QStringList{Item()});
        QVERIFY(connection->interface()->isServiceRegistered(watcher->registrations.first().sender));
        QVERIFY(firstPicture.isValid());
    }

    // Nothing on standard error but information lines, from the start on.
    void noWarningLines() { QVERIFY2(WarningLines().isEmpty(), qPrintable(WarningLines().join(u'\n'))); }

    // A panel restarted: the item registers with the new watcher.
    void restartedPanelGetsTheItem()
    {
        watcher->Stop();
        QTest::qWait(500);
        const int before = watcher->registrations.size();
        QVERIFY(watcher->Start());
        QVERIFY2(WaitForRegistrations(before + 1, kRegisterMs), "the item did not register again within 3 s");
        QCOMPARE(watcher->lostItems, 0);
    }

    // Started while no panel is there: the main window stays on the screen
    // and nothing registers; a panel that starts 2 s later gets the item
    // within 3 s, and the window, on the screen only for want of a panel,
    // goes to it.
    void latePanelGetsTheItem()
    {
        test::StopProcess(program);
        watcher->Stop();
        QVERIFY(sway->WaitForWindow(kTitle, kMainSize, false, 5000));
        const int before = watcher->registrations.size();
        QVERIFY(StartProgram());
        const auto main = sway->WaitForWindow(kTitle, kMainSize, true, 20000);
        QVERIFY2(main, qPrintable(ProgramOutput()));
        QTest::qWait(2000);
        QCOMPARE(watcher->registrations.size(), before);
        QVERIFY(watcher->Start());
        QVERIFY2(WaitForRegistrations(before + 1, kRegisterMs), "the item did not register within 3 s");
        QCOMPARE(ItemProperty(QStringLiteral("Title")).toString(), kTitle);

        QVERIFY2(sway->WaitForWindow(kTitle, kMainSize, false, 5000), "the window did not go to the item");
        QVERIFY2(WarningLines().isEmpty(), qPrintable(WarningLines().join(u'\n')));
        sway->Screenshot(work.filePath(QStringLiteral("late.png")));
    }
};

int main(int argc, char **argv)
{
    // This process and everything it starts live in a network namespace of
    // their own, with their own hosts file.
    test::PrivateNetworkRun run;
    run.hosts = "127.0.0.1 localhost\n" + PeerAddress() + ' ' + QByteArray(build::kNameHost) + '\n';
    return test::RunInPrivateNetwork<TestNetWayland>(argc, argv, run);
}

#include "tst_net_wayland.moc"
