// The program's start-up beside an address-echo page that answers badly,
// with the real windows, the real sampler and probe threads and a real
// modal error box. The page is a server of the test's own in a peer
// namespace behind a veth pair; the probe pings that peer and the sampler
// counts that veth. Each row runs in a process of its own (the worker
// threads live as long as their process), inside a network namespace of its
// own. Root only.
#include "NetMain.h"
#include "TestSupport.h"

#include "BuildSettings.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Widgets.h"
#include "probe/ProbeState.h"
#include "probe/ui/Texts.h"
#include "probe/ui/Unit2.h"
#include "probe/PublicIp.h"
#include "shell/ui/Application.h"
#include "shell/ui/Forms.h"
#include "shell/ui/Unit1.h"
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/ui/Unit3.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <sys/mount.h>
#include <unistd.h>

using namespace qvol;

namespace {

bool g_child = false; // a row's own process

constexpr quint16 kHttpPort = 8080;
constexpr quint16 kUdpPort = 47151;
constexpr int kLookupTimeoutMs = 4000;
const char kChildVariable[] = "QVOL_TEST_PUBLICIP_ROW";

enum class Answer { ErrorStatus, OversizedHeader, HugeBody, Redirect, SlowDrip };

// The address-echo page: listens in the peer namespace and answers the
// first request as told; later connections are only counted. Every wait is
// bounded, and the server ends when the object goes.
class EchoPage {
public:
    EchoPage(const QString &ns, Answer answer) : m_answer(answer)
    {
        m_thread = std::thread([this, ns] {
            const int nsFd = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + ns).constData(), O_RDONLY);
            const bool entered = nsFd >= 0 && ::setns(nsFd, CLONE_NEWNET) == 0;
            if (nsFd >= 0)
                ::close(nsFd);
            const int fd = entered ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(kHttpPort);
            const int on = 1;
            if (fd >= 0)
                ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
                m_failed = true;
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            m_listening = true;
            bool first = true;
            while (Readable(fd, 60000)) {
                const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    continue;
                ++m_connections;
                if (first)
                    Serve(c);
                first = false;
                ::close(c);
            }
            ::close(fd);
        });
    }
    ~EchoPage()
    {
        m_stop = true;
        m_thread.join();
    }
    bool WaitListening() const
    {
        for (int i = 0; i < 100 && !m_listening && !m_failed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return m_listening;
    }
    // The answer has begun and the client still holds the connection.
    bool Dripping() const { return m_sent > 0 && !m_clientGone; }
    int connections() const { return m_connections; }

private:
    bool Readable(int fd, int totalMs) const
    {
        for (int waited = 0; waited < totalMs && !m_stop; waited += 50) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0)
                return true;
        }
        return false;
    }
    // Waits up to ms for the client to close its side: true when it did.
    bool ClientClosed(int c, int ms)
    {
        if (!Readable(c, ms))
            return false;
        char b[512];
        const ssize_t n = ::recv(c, b, sizeof b, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    bool Send(int c, const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size() && !m_stop) {
            const ssize_t n = ::send(c, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
            m_sent += int(n);
        }
        return true;
    }
    void Serve(int c)
    {
        timeval t{2, 0}; // a client that stops reading cannot hold the server
        ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
        QByteArray request;
        char b[4096];
        while (!request.contains("\r\n\r\n") && request.size() < 65536 && Readable(c, 5000)) {
            const ssize_t n = ::recv(c, b, sizeof b, 0);
            if (n <= 0)
                return;
            request.append(b, n);
        }
        switch (m_answer) {
        case Answer::ErrorStatus:
            Send(c, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 5\r\nConnection: close\r\n\r\nbusy\n");
            break;
        case Answer::Redirect:
            Send(c, "HTTP/1.1 301 Moved Permanently\r\nLocation: http://10.201.33.2:8080/elsewhere\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        case Answer::OversizedHeader: {
            // 64 KB of header lines that never end; the connection stays.
            QByteArray head = "HTTP/1.1 200 OK\r\n";
            while (head.size() < 65536)
                head += "X-Filler: " + QByteArray(100, 'f') + "\r\n";
            Send(c, head);
            break;
        }
        case Answer::HugeBody: {
            // 10 MB up to the close, no length given.
            Send(c, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
            const QByteArray block(64 * 1024, '9');
            for (int i = 0; i < 160 && Send(c, block); ++i) {
            }
            break;
        }
        case Answer::SlowDrip: {
            // A good answer, one byte each quarter of a second: longer than
            // the lookup waits.
            const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\n203.0.113.9";
            for (char ch : answer) {
                if (!Send(c, QByteArray(1, ch)) || ClientClosed(c, 250))
                    break;
            }
            break;
        }
        }
        // Held until the client gives up.
        ClientClosed(c, 15000);
        m_clientGone = true;
    }

    Answer m_answer;
    std::thread m_thread;
    std::atomic<bool> m_stop{false}, m_listening{false}, m_failed{false}, m_clientGone{false};
    std::atomic<int> m_sent{0}, m_connections{0};
};

// InData of today's record of the adapter: -1 while there is none.
double StoredIn(const QString &adapter)
{
    return test::StoredFigure(DateKey(QDate::currentDate()), adapter, layout::kInData).value_or(-1);
}

// The names of this process's threads.
QStringList ThreadNames()
{
    QStringList names;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll().trimmed());
    }
    return names;
}

// What was seen while the error box was open.
struct WhileTheBoxIsOpen {
    bool seen = false;
    bool done = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool welcome = false;    // the welcome window was shown when the box came
    bool firstStart = false; // the first-run flag was written
    bool startedUp = false;
    QStringList threads;
    QString headline;   // what the probe put on the main window meanwhile
    double counted = 0; // megabytes the sampler stored meanwhile
};

} // namespace

class TestNetPublicIp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!test::IsRoot())
            QSKIP("needs root for network namespaces");
        if (g_child)
            QVERIFY2(test::PrivateNetwork().isolated, qPrintable(test::PrivateNetwork().error));
    }

    void startsBesideABadAnswer_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("boxText");
        QTest::newRow("error status") << Answer::ErrorStatus << QStringLiteral("HTTP/1.1 503 Service Unavailable");
        QTest::newRow("oversized header")
            << Answer::OversizedHeader << QStringLiteral("The server's answer has an oversized header.");
        QTest::newRow("10 MB body") << Answer::HugeBody
                                    << QStringLiteral("The server's answer is longer than 4096 bytes.");
        QTest::newRow("redirect") << Answer::Redirect << QStringLiteral("HTTP/1.1 301 Moved Permanently");
        QTest::newRow("slow drip") << Answer::SlowDrip << QStringLiteral("Read timed out.");
    }

    // The very first start, with a page that answers badly: the welcome
    // window, the first-run flag and both workers come at once; the error
    // box comes over the welcome window, and while it is open the probe
    // shows its results and the sampler counts the traffic that goes
    // through the adapter. During a slow answer the window thread serves
    // its events. The box leaves the label and the welcome window as they
    // were.
    void startsBesideABadAnswer()
    {
        if (!g_child) {
            runRowInItsOwnProcess();
            return;
        }
        QFETCH(Answer, answer);
        QFETCH(QString, boxText);

        test::ScopedUserDirs dirs;
        test::PeerNamespace peer(33);
        QByteArray log;
        QVERIFY2(peer.Create(&log), log.constData());
        // The probe's name host is the peer too.
        QVERIFY(test::RewriteInPlace(test::PrivateNetwork().hostsFile(), "127.0.0.1 localhost\n" +
                                                                             peer.peerAddress().toUtf8() + ' ' +
                                                                             QByteArray(build::kNameHost) + '\n'));
        const QString adapter = peer.localLink();
        {
            TRegistry reg;
            reg.OpenKey(layout::kProductKey, true);
            reg.WriteString(layout::kHost, peer.peerAddress());
            reg.WriteInteger(layout::kTimeout, 400);
            reg.WriteInteger(layout::kSounds, 0);
            reg.WriteString(layout::kCurrentAdapter, adapter);
            reg.CloseKey();
        }
        EchoPage page(peer.name(), answer);
        QVERIFY(page.WaitListening());
        SetPublicIpEndpoint(
            {QUrl(QStringLiteral("http://%1:%2/getip.php").arg(peer.peerAddress()).arg(kHttpPort)), kLookupTimeoutMs});

        const int localFd = test::BoundUdpSocket(kUdpPort);
        int peerFd = -1;
        QVERIFY(test::InNamespace(peer.name(), [&] { peerFd = test::BoundUdpSocket(kUdpPort); }));
        QVERIFY(localFd >= 0 && peerFd >= 0);
        std::thread traffic;

        // The real program but for its notification area and its exit.
        ui::StartupHooks hooks;
        hooks.trayAvailable = [] { return true; };
        hooks.statusNotifierTray = [] { return false; };
        ui::SetStartupHooks(hooks);
        ui::SetExitHook([](int) {});
        ui::SetMessageHook({}); // real modal boxes

        // The box runs an event loop of its own: what goes on meanwhile is
        // watched from a timer in it. Once the box is there, 4.2 MB are sent
        // to the adapter; the box is closed when the sampler has stored them
        // and the probe has shown the connection (or after 40 s).
        WhileTheBoxIsOpen box;
        QElapsedTimer open;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, [&] {
            auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!shown || !shown->isVisible() || box.done)
                return;
            if (!box.seen) {
                box.seen = true;
                open.start();
                box.text = shown->text();
                box.title = shown->windowTitle();
                box.icon = shown->icon();
                box.welcome = Form3 && Form3->isVisible();
                box.firstStart = test::ProductValueExists(layout::kFirstStart);
                box.startedUp = Form1 && Form1->StartedUp();
                const QString to = peer.localAddress();
                traffic = std::thread(
                    [peerFd, to] { test::SendDatagrams(peerFd, to.toUtf8().constData(), kUdpPort, 3000, 1400, 1000); });
            }
            box.threads = ThreadNames();
            box.headline = qvol::test::Control<ui::TLabel>(Form1, "Label1")->text();
            box.counted = StoredIn(adapter);
            if ((box.counted >= 3 && box.headline == qvol::ui::StateHeadlineText(qvol::Connected)) ||
                open.elapsed() > 40000) {
                box.done = true;
                shown->done(QMessageBox::Ok);
            }
        });
        watcher.start(50);

        ui::CreateForms();
        QVERIFY(Form1 && Form3 && Form7);
        auto *lookup = Form1->findChild<PublicIpLookup *>();
        QVERIFY(lookup);

        if (answer == Answer::SlowDrip) {
            // The page has begun its answer and goes on: the window thread
            // fires a timer and takes a click meanwhile.
            QTRY_VERIFY_WITH_TIMEOUT(page.Dripping(), 5000);
            bool fired = false;
            QTimer::singleShot(0, Form1, [&fired] { fired = true; });
            auto *logButton = qvol::test::Control<ui::TImage>(Form1, "LogBtn");
            const QPointF at(5, 5);
            QCoreApplication::postEvent(logButton,
                                        new QMouseEvent(QEvent::MouseButtonPress, at, logButton->mapToGlobal(at),
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(logButton,
                                        new QMouseEvent(QEvent::MouseButtonRelease, at, logButton->mapToGlobal(at),
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
            QTRY_VERIFY_WITH_TIMEOUT(fired && Form2->isVisible(), 1000);
            QVERIFY2(page.Dripping() && lookup->IsRunning() && !box.seen,
                     "the window thread waited for the page's answer");
        }

        QTRY_VERIFY_WITH_TIMEOUT(box.done, 60000);
        watcher.stop();
        if (traffic.joinable())
            traffic.join();
        ::close(localFd);
        ::close(peerFd);

        QCOMPARE(box.text, boxText);
        QCOMPARE(box.title, QStringLiteral("Quorvane Ostrelink"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY2(box.startedUp && box.firstStart, "the start-up waited for the box");
        QVERIFY2(box.welcome, "the welcome window came after the box");
        QVERIFY2(box.threads.contains(QStringLiteral("IS")) && box.threads.contains(QStringLiteral("doPing")),
                 qPrintable(box.threads.join(u' ')));
        QCOMPARE(box.headline, qvol::ui::StateHeadlineText(qvol::Connected));
        QVERIFY2(box.counted >= 3, qPrintable(QStringLiteral("%1 MB stored").arg(box.counted)));

        // Closed: the label keeps its design text, the welcome window stays,
        // and the page was asked once (no redirect followed, no second try).
        QCOMPARE(qvol::test::Control<ui::TLabel>(Form1, "Label2")->text(), QStringLiteral("Ваш IP: нет данных"));
        QVERIFY(Form3->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(page.connections(), 1);
    }

private:
    void runRowInItsOwnProcess()
    {
        QProcess row;
        row.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        row.setProcessEnvironment(env);
        row.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("startsBesideABadAnswer:") + QString::fromUtf8(QTest::currentDataTag())});
        QVERIFY(row.waitForStarted(5000));
        if (!row.waitForFinished(120000)) {
            row.kill();
            row.waitForFinished(5000);
            QFAIL(qPrintable(QStringLiteral("the row did not end:\n") + QString::fromUtf8(row.readAll())));
        }
        const QByteArray output = row.readAll();
        QVERIFY2(row.exitStatus() == QProcess::NormalExit && row.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : TestNetPublicIp::startsBesideABadAnswer("), output.constData());
    }
};

int main(int argc, char **argv)
{
    g_child = qEnvironmentVariableIsSet(kChildVariable);
    // A row's process and everything it starts live in a network namespace
    // of their own, with their own hosts file; the worker threads never end.
    test::PrivateNetworkRun run;
    run.enter = g_child;
    run.threadsOutliveRun = true;
    return test::RunInPrivateNetwork<TestNetPublicIp, QApplication>(argc, argv, run);
}

#include "tst_net_publicip.moc"
