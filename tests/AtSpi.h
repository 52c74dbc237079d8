// Reads a running program's windows and controls the way a screen reader
// does: through the AT-SPI accessibility bus. The test starts a session bus
// of its own (with no StatusNotifierItem watcher on it, so tray icons still
// dock in an X11 tray) and the accessibility bus launcher on it; a Qt
// program started with Environment() then publishes its widget tree there:
// windows with their titles, labels with their texts, buttons with their
// captions, each with its place on the screen.
#pragma once

#include "XSession.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTest>

#include <functional>
#include <optional>

namespace qvol::test {

// One accessible object: the bus name of its program and its object path.
struct Accessible {
    QString service;
    QString path;
    bool operator==(const Accessible &) const = default;
};

class AccessibilityBus {
public:
    AccessibilityBus() = default;
    AccessibilityBus(const AccessibilityBus &) = delete;
    AccessibilityBus &operator=(const AccessibilityBus &) = delete;
    ~AccessibilityBus() { Stop(); }

    // Starts the session bus (its socket in dir) and the accessibility bus
    // launcher for the X display, and connects to the accessibility bus.
    bool Start(const QString &dir, const QString &display, QString *error)
    {
        m_session.setProcessChannelMode(QProcess::SeparateChannels);
        EndWithTest(m_session);
        m_session.start(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                         QStringLiteral("--print-address=1"),
                         QStringLiteral("--address=unix:path=") + dir + QStringLiteral("/session-bus")});
        if (!m_session.waitForStarted(5000))
            return Fail(error, QStringLiteral("dbus-daemon did not start"));
        QByteArray address;
        for (int i = 0; i < 100 && !address.contains('\n') && m_session.state() == QProcess::Running; ++i) {
            m_session.waitForReadyRead(100);
            address += m_session.readAllStandardOutput();
        }
        m_sessionAddress = QString::fromUtf8(address.trimmed());
        if (m_sessionAddress.isEmpty())
            return Fail(error, QStringLiteral("dbus-daemon gave no address: ") +
                                   QString::fromUtf8(m_session.readAllStandardError()));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionAddress);
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
        m_launcher.setProcessEnvironment(env);
        m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        EndWithTest(m_launcher);
        m_launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {});
        if (!m_launcher.waitForStarted(5000))
            return Fail(error, QStringLiteral("at-spi-bus-launcher did not start"));

        QDBusConnection session = QDBusConnection::connectToBus(m_sessionAddress, QStringLiteral("qvol-test-session"));
        QString a11yAddress;
        QElapsedTimer t;
        t.start();
        while (a11yAddress.isEmpty() && t.elapsed() < 10000) {
            const QDBusMessage reply = session.call(
                QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                               QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                QDBus::Block, 2000);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                a11yAddress = reply.arguments().constFirst().toString();
            else
                QTest::qWait(100);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("qvol-test-session"));
        if (a11yAddress.isEmpty())
            return Fail(error, QStringLiteral("the accessibility bus did not come up"));
        m_bus = QDBusConnection::connectToBus(a11yAddress, QStringLiteral("qvol-test-a11y"));
        if (!m_bus.isConnected())
            return Fail(error,
                        QStringLiteral("cannot connect to the accessibility bus: ") + m_bus.lastError().message());
        return true;
    }

    void Stop()
    {
        if (m_bus.isConnected())
            QDBusConnection::disconnectFromBus(m_bus.name());
        StopProcess(m_launcher);
        StopProcess(m_session);
    }

    // What a program needs in its environment to publish its widgets here.
    void AddTo(QProcessEnvironment &env) const
    {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionAddress);
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }

    // The programs registered with the accessibility registry.
    QList<Accessible> Applications()
    {
        return Children({QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")});
    }
    // Waits up to ms for the program named `name` (its application name) to
    // appear.
    std::optional<Accessible> WaitForApplication(const QString &name, int ms)
    {
        QElapsedTimer t;
        t.start();
        do {
            for (const Accessible &app : Applications())
                if (Name(app) == name)
                    return app;
            QTest::qWait(200);
        } while (t.elapsed() < ms);
        return std::nullopt;
    }

    QList<Accessible> Children(const Accessible &a)
    {
        QList<Accessible> children;
        const QDBusMessage reply = Call(a, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        if (reply.arguments().isEmpty())
            return children;
        const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            Accessible child;
            QDBusObjectPath path;
            arg.beginStructure();
            arg >> child.service >> path;
            arg.endStructure();
            child.path = path.path();
            children << child;
        }
        arg.endArray();
        return children;
    }

    // A label's text, a button's caption, a window's title.
    QString Name(const Accessible &a) { return Property(a, QStringLiteral("Name")); }
    // A control's tooltip.
    QString Description(const Accessible &a) { return Property(a, QStringLiteral("Description")); }
    // The whole text of a text box (none for other controls).
    QString Text(const Accessible &a)
    {
        const QDBusMessage reply =
            Call(a, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {QVariant(0), QVariant(-1)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QString();
        return reply.arguments().constFirst().toString();
    }

    // Shown on the screen (its window mapped and the control not hidden).
    bool Showing(const Accessible &a)
    {
        const QDBusMessage reply = Call(a, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        if (reply.arguments().isEmpty())
            return false;
        const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
        QList<quint32> words;
        arg.beginArray();
        while (!arg.atEnd()) {
            quint32 w = 0;
            arg >> w;
            words << w;
        }
        arg.endArray();
        constexpr int kVisible = 30; // ATSPI_STATE_VISIBLE
        return !words.isEmpty() && (words[0] >> kVisible & 1U);
    }

    // Its place in screen coordinates.
    QRect Extents(const Accessible &a)
    {
        const QDBusMessage reply = Call(a, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"),
                                        {QVariant::fromValue(quint32(0))}); // ATSPI_COORD_TYPE_SCREEN
        if (reply.arguments().isEmpty())
            return QRect();
        const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        arg.beginStructure();
        arg >> x >> y >> w >> h;
        arg.endStructure();
        return QRect(x, y, w, h);
    }

    // Every object below a (depth first, a itself excluded), bounded.
    QList<Accessible> Descendants(const Accessible &a, int depth = 6)
    {
        QList<Accessible> all;
        if (depth <= 0)
            return all;
        for (const Accessible &c : Children(a)) {
            all << c;
            all += Descendants(c, depth - 1);
        }
        return all;
    }

    // The program's shown top-level windows titled `title`.
    QList<Accessible> ShowingWindows(const Accessible &app, const QString &title)
    {
        QList<Accessible> found;
        for (const Accessible &w : Children(app))
            if (Name(w) == title && Showing(w))
                found << w;
        return found;
    }

    // The first shown object below a that satisfies `match`.
    std::optional<Accessible> Find(const Accessible &a, const std::function<bool(const Accessible &)> &match)
    {
        for (const Accessible &c : Descendants(a))
            if (match(c))
                return c;
        return std::nullopt;
    }
    std::optional<Accessible> FindNamed(const Accessible &a, const QString &name)
    {
        return Find(a, [&](const Accessible &c) { return Name(c) == name && Showing(c); });
    }

private:
    static bool Fail(QString *error, const QString &text)
    {
        if (error)
            *error = text;
        return false;
    }

    QDBusMessage Call(const Accessible &a, const QString &interface, const QString &method,
                      const QVariantList &args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(a.service, a.path, interface, method);
        m.setArguments(args);
        // A program that stopped answering would hold every call of a walk
        // for the full time-out: after one goes unanswered, the next ones
        // wait briefly until an answer comes again.
        const QDBusMessage reply = m_bus.call(m, QDBus::Block, m_unanswered ? 250 : 5000);
        m_unanswered = reply.type() == QDBusMessage::ErrorMessage &&
                       (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
                        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"));
        return reply;
    }

    QString Property(const Accessible &a, const QString &name)
    {
        const QDBusMessage reply = Call(a, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.a11y.atspi.Accessible"), name});
        if (reply.arguments().isEmpty())
            return QString();
        return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
    }

    QProcess m_session, m_launcher;
    QString m_sessionAddress;
    QDBusConnection m_bus{QString()};
    bool m_unanswered = false;
};

} // namespace qvol::test
