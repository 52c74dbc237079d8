// The shipped program as a user meets it, from its first start to its exit
// from the tray menu: on Xvfb with the trayer tray host, inside a network
// namespace of the test's own whose only way out is a veth pair to a peer
// namespace that answers pings; the probe's name host resolves to that peer
// through the namespace's own /etc/hosts, every other name fails at once.
// The pointer and keyboard are driven with xdotool, the screen is read with
// ImageMagick's import (the state stripe, the tray icon), the windows with
// xdotool and xwininfo (titles, places) and through the accessibility bus
// (the texts a screen reader reads). The functions run in order on one
// running program. A failing step leaves a screenshot, whose path it prints.
#include "AtSpi.h"
#include "NetMain.h"
#include "RegTool.h"
#include "TestSupport.h"
#include "XSession.h"

#include "BuildSettings.h"
#include "probe/ProbeState.h"
#include "probe/ui/Texts.h"
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/Texts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace qvol;
using test::Accessible;

namespace {

const QString kTitle = QStringLiteral("Quorvane Ostrelink");
const QSize kMainSize(577, 435);
const QSize kNoticeSize(359, 215);
const QString kRuleName = QStringLiteral("Двадцать мегабайт");
constexpr int kRuleMegabytes = 20;
constexpr qint64 kMegabyte = 1000000;
// A speed line once the test's traffic is over (the pings make far less
// than a kilobyte a second); the unit ends in a Cyrillic "с".
const QString kQuiet = QStringLiteral("0 Кб/\u0441 (%1)");

// The hosts file of the test's own network namespace, which the test
// rewrites while the program runs.
QByteArray g_hostsWithNameHost;
constexpr int kSubnet = 43;

QByteArray PeerAddress()
{
    return QStringLiteral("10.201.%1.2").arg(kSubnet).toLatin1();
}

// The connection states as the main window's stripe and the tray show them.
enum class Shown { Connected, DnsError, Disconnected };

QColor StripeColour(Shown s)
{
    switch (s) {
    case Shown::Connected: return QColor(0, 141, 185);
    case Shown::DnsError: return QColor(255, 175, 0);
    case Shown::Disconnected: return QColor(229, 31, 31);
    }
    return {};
}

const char *StateName(Shown s)
{
    switch (s) {
    case Shown::Connected: return "connected";
    case Shown::DnsError: return "DNS error";
    case Shown::Disconnected: return "disconnected";
    }
    return "?";
}

// Which state the tray icon shows, told by the hue of its strongly coloured
// pixels: blue (connected), orange (names do not resolve) or red (no
// connection); nothing when too few pixels carry colour.
std::optional<Shown> IconState(const QImage &icon)
{
    int counts[3] = {};
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QColor c = QColor(icon.pixel(x, y)).toHsv();
            if (c.hsvSaturation() < 128 || c.value() < 96)
                continue;
            const int hue = c.hsvHue();
            if (hue >= 180 && hue <= 250)
                ++counts[int(Shown::Connected)];
            else if (hue >= 20 && hue <= 50)
                ++counts[int(Shown::DnsError)];
            else if (hue <= 12 || hue >= 340)
                ++counts[int(Shown::Disconnected)];
        }
    const int best = int(std::max_element(std::begin(counts), std::end(counts)) - std::begin(counts));
    const int all = counts[0] + counts[1] + counts[2];
    if (counts[best] < 20 || counts[best] * 10 < all * 9)
        return std::nullopt;
    return Shown(best);
}

// Received and sent octets of an interface of this namespace (/proc/net/dev
// follows the namespace, /sys does not).
std::pair<qint64, qint64> Octets(const QString &interface)
{
    QFile f(QStringLiteral("/proc/net/dev"));
    if (!f.open(QIODevice::ReadOnly))
        return {-1, -1};
    for (const QByteArray &line : f.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != interface.toLatin1())
            continue;
        const QList<QByteArray> fields = line.mid(colon + 1).simplified().split(' ');
        if (fields.size() >= 9)
            return {fields[0].toLongLong(), fields[8].toLongLong()};
    }
    return {-1, -1};
}

// A statistics file as the registry editor writes it: UTF-16LE with a
// byte-order mark and CR LF, the four numbers of a record as 8-byte doubles.
struct FileRecord {
    QString date, adapter;
    double in, out, maxIn, maxOut;
};

QByteArray StatisticsFile(const QList<FileRecord> &records)
{
    auto hex = [](double v) {
        char bytes[8];
        std::memcpy(bytes, &v, 8);
        QStringList parts;
        for (char b : bytes)
            parts << QStringLiteral("%1").arg(quint8(b), 2, 16, QLatin1Char('0'));
        return QStringLiteral("hex:") + parts.join(u',');
    };
    const QString root = QStringLiteral("HKEY_LOCAL_MACHINE\\") + layout::kStatisticsKey;
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n[%1]\r\n\r\n").arg(root);
    for (const FileRecord &r : records) {
        text += QStringLiteral("[%1\\%2]\r\n\r\n").arg(root, r.date);
        text += QStringLiteral("[%1\\%2\\%3]\r\n").arg(root, r.date, r.adapter);
        text += QStringLiteral("\"InData\"=%1\r\n\"OutData\"=%2\r\n\"MaxInSpeed\"=%3\r\n\"MaxOutSpeed\"=%4\r\n\r\n")
                    .arg(hex(r.in), hex(r.out), hex(r.maxIn), hex(r.maxOut));
    }
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

} // namespace

class TestNetProgram : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::ScopedUserDirs> dirs;
    std::unique_ptr<test::PeerNamespace> peer;
    std::unique_ptr<test::AccessibilityBus> a11y;
    QTemporaryDir work;
    QProcess xvfb, trayer, program;
    QString display;
    QString adapter;                          // the veth end in the program's namespace
    std::pair<qint64, qint64> baseline{0, 0}; // its octets before the program started
    std::optional<Accessible> app;
    QRect mainWindow;    // where the main window is, once opened
    int sinkHere = -1;   // UDP port 9 here: takes the inbound traffic, sends the outbound
    int sinkInPeer = -1; // UDP port 9 in the peer: takes the outbound traffic
    qint64 expectedIn = -1, expectedOut = -1;

    bool Xdo(const QStringList &args) { return test::X(display, QStringLiteral("xdotool"), args) == 0; }
    bool Pointer(QPoint p)
    {
        return Xdo({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
    }
    bool ClickAt(QPoint p, int button = 1, int times = 1)
    {
        if (!Pointer(p))
            return false;
        QTest::qWait(250); // the control sees the pointer come in first
        return Xdo({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(times),
                    QStringLiteral("--delay"), QStringLiteral("120"), QString::number(button)});
    }

    QString ProgramOutput() const
    {
        QFile f(work.filePath(QStringLiteral("program.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(4000)) : QString();
    }

    // The shown windows of the program's size `size` with the program's
    // title, as the X server has them.
    QList<test::WindowState> TitledWindows(QSize size)
    {
        QList<test::WindowState> found;
        for (const test::WindowState &w : test::VisibleWindowsTitled(display, kTitle))
            if (w.geometry.size() == size)
                found << w;
        return found;
    }
    std::optional<test::WindowState> WaitForWindow(QSize size, bool shown, int ms)
    {
        QElapsedTimer t;
        t.start();
        do {
            const QList<test::WindowState> w = TitledWindows(size);
            if (shown && w.size() == 1)
                return w.first();
            if (!shown && w.isEmpty())
                return test::WindowState{};
            QTest::qWait(200);
        } while (t.elapsed() < ms);
        return std::nullopt;
    }

    // The accessible top-level window of the program that the X server
    // shows at `place`.
    std::optional<Accessible> AccessibleWindowAt(const QRect &place)
    {
        for (const Accessible &w : a11y->Children(*app))
            if (a11y->Showing(w) && a11y->Extents(w) == place)
                return w;
        return std::nullopt;
    }
    // The text of the shown label whose top left corner is at `offset` in
    // the window.
    QString LabelAt(const Accessible &window, QPoint offset)
    {
        const QPoint at = a11y->Extents(window).topLeft() + offset;
        for (const Accessible &c : a11y->Descendants(window))
            if (a11y->Extents(c).topLeft() == at && a11y->Showing(c))
                return a11y->Name(c);
        return QStringLiteral("<nothing at %1,%2>").arg(offset.x()).arg(offset.y());
    }
    QStringList ShownTexts(const Accessible &window)
    {
        QStringList texts;
        for (const Accessible &c : a11y->Descendants(window))
            if (a11y->Showing(c) && !a11y->Name(c).isEmpty())
                texts << a11y->Name(c);
        return texts;
    }
    // The first of the program's shown windows titled `title` that shows
    // `text` (any, when empty), waited for up to five seconds.
    std::optional<Accessible> WaitForWindow(const QString &title, const QString &text = QString())
    {
        for (int i = 0; i < 25; ++i) {
            for (const Accessible &w : a11y->ShowingWindows(*app, title))
                if (text.isEmpty() || ShownTexts(w).contains(text))
                    return w;
            QTest::qWait(200);
        }
        return std::nullopt;
    }

    QImage Screen(const QString &name)
    {
        return test::Screenshot(display, work.filePath(name + QStringLiteral(".png")));
    }

    // Polls until the main window's stripe, the tray icon and the state
    // texts all show `state`; says what was last seen when they do not.
    bool WaitForState(Shown state, int ms, QString *seen)
    {
        const auto window = AccessibleWindowAt(mainWindow);
        if (!window) {
            *seen = QStringLiteral("the main window is not in the accessibility tree");
            return false;
        }
        QStringList wanted;
        switch (state) {
        case Shown::Connected:
            wanted = {qvol::ui::StateHeadlineText(qvol::Connected),
                      qvol::ui::ProbeDetailText(qvol::ProbeDetail::NoProblems), qvol::ui::NamesResolveText(true)};
            break;
        case Shown::DnsError:
            wanted = {qvol::ui::StateHeadlineText(qvol::Connected),
                      qvol::ui::ProbeDetailText(qvol::ProbeDetail::DnsError), qvol::ui::NamesResolveText(false)};
            break;
        case Shown::Disconnected:
            wanted = {qvol::ui::StateHeadlineText(qvol::Disconnected),
                      qvol::ui::ProbeDetailText(qvol::ProbeDetail::CheckConnection), qvol::ui::NamesResolveText(false),
                      qvol::ui::RoundTripText(qvol::RoundTrip{true, 0})};
            break;
        }
        QElapsedTimer t;
        t.start();
        do {
            const QImage screen = Screen(QStringLiteral("state"));
            const QColor stripe = screen.pixelColor(mainWindow.topLeft() + QPoint(19, 82));
            const std::optional<QRect> icon = test::TrayIconWindow(display);
            std::optional<Shown> iconState;
            if (icon)
                iconState = IconState(screen.copy(*icon));
            const QStringList texts = ShownTexts(*window);
            bool allTexts = true;
            for (const QString &w : wanted)
                allTexts = allTexts && texts.contains(w);
            if (stripe == StripeColour(state) && iconState == state && allTexts)
                return true;
            *seen = QStringLiteral("not shown as %1 within %2 s; stripe %3, tray icon %4, texts: %5")
                        .arg(QLatin1String(StateName(state)))
                        .arg(ms / 1000)
                        .arg(stripe.name(), QLatin1String(iconState ? StateName(*iconState) : "of no state"),
                             texts.join(QStringLiteral(" | ")));
            QTest::qWait(500);
        } while (t.elapsed() < ms);
        return false;
    }

    // Sends datagrams of 1400 bytes through the veth, from the peer
    // (inbound) or to it, until the interface's counter since the program
    // started stands half-way into the megabyte after `megabytes`: far from
    // a boundary, so the whole megabytes counted cannot depend on a ping
    // more or less. Sent in paced bursts of 500 (about 18 MB/s).
    bool SendUntil(bool inbound, qint64 megabytes, QString *why)
    {
        const QByteArray to = inbound ? test::PeerNamespace(kSubnet).localAddress().toLatin1() : PeerAddress();
        auto counted = [&] {
            const auto [in, out] = Octets(adapter);
            return inbound ? in - baseline.first : out - baseline.second;
        };
        auto send = [&](int fd, int datagrams) {
            for (int sent = 0; sent < datagrams; sent += 500)
                test::SendDatagrams(fd, to.constData(), 9, std::min(500, datagrams - sent), 1400, 40);
        };
        for (int round = 0; round < 6; ++round) {
            const qint64 missing = megabytes * kMegabyte + kMegabyte / 2 - counted();
            if (qAbs(missing) < kMegabyte / 5)
                return true;
            if (missing < 0) {
                *why = QStringLiteral("already %1 bytes counted").arg(counted());
                return false;
            }
            const int datagrams = int(missing / 1442); // 1400 bytes of data, 42 of headers
            if (!inbound)
                send(sinkHere, datagrams);
            else if (!test::InNamespace(peer->name(), [&] {
                         const int fd = test::BoundUdpSocket(0);
                         send(fd, datagrams);
                         ::close(fd);
                     })) {
                *why = QStringLiteral("cannot enter the peer");
                return false;
            }
        }
        *why = QStringLiteral("the counter stands at %1 bytes").arg(counted());
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!test::PrivateNetwork().isolated)
            QSKIP(qPrintable(test::PrivateNetwork().error));
        if (const QString missing = test::MissingTool(
                {"Xvfb", "trayer", "xdotool", "xwininfo", "xprop", "import", "ip", "nft", "dbus-daemon"});
            !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/deps.sh test)").arg(missing)));
        if (!QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher")))
            QSKIP("at-spi-bus-launcher is not installed (scripts/deps.sh test)");
        QVERIFY2(!test::RegTool().isEmpty(), "qvol-reg is not built");
        QVERIFY(work.isValid());
        dirs = std::make_unique<test::ScopedUserDirs>();

        peer = std::make_unique<test::PeerNamespace>(kSubnet);
        QByteArray log;
        QVERIFY2(peer->Create(&log), log.constData());
        adapter = peer->localLink();
        sinkHere = test::BoundUdpSocket(9);
        QVERIFY(sinkHere >= 0);
        QVERIFY(test::InNamespace(peer->name(), [this] { sinkInPeer = test::BoundUdpSocket(9); }));
        QVERIFY(sinkInPeer >= 0);

        // The settings before the first start: the probe host is the peer and
        // the measured adapter the veth; one rule of 20 MB received a day.
        // No first-run flags: the welcome window comes.
        QVERIFY(test::RegAdd(layout::kProductKey, layout::kHost, QStringLiteral("REG_SZ"),
                             QString::fromLatin1(PeerAddress())));
        QVERIFY(test::RegAdd(layout::kProductKey, layout::kCurrentAdapter, QStringLiteral("REG_SZ"), adapter));
        const QString rule = layout::NotificationRuleKey(kRuleName);
        QVERIFY(test::RegAdd(rule, layout::kRuleAdapter, QStringLiteral("REG_SZ"), adapter));
        QVERIFY(test::RegAdd(rule, layout::kRulePeriod, QStringLiteral("REG_DWORD"), QStringLiteral("0")));
        QVERIFY(test::RegAdd(rule, layout::kRuleCondition, QStringLiteral("REG_DWORD"), QStringLiteral("0")));
        QVERIFY(
            test::RegAdd(rule, layout::kRuleDataCount, QStringLiteral("REG_DWORD"), QString::number(kRuleMegabytes)));

        display = test::StartXvfb(xvfb);
        QVERIFY2(!display.isEmpty(), "Xvfb did not start");
        QString trayerError;
        QVERIFY2(test::StartTrayer(trayer, display, &trayerError), qPrintable(trayerError));
        a11y = std::make_unique<test::AccessibilityBus>();
        QString error;
        QVERIFY2(a11y->Start(work.path(), display, &error), qPrintable(error));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        a11y->AddTo(env);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        test::EndWithTest(program);
        program.setStandardOutputFile(work.filePath(QStringLiteral("program.log")));
        baseline = Octets(adapter);
        QVERIFY(baseline.first >= 0);
        program.start(test::BinaryDir() + QStringLiteral("/quorvane-ostrelink"), {});
        QVERIFY(program.waitForStarted(5000));

        app = a11y->WaitForApplication(kTitle, 20000); // the application's name
        QVERIFY2(app, qPrintable(ProgramOutput()));
        bool docked = false;
        for (int i = 0; i < 100 && !docked; ++i) {
            docked = test::TrayIconWindow(display).has_value();
            if (!docked)
                QTest::qWait(100);
        }
        QVERIFY2(docked, "the tray icon did not dock");
    }

    void cleanup()
    {
        if (!QTest::currentTestFailed() || display.isEmpty())
            return;
        const QString kept = QDir::tempPath() + QStringLiteral("/tst_net_program-%1").arg(::getpid());
        QDir().mkpath(kept);
        const QString shot = kept + u'/' + QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral(".png");
        test::Screenshot(display, shot);
        qWarning("screenshot of the failure: %s\nprogram output:\n%s", qPrintable(shot), qPrintable(ProgramOutput()));
    }

    void cleanupTestCase()
    {
        test::StopProcess(program);
        if (a11y)
            a11y->Stop();
        test::StopProcess(trayer);
        test::StopProcess(xvfb);
        if (sinkHere >= 0)
            ::close(sinkHere);
        if (sinkInPeer >= 0)
            ::close(sinkInPeer);
        peer.reset();
        dirs.reset();
    }

    // The very first start shows the welcome window in the middle of the
    // screen with its greeting; its button puts it away for good.
    void firstStartWelcomes()
    {
        const auto welcome = WaitForWindow(kNoticeSize, true, 15000);
        QVERIFY2(welcome, "no welcome window");
        QCOMPARE(welcome->geometry.x(), (1024 - kNoticeSize.width()) / 2);
        QVERIFY2(qAbs(welcome->geometry.center().y() - 768 / 2) <= 16,
                 qPrintable(QString::number(welcome->geometry.y())));
        const auto window = AccessibleWindowAt(welcome->geometry);
        QVERIFY(window);
        QVERIFY2(ShownTexts(*window).contains(
                     QStringLiteral("Вас приветствует Quorvane Ostrelink. Теперь Вы можете следить в реальном "
                                    "времени за состоянием подключения к сети Интернет, а также получать "
                                    "информацию об этом подключении.  ")),
                 qPrintable(ShownTexts(*window).join(u'|')));
        {
            TRegistry reg;
            QVERIFY(reg.OpenKey(layout::kProductKey, false));
            // Both flags at once: the host saved before (or during) the first
            // run is not forgotten at the second start.
            QVERIFY(reg.ValueExists(layout::kFirstStart));
            QVERIFY(reg.ValueExists(layout::kFirstStartEx));
            QCOMPARE(reg.ReadString(layout::kHost), QString::fromLatin1(PeerAddress()));
        }

        QVERIFY(ClickAt(welcome->geometry.topLeft() + QPoint(104 + 72, 136 + 24)));
        QVERIFY2(WaitForWindow(kNoticeSize, false, 3000), "the welcome window stayed");
    }

    // The main window, opened from the tray icon, shows the working
    // connection: the blue stripe, the connected icon, the texts.
    void connectedShownOnScreen()
    {
        const std::optional<QRect> icon = test::TrayIconWindow(display);
        QVERIFY(icon);
        QVERIFY(ClickAt(icon->center(), 1, 2));
        const auto main = WaitForWindow(kMainSize, true, 5000);
        QVERIFY2(main, "the main window did not open");
        mainWindow = main->geometry;
        Pointer(QPoint(5, 5));
        QString seen;
        QVERIFY2(WaitForState(Shown::Connected, 30000, &seen), qPrintable(seen));
    }

    // The name host stops resolving: orange stripe and icon, "DNS: ошибка";
    // back to blue once it resolves again.
    void dnsErrorShownOnScreen()
    {
        QString seen;
        QVERIFY(test::RewriteInPlace(test::PrivateNetwork().hostsFile(), "127.0.0.1 localhost\n"));
        QVERIFY2(WaitForState(Shown::DnsError, 30000, &seen), qPrintable(seen));
        QVERIFY(test::RewriteInPlace(test::PrivateNetwork().hostsFile(), g_hostsWithNameHost));
        QVERIFY2(WaitForState(Shown::Connected, 30000, &seen), qPrintable(seen));
    }

    // The peer stops answering: red stripe and icon, the lost-connection
    // texts; blue again once it answers.
    void disconnectedShownOnScreen()
    {
        QString seen;
        QVERIFY(peer->DropEchoRequests(true));
        QVERIFY2(WaitForState(Shown::Disconnected, 30000, &seen), qPrintable(seen));
        QVERIFY(peer->DropEchoRequests(false));
        QVERIFY2(WaitForState(Shown::Connected, 30000, &seen), qPrintable(seen));
    }

    // More than 20 MB come in: the rule fires, the notification window
    // says so with the day's date, and its button silences the rule for
    // the day (the marker in the store, no new notice in the next cycles).
    void ruleFiresAndIsDismissed()
    {
        QString why;
        QVERIFY2(SendUntil(true, 25, &why), qPrintable(why));
        QVERIFY2(SendUntil(false, 3, &why), qPrintable(why));
        const auto notice = WaitForWindow(kNoticeSize, true, 20000);
        QVERIFY2(notice, "no notification");
        const auto window = AccessibleWindowAt(notice->geometry);
        QVERIFY(window);
        const QString today = DateKey(QDate::currentDate());
        const QString expected =
            QStringLiteral("Объём загруженных данных превысил %1 Мб за сутки (%2).").arg(kRuleMegabytes).arg(today);
        QVERIFY2(ShownTexts(*window).contains(expected), qPrintable(ShownTexts(*window).join(u'|')));

        QVERIFY(ClickAt(notice->geometry.topLeft() + QPoint(104 + 72, 136 + 24)));
        QVERIFY2(WaitForWindow(kNoticeSize, false, 3000), "the notification stayed");
        {
            TRegistry reg;
            QVERIFY(reg.OpenKey(layout::NotificationRuleKey(kRuleName), false));
            QCOMPARE(reg.ReadString(layout::kRuleDayMark), today);
        }
        // Two sampling cycles later the rule is still silent.
        QTest::qWait(11000);
        QVERIFY2(TitledWindows(kNoticeSize).isEmpty(), "the dismissed rule fired again");
    }

    // The day's record holds the megabytes that went through the veth, and
    // the main window says the same.
    void trafficCountedToTheMegabyte()
    {
        const auto [in, out] = Octets(adapter);
        expectedIn = (in - baseline.first) / kMegabyte;
        expectedOut = (out - baseline.second) / kMegabyte;
        QCOMPARE(expectedIn, qint64(25));
        QCOMPARE(expectedOut, qint64(3));
        const auto window = AccessibleWindowAt(mainWindow);
        QVERIFY(window);
        const QString key = layout::StatisticsRecordKey(DateKey(QDate::currentDate()), adapter);
        double storedIn = -1, storedOut = -1;
        QString download, upload;
        QElapsedTimer t;
        t.start();
        do {
            TRegistry reg;
            if (reg.OpenKey(key, false)) {
                storedIn = reg.ReadFloat(layout::kInData);
                storedOut = reg.ReadFloat(layout::kOutData);
            }
            reg.CloseKey();
            download = LabelAt(*window, QPoint(26, 159));
            upload = LabelAt(*window, QPoint(296, 159));
            if (storedIn == expectedIn && storedOut == expectedOut && download == kQuiet.arg(VolumeText(expectedIn)) &&
                upload == kQuiet.arg(VolumeText(expectedOut)))
                break;
            QTest::qWait(500);
        } while (t.elapsed() < 15000);
        QCOMPARE(storedIn, double(expectedIn));
        QCOMPARE(storedOut, double(expectedOut));
        QCOMPARE(download, kQuiet.arg(VolumeText(expectedIn)));
        QCOMPARE(upload, kQuiet.arg(VolumeText(expectedOut)));
        QCOMPARE(LabelAt(*window, QPoint(26, 131)), QStringLiteral("Сетевой адаптер: ") + adapter);
    }

    // The statistics window, opened from the main window, takes a file in
    // through its import button and shows the sums over all days and over
    // today.
    void statisticsAfterImport()
    {
        QVERIFY(expectedIn >= 0);
        const QString file = work.filePath(QStringLiteral("earlier.qvolstat"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Peaks above today's, and another adapter's records that must
            // not count.
            f.write(StatisticsFile({{QStringLiteral("03.03.2025"), adapter, 1000, 40, 2e6, 1.2e6},
                                    {QStringLiteral("04.03.2025"), adapter, 500, 2, 9e6, 5e4},
                                    {QStringLiteral("04.03.2025"), QStringLiteral("wlan9"), 777, 7, 12e6, 12e6}}));
        }
        const auto main = AccessibleWindowAt(mainWindow);
        QVERIFY(main);
        const auto statButton = a11y->Find(*main, [this](const Accessible &c) {
            return a11y->Description(c) == QStringLiteral("Статистика") && a11y->Showing(c);
        });
        QVERIFY(statButton);
        QVERIFY(ClickAt(a11y->Extents(*statButton).center()));
        const std::optional<Accessible> stats = WaitForWindow(QStringLiteral("Сетевая статистика"));
        QVERIFY2(stats, "the statistics window did not open");
        QCOMPARE(test::VisibleWindowsTitled(display, QStringLiteral("Сетевая статистика")).size(), 1);

        const auto importButton = a11y->FindNamed(*stats, QStringLiteral("Импорт"));
        QVERIFY(importButton);
        QVERIFY(ClickAt(a11y->Extents(*importButton).center()));
        const QString dialogTitle = QStringLiteral("Укажите путь к файлу статистики Quorvane Ostrelink");
        bool dialog = false;
        for (int i = 0; i < 25 && !dialog; ++i) {
            dialog = !test::VisibleWindowsTitled(display, dialogTitle).isEmpty();
            if (!dialog)
                QTest::qWait(200);
        }
        QVERIFY2(dialog, "no file dialog");
        QTest::qWait(300);
        QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
        QVERIFY(Xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), file}));
        QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("Return")}));

        // The box that says it is done, closed with its button.
        const std::optional<Accessible> done =
            WaitForWindow(kTitle, QStringLiteral("Импорт сетевой статистики успешно выполнен!"));
        QVERIFY2(done, qPrintable(ProgramOutput()));
        const auto ok = a11y->Find(*done, [this](const Accessible &c) {
            return a11y->Showing(c) && QStringList{QStringLiteral("OK"), QStringLiteral("ОК")}.contains(a11y->Name(c));
        });
        QVERIFY(ok);
        QVERIFY(ClickAt(a11y->Extents(*ok).center()));

        // Each figure stands right of its caption.
        auto figure = [&](const QString &caption) {
            const auto c = a11y->FindNamed(*stats, caption);
            if (!c)
                return QStringLiteral("<no caption %1>").arg(caption);
            const QRect at = a11y->Extents(*c);
            for (const Accessible &v : a11y->Descendants(*stats)) {
                const QRect r = a11y->Extents(v);
                if (!(v == *c) && r.y() == at.y() && r.x() > at.x() && a11y->Showing(v))
                    return a11y->Name(v);
            }
            return QStringLiteral("<nothing right of %1>").arg(caption);
        };
        double todayMaxIn = 0, todayMaxOut = 0;
        {
            TRegistry reg;
            QVERIFY(reg.OpenKey(layout::StatisticsRecordKey(DateKey(QDate::currentDate()), adapter), false));
            todayMaxIn = reg.ReadFloat(layout::kMaxInSpeed);
            todayMaxOut = reg.ReadFloat(layout::kMaxOutSpeed);
        }
        QVERIFY(todayMaxIn > 0 && todayMaxOut > 0);
        auto speed = [](double bytesPerSecond) { return SpeedText(qint64(bytesPerSecond)); };
        const QList<std::pair<QString, QString>> expected = {
            {QStringLiteral("Всего получено данных:"), VolumeText(1500 + expectedIn)},
            {QStringLiteral("Всего отправлено данных:"), VolumeText(42 + expectedOut)},
            {QStringLiteral("Максимальная скорость получения данных за всё время:"), speed(std::max(9e6, todayMaxIn))},
            {QStringLiteral("Максимальная скорость отправки данных за всё время:"),
             speed(std::max(1.2e6, todayMaxOut))},
            {QStringLiteral("Получено данных за период:"), VolumeText(expectedIn)},
            {QStringLiteral("Отправлено данных за период:"), VolumeText(expectedOut)},
            {QStringLiteral("Максимальная скорость получения за период:"), speed(todayMaxIn)},
            {QStringLiteral("Максимальная скорость отправки за период:"), speed(todayMaxOut)},
        };
        QElapsedTimer t;
        t.start();
        bool all = false;
        while (!all && t.elapsed() < 5000) {
            all = true;
            for (const auto &[caption, value] : expected)
                all = all && figure(caption) == value;
            if (!all)
                QTest::qWait(200);
        }
        for (const auto &[caption, value] : expected)
            QCOMPARE(figure(caption), value);
    }

    // Resting the pointer on the tray icon brings the hint with the state
    // and the day's amounts (its timing and look are tst_net_hint's).
    void hintOnHover()
    {
        QVERIFY(expectedIn >= 0);
        const std::optional<QRect> icon = test::TrayIconWindow(display);
        QVERIFY(icon);
        QVERIFY(Pointer(icon->center()));
        test::WindowState hint;
        QVERIFY2(test::WaitForHint(display, true, 3000, &hint) >= 0, "no hint");
        const auto window = AccessibleWindowAt(hint.geometry);
        QVERIFY(window);
        const QStringList texts = ShownTexts(*window);
        QVERIFY2(texts.contains(qvol::ui::StateHeadlineText(qvol::Connected)), qPrintable(texts.join(u'|')));
        QVERIFY2(texts.contains(QStringLiteral("Скорость загрузки: ") + kQuiet.arg(VolumeText(expectedIn))),
                 qPrintable(texts.join(u'|')));
        QVERIFY2(texts.contains(QStringLiteral("Скорость выгрузки: ") + kQuiet.arg(VolumeText(expectedOut))),
                 qPrintable(texts.join(u'|')));
        QVERIFY(Pointer(QPoint(5, 5)));
        QVERIFY2(test::WaitForHint(display, false, 6000) >= 0, "the hint stayed");
    }

    // "Выход" in the tray menu asks first; "Да" ends the program with
    // status 0 and frees the single-instance lock.
    void exitFromTheTrayMenu()
    {
        const std::optional<QRect> icon = test::TrayIconWindow(display);
        QVERIFY(icon);
        QVERIFY(ClickAt(icon->center(), 3));
        QTest::qWait(500);
        // The last entry of the menu, then take it.
        QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("Up")}));
        QVERIFY(Xdo({QStringLiteral("key"), QStringLiteral("Return")}));

        const std::optional<Accessible> box =
            WaitForWindow(kTitle, QStringLiteral("Вы действительно хотите закрыть программу?"));
        QVERIFY2(box, "no confirmation");
        QCOMPARE(program.state(), QProcess::Running);
        const auto yes = a11y->FindNamed(*box, QStringLiteral("Да"));
        QVERIFY2(yes, qPrintable(ShownTexts(*box).join(u'|')));
        QVERIFY(ClickAt(a11y->Extents(*yes).center()));

        QVERIFY2(program.waitForFinished(10000), "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QString lockPath = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/quorvane-ostrelink.lock");
        const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY2(fd >= 0, qPrintable(lockPath));
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        QVERIFY2(free, "the single-instance lock is still held");
    }
};

int main(int argc, char **argv)
{
    // This process and everything it starts live in a network namespace of
    // their own, with their own hosts file.
    g_hostsWithNameHost = "127.0.0.1 localhost\n" + PeerAddress() + ' ' + QByteArray(build::kNameHost) + '\n';
    test::PrivateNetworkRun run;
    run.hosts = g_hostsWithNameHost;
    return test::RunInPrivateNetwork<TestNetProgram>(argc, argv, run);
}

#include "tst_net_program.moc"
