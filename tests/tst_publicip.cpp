// The public IP lookup against a small HTTP server of the test's own on
// 127.0.0.1, with the label, the error box and the clipboard it leads to.
#include "TestSupport.h"

#include "platform/ui/Clipboard.h"
#include "platform/ui/Dialogs.h"
#include "probe/PublicIp.h"
#include "shell/ui/Application.h"
#include "shell/ui/Forms.h"
#include "shell/ui/ProbeWiring.h"
#include "shell/ui/Unit1.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace qvol;

namespace {

// Accepts connections on 127.0.0.1. The first one's request is recorded and
// answered as the mode says; later ones (a client sending the GET again) are
// only counted and closed. Every wait is bounded.
class OneShotServer {
public:
    enum class Mode {
        Answer,         // send the answer, then close
        Hold,           // answer nothing, keep the connection open until stopped
        AnswerThenHold, // send the answer and keep the connection open (keep-alive)
        Reset,          // reset the connection instead of answering
        Close,          // close the connection without answering
    };
    // Binds to port 0 on the loopback address (a{} leaves sin_port zero), so the kernel picks a
    // free port, which getsockname then reads back. On any failure the constructor returns early
    // with m_port still 0 and no thread started; the tests check port() != 0 before using the
    // server.
    explicit OneShotServer(QByteArray answer, Mode mode = Mode::Answer) : m_answer(std::move(answer)), m_mode(mode)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        // The thread starts only after m_fd and m_port are set, since serve reads m_fd from the
        // new thread.
        m_thread = std::thread([this] { serve(); });
    }
    // Setting m_stop first ends every waitReadable loop and every Hold sleep within about 50 ms,
    // so join returns quickly. The listening socket is closed only after the join, so serve never
    // works on a closed descriptor.
    ~OneShotServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    quint16 port() const { return m_port; }
    // The server thread writes m_request, so it is read under the same mutex and returned as a
    // copy.
    QByteArray request() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_request;
    }
    // Atomic, because serve increments it on its own thread while the test reads it.
    int connections() const { return m_connections; }

private:
    // Polls in 50 ms slices rather than one long poll, so a stop request is seen within one slice.
    // For example, totalMs = 20000 allows up to 400 slices. Any event poll reports, including an
    // error or hang-up, counts as readable and returns true.
    bool waitReadable(int fd, int totalMs)
    {
        for (int waited = 0; waited < totalMs && !m_stop; waited += 50) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0)
                return true;
        }
        return false;
    }
    // Waits up to 20 s for the first client. If none comes, or accept fails, the thread ends with
    // no request recorded and the connection count stays at 0.
    void serve()
    {
        if (!waitReadable(m_fd, 20000))
            return;
        const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        // Counted before answering, so a connection kept open by Hold or AnswerThenHold already
        // shows in connections().
        ++m_connections;
        answer(c);
        // Count whoever comes again until the test is over.
        while (waitReadable(m_fd, 20000)) {
            const int again = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (again >= 0) {
                ++m_connections;
                ::close(again);
            }
        }
    }
    // Reads only up to the blank line that ends the headers, because the GET carries no body.
    // Reading also stops at 64 KiB, after 5 s of silence, or when the peer closes or recv fails;
    // whatever arrived by then is recorded.
    void answer(int c)
    {
        QByteArray req;
        char buf[4096];
        while (!req.contains("\r\n\r\n") && req.size() < 65536 && waitReadable(c, 5000)) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            req.append(buf, n);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_request = req;
        }
        // With linger on and a zero timeout, the close below sends a reset instead of a normal
        // FIN. The option must be set before close, and Reset mode sends no answer.
        if (m_mode == Mode::Reset) {
            linger l{1, 0}; // close with a reset
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        // send may write only part of the buffer, so it loops until every byte is out.
        // MSG_NOSIGNAL turns a peer that has already gone into an error return, which ends the
        // loop, instead of a SIGPIPE.
        if (m_mode == Mode::Answer || m_mode == Mode::AnswerThenHold) {
            qsizetype sent = 0;
            while (sent < m_answer.size()) {
                const ssize_t n = ::send(c, m_answer.constData() + sent, size_t(m_answer.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
        }
        // Keeps the connection open for at most 400 × 50 ms = 20 s, checking m_stop between
        // sleeps. Close mode falls through both branches and closes at once without answering.
        if (m_mode == Mode::Hold || m_mode == Mode::AnswerThenHold) {
            for (int i = 0; i < 400 && !m_stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::close(c);
    }

    QByteArray m_answer;
    Mode m_mode;
    std::atomic<int> m_connections{0};
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // Mutable so that the const request() can lock it.
    mutable std::mutex m_mutex;
    QByteArray m_request;
};

QByteArray Ok(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// A port on which nothing listens.
quint16 ClosedPort()
{
    // The socket is bound only to learn a free loopback port and is then closed without ever
    // listening, so a connection to that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Starts the main window's lookup and waits until its outcome is on the
// window: false when it never came.
bool Lookup()
{
    // The spy is attached to the lookup object the call returns. wait runs the event loop for up
    // to 20 s and returns true once finished is emitted.
    QSignalSpy done(ui::LookupPublicIp(Form1), &PublicIpLookup::finished);
    return done.wait(20000);
}

} // namespace

class TestPublicIp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void lookup_data();
    void lookup();
    void requestCarriesTheHeaders();
    void oneRequestAndHowItEnds_data();
    void oneRequestAndHowItEnds();
    void failedLookupCopiesEmptyText();
    void buttonOnTheIpLine_data();
    void buttonOnTheIpLine();
    void windowThreadGoesOnMeanwhile();

private:
    // Each message box the code asks for, recorded by the hook set in init as "error: " or "other:
    // " followed by the text, instead of being shown.
    QStringList m_boxes;
    test::ScopedUserDirs *m_dirs = nullptr;
};

// Runs once for all tests. The start-up hooks replace the lookup, sampler and probe with no-ops,
// so only the lookups the tests start themselves ever run.
void TestPublicIp::initTestCase()
{
    m_dirs = new test::ScopedUserDirs;
    // The start-up runs without workers; an error box of the lookup waits
    // for it.
    ui::StartupHooks hooks;
    hooks.lookupPublicIp = [](TForm1 *) {};
    hooks.startSampler = [] {};
    hooks.startProbe = [] {};
    hooks.trayAvailable = [] { return true; };
    ui::SetStartupHooks(hooks);
    Form1 = new TForm1;
    ui::ConnectMainWindow(Form1); // the window's requests reach the program, as at a real start
    Form1->StartStartupTimer();
    // The tests' lookups rely on start-up having finished; QTRY_VERIFY keeps the event loop
    // running until it has.
    QTRY_VERIFY(Form1->StartedUp());
}

// Resets things before every test and data row. The address kept by the window is cleared, and the
// label gets a text no lookup writes. That lets a row tell a lookup that left the label alone
// (with an error box) from one that wrote an empty address ("Ваш IP: ").
void TestPublicIp::init()
{
    m_boxes.clear();
    ui::SetMessageHook([this](const QString &text, ui::MsgKind kind) {
        m_boxes << (kind == ui::MsgKind::Error ? QStringLiteral("error: ") : QStringLiteral("other: ")) + text;
        return QMessageBox::Ok;
    });
    Form1->ShowPublicIp(QString());
    qvol::test::Control<qvol::ui::TLabel>(Form1, "Label2")->setText(QStringLiteral("Ваш IP: нет данных"));
}

void TestPublicIp::cleanup()
{
    // Removes the hook, whose lambda captures this, once each test is done.
    ui::SetMessageHook(nullptr);
}

void TestPublicIp::lookup_data()
{
    QTest::addColumn<QByteArray>("answer"); // empty: nothing listens
    QTest::addColumn<bool>("hold");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("box"); // start of the error box text, empty: no box
    QTest::addColumn<QString>("clipboard");

    // The label a failed lookup leaves untouched. Compare the refused-connection row, where the
    // label changes to the bare prefix and no box appears.
    const QString keep = QStringLiteral("Ваш IP: нет данных");
    QTest::newRow("address") << Ok("203.0.113.7") << false << QStringLiteral("Ваш IP: 203.0.113.7") << QString()
                             << QStringLiteral("203.0.113.7");
    QTest::newRow("body with a line break, kept as it is")
        << Ok("203.0.113.7\r\n") << false << QStringLiteral("Ваш IP: 203.0.113.7\r\n") << QString()
        << QStringLiteral("203.0.113.7\r\n");
    QTest::newRow("markup stays text") << Ok("<b>1.2.3.4</b>") << false << QStringLiteral("Ваш IP: <b>1.2.3.4</b>")
                                       << QString() << QStringLiteral("<b>1.2.3.4</b>");
    QTest::newRow("500 status") << QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n"
                                              "Connection: close\r\n\r\noops")
                                << false << keep << QStringLiteral("error: HTTP/1.1 500") << QString();
    QTest::newRow("redirect is not followed")
        << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n"
                      "Connection: close\r\n\r\n")
        << false << keep << QStringLiteral("error: HTTP/1.1 302") << QString();
    QTest::newRow("refused connection") << QByteArray() << false << QStringLiteral("Ваш IP: ") << QString()
                                        << QString();
    // The "-" only keeps the answer non-empty so that a server is started; in Hold mode it is
    // never sent. The 1500 ms limit of the lookup then runs out.
    QTest::newRow("server that never answers")
        << QByteArray("-") << true << keep << QStringLiteral("error: Read timed out.") << QString();
    QTest::newRow("1 MiB body") << Ok(QByteArray(1 << 20, '7')) << false << keep
                                << QStringLiteral("error: The server's answer is longer") << QString();
    // The chunk size is hex 1000 = 4096 bytes, and 256 chunks give exactly 1 MiB with no
    // Content-Length, matching the row above.
    QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (int i = 0; i < 256; ++i)
        chunked += "1000\r\n" + QByteArray(4096, '8') + "\r\n";
    chunked += "0\r\n\r\n";
    QTest::newRow("1 MiB body without a length")
        << chunked << false << keep << QStringLiteral("error: The server's answer is longer") << QString();
}

void TestPublicIp::lookup()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, hold);
    QFETCH(QString, label);
    QFETCH(QString, box);
    QFETCH(QString, clipboard);

    std::unique_ptr<OneShotServer> server;
    quint16 port = 0;
    // An empty answer column means no server at all: the URL points at a port where nothing
    // listens.
    if (answer.isEmpty()) {
        port = ClosedPort();
    } else {
        server =
            std::make_unique<OneShotServer>(answer, hold ? OneShotServer::Mode::Hold : OneShotServer::Mode::Answer);
        port = server->port();
        QVERIFY(port != 0);
    }
    SetPublicIpEndpoint({QUrl(QStringLiteral("http://127.0.0.1:%1/getip.php").arg(port)), 1500});

    QVERIFY(Lookup());

    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label2")->text(), label);
    // Plain text format makes the markup row show its tags literally instead of rendering them.
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label2")->textFormat(), Qt::PlainText);
    if (box.isEmpty()) {
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'|')));
        // The main window keeps the address and hands it to the clipboard.
        QCOMPARE(Form1->PublicIp(), clipboard);
        ui::CopyIpToClipboard(Form1);
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), clipboard);
    } else {
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(m_boxes[0].startsWith(box), qPrintable(m_boxes[0]));
    }
}

void TestPublicIp::requestCarriesTheHeaders()
{
    // The exact bytes of the request are checked below, so this test fails if the client adds or
    // reorders any header.
    OneShotServer server(Ok("198.51.100.1"));
    SetPublicIpEndpoint({QUrl(QStringLiteral("http://127.0.0.1:%1/getip.php").arg(server.port())), 5000});
    QVERIFY(Lookup());
    const QByteArray req = server.request();
    QVERIFY2(req.startsWith("GET /getip.php HTTP/1."), req.constData());
    QVERIFY2(req.contains("\r\nAccept: text/html, */*\r\n"), req.constData());
    QVERIFY2(req.contains("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"), req.constData());
    // Those headers and nothing of the client's own (compression, language,
    // keep-alive).
    QCOMPARE(req, "GET /getip.php HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) +
                      "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n");
}

// How the server ends the exchange decides between the address, a silent
// socket failure and an error box; the GET is never sent twice.
void TestPublicIp::oneRequestAndHowItEnds_data()
{
    using Mode = OneShotServer::Mode;
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<OneShotServer::Mode>("mode");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("box"); // start of the error box text, empty: no box
    const QString keep = QStringLiteral("Ваш IP: нет данных");
    // A reset counts as a socket failure: the label gets an empty address and no box appears, as
    // with a refused connection.
    QTest::newRow("reset by the server: a socket failure")
        << QByteArray() << Mode::Reset << QStringLiteral("Ваш IP: ") << QString();
    QTest::newRow("closed before answering: an error")
        << QByteArray() << Mode::Close << keep << QStringLiteral("error: Connection closed");
    QTest::newRow("closed within the body: an error")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n1.2.3.4") << Mode::Answer << keep
        << QStringLiteral("error: Connection closed");
    // The connection stays open after the answer, so the lookup must end by Content-Length.
    // Waiting for the close instead would hit the 3000 ms limit and raise a box.
    QTest::newRow("kept alive after a whole answer")
        << Ok("192.0.2.9") << Mode::AnswerThenHold << QStringLiteral("Ваш IP: 192.0.2.9") << QString();
    QTest::newRow("no length, body up to the close") << QByteArray("HTTP/1.0 200 OK\r\n\r\n192.0.2.10") << Mode::Answer
                                                     << QStringLiteral("Ваш IP: 192.0.2.10") << QString();
    QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                           "4\r\n192.\r\n7\r\n0.2.11\n\r\n0\r\n\r\n")
                             << Mode::AnswerThenHold << QStringLiteral("Ваш IP: 192.0.2.11\n") << QString();
    QTest::newRow("interim answer first") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n" + Ok("192.0.2.12"))
                                          << Mode::Answer << QStringLiteral("Ваш IP: 192.0.2.12") << QString();
    // 0xE9 0xFF is not valid UTF-8, so each byte becomes the character of the same code, U+00E9
    // and U+00FF.
    QTest::newRow("not UTF-8: one character per byte")
        << Ok("\xe9\xff 1.2.3.4") << Mode::Answer << QStringLiteral("Ваш IP: \u00e9\u00ff 1.2.3.4") << QString();
    QTest::newRow("UTF-8") << Ok("адрес 1.2.3.4") << Mode::Answer << QStringLiteral("Ваш IP: адрес 1.2.3.4")
                           << QString();
}

void TestPublicIp::oneRequestAndHowItEnds()
{
    QFETCH(QByteArray, answer);
    QFETCH(OneShotServer::Mode, mode);
    QFETCH(QString, label);
    QFETCH(QString, box);
    OneShotServer server(answer, mode);
    QVERIFY(server.port() != 0);
    SetPublicIpEndpoint({QUrl(QStringLiteral("http://127.0.0.1:%1/getip.php").arg(server.port())), 3000});
    QVERIFY(Lookup());
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label2")->text(), label);
    if (box.isEmpty()) {
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'|')));
        // The clipboard gets the body's own characters.
        ui::CopyIpToClipboard(Form1);
        // The expected copy is the label without its 8-character "Ваш IP: " prefix.
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard),
                 label.mid(QStringLiteral("Ваш IP: ").size()));
    } else {
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(m_boxes[0].startsWith(box), qPrintable(m_boxes[0]));
    }
    QTest::qWait(300); // a client that sends again does so at once
    // Exactly one connection means the client never sent the GET a second time, however the
    // exchange ended.
    QCOMPARE(server.connections(), 1);
}

void TestPublicIp::failedLookupCopiesEmptyText()
{
    // The clipboard is preset with other text, so the check below proves that the copy overwrote
    // it with an empty text.
    ui::SetClipboardText(QStringLiteral("something else"));
    SetPublicIpEndpoint({QUrl(QStringLiteral("http://127.0.0.1:%1/getip.php").arg(ClosedPort())), 1500});
    QVERIFY(Lookup());
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label2")->text(), QStringLiteral("Ваш IP: "));
    ui::CopyIpToClipboard(Form1);
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QString());
}

// A right-button press on the IP line asks for the copy of the address; the
// other buttons leave the clipboard alone.
void TestPublicIp::buttonOnTheIpLine_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("copied");
    QTest::newRow("right") << Qt::RightButton << true;
    QTest::newRow("left") << Qt::LeftButton << false;
    QTest::newRow("middle") << Qt::MiddleButton << false;
}

void TestPublicIp::buttonOnTheIpLine()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, copied);
    ui::SetClipboardText(QStringLiteral("something else"));
    // Sets the address directly, without a lookup, so only the mouse press is under test.
    Form1->ShowPublicIp(QStringLiteral("203.0.113.9"));
    QTest::mousePress(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label2"), button);
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard),
             copied ? QStringLiteral("203.0.113.9") : QStringLiteral("something else"));
}

// The request runs on a thread of its own: while the server holds its
// answer back, LookupPublicIp has returned and the window thread serves its
// timers; the time-out's box comes afterwards.
void TestPublicIp::windowThreadGoesOnMeanwhile()
{
    // The server holds for up to 20 s, well past the lookup's 3000 ms limit, so the lookup can
    // only end by timing out.
    OneShotServer server("-", OneShotServer::Mode::Hold);
    QVERIFY(server.port() != 0);
    SetPublicIpEndpoint({QUrl(QStringLiteral("http://127.0.0.1:%1/getip.php").arg(server.port())), 3000});
    PublicIpLookup *lookup = ui::LookupPublicIp(Form1);
    QSignalSpy done(lookup, &PublicIpLookup::finished);
    bool fired = false;
    // A zero-delay timer on the window fires only when the window thread's event loop runs. So it
    // fires while the request is pending only if LookupPublicIp did not block.
    QTimer::singleShot(0, Form1, [&fired] { fired = true; });
    QTRY_VERIFY(fired);
    // Still running after the timer fired: the timer ran before the lookup ended.
    QVERIFY(lookup->IsRunning());
    QCOMPARE(done.count(), 0);
    QVERIFY(m_boxes.isEmpty());
    QVERIFY(done.wait(20000));
    // Exactly one box arrives, and only after finished.
    QCOMPARE(m_boxes, QStringList{QStringLiteral("error: Read timed out.")});
    QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label2")->text(), QStringLiteral("Ваш IP: нет данных"));
}

QTEST_MAIN(TestPublicIp)
#include "tst_publicip.moc"
