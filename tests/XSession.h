// A real X session for the tests that run the program on screen: Xvfb on a
// free display, the trayer tray host, X clients (xdotool, xwininfo, xprop,
// import) run against it with a bounded wait, and the windows of the program
// as the X server sees them.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>
#include <optional>
#include <sys/prctl.h>

namespace qvol::test {

// Runs an X client against the display; bounded in time. Its exit code, or
// -1 when it could not run or did not end.
inline int X(const QString &display, const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return -1;
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    if (out)
        *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The child ends with the test process, however that ends (a time-out of
// the test runner included), so no X server or program outlives it.
inline void EndWithTest(QProcess &p)
{
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// Ends a process the test started: politely first, then by force.
inline void StopProcess(QProcess &p)
{
    if (p.state() != QProcess::NotRunning) {
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(3000);
        }
    }
}

// Starts Xvfb on a display it picks itself (-displayfd); ":N" or empty.
inline QString StartXvfb(QProcess &xvfb, const QString &screen = QStringLiteral("1024x768x24"))
{
    xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    EndWithTest(xvfb);
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb.waitForStarted(5000))
        return QString();
    QByteArray number;
    for (int i = 0; i < 100 && !number.contains('\n') && xvfb.state() == QProcess::Running; ++i) {
        xvfb.waitForReadyRead(100);
        number += xvfb.readAllStandardOutput();
    }
    bool ok = false;
    number.trimmed().toInt(&ok);
    return ok ? u':' + QString::fromLatin1(number.trimmed()) : QString();
}

// Starts trayer at the bottom right of the screen and waits until its panel
// is there. A trayer that dies or shows no panel within ten seconds is
// started again, twice at most; after the last try, *why says what happened
// and what trayer printed.
inline bool StartTrayer(QProcess &trayer, const QString &display, QString *why)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    trayer.setProcessEnvironment(env);
    EndWithTest(trayer);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Its output goes to a file, which never fills up as a pipe can
        // while the test waits on something else; the file is gone with this
        // function, trayer keeps writing to it unseen.
        QTemporaryFile log;
        if (!log.open()) {
            *why = QStringLiteral("cannot make a file for trayer's output");
            return false;
        }
        trayer.setProcessChannelMode(QProcess::MergedChannels);
        trayer.setStandardOutputFile(log.fileName());
        trayer.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                      QStringLiteral("--height"), QStringLiteral("24"), QStringLiteral("--transparent"),
                      QStringLiteral("true"), QStringLiteral("--alpha"), QStringLiteral("0"), QStringLiteral("--tint"),
                      QStringLiteral("0x303030")});
        if (!trayer.waitForStarted(5000)) {
            *why = QStringLiteral("trayer did not start: %1").arg(trayer.errorString());
            return false;
        }
        for (int i = 0; i < 100 && trayer.state() == QProcess::Running; ++i) {
            QByteArray tree;
            X(display, QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, &tree);
            if (tree.contains("\"panel\""))
                return true;
            QTest::qWait(100);
        }
        *why = trayer.state() == QProcess::Running
                   ? QStringLiteral("trayer showed no panel within ten seconds (try %1)").arg(attempt)
                   : QStringLiteral("trayer ended with status %1 (try %2)").arg(trayer.exitCode()).arg(attempt);
        StopProcess(trayer);
        const QByteArray output = log.readAll();
        if (!output.isEmpty())
            *why += QStringLiteral("; it printed: ") + QString::fromLocal8Bit(output.right(2000).trimmed());
        qWarning("%s", qPrintable(*why));
    }
    return false;
}

struct WindowState {
    QString id;
    bool viewable = false;
    QRect geometry; // on the screen
};

// A window's place and whether it is mapped, as xwininfo reports them.
inline std::optional<WindowState> WindowInfo(const QString &display, const QString &id)
{
    QByteArray info;
    if (X(display, QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}, &info) != 0)
        return std::nullopt;
    const QString text = QString::fromUtf8(info);
    auto number = [&text](const char *label) {
        const QRegularExpression re(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)"));
        return re.match(text).captured(1).toInt();
    };
    WindowState w;
    w.id = id;
    w.viewable = text.contains(QStringLiteral("Map State: IsViewable"));
    w.geometry =
        QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
    return w;
}

// The mapped windows whose title (_NET_WM_NAME or WM_NAME) is exactly
// `title`, as xdotool finds them.
inline QList<WindowState> VisibleWindowsTitled(const QString &display, const QString &title)
{
    QByteArray out;
    QList<WindowState> windows;
    if (X(display, QStringLiteral("xdotool"),
          {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
           u'^' + QRegularExpression::escape(title) + u'$'},
          &out) != 0)
        return windows;
    for (const QByteArray &line : out.split('\n')) {
        bool ok = false;
        const qulonglong id = line.trimmed().toULongLong(&ok);
        if (!ok)
            continue;
        if (const auto w = WindowInfo(display, QStringLiteral("0x%1").arg(id, 0, 16)); w && w->viewable)
            windows << *w;
    }
    return windows;
}

// The pop-up hint window as the X server sees it (absent until first shown).
inline std::optional<WindowState> HintWindow(const QString &display)
{
    QByteArray tree;
    if (X(display, QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, &tree) != 0)
        return std::nullopt;
    static const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"InfoHint"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(tree));
    if (!m.hasMatch())
        return std::nullopt;
    return WindowInfo(display, m.captured(1));
}

// Polls until the hint is (not) viewable; the time it took, or -1.
inline qint64 WaitForHint(const QString &display, bool viewable, int limitMs, WindowState *state = nullptr)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limitMs) {
        const std::optional<WindowState> w = HintWindow(display);
        const bool now = w && w->viewable;
        if (now == viewable) {
            if (state && w)
                *state = *w;
            return t.elapsed();
        }
        QTest::qWait(10);
    }
    return -1;
}

// The program's tray icon window docked in the tray host (a panel at the
// bottom of the screen), known by its X11 class: the program's resource name
// and application name.
inline std::optional<QRect> TrayIconWindow(const QString &display)
{
    QByteArray tree;
    if (X(display, QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, &tree) != 0)
        return std::nullopt;
    static const QRegularExpression line(
        QStringLiteral("\\(\"quorvane-ostrelink\" \"Quorvane Ostrelink\"\\)\\s+(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+"
                       "\\+(-?\\d+)\\+(-?\\d+)"));
    auto it = line.globalMatch(QString::fromUtf8(tree));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QRect r(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
        // The tray sits at the bottom right; the icon is small.
        if (r.width() >= 16 && r.width() <= 48 && r.height() >= 16 && r.height() <= 48 && r.y() > 700)
            return r;
    }
    return std::nullopt;
}

// The whole screen, read back through ImageMagick's import (saved at path).
inline QImage Screenshot(const QString &display, const QString &path)
{
    if (X(display, QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}) != 0)
        return QImage();
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// One property of an X window as xprop prints it, without the name part.
inline QString XProperty(const QString &display, const QString &window, const QString &name)
{
    QByteArray out;
    if (X(display, QStringLiteral("xprop"), {QStringLiteral("-id"), window, name}, &out) != 0)
        return QString();
    // NAME(TYPE) = value, or NAME(WINDOW): window id # 0x...; "not found." when absent
    static const QRegularExpression valueOf(QStringLiteral("^[^(]+\\([^)]*\\)(?: = |: )(.*)$"));
    const auto m = valueOf.match(QString::fromUtf8(out).trimmed());
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace qvol::test
