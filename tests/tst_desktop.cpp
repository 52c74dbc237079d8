// The program on a real X server (Xvfb, started by the test on a free
// display): without a notification area, with one (trayer, at the top of the
// screen) that appears after the program and ends later, the window the user
// opened staying and the one shown for want of a tray going to it, the
// pop-up hint beside the panel, and the window titles and kinds as the
// window system sees them. The program runs in a child process of this test on the
// xcb platform, with its start-up seams replaced so that it neither starts
// its threads nor looks anything up on the network.
#include "TestSupport.h"
#include "XSession.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/Tray.h"
#include "probe/ui/Unit2.h"
#include "settings/ui/Unit4.h"
#include "settings/ui/Unit5.h"
#include "settings/ui/Unit8.h"
#include "shell/ui/Application.h"
#include "shell/ui/Forms.h"
#include "shell/ui/Unit1.h"
#include "shell/ui/Unit7.h"
#include "traffic/ui/Unit3.h"
#include "viewer/ui/Unit6.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace qvol;
using namespace qvol::ui;

namespace {

const char kChildArg[] = "--desktop-child";
const char kUntouchedArg[] = "--untouched";

// One line of facts from the child to the test.
void Say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

bool WaitUntil(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// The child: the program's windows and start-up on the X server in DISPLAY.
// With kUntouchedArg the user leaves the window alone while there is no
// tray; otherwise the user minimises and opens it.
int ChildMain(int argc, char **argv)
{
    const bool untouched = argc > 2 && std::strcmp(argv[2], kUntouchedArg) == 0;
    TApplication app(argc, argv);
    SetApplicationTitle();
    InstallTranslations();
    QApplication::setQuitOnLastWindowClosed(false);
    SetMessageHook([](const QString &text, MsgKind) {
        Say(QStringLiteral("box ") + text);
        return QMessageBox::Ok;
    });
    StartupHooks h;
    h.lookupPublicIp = [](TForm1 *) {};
    h.startSampler = [] {};
    h.startProbe = [] { Say(QStringLiteral("started")); };
    SetStartupHooks(h);
    CreateForms();
    if (!WaitUntil([] { return !qvol::test::Control<QTimer>(Form1, "Timer3")->isActive(); }, 10000))
        return 3;
    QTest::qWait(200);
    Say(QStringLiteral("start tray=%1 visible=%2").arg(TrayAvailable()).arg(Form1->isVisible()));
    const auto dockedIcon = [] {
        return !qvol::test::Control<qvol::ui::TrayItem>(Form1, "TrayIcon")->Geometry().isEmpty();
    };

    if (untouched) {
        // The window is there only for want of a tray: it goes to the one
        // that comes, and is back when that one ends.
        const bool trayCame = WaitUntil([] { return TrayAvailable(); }, 20000);
        const bool docked = WaitUntil(dockedIcon, 10000);
        const bool hidden = WaitUntil([] { return !Form1->isVisible(); }, 5000);
        Say(QStringLiteral("tray came=%1 docked=%2 hidden=%3").arg(trayCame).arg(docked).arg(hidden));
        Say(QStringLiteral("tray gone visible=%1").arg(WaitUntil([] { return Form1->isVisible(); }, 8000)));
        return 0;
    }

    // "—" without a notification area: to the taskbar, never out of reach.
    QTest::mouseClick(qvol::test::Control<qvol::ui::TImage>(Form1, "Image3"), Qt::LeftButton);
    QTest::qWait(300);
    Say(QStringLiteral("minimise visible=%1 minimized=%2").arg(Form1->isVisible()).arg(Form1->isMinimized()));
    qvol::test::Control<QAction>(Form1, "N1")->trigger();
    QTest::qWait(300);

    // The panel comes: the icon docks, the window the user opened stays,
    // and "—" hides from then on.
    const bool trayCame = WaitUntil([] { return TrayAvailable(); }, 20000);
    const bool docked = WaitUntil(dockedIcon, 10000);
    QTest::qWait(500); // time to go, were it going
    Say(QStringLiteral("tray came=%1 docked=%2 visible=%3").arg(trayCame).arg(docked).arg(Form1->isVisible()));

    // The pointer on the icon in the panel at the top: the hint comes below
    // the panel, not over it.
    {
        auto *icon = qvol::test::Control<qvol::ui::TrayItem>(Form1, "TrayIcon");
        QCursor::setPos(icon->Geometry().center());
        const bool shown = WaitUntil([] { return Form7->isVisible(); }, 5000);
        const auto text = [](QRect r) {
            return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        Say(QStringLiteral("hint shown=%1 panel=%2 icon=%3 at=%4")
                .arg(shown)
                .arg(text(icon->PanelGeometry()), text(icon->Geometry()), text(Form7->frameGeometry())));
        QCursor::setPos(QPoint(10, 500));
        Say(QStringLiteral("hint gone=%1").arg(WaitUntil([] { return !Form7->isVisible(); }, 8000)));
    }
    QTest::mouseClick(qvol::test::Control<qvol::ui::TImage>(Form1, "Image3"), Qt::LeftButton);
    QTest::qWait(300);
    Say(QStringLiteral("hide visible=%1").arg(Form1->isVisible()));
    // The panel ends (the test stops it): the X server tells, and the
    // window is back well before the slow safety check would find out.
    Say(QStringLiteral("tray gone visible=%1").arg(WaitUntil([] { return Form1->isVisible(); }, 8000)));

    // Every window on the screen once, for the test to read its X properties.
    for (QWidget *w : std::initializer_list<QWidget *>{Form1, Form2, Form3, Form4, Form5, Form6, Form8}) {
        w->show();
        if (!QTest::qWaitForWindowExposed(w, 3000))
            Say(QStringLiteral("not exposed ") + w->objectName());
        Say(QStringLiteral("window %1 0x%2 %3")
                .arg(w->objectName())
                .arg(w->winId(), 0, 16)
                .arg(QString::fromUtf8(w->windowHandle()->title().toUtf8().toHex())));
    }
    Say(QStringLiteral("ready"));
    // Waits for the test to finish reading (its stdin closes), bounded.
    QSocketNotifier done(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&done, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    QTimer::singleShot(60000, &app, [] { QCoreApplication::quit(); });
    app.exec();
    return 0;
}

// A free X display number, and Xvfb on it.
using test::XProperty;

// trayer's panel as the X server has it.
std::optional<test::WindowState> TrayerPanel(const QString &display)
{
    QByteArray tree;
    if (test::X(display, QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, &tree) != 0)
        return std::nullopt;
    static const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"panel\""),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(tree));
    return m.hasMatch() ? test::WindowInfo(display, m.captured(1)) : std::nullopt;
}

// The child on an Xvfb of its own; readUntil() reads what it says.
struct Session {
    QProcess xvfb, child;
    QString display;
    QProcessEnvironment env;
    QStringList lines;

    bool Start(const QStringList &childArgs)
    {
        display = test::StartXvfb(xvfb);
        if (display.isEmpty())
            return false;
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        test::EndWithTest(child);
        child.start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(kChildArg)} + childArgs);
        return child.waitForStarted(10000);
    }
    ~Session()
    {
        test::StopProcess(child);
        test::StopProcess(xvfb);
    }
    QString readUntil(const QString &prefix, int ms)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (child.canReadLine())
                lines << QString::fromUtf8(child.readLine()).trimmed();
            for (const QString &l : lines)
                if (l.startsWith(prefix))
                    return l;
            if (t.elapsed() > ms || child.state() == QProcess::NotRunning)
                return QString();
            child.waitForReadyRead(100);
        }
    }
    // trayer at the top right of the screen.
    bool StartTrayer(QProcess &trayer)
    {
        trayer.setProcessEnvironment(env);
        test::EndWithTest(trayer);
        trayer.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                      QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                      QStringLiteral("24")});
        return trayer.waitForStarted(10000);
    }
};

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString missing = test::MissingTool({"Xvfb", "trayer", "xprop"}); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/deps.sh test)").arg(missing)));
    }

    // The window on the screen only because there was no tray at the start
    // goes to the tray that comes (as it would to a StatusNotifierItem
    // panel), and is back when that one ends.
    void windowShownForWantOfATrayGoesToIt()
    {
        test::ScopedUserDirs dirs;
        Session s;
        QVERIFY2(s.Start({QString::fromLatin1(kUntouchedArg)}), "Xvfb or the program did not start");
        QCOMPARE(s.readUntil(QStringLiteral("start "), 20000), QStringLiteral("start tray=0 visible=1"));
        QProcess trayer;
        QVERIFY(s.StartTrayer(trayer));
        QCOMPARE(s.readUntil(QStringLiteral("tray came"), 40000), QStringLiteral("tray came=1 docked=1 hidden=1"));
        trayer.terminate();
        QVERIFY(trayer.waitForFinished(5000));
        QCOMPARE(s.readUntil(QStringLiteral("tray gone "), 15000), QStringLiteral("tray gone visible=1"));
        QVERIFY(s.child.waitForFinished(20000));
        QCOMPARE(s.child.exitCode(), 0);
        QVERIFY2(!s.lines.join(u'\n').contains(QLatin1String("box ")), qPrintable(s.lines.join(u'\n')));
    }

    void trayArrivesAfterTheProgram()
    {
        test::ScopedUserDirs dirs;
        Session s;
        QVERIFY2(s.Start({}), "Xvfb or the program did not start");
        const QString &display = s.display;
        QProcess &child = s.child;
        QStringList &lines = s.lines;
        auto readUntil = [&s](const QString &prefix, int ms) { return s.readUntil(prefix, ms); };

        // No notification area: the window stays on the screen, and "—"
        // minimises it instead of hiding it.
        QCOMPARE(readUntil(QStringLiteral("start "), 20000), QStringLiteral("start tray=0 visible=1"));
        QCOMPARE(readUntil(QStringLiteral("minimise "), 10000), QStringLiteral("minimise visible=1 minimized=1"));
        QVERIFY(lines.contains(QStringLiteral("started")));

        // The panel starts two seconds after the program.
        QTest::qWait(2000);
        QProcess trayer;
        QVERIFY(s.StartTrayer(trayer));
        QCOMPARE(readUntil(QStringLiteral("tray "), 40000), QStringLiteral("tray came=1 docked=1 visible=1"));
        // The hint beside trayer's panel (the top right, 120 by 24 pixels):
        // the program finds the panel and keeps off it.
        const QString hintLine = readUntil(QStringLiteral("hint shown"), 15000);
        const QRegularExpression hintRe(QStringLiteral(
            "^hint shown=1 panel=(-?\\d+),(-?\\d+),(\\d+),(\\d+) icon=\\S+ at=(-?\\d+),(-?\\d+),(\\d+),(\\d+)$"));
        const QRegularExpressionMatch hm = hintRe.match(hintLine);
        QVERIFY2(hm.hasMatch(), qPrintable(hintLine));
        const QRect panel(hm.captured(1).toInt(), hm.captured(2).toInt(), hm.captured(3).toInt(),
                          hm.captured(4).toInt());
        const QRect hint(hm.captured(5).toInt(), hm.captured(6).toInt(), hm.captured(7).toInt(),
                         hm.captured(8).toInt());
        const auto trayerPanel = TrayerPanel(display);
        QVERIFY(trayerPanel);
        QCOMPARE(panel, trayerPanel->geometry);
        QVERIFY2(!hint.intersects(panel), qPrintable(hintLine));
        QCOMPARE(hint.top(), panel.bottom() + 1);
        QCOMPARE(hint.right(), 1023); // touching the right edge of the screen
        QCOMPARE(readUntil(QStringLiteral("hint gone"), 15000), QStringLiteral("hint gone=1"));
        QCOMPARE(readUntil(QStringLiteral("hide "), 10000), QStringLiteral("hide visible=0"));
        trayer.terminate();
        QVERIFY(trayer.waitForFinished(5000));
        QCOMPARE(readUntil(QStringLiteral("tray gone "), 15000), QStringLiteral("tray gone visible=1"));

        // Titles and window kinds as the window system has them.
        QVERIFY2(!readUntil(QStringLiteral("ready"), 30000).isEmpty(), qPrintable(lines.join(u'\n')));
        const QRegularExpression windowLine(QStringLiteral("^window (\\w+) (0x[0-9a-f]+) ([0-9a-f]*)$"));
        int windows = 0;
        QString mainId;
        for (const QString &l : lines)
            if (const auto m = windowLine.match(l); m.hasMatch() && m.captured(1) == QLatin1String("Form1"))
                mainId = m.captured(2);
        QVERIFY(!mainId.isEmpty());
        for (const QString &l : lines) {
            const auto m = windowLine.match(l);
            if (!m.hasMatch())
                continue;
            ++windows;
            const QString name = m.captured(1);
            const QString id = m.captured(2);
            const QString title = QString::fromUtf8(QByteArray::fromHex(m.captured(3).toLatin1()));
            QVERIFY2(!title.isEmpty(), qPrintable(name));
            const QString quoted = u'"' + title + u'"';
            QCOMPARE(XProperty(display, id, QStringLiteral("_NET_WM_NAME")), quoted);
            QCOMPARE(XProperty(display, id, QStringLiteral("WM_NAME")), quoted);
            const QString type = XProperty(display, id, QStringLiteral("_NET_WM_WINDOW_TYPE"));
            const QString transientFor = XProperty(display, id, QStringLiteral("WM_TRANSIENT_FOR"));
            if (name == QLatin1String("Form1")) {
                QVERIFY2(type.contains(QLatin1String("_NET_WM_WINDOW_TYPE_NORMAL")), qPrintable(type));
                QVERIFY2(transientFor.isEmpty(), qPrintable(transientFor));
            } else {
                // Kept off the taskbar: a utility window, transient for the main window.
                QVERIFY2(type.contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY")), qPrintable(name + type));
                QVERIFY2(transientFor.endsWith(mainId), qPrintable(name + u' ' + transientFor + u' ' + mainId));
            }
        }
        QCOMPARE(windows, 7);
        for (const char *unexpected : {"box ", "not exposed "})
            QVERIFY2(!lines.join(u'\n').contains(QLatin1String(unexpected)), qPrintable(lines.join(u'\n')));

        child.closeWriteChannel();
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kChildArg) == 0)
        return ChildMain(argc, argv);
    test::ScopedUserDirs dirs;
    QCoreApplication app(argc, argv);
    TestDesktop tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_desktop.moc"
