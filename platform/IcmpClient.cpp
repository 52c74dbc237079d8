#include "platform/IcmpClient.h"

#include "platform/Errno.h"
#include "platform/Log.h"
#include "platform/Netlink.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qvol {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCookieSize = 16;
constexpr int kMaxAbandonedLookups = 8;
constexpr int kDrainLimit = 256;

std::mutex g_choiceMutex;
std::optional<IcmpMethod> g_choice; // the way kept for the run

// One name lookup handed to the resolver threads.
struct Lookup {
    QByteArray name;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false; // the asker stopped waiting
    int status = 0;
    quint32 address = 0;
};

void RunLookup(Lookup &lookup)
{
    {
        std::lock_guard<std::mutex> lock(lookup.mutex);
        if (lookup.abandoned)
            return; // nobody waits for it any more
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_RAW;
    addrinfo *result = nullptr;
    const int status = getaddrinfo(lookup.name.constData(), nullptr, &hints, &result);
    quint32 address = 0;
    if (status == 0 && result && result->ai_addr && result->ai_family == AF_INET)
        address = reinterpret_cast<const sockaddr_in *>(result->ai_addr)->sin_addr.s_addr;
    if (result)
        freeaddrinfo(result);
    {
        std::lock_guard<std::mutex> lock(lookup.mutex);
        lookup.finished = true;
        lookup.status = status;
        lookup.address = address;
    }
    lookup.done.notify_all();
}

// The resolver threads. One stays for the life of the process and serves the
// lookups one after the other; a lookup that arrives while every thread is
// busy (one stuck with a silent name server) gets a thread of its own, at
// most kMaxAbandonedLookups in all, which ends after a minute without work.
// A lookup asked for from another network namespace than the threads' runs
// on a thread of its own that ends with it. Never destroyed: its threads may
// outlive main.
class ResolverPool {
public:
    // Hands the lookup to a thread; false when all threads are busy and no
    // more may be started.
    bool submit(std::shared_ptr<Lookup> lookup)
    {
        const ino_t ns = platform::CurrentNetNamespace();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_threads > 0 && (ns == 0 || ns != m_namespace)) {
            if (m_threads + m_oneOff >= kMaxAbandonedLookups)
                return false;
            std::thread([this, lookup] {
                RunLookup(*lookup);
                std::lock_guard<std::mutex> lock(m_mutex);
                --m_oneOff;
            }).detach(); // may throw std::system_error
            ++m_oneOff;
            return true;
        }
        if (m_idle <= int(m_queue.size())) {
            if (m_threads + m_oneOff >= kMaxAbandonedLookups)
                return false;
            std::thread([this] { serve(); }).detach();
            if (m_threads == 0)
                m_namespace = ns;
            ++m_threads;
            ++m_idle; // waiting for work from its start on
        }
        m_queue.push_back(std::move(lookup));
        m_wake.notify_one();
        return true;
    }

private:
    static constexpr auto kSpareLinger = std::chrono::seconds(60);

    void serve()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto haveWork = [this] { return !m_queue.empty(); };
        for (;;) {
            // The last thread waits without a time-out: idle, it never wakes.
            if (m_threads == 1) {
                m_wake.wait(lock, haveWork);
            } else if (!m_wake.wait_for(lock, kSpareLinger, haveWork)) {
                if (m_threads == 1)
                    continue;
                --m_idle;
                --m_threads;
                return;
            }
            std::shared_ptr<Lookup> lookup = std::move(m_queue.front());
            m_queue.pop_front();
            --m_idle;
            lock.unlock();
            RunLookup(*lookup);
            lookup.reset();
            lock.lock();
            ++m_idle;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Lookup>> m_queue;
    int m_threads = 0;     // threads of the pool
    int m_idle = 0;        // of them, waiting for work or about to
    int m_oneOff = 0;      // lookups from another namespace under way
    ino_t m_namespace = 0; // the pool threads' network namespace
};

ResolverPool &Resolvers()
{
    static ResolverPool *pool = new ResolverPool;
    return *pool;
}

void SubmitLookup(const std::shared_ptr<Lookup> &lookup, const QString &host)
{
    bool queued = false;
    try {
        queued = Resolvers().submit(lookup);
    } catch (const std::system_error &e) {
        throw IcmpError(IcmpError::Code::Resolve, QString::fromLocal8Bit(e.what()));
    }
    if (!queued)
        throw IcmpError(IcmpError::Code::Resolve, QStringLiteral("Host not found: %1 (resolver busy)").arg(host));
}

QString DottedAddress(quint32 address)
{
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

} // namespace

IcmpError::IcmpError(Code code, const QString &message) : std::runtime_error(message.toStdString()), m_code(code) {}

QString IcmpMethodName(IcmpMethod method)
{
    switch (method) {
    case IcmpMethod::Datagram: return QStringLiteral("datagram");
    case IcmpMethod::Raw: return QStringLiteral("raw");
    case IcmpMethod::SystemPing: return QStringLiteral("ping");
    case IcmpMethod::None: return QStringLiteral("none");
    }
    return QString();
}

quint16 InternetChecksum(const uchar *data, size_t length)
{
    quint32 sum = 0;
    size_t i = 0;
    for (; i + 1 < length; i += 2)
        sum += qFromBigEndian<quint16>(data + i);
    if (i < length)
        sum += quint32(data[i] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

QByteArray BuildEchoRequest(quint16 identifier, quint16 sequence, const QByteArray &payload)
{
    QByteArray packet(8, '\0');
    packet[0] = char(ICMP_ECHO);
    qToBigEndian(identifier, packet.data() + 4);
    qToBigEndian(sequence, packet.data() + 6);
    packet += payload;
    const quint16 sum = InternetChecksum(reinterpret_cast<const uchar *>(packet.constData()), size_t(packet.size()));
    qToBigEndian(sum, packet.data() + 2);
    return packet;
}

bool AttachIdentifierFilter(int fd, quint16 identifier)
{
    // Over the IPv4 packet: skip the IP header (its length from the first
    // byte), load the ICMP identifier, keep the packet only when it is ours.
    sock_filter code[] = {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog program{};
    program.len = static_cast<unsigned short>(sizeof code / sizeof code[0]);
    program.filter = code;
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

std::optional<int> MatchEchoReply(const QByteArray &packet, quint32 packetSource, const EchoExpectation &expect)
{
    const auto *p = reinterpret_cast<const uchar *>(packet.constData());
    qsizetype len = packet.size();
    quint32 source = packetSource;
    if (expect.withIpHeader) {
        if (len < 20 || (p[0] >> 4) != 4)
            return std::nullopt;
        const int headerLength = (p[0] & 0x0F) * 4;
        if (headerLength < 20 || headerLength > len || p[9] != IPPROTO_ICMP)
            return std::nullopt;
        std::memcpy(&source, p + 12, 4);
        p += headerLength;
        len -= headerLength;
    }
    if (len < 8 + expect.payload.size())
        return std::nullopt;
    if (p[0] != ICMP_ECHOREPLY || p[1] != 0)
        return std::nullopt;
    if (expect.checkIdentifier && qFromBigEndian<quint16>(p + 4) != expect.identifier)
        return std::nullopt;
    if (qFromBigEndian<quint16>(p + 6) != expect.sequence)
        return std::nullopt;
    if (expect.source != 0 && source != expect.source)
        return std::nullopt;
    // A raw socket gets the packet before the kernel checks it; a datagram
    // socket only what passed, so there this never fails.
    if (InternetChecksum(p, size_t(len)) != 0)
        return std::nullopt;
    if (std::memcmp(p + 8, expect.payload.constData(), size_t(expect.payload.size())) != 0)
        return std::nullopt;
    return int(len);
}

quint32 ResolveIPv4(const QString &host, int timeoutMs)
{
    const QByteArray name = host.toUtf8();
    in_addr numeric{};
    if (!name.isEmpty() && inet_pton(AF_INET, name.constData(), &numeric) == 1)
        return numeric.s_addr;
    if (name.isEmpty() || name.contains('\0'))
        throw IcmpError(IcmpError::Code::Resolve, QStringLiteral("Host not found: \"%1\"").arg(host));

    // getaddrinfo cannot be interrupted: it runs on a resolver thread, and a
    // lookup that takes longer than the budget is left to it.
    auto lookup = std::make_shared<Lookup>();
    lookup->name = name;
    SubmitLookup(lookup, host);

    std::unique_lock<std::mutex> lock(lookup->mutex);
    if (!lookup->done.wait_for(lock, std::chrono::milliseconds(std::clamp(timeoutMs, 100, IcmpClient::kMaxWaitMs)),
                               [&] { return lookup->finished; })) {
        lookup->abandoned = true;
        throw IcmpError(IcmpError::Code::Resolve, QStringLiteral("Host not found: %1 (timed out)").arg(host));
    }
    if (lookup->status != 0 || lookup->address == 0)
        throw IcmpError(
            IcmpError::Code::Resolve,
            QStringLiteral("Host not found: %1 (%2)").arg(host, QString::fromLocal8Bit(gai_strerror(lookup->status))));
    return lookup->address;
}

std::optional<PingProgramReply> ParsePingOutput(const QByteArray &output)
{
    static const QRegularExpression reply(
        QStringLiteral(R"(^(\d+) bytes from ([0-9.]+):\s.*\btime[=<]\s*([0-9]+(?:\.[0-9]+)?)\s*ms\s*$)"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = reply.match(QString::fromLatin1(output));
    // A damaged reply: ping ends its line with "(BAD CHECKSUM!)" or, cut
    // short, with "(truncated)" instead of the time, so the expression
    // above takes neither; other data than was sent it lists after the line.
    if (!m.hasMatch() || output.contains("wrong data byte"))
        return std::nullopt;
    PingProgramReply r;
    r.bytes = m.captured(1).toInt();
    r.from = m.captured(2);
    r.rttMs = m.captured(3).toDouble();
    if (r.bytes <= 0)
        return std::nullopt;
    return r;
}

QString SystemPingPath()
{
    for (const char *path : {"/usr/bin/ping", "/bin/ping"}) {
        const QFileInfo f(QString::fromLatin1(path));
        if (f.isFile() && f.isExecutable())
            return f.filePath();
    }
    return QString();
}

// ---------------------------------------------------------------------------

IcmpClient::IcmpClient()
{
    QRandomGenerator *rng = QRandomGenerator::system();
    m_identifier = quint16(rng->generate());
    m_sequence = quint16(rng->bounded(1, 0x8000));
    m_clientCookie = rng->generate64();
}

IcmpClient::~IcmpClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void IcmpClient::SetPacketSize(int bytes)
{
    m_packetSize = std::clamp(bytes, kCookieSize, 65000);
}

IcmpMethod IcmpClient::Method() const
{
    if (m_forced)
        return *m_forced;
    std::lock_guard<std::mutex> lock(g_choiceMutex);
    return g_choice.value_or(IcmpMethod::None);
}

void IcmpClient::ForceMethod(IcmpMethod method)
{
    m_forced = method;
    if (m_fd >= 0 && m_fdMethod != method) {
        ::close(m_fd);
        m_fd = -1;
        m_fdMethod = IcmpMethod::None;
    }
}

bool IcmpClient::openSocket(IcmpMethod method, int *err)
{
    if (m_fd >= 0 && m_fdMethod == method)
        return true;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    const int type = method == IcmpMethod::Datagram ? SOCK_DGRAM : SOCK_RAW;
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    if (method == IcmpMethod::Raw) {
        // Let the kernel drop every ICMP type but echo replies (our own
        // requests on loopback among them); the matching checks again.
        icmp_filter filter{};
        filter.data = ~(1U << ICMP_ECHOREPLY);
        ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        // And the replies to other programs' requests.
        if (!AttachIdentifierFilter(fd, m_identifier))
            qCDebug(lcQvol) << "probe: no identifier filter on the raw socket:" << ErrnoText(errno);
    }
    m_fd = fd;
    m_fdMethod = method;
    return true;
}

IcmpMethod IcmpClient::chooseMethod()
{
    if (m_forced)
        return *m_forced;
    std::lock_guard<std::mutex> lock(g_choiceMutex);
    if (g_choice)
        return *g_choice;
    int err = 0;
    for (IcmpMethod method : {IcmpMethod::Datagram, IcmpMethod::Raw}) {
        if (openSocket(method, &err)) {
            g_choice = method;
            qCDebug(lcQvol) << "probe: echo requests go by" << IcmpMethodName(method);
            return method;
        }
        if (err != EACCES && err != EPERM)
            throw IcmpError(IcmpError::Code::Socket,
                            QStringLiteral("Cannot open an ICMP socket: %1").arg(ErrnoText(err)));
    }
    if (!SystemPingPath().isEmpty()) {
        g_choice = IcmpMethod::SystemPing;
        qCDebug(lcQvol) << "probe: echo requests go by" << IcmpMethodName(IcmpMethod::SystemPing);
        return IcmpMethod::SystemPing;
    }
    // Not kept: a later change of the system's settings can permit a way.
    return IcmpMethod::None;
}

void IcmpClient::Ping(const QByteArray &data, quint16 sequence)
{
    const IcmpMethod method = chooseMethod();
    if (method == IcmpMethod::None)
        throw IcmpError(IcmpError::Code::NotPermitted, QStringLiteral("Sending ICMP echo requests is not permitted"));

    const quint32 address = ResolveIPv4(m_host, m_timeoutMs);
    if (sequence == 0) {
        if (++m_sequence == 0)
            m_sequence = 1;
        sequence = m_sequence;
    }
    IcmpReply reply =
        method == IcmpMethod::SystemPing ? pingProgram(address) : pingSocket(method, address, sequence, data);
    if (m_onReply)
        m_onReply(reply);
}

IcmpReply IcmpClient::pingSocket(IcmpMethod method, quint32 address, quint16 sequence, const QByteArray &data)
{
    int err = 0;
    if (!openSocket(method, &err)) {
        if (err == EACCES || err == EPERM)
            throw IcmpError(IcmpError::Code::NotPermitted,
                            QStringLiteral("Cannot open an ICMP socket: %1").arg(ErrnoText(err)));
        throw IcmpError(IcmpError::Code::Socket, QStringLiteral("Cannot open an ICMP socket: %1").arg(ErrnoText(err)));
    }

    // Replies that came after an earlier request's time-out are not ours.
    QByteArray buffer(65536, Qt::Uninitialized);
    for (int i = 0; i < kDrainLimit; ++i)
        if (::recv(m_fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT) < 0)
            break;

    QByteArray cookie(kCookieSize, '\0');
    const quint64 request = ++m_requestCount;
    std::memcpy(cookie.data(), &m_clientCookie, 8);
    std::memcpy(cookie.data() + 8, &request, 8);
    QByteArray payload = cookie;
    const QByteArray filler = data.isEmpty() ? QByteArray("abcdefghijklmnopqrstuvwxyz012345") : data;
    while (payload.size() < m_packetSize)
        payload += filler.left(m_packetSize - payload.size());

    const QByteArray packet = BuildEchoRequest(m_identifier, sequence, payload);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;

    EchoExpectation expect;
    expect.withIpHeader = method == IcmpMethod::Raw;
    expect.checkIdentifier = method == IcmpMethod::Raw; // a datagram socket's identifier is its port
    expect.identifier = m_identifier;
    expect.sequence = sequence;
    expect.payload = payload;
    expect.source = address;

    const Clock::time_point sent = Clock::now();
    if (::sendto(m_fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<const sockaddr *>(&to),
                 sizeof to) < 0) {
        const int e = errno;
        // Unreachable networks and hosts are unanswered echoes, not faults.
        if (e == ENETUNREACH || e == EHOSTUNREACH || e == ENETDOWN || e == EHOSTDOWN)
            return IcmpReply{};
        throw IcmpError(IcmpError::Code::Socket, QStringLiteral("Cannot send the echo request: %1").arg(ErrnoText(e)));
    }

    const Clock::time_point deadline = sent + std::chrono::milliseconds(m_timeoutMs);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return IcmpReply{};
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
        timespec wait{time_t(left.count() / 1000000000), long(left.count() % 1000000000)};
        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = ::ppoll(&pfd, 1, &wait, nullptr);
        if (ready < 0 && errno != EINTR)
            throw IcmpError(IcmpError::Code::Socket,
                            QStringLiteral("Cannot wait for the reply: %1").arg(ErrnoText(errno)));
        if (ready <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&from), &fromLength);
        const Clock::time_point received = Clock::now();
        if (n < 0)
            continue; // EAGAIN, or an error queued by an ICMP error message
        const std::optional<int> size =
            MatchEchoReply(QByteArray::fromRawData(buffer.constData(), n), from.sin_addr.s_addr, expect);
        if (!size)
            continue;
        IcmpReply reply;
        reply.bytes = *size;
        reply.rttUs = std::chrono::duration_cast<std::chrono::microseconds>(received - sent).count();
        reply.rttMs = int((reply.rttUs + 500) / 1000);
        reply.fromAddress = DottedAddress(address);
        return reply;
    }
}

// The system's ping may not send either: choose again at the next echo.
void IcmpClient::forgetSystemPing()
{
    std::lock_guard<std::mutex> lock(g_choiceMutex);
    if (!m_forced && g_choice == IcmpMethod::SystemPing)
        g_choice.reset();
}

IcmpReply IcmpClient::pingProgram(quint32 address)
{
    const QString program = SystemPingPath();
    if (program.isEmpty())
        throw IcmpError(IcmpError::Code::NotPermitted, QStringLiteral("There is no ping program"));
    const int timeoutMs = std::max(m_timeoutMs, 1);
    QProcess ping;
    QProcessEnvironment env;
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    ping.setProcessEnvironment(env);
    ping.setProcessChannelMode(QProcess::SeparateChannels);
    // The target is always a dotted address here, after "--": it can never be
    // taken for an option.
    ping.start(program, {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-s"),
                         QString::number(m_packetSize), QStringLiteral("-W"),
                         QString::number(timeoutMs / 1000.0, 'f', 3), QStringLiteral("--"), DottedAddress(address)});
    if (!ping.waitForStarted(5000)) {
        // A ping whose file capability the process may not have cannot even
        // be started.
        forgetSystemPing();
        throw IcmpError(IcmpError::Code::NotPermitted,
                        QStringLiteral("Cannot start %1: %2").arg(program, ping.errorString()));
    }
    ping.closeWriteChannel();
    // Some slack for starting the program, within the client's longest wait.
    if (!ping.waitForFinished(std::min(timeoutMs + 3000, kMaxWaitMs))) {
        ping.kill();
        ping.waitForFinished(1000);
        return IcmpReply{};
    }
    const QByteArray out = ping.readAllStandardOutput();
    const QByteArray err = ping.readAllStandardError();
    if (ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 2 &&
        (err.contains("not permitted") || err.contains("Permission denied") || err.contains("cap_net_raw"))) {
        forgetSystemPing();
        throw IcmpError(IcmpError::Code::NotPermitted, QString::fromLocal8Bit(err).trimmed());
    }
    // A reply shorter than the request is cut short.
    const std::optional<PingProgramReply> parsed = ParsePingOutput(out);
    if (!parsed || parsed->from != DottedAddress(address) || parsed->bytes < 8 + m_packetSize)
        return IcmpReply{};
    IcmpReply reply;
    reply.bytes = parsed->bytes;
    reply.rttUs = qint64(parsed->rttMs * 1000.0 + 0.5);
    reply.rttMs = int((reply.rttUs + 500) / 1000);
    reply.fromAddress = parsed->from;
    return reply;
}

} // namespace qvol
