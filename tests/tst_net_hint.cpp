// The pop-up hint on a real X server: Xvfb with the trayer tray host, the
// program (this test's child: the whole program with texts of the test's
// own in place of the worker threads) in a network namespace of its own, the
// pointer moved with xdotool, the windows queried with xwininfo and xprop,
// and the screen read with ImageMagick's import.
#include "NetMain.h"
#include "TestSupport.h"
#include "XSession.h"

#include "platform/ui/Dialogs.h"
#include "probe/Ping.h"
#include "shell/ui/Application.h"
#include "shell/ui/Forms.h"
#include "shell/ui/ProbeWiring.h"
#include "shell/ui/Unit7.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

using namespace qvol;

namespace {

const char kHeadline[] = "Соединение с сетью Интернет установлено";
const char kDownload[] = "Скорость загрузки: 1000 Кб/с (1000 Мб)";
const char kUpload[] = "Скорость выгрузки: 6 Кб/c (78 Мб)";

QString Self()
{
    return QCoreApplication::applicationFilePath();
}

using test::HintWindow;
using test::Screenshot;
using test::StopProcess;
using test::TrayIconWindow;
using test::WaitForHint;
using test::WindowState;
using test::X;

double WindowOpacity(const QString &display, const QString &id)
{
    QByteArray out;
    X(display, QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_OPACITY")}, &out);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= (\\d+)")).match(QString::fromUtf8(out));
    return m.hasMatch() ? m.captured(1).toDouble() / 4294967295.0 : -1.0;
}

// Pixels that differ by more than a few levels in any channel.
int DifferingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + 1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > 8 || qAbs(qGreen(p) - qGreen(q)) > 8 || qAbs(qBlue(p) - qBlue(q)) > 8)
                ++n;
        }
    return n;
}

} // namespace

class TestNetHint : public QObject {
    Q_OBJECT
private:
    QTemporaryDir work;
    std::unique_ptr<test::ScopedUserDirs> dirs;
    QProcess xvfb, trayer, program;
    QString display;
    QByteArray programOut;

    bool ReadProgramUntil(const QByteArray &marker)
    {
        for (int i = 0; i < 200 && !programOut.contains(marker) && program.state() == QProcess::Running; ++i) {
            program.waitForReadyRead(100);
            programOut += program.readAllStandardOutput();
        }
        programOut += program.readAllStandardOutput();
        return programOut.contains(marker);
    }
    bool Pointer(QPoint p)
    {
        return X(display, QStringLiteral("xdotool"),
                 {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}) == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root for network namespaces");
        if (const QString missing =
                test::MissingTool({"Xvfb", "trayer", "xdotool", "xwininfo", "xprop", "import", "unshare"});
            !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(missing)));
        dirs = std::make_unique<test::ScopedUserDirs>();

        display = test::StartXvfb(xvfb);
        QVERIFY2(!display.isEmpty(), "Xvfb did not start");
        QString trayerError;
        QVERIFY2(test::StartTrayer(trayer, display, &trayerError), qPrintable(trayerError));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        // The program: its own network namespace, the test's display, no
        // session bus (so the icon docks in the X11 tray).
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // The X11 resource name of the shipped program, not of this test.
        env.insert(QStringLiteral("RESOURCE_NAME"), QStringLiteral("quorvane-ostrelink"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(QStringLiteral("unshare"),
                      {QStringLiteral("-n"), QStringLiteral("--"), Self(), QString::fromLatin1(test::kChildArgument)});
        QVERIFY(program.waitForStarted(5000));
        QVERIFY2(ReadProgramUntil("running"), programOut.constData());

        bool docked = false;
        for (int i = 0; i < 100 && !docked; ++i) {
            docked = TrayIconWindow(display).has_value();
            if (!docked)
                QTest::qWait(100);
        }
        QVERIFY2(docked, "the tray icon did not dock");
    }

    void cleanupTestCase()
    {
        StopProcess(program);
        StopProcess(trayer);
        StopProcess(xvfb);
        dirs.reset();
    }

    // The pointer on the icon brings the hint within half a second, at the
    // right edge of the screen right above the cursor, with the current
    // texts, as drawn by the program; nothing else pops up over the icon.
    void pointerOnTheIconShowsTheHint()
    {
        Pointer(QPoint(300, 300));
        const std::optional<QRect> icon = TrayIconWindow(display);
        QVERIFY(icon);
        const QPoint cursor = icon->center();
        QVERIFY(WaitForHint(display, false, 5000) >= 0);
        QVERIFY(Pointer(cursor));
        WindowState hint;
        const qint64 took = WaitForHint(display, true, 2000, &hint);
        QVERIFY2(took >= 0 && took < 500, qPrintable(QStringLiteral("shown after %1 ms").arg(took)));
        qInfo("hint shown %lld ms after the pointer came onto the icon", took);
        QCOMPARE(hint.geometry, QRect(1024 - 272, cursor.y() - 123, 272, 123));

        // Faded in to 230 of 255.
        double opacity = -1;
        for (int i = 0; i < 50 && qAbs(opacity - 230.0 / 255) > 0.002; ++i) {
            opacity = WindowOpacity(display, hint.id);
            QTest::qWait(20);
        }
        QVERIFY2(qAbs(opacity - 230.0 / 255) <= 0.002, qPrintable(QString::number(opacity)));

        // What the screen shows there is the hint with its texts, the strip at
        // the bottom edge facing the panel.
        const QString grabPath = work.filePath(QStringLiteral("hint.png"));
        program.write("grab " + grabPath.toUtf8() + "\n");
        QVERIFY2(ReadProgramUntil("grabbed"), programOut.constData());
        const QImage drawn = QImage(grabPath).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(drawn.size(), QSize(272, 123));
        QTest::qWait(1200); // longer than a tooltip's delay, the pointer resting on the icon
        const QImage screen = Screenshot(display, work.filePath(QStringLiteral("screen.png")));
        QVERIFY(!screen.isNull());
        const QImage shown = screen.copy(hint.geometry);
        const int differing = DifferingPixels(shown, drawn);
        if (differing > 0)
            shown.save(work.filePath(QStringLiteral("shown.png")));
        QVERIFY2(differing == 0,
                 qPrintable(QStringLiteral("%1 pixels differ; kept in %2").arg(differing).arg(work.path())));
        const QRgb strip = shown.pixel(100, 121), top = shown.pixel(100, 1);
        QCOMPARE(QColor(strip), QColor(232, 120, 9));
        QCOMPARE(QColor(top), QColor(0x17, 0x17, 0x17));
        // The hint has text where its lines are (not a blank frame).
        int light = 0;
        for (int y = 12; y < 112; ++y)
            for (int x = 8; x < 264; ++x)
                light += qGray(shown.pixel(x, y)) > 128;
        QVERIFY2(light > 500, qPrintable(QString::number(light)));
        // No tooltip: nothing of the program appeared near the icon but the hint.
        QByteArray tree;
        X(display, QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}, &tree);
        for (const QByteArray &line : tree.split('\n')) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^\\s*(0x[0-9a-f]+) .*\\s(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)\\s+"))
                    .match(QString::fromUtf8(line));
            if (!m.hasMatch() || m.captured(1) == hint.id)
                continue;
            const QRect r(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
            if (!r.intersects(QRect(cursor - QPoint(150, 150), QSize(300, 300))) || r.width() >= 1024)
                continue;
            QByteArray info;
            X(display, QStringLiteral("xwininfo"), {QStringLiteral("-id"), m.captured(1)}, &info);
            QVERIFY2(!info.contains("IsViewable") || line.contains("panel") || line.contains("trayer"),
                     line.constData());
        }
    }

    // The pointer leaves: one watch period plus the auto-hide, at most 3.5 s.
    void movingAwayHidesTheHint()
    {
        const std::optional<QRect> icon = TrayIconWindow(display);
        QVERIFY(icon);
        QVERIFY(Pointer(icon->center()));
        QVERIFY(WaitForHint(display, true, 2000) >= 0);
        QTest::qWait(300);
        QElapsedTimer t;
        t.start();
        QVERIFY(Pointer(QPoint(400, 300)));
        const qint64 hidden = WaitForHint(display, false, 6000);
        QVERIFY2(hidden >= 0, "the hint stayed");
        // Not at once: the auto-hide gives 2 s.
        qInfo("hint hidden %lld ms after the pointer left", t.elapsed());
        QVERIFY2(t.elapsed() >= 1900 && t.elapsed() <= 3500,
                 qPrintable(QStringLiteral("hidden after %1 ms").arg(t.elapsed())));
    }

    // A click on the hint hides it at once.
    void clickHidesTheHint()
    {
        const std::optional<QRect> icon = TrayIconWindow(display);
        QVERIFY(icon);
        QVERIFY(WaitForHint(display, false, 6000) >= 0);
        QVERIFY(Pointer(icon->center()));
        WindowState hint;
        QVERIFY(WaitForHint(display, true, 2000, &hint) >= 0);
        QVERIFY(Pointer(hint.geometry.center()));
        QElapsedTimer t;
        t.start();
        QCOMPARE(X(display, QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}), 0);
        const qint64 hidden = WaitForHint(display, false, 2000);
        qInfo("hint hidden %lld ms after the click", t.elapsed());
        QVERIFY2(hidden >= 0 && t.elapsed() < 500, qPrintable(QStringLiteral("hidden after %1 ms").arg(t.elapsed())));
    }

    // A state change swaps the tray icon and shows a balloon at once: the
    // balloon points at the new icon, not at the corner of the screen where
    // the icon sits until the tray has taken it in.
    void balloonPointsAtTheNewIcon()
    {
        Pointer(QPoint(300, 300));
        program.write("lose\n");
        QVERIFY2(ReadProgramUntil("lost"), programOut.constData());
        std::optional<QRect> balloon;
        for (int i = 0; i < 80 && !balloon; ++i) {
            QByteArray tree;
            X(display, QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}, &tree);
            for (const QByteArray &line : tree.split('\n')) {
                const QRegularExpressionMatch m =
                    QRegularExpression(
                        QStringLiteral(
                            "^\\s*(0x[0-9a-f]+) \"Quorvane Ostrelink\".*\\s(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)\\s+"))
                        .match(QString::fromUtf8(line));
                if (!m.hasMatch())
                    continue;
                const QRect r(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(),
                              m.captured(3).toInt());
                if (r.width() < 100 || r.width() > 600 || r.height() > 200)
                    continue; // not a balloon
                QByteArray info;
                X(display, QStringLiteral("xwininfo"), {QStringLiteral("-id"), m.captured(1)}, &info);
                if (info.contains("IsViewable"))
                    balloon = r;
            }
            if (!balloon)
                QTest::qWait(100);
        }
        QVERIFY2(balloon, "no balloon appeared");
        const std::optional<QRect> icon = TrayIconWindow(display);
        QVERIFY(icon);
        QVERIFY2(balloon->adjusted(-40, -40, 40, 40).intersects(*icon),
                 qPrintable(QStringLiteral("balloon at %1,%2 %3x%4, icon at %5,%6")
                                .arg(balloon->x())
                                .arg(balloon->y())
                                .arg(balloon->width())
                                .arg(balloon->height())
                                .arg(icon->x())
                                .arg(icon->y())));
    }
};

namespace {

// The program itself, the worker threads replaced by the texts they would
// hand over; "grab PATH" on standard input saves the hint as it draws itself,
// "lose" shows a lost connection as the probe would.
int Child(int argc, char **argv)
{
    ui::SetMessageHook([](const QString &text, ui::MsgKind) {
        std::printf("message: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
        return QMessageBox::Ok;
    });
    ui::StartupHooks hooks;
    hooks.lookupPublicIp = [](TForm1 *) {};
    hooks.startSampler = [] {};
    hooks.startProbe = [] {
        Form7->ShowHeadline(QString::fromUtf8(kHeadline));
        Form7->ShowSpeeds(QString::fromUtf8(kDownload), QString::fromUtf8(kUpload));
        auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, Form7);
        QObject::connect(input, &QSocketNotifier::activated, Form7, [input] {
            char line[4096];
            const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
            if (n <= 0) {
                input->setEnabled(false);
                return;
            }
            line[n] = 0;
            const QByteArray command = QByteArray(line).trimmed();
            if (command.startsWith("grab ")) {
                Form7->grab().save(QString::fromUtf8(command.mid(5)));
                std::printf("grabbed\n");
                std::fflush(stdout);
            } else if (command == "lose") {
                // A cycle whose echo to the address host went unanswered:
                // another icon comes into the tray, with its balloon.
                ProbeInput in;
                in.current = in.previous = Connected;
                ProbeResult lost;
                lost.host = lost.addressHost = QStringLiteral("192.0.2.1");
                lost.previous = Connected;
                lost.when = QDateTime::currentDateTime();
                lost.view = DecideProbeResult(in);
                lost.changesScreen = true;
                ui::ShowProbeResult(lost);
                std::printf("lost\n");
                std::fflush(stdout);
            }
        });
        std::printf("running\n");
        std::fflush(stdout);
    };
    ui::SetStartupHooks(hooks);
    return ui::RunApplication(argc, argv);
}

} // namespace

int main(int argc, char **argv)
{
    return test::RunTestOrChild<TestNetHint>(argc, argv, Child);
}

#include "tst_net_hint.moc"
