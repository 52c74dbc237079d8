/*
 * Performs one blocking HTTP/1.1 GET over IPv4 on a nonblocking socket, with a single Deadline
 * bounding resolution, connection, sending and reading together. HttpGet resolves the host,
 * connects, writes a request made of the URL and the caller's headers, then feeds each recv result
 * to ResponseParser until it answers Done or Error. The parser buffers the bytes, splits off the
 * head, skips 1xx interim answers and takes the body by Content-Length, by chunks or up to the
 * close, holding it within maxBody. Socket failures come back as SocketError with the errno text;
 * protocol, size and status failures come back as Failed.
 */
#include "platform/HttpGet.h"

#include "platform/Errno.h"

#include "platform/IcmpClient.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The request is written and read on a plain socket rather than through Qt
// Network: Qt sends a second GET when a server closes the connection before
// answering, adds headers of its own (Accept-Encoding, Accept-Language,
// Connection: Keep-Alive) and reports a connection reset by the server like
// an orderly close. Here exactly one request with exactly the given headers
// is sent, and a reset is told apart from a close.

namespace qvol {

namespace {

// A head whose blank line has not arrived by the time more than 16 KiB are buffered is rejected.
constexpr qsizetype kMaxHeaderBytes = 16 * 1024;

class Deadline {
public:
    // A negative timeout is clamped to 0, so the deadline has expired at once; Remaining never
    // goes below 0. Example: Deadline(500) read after 620 ms gives Remaining() == 0.
    explicit Deadline(int ms) : m_ms(std::max(ms, 0)) { m_clock.start(); }
    int Remaining() const { return int(std::max<qint64>(0, m_ms - m_clock.elapsed())); }
    bool Expired() const { return Remaining() == 0; }

private:
    qint64 m_ms;
    QElapsedTimer m_clock;
};

// Closes the socket on every return path of HttpGet.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Waits for the socket until the deadline: true when it is ready.
bool WaitFor(int fd, short events, const Deadline &deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        // Once the deadline has expired the timeout is 0, so poll only checks and returns.
        const int r = ::poll(&p, 1, deadline.Remaining());
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        // EINTR repeats the poll with the remaining time computed again.
        if (errno != EINTR)
            return true; // let the following call report the error
    }
}

HttpGetResult Fail(HttpGetResult::Kind kind, const QString &text)
{
    HttpGetResult r;
    r.kind = kind;
    r.errorText = text;
    return r;
}

HttpGetResult TimedOut()
{
    return Fail(HttpGetResult::Kind::Failed, QStringLiteral("Read timed out."));
}

HttpGetResult TooLong(qint64 max)
{
    return Fail(HttpGetResult::Kind::Failed, QStringLiteral("The server's answer is longer than %1 bytes.").arg(max));
}

HttpGetResult ClosedEarly()
{
    // Used when the parser stopped with an empty error text, that is, the connection ended before
    // the answer was complete.
    return Fail(HttpGetResult::Kind::Failed, QStringLiteral("Connection closed gracefully."));
}

// Reading failures that belong to the socket (the peer reset the
// connection, the network went away) as opposed to the protocol.
HttpGetResult SocketFailure(int error)
{
    return Fail(HttpGetResult::Kind::SocketError, ErrnoText(error));
}

// The answer as it arrives: head, then a body by length, by chunks or up to
// the close of the connection.
class ResponseParser {
public:
    explicit ResponseParser(qint64 maxBody) : m_maxBody(maxBody) {}

    enum class State { NeedMore, Done, Error };

    // Feeds bytes; `closed` when the peer ended the connection.
    State Feed(const char *data, qsizetype n, bool closed)
    {
        m_buffer.append(data, n);
        for (;;) {
            if (!m_haveHead) {
                const qsizetype end = m_buffer.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (m_buffer.size() > kMaxHeaderBytes)
                        return Error(QStringLiteral("The server's answer has an oversized header."));
                    // A close before the head is complete is an error with empty text, which
                    // HttpGet reports as ClosedEarly.
                    return closed ? Error(QString()) : State::NeedMore;
                }
                if (!ParseHead(m_buffer.left(end)))
                    return State::Error;
                // Drops the head together with its closing blank line (4 bytes), leaving only body
                // bytes.
                m_buffer.remove(0, end + 4);
                if (m_status >= 100 && m_status < 200) { // an interim answer: the real one follows
                    m_haveHead = false;
                    // Resetting the framing keeps an interim head's headers from applying to the
                    // real answer; one buffer holding "100 Continue" and then "200 OK" is parsed
                    // in a single Feed.
                    m_contentLength = -1;
                    m_chunked = false;
                    continue;
                }
                m_haveHead = true;
            }
            // Once m_haveHead is set, every later Feed goes straight to the body parser.
            return m_chunked ? FeedChunked(closed) : FeedPlain(closed);
        }
    }

    int status() const { return m_status; }
    QByteArray reason() const { return m_reason; }
    QByteArray body() const { return m_body; }
    QString error() const { return m_error; }
    bool tooLong() const { return m_tooLong; }

private:
    State Error(const QString &text)
    {
        m_error = text;
        return State::Error;
    }

    bool ParseHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QByteArray statusLine = lines.value(0).trimmed();
        // HTTP/1.1 200 OK
        const QList<QByteArray> parts = statusLine.split(' ');
        bool ok = false;
        if (parts.size() >= 2 && parts[0].startsWith("HTTP/"))
            m_status = parts[1].toInt(&ok);
        // Any number from 100 to 999 after an HTTP/ word is accepted as the status.
        if (!ok || m_status < 100 || m_status > 999) {
            m_error = QStringLiteral("The server's answer is not HTTP.");
            return false;
        }
        // Example: for "HTTP/1.1 404 Not Found" the offset is 8 + 1 + 3 = 12, and mid(12) trimmed
        // gives "Not Found".
        m_reason = statusLine.mid(parts[0].size() + 1 + parts[1].size()).trimmed();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines without a colon, or that begin with one, are skipped.
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                // A later Content-Length replaces an earlier one; -1 means none was given.
                m_contentLength = value.toLongLong(&ok);
                if (!ok || m_contentLength < 0) {
                    m_error = QStringLiteral("The server's answer has an invalid length.");
                    return false;
                }
            } else if (name == "transfer-encoding") {
                // Chunked framing wins over any Content-Length, because Feed checks m_chunked
                // first.
                m_chunked = value.toLower().contains("chunked");
            }
        }
        return true;
    }

    State Append(const QByteArray &bytes)
    {
        // An addition that would pass the limit is refused whole and marks the answer as too long.
        if (m_body.size() + bytes.size() > m_maxBody) {
            m_tooLong = true;
            return State::Error;
        }
        m_body += bytes;
        return State::NeedMore;
    }

    State FeedPlain(bool closed)
    {
        // A declared length above the limit fails before any body byte is taken.
        if (m_contentLength > m_maxBody) {
            m_tooLong = true;
            return State::Error;
        }
        if (m_contentLength >= 0) {
            const qsizetype want = qsizetype(m_contentLength) - m_body.size();
            // Bytes past the declared length are dropped with the buffer. Example: length 10, 4
            // bytes held, 9 buffered: 6 are taken, the body reaches 10 (Done) and 3 are discarded.
            m_body += m_buffer.left(want);
            m_buffer.clear();
            if (m_body.size() == m_contentLength)
                return State::Done;
            return closed ? Error(QString()) : State::NeedMore;
        }
        // No length: the body runs to the close of the connection.
        if (Append(m_buffer) == State::Error)
            return State::Error;
        m_buffer.clear();
        // Without a length the close is the normal end of the body.
        return closed ? State::Done : State::NeedMore;
    }

    State FeedChunked(bool closed)
    {
        for (;;) {
            // m_chunkLeft counts the data bytes still owed by the current chunk; m_afterChunk
            // marks the CRLF still expected after them.
            if (m_chunkLeft == 0) {
                const qsizetype eol = m_buffer.indexOf("\r\n");
                if (eol < 0)
                    return closed ? Error(QString()) : State::NeedMore;
                if (m_afterChunk) { // the CRLF that ends a chunk's data
                    m_buffer.remove(0, eol + 2);
                    m_afterChunk = false;
                    continue;
                }
                bool ok = false;
                // Chunk extensions after ';' are ignored. Example: "1a;x=y" gives 0x1a = 26 bytes.
                const qint64 size = m_buffer.left(eol).split(';').value(0).trimmed().toLongLong(&ok, 16);
                if (!ok || size < 0)
                    return Error(QStringLiteral("The server's answer has an invalid chunk."));
                m_buffer.remove(0, eol + 2);
                if (size == 0)
                    return State::Done; // trailers are not needed
                // The limit is checked when a chunk is announced, before its data is read.
                if (m_body.size() + size > m_maxBody) {
                    m_tooLong = true;
                    return State::Error;
                }
                m_chunkLeft = size;
            }
            // A chunk may span several Feed calls; what remains of it stays in m_chunkLeft.
            const qsizetype take = qsizetype(std::min<qint64>(m_chunkLeft, m_buffer.size()));
            m_body += m_buffer.left(take);
            m_buffer.remove(0, take);
            m_chunkLeft -= take;
            if (m_chunkLeft > 0)
                return closed ? Error(QString()) : State::NeedMore;
            // A full chunk has been taken, so the loop next consumes its trailing CRLF.
            m_afterChunk = true;
        }
    }

    qint64 m_maxBody;
    QByteArray m_buffer;
    bool m_haveHead = false;
    int m_status = 0;
    QByteArray m_reason;
    qint64 m_contentLength = -1;
    bool m_chunked = false;
    qint64 m_chunkLeft = 0;
    bool m_afterChunk = false;
    QByteArray m_body;
    QString m_error; // empty with Error: the connection ended too early
    bool m_tooLong = false;
};

} // namespace

HttpGetResult HttpGet(const QUrl &url, const HttpGetOptions &options)
{
    const Deadline deadline(options.timeoutMs);
    // Only plain http with a host is served; https and other schemes are refused.
    if (url.scheme() != QLatin1String("http") || url.host().isEmpty())
        return Fail(HttpGetResult::Kind::Failed, QStringLiteral("Unsupported address: %1").arg(url.toString()));
    const quint16 port = quint16(url.port(80));

    quint32 address = 0;
    try {
        // ResolveIPv4 reports failure by throwing IcmpError; a failure once the deadline has
        // expired is reported as a timeout.
        address = ResolveIPv4(url.host(), deadline.Remaining());
    } catch (const IcmpError &e) {
        if (deadline.Expired())
            return TimedOut();
        return Fail(HttpGetResult::Kind::SocketError, QString::fromUtf8(e.what()));
    }

    Fd sock;
    // Nonblocking, so connect, send and recv can each be bounded by WaitFor and the deadline.
    sock.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock.fd < 0)
        return SocketFailure(errno);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    // EINPROGRESS means the connection is pending; writability then signals the outcome, which
    // SO_ERROR reports.
    if (::connect(sock.fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        if (errno != EINPROGRESS)
            return SocketFailure(errno);
        if (!WaitFor(sock.fd, POLLOUT, deadline))
            return TimedOut();
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            error = errno;
        if (error != 0)
            return SocketFailure(error);
    }

    // GET path HTTP/1.1, the Host line, then the caller's headers alone.
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // The port joins the Host line only when the URL names one, even if it is 80.
    if (url.port() != -1)
        host += ':' + QByteArray::number(port);
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : options.headers)
        request += name + ": " + value + "\r\n";
    request += "\r\n";

    qsizetype sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL makes a closed peer fail with EPIPE instead of raising SIGPIPE.
        const ssize_t n = ::send(sock.fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n >= 0) {
            sent += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return SocketFailure(errno);
        if (!WaitFor(sock.fd, POLLOUT, deadline))
            return TimedOut();
    }

    ResponseParser parser(options.maxBodyBytes);
    char buffer[4096];
    ResponseParser::State state = ResponseParser::State::NeedMore;
    while (state == ResponseParser::State::NeedMore) {
        const ssize_t n = ::recv(sock.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            state = parser.Feed(buffer, n, false);
        } else if (n == 0) {
            // recv returning 0 is the peer's orderly close, handed to the parser as closed.
            state = parser.Feed(nullptr, 0, true);
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // After waiting, the loop calls recv again.
            if (!WaitFor(sock.fd, POLLIN, deadline))
                return TimedOut();
        } else {
            return SocketFailure(errno); // ECONNRESET above all
        }
    }

    HttpGetResult result;
    result.status = parser.status();
    if (state == ResponseParser::State::Error) {
        if (parser.tooLong())
            return TooLong(options.maxBodyBytes);
        // An error status says more than the broken body that follows it.
        const bool errorStatus = result.status != 0 && (result.status < 200 || result.status > 299);
        // Example: a 503 head followed by a close in the middle of the body is reported as
        // "HTTP/1.1 503 ...", not as an early close.
        if (!errorStatus)
            return parser.error().isEmpty() ? ClosedEarly() : Fail(HttpGetResult::Kind::Failed, parser.error());
    }
    if (result.status < 200 || result.status > 299) {
        result.kind = HttpGetResult::Kind::Failed;
        result.errorText =
            QStringLiteral("HTTP/1.1 %1 %2").arg(result.status).arg(QString::fromLatin1(parser.reason()));
        return result;
    }
    // A body is returned only with a 2xx status.
    result.kind = HttpGetResult::Kind::Ok;
    result.body = parser.body();
    return result;
}

} // namespace qvol
