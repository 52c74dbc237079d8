// A real Wayland session for the tests that run the program on screen: sway
// on its headless back end (no X server: Xwayland off), run as an
// unprivileged user as sway demands, its windows read from its IPC tree,
// the screen read with grim. The headless back end has no pointer: the
// program's notification-area item is clicked over D-Bus instead.
#pragma once

#include "XSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace qvol::test {

// One toplevel window as sway has it.
struct SwayWindow {
    QString appId; // empty for an X11 window (none here: Xwayland is off)
    QString title;
    QRect rect; // on the screen, without decorations
    bool floating = false;
};

class SwaySession {
public:
    SwaySession() = default;
    ~SwaySession() { Stop(); }
    SwaySession(const SwaySession &) = delete;
    SwaySession &operator=(const SwaySession &) = delete;

    // Starts sway as `user` (an account without a login: "nobody") with a
    // 1024x768 output. False with *why filled in when it did not come up
    // within ten seconds.
    bool Start(const QString &user, QString *why)
    {
        const passwd *pw = ::getpwnam(user.toLocal8Bit().constData());
        if (!pw) {
            *why = QStringLiteral("no user %1").arg(user);
            return false;
        }
        if (!m_dir.isValid() || ::chown(QFile::encodeName(m_dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            *why = QStringLiteral("cannot make a runtime folder for %1").arg(user);
            return false;
        }
        const QString config = m_dir.filePath(QStringLiteral("config"));
        {
            QFile f(config);
            if (!f.open(QIODevice::WriteOnly) ||
                f.write("xwayland disable\noutput HEADLESS-1 resolution 1024x768 position 0 0\n"
                        "default_border none\nfocus_follows_mouse no\n") < 0) {
                *why = QStringLiteral("cannot write sway's configuration");
                return false;
            }
        }
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        m_sway.setProcessEnvironment(env);
        m_sway.setProcessChannelMode(QProcess::MergedChannels);
        m_sway.setStandardOutputFile(m_dir.filePath(QStringLiteral("sway.log")));
        EndWithTest(m_sway);
        m_sway.start(QStringLiteral("setpriv"),
                     {QStringLiteral("--reuid=%1").arg(pw->pw_uid), QStringLiteral("--regid=%1").arg(pw->pw_gid),
                      QStringLiteral("--clear-groups"), QStringLiteral("sway"), QStringLiteral("-c"), config});
        if (!m_sway.waitForStarted(5000)) {
            *why = QStringLiteral("sway did not start: %1").arg(m_sway.errorString());
            return false;
        }
        for (int i = 0; i < 100 && m_sway.state() == QProcess::Running; ++i) {
            const QDir dir(m_dir.path());
            const QStringList sockets = dir.entryList({QStringLiteral("wayland-*")}, QDir::System);
            const QStringList ipc = dir.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
            for (const QString &s : sockets)
                if (!s.endsWith(QLatin1String(".lock")))
                    m_display = dir.filePath(s);
            if (!m_display.isEmpty() && !ipc.isEmpty()) {
                m_ipc = dir.filePath(ipc.first());
                if (Msg({QStringLiteral("-t"), QStringLiteral("get_outputs")}))
                    return true;
            }
            QTest::qWait(100);
        }
        *why = QStringLiteral("sway did not come up: %1").arg(Log());
        return false;
    }

    void Stop() { StopProcess(m_sway); }

    // The Wayland socket as a full path: a client of another user reaches it
    // without sharing sway's runtime folder.
    QString display() const { return m_display; }
    QString Log() const
    {
        QFile f(m_dir.filePath(QStringLiteral("sway.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(3000)) : QString();
    }

    // swaymsg against this sway; its output in *out.
    bool Msg(const QStringList &args, QByteArray *out = nullptr)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("swaymsg"), QStringList{QStringLiteral("-s"), m_ipc} + args);
        if (!p.waitForStarted(5000) || !p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(2000);
            return false;
        }
        if (out)
            *out = p.readAll();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    // Every mapped toplevel window.
    QList<SwayWindow> Windows()
    {
        QByteArray tree;
        QList<SwayWindow> windows;
        if (!Msg({QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")}, &tree))
            return windows;
        Collect(QJsonDocument::fromJson(tree).object(), false, windows);
        return windows;
    }
    // The windows titled `title` of the size `size`.
    QList<SwayWindow> Windows(const QString &title, QSize size)
    {
        QList<SwayWindow> found;
        for (const SwayWindow &w : Windows())
            if (w.title == title && w.rect.size() == size)
                found << w;
        return found;
    }
    // Polls until exactly one such window is shown (or none, with shown
    // false); bounded by ms.
    std::optional<SwayWindow> WaitForWindow(const QString &title, QSize size, bool shown, int ms)
    {
        QElapsedTimer t;
        t.start();
        do {
            const QList<SwayWindow> w = Windows(title, size);
            if (shown && w.size() == 1)
                return w.first();
            if (!shown && w.isEmpty())
                return SwayWindow{};
            QTest::qWait(200);
        } while (t.elapsed() < ms);
        return std::nullopt;
    }

    // The whole screen through grim (saved at path).
    bool Screenshot(const QString &path)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("grim"), {path});
        return p.waitForStarted(5000) && p.waitForFinished(10000) && p.exitCode() == 0;
    }

private:
    static void Collect(const QJsonObject &node, bool floating, QList<SwayWindow> &out)
    {
        const QString type = node.value(QLatin1String("type")).toString();
        if ((type == QLatin1String("con") || type == QLatin1String("floating_con")) &&
            node.value(QLatin1String("pid")).toInt() > 0) {
            SwayWindow w;
            w.appId = node.value(QLatin1String("app_id")).toString();
            w.title = node.value(QLatin1String("name")).toString();
            const QJsonObject r = node.value(QLatin1String("rect")).toObject();
            w.rect = QRect(r.value(QLatin1String("x")).toInt(), r.value(QLatin1String("y")).toInt(),
                           r.value(QLatin1String("width")).toInt(), r.value(QLatin1String("height")).toInt());
            w.floating = floating || type == QLatin1String("floating_con");
            out << w;
        }
        for (const QJsonValue &child : node.value(QLatin1String("nodes")).toArray())
            Collect(child.toObject(), floating, out);
        for (const QJsonValue &child : node.value(QLatin1String("floating_nodes")).toArray())
            Collect(child.toObject(), true, out);
    }

    QTemporaryDir m_dir;
    QProcess m_sway;
    QString m_display;
    QString m_ipc;
};

} // namespace qvol::test
