// Network fixtures of the probe tests and benchmarks: a private network and
// mount namespace for the whole test process (with its own hosts and
// resolv.conf), a peer namespace joined by a veth pair, and an ICMP echo
// responder of our own that answers after a chosen delay. Root only.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qvol::test {

inline bool IsRoot()
{
    return ::geteuid() == 0;
}

// Moves the (still single-threaded) process into fresh network and mount
// namespaces: only loopback, up; /etc/hosts and /etc/resolv.conf replaced by
// files in workDir, which the test may rewrite in place. Name lookups and
// pings of the process can then never leave the machine.
inline bool EnterPrivateNetwork(const QString &workDir, const QByteArray &hosts, const QByteArray &resolvConf,
                                QString *error)
{
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        *error = QStringLiteral("unshare: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *error = QStringLiteral("mount private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QDir().mkpath(workDir);
    const QString hostsPath = workDir + QStringLiteral("/hosts");
    const QString resolvPath = workDir + QStringLiteral("/resolv.conf");
    for (const auto &[path, content] : {std::pair{hostsPath, hosts}, std::pair{resolvPath, resolvConf}}) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) {
            *error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
    }
    if (::mount(QFile::encodeName(hostsPath).constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(QFile::encodeName(resolvPath).constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
        *error = QStringLiteral("bind mount: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (std::system("ip link set lo up") != 0) {
        *error = QStringLiteral("cannot bring lo up");
        return false;
    }
    return true;
}

// Undoes EnterPrivateNetwork's files at the end of a run: the hosts and
// resolver files unmounted and workDir removed. Nothing for an empty workDir
// (the process never entered).
inline void LeavePrivateNetwork(const QString &workDir)
{
    if (workDir.isEmpty())
        return;
    ::umount2("/etc/hosts", MNT_DETACH);
    ::umount2("/etc/resolv.conf", MNT_DETACH);
    QDir(workDir).removeRecursively();
}

// Rewrites a file in place (the bind mount keeps pointing at the same inode).
inline bool RewriteInPlace(const QString &path, const QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(content) == content.size();
}

// Runs a command with a bounded wait; returns its exit code (-1 on failure
// to run or time-out). Output goes to *output when given.
inline int Run(const QString &program, const QStringList &args, QByteArray *output = nullptr, int timeoutMs = 20000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return -1;
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Runs a command (its program first) as Run does; true when it ends with 0,
// else a warning names it with its output.
inline bool RunOrWarn(const QStringList &command)
{
    QByteArray output;
    const int rc = Run(command.first(), command.mid(1), &output);
    if (rc != 0)
        qWarning() << command << rc << output;
    return rc == 0;
}

// Sends count UDP datagrams of payload bytes to address:port from fd,
// spread evenly over spreadMs (0: at once). Answers the number sent.
inline int SendDatagrams(int fd, const char *address, quint16 port, int count, int payload, int spreadMs = 0)
{
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &dst.sin_addr);
    const QByteArray data(payload, 'q');
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        if (spreadMs > 0)
            std::this_thread::sleep_until(start + std::chrono::microseconds(qint64(spreadMs) * 1000 * i / count));
        if (::sendto(fd, data.constData(), std::size_t(payload), 0, reinterpret_cast<sockaddr *>(&dst), sizeof dst) ==
            payload)
            ++sent;
    }
    return sent;
}

// Runs fn on a thread of its own inside the named network namespace
// (/run/netns/<ns>); false when it could not enter it.
template <typename Fn> bool InNamespace(const QString &ns, Fn fn)
{
    bool entered = false;
    std::thread t([&] {
        const int fd = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + ns).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        entered = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        if (entered)
            fn();
    });
    t.join();
    return entered;
}

// A UDP socket (unbound) made inside the named network namespace, or -1.
inline int UdpSocketIn(const QString &ns)
{
    int fd = -1;
    InNamespace(ns, [&] { fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
    return fd;
}

// A UDP socket bound to port on every address of the calling thread's
// namespace, or -1.
inline int BoundUdpSocket(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Steady traffic both ways between two sockets (about 14 MB/s each way:
// 100 datagrams of 1400 bytes every 10 ms) until destroyed, or for at most
// maxSeconds.
class SteadyTraffic {
public:
    SteadyTraffic(int fdA, QByteArray addressA, int fdB, QByteArray addressB, quint16 port, int maxSeconds)
    {
        m_thread = std::thread([=, this] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds);
            while (!m_stop && std::chrono::steady_clock::now() < end) {
                SendDatagrams(fdA, addressB.constData(), port, 100, 1400);
                SendDatagrams(fdB, addressA.constData(), port, 100, 1400);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~SteadyTraffic()
    {
        m_stop = true;
        m_thread.join();
    }
    SteadyTraffic(const SteadyTraffic &) = delete;
    SteadyTraffic &operator=(const SteadyTraffic &) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A peer namespace joined to the caller's by a veth pair:
// local 10.201.<n>.1/24 here, 10.201.<n>.2/24 in the peer.
class PeerNamespace {
public:
    explicit PeerNamespace(int subnet = 7)
        : m_name(QStringLiteral("qvp%1p").arg(::getpid())), m_subnet(subnet),
          m_veth(QStringLiteral("qvp%1a").arg(::getpid())), m_peerVeth(QStringLiteral("qvp%1b").arg(::getpid()))
    {
    }
    ~PeerNamespace() { Destroy(); }
    PeerNamespace(const PeerNamespace &) = delete;
    PeerNamespace &operator=(const PeerNamespace &) = delete;

    QString name() const { return m_name; }
    QString localAddress() const { return QStringLiteral("10.201.%1.1").arg(m_subnet); }
    QString peerAddress() const { return QStringLiteral("10.201.%1.2").arg(m_subnet); }
    QString peerLink() const { return m_peerVeth; }
    QString localLink() const { return m_veth; }

    bool Create(QByteArray *log)
    {
        Destroy();
        const QString ip = QStringLiteral("ip");
        const QList<QStringList> steps = {
            {QStringLiteral("netns"), QStringLiteral("add"), m_name},
            {QStringLiteral("link"), QStringLiteral("add"), m_veth, QStringLiteral("type"), QStringLiteral("veth"),
             QStringLiteral("peer"), QStringLiteral("name"), m_peerVeth, QStringLiteral("netns"), m_name},
            {QStringLiteral("addr"), QStringLiteral("add"), localAddress() + QStringLiteral("/24"),
             QStringLiteral("dev"), m_veth},
            {QStringLiteral("link"), QStringLiteral("set"), m_veth, QStringLiteral("up")},
            {QStringLiteral("-n"), m_name, QStringLiteral("addr"), QStringLiteral("add"),
             peerAddress() + QStringLiteral("/24"), QStringLiteral("dev"), m_peerVeth},
            {QStringLiteral("-n"), m_name, QStringLiteral("link"), QStringLiteral("set"), m_peerVeth,
             QStringLiteral("up")},
            {QStringLiteral("-n"), m_name, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
             QStringLiteral("up")},
        };
        m_created = true;
        for (const QStringList &step : steps) {
            QByteArray out;
            if (Run(ip, step, &out) != 0) {
                if (log)
                    *log += "ip " + step.join(u' ').toUtf8() + ": " + out;
                return false;
            }
        }
        return true;
    }

    // Runs a command inside the peer namespace.
    int Exec(const QStringList &command, QByteArray *output = nullptr)
    {
        return Run(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_name} + command,
                   output);
    }

    bool SetLink(bool up)
    {
        return Run(QStringLiteral("ip"), {QStringLiteral("-n"), m_name, QStringLiteral("link"), QStringLiteral("set"),
                                          m_peerVeth, up ? QStringLiteral("up") : QStringLiteral("down")}) == 0;
    }

    // Drops (or again lets through) every echo request entering the peer.
    bool DropEchoRequests(bool drop)
    {
        const QString table = QStringLiteral("qvp%1").arg(::getpid());
        if (!drop)
            return Exec({QStringLiteral("nft"), QStringLiteral("delete"), QStringLiteral("table"),
                         QStringLiteral("inet"), table}) == 0;
        const QString script = QStringLiteral("add table inet %1\n"
                                              "add chain inet %1 input { type filter hook input priority 0; }\n"
                                              "add rule inet %1 input icmp type echo-request drop\n")
                                   .arg(table);
        return Nft(script);
    }

    bool SetSysctl(const QString &key, const QString &value)
    {
        return Exec({QStringLiteral("sysctl"), QStringLiteral("-q"), QStringLiteral("-w"), key + u'=' + value}) == 0;
    }

    void Destroy()
    {
        if (!m_created)
            return;
        m_created = false;
        Run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("del"), m_veth});
        Run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), m_name});
    }

    // Feeds an nftables script to nft inside the peer namespace.
    bool Nft(const QString &script)
    {
        QProcess p;
        p.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), m_name, QStringLiteral("nft"),
                                       QStringLiteral("-f"), QStringLiteral("-")});
        if (!p.waitForStarted(5000))
            return false;
        p.write(script.toUtf8());
        p.closeWriteChannel();
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished(2000);
            return false;
        }
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private:
    QString m_name;
    int m_subnet;
    QString m_veth;
    QString m_peerVeth;
    bool m_created = false;
};

// ---------------------------------------------------------------------------
// Echo responder: answers echo requests after delayMs from a raw socket of
// its own (the kernel's answers switched off with icmp_echo_ignore_all).
// With corruptCookie it flips the first payload byte, so the answer looks
// like someone else's. Ends when its standard input closes or after
// lifetimeSec.

inline quint16 ResponderChecksum(const unsigned char *p, size_t n)
{
    quint32 sum = 0;
    size_t i = 0;
    for (; i + 1 < n; i += 2)
        sum += quint32(p[i] << 8 | p[i + 1]);
    if (i < n)
        sum += quint32(p[i] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

inline void SetEchoIgnoreAll(bool on)
{
    if (FILE *f = std::fopen("/proc/sys/net/ipv4/icmp_echo_ignore_all", "w")) {
        std::fputs(on ? "1" : "0", f);
        std::fclose(f);
    }
}

// What the responder does to its echo replies; each keeps the identifier
// and the sequence number of the request.
enum class ReplyDamage {
    None,
    Cookie,   // the first payload byte changed, the checksum fitting it
    Checksum, // the payload as it came, a wrong checksum
    CutShort, // only the first 16 payload bytes, the checksum fitting them
    LastByte, // the last payload byte changed, the checksum fitting it
};

inline int RunEchoResponderLoop(int delayMs, ReplyDamage damage, int lifetimeSec);

inline int RunEchoResponder(int delayMs, ReplyDamage damage, int lifetimeSec)
{
    SetEchoIgnoreAll(true);
    const int rc = RunEchoResponderLoop(delayMs, damage, lifetimeSec);
    SetEchoIgnoreAll(false);
    return rc;
}

inline int RunEchoResponderLoop(int delayMs, ReplyDamage damage, int lifetimeSec)
{
    const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0)
        return 2;
    icmp_filter filter{};
    filter.data = ~(1U << ICMP_ECHO);
    ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    std::puts("ready");
    std::fflush(stdout);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetimeSec);
    unsigned char buf[65536];
    while (std::chrono::steady_clock::now() < end) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {0, POLLIN, 0}};
        if (::poll(fds, 2, 500) < 0 && errno != EINTR)
            return 3;
        if (fds[1].revents & (POLLHUP | POLLIN | POLLERR)) {
            char c;
            if (::read(0, &c, 1) <= 0)
                return 0; // the test is gone
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        timespec got{};
        ::clock_gettime(CLOCK_MONOTONIC, &got);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n < 28)
            continue;
        const int ihl = (buf[0] & 0x0F) * 4;
        if (n < ihl + 8 || buf[ihl] != ICMP_ECHO)
            continue;
        unsigned char *icmp = buf + ihl;
        size_t icmpLength = size_t(n - ihl);
        icmp[0] = ICMP_ECHOREPLY;
        icmp[2] = icmp[3] = 0;
        if (damage == ReplyDamage::Cookie && icmpLength > 8)
            icmp[8] ^= 0xFF;
        if (damage == ReplyDamage::LastByte && icmpLength > 8)
            icmp[icmpLength - 1] ^= 0xFF;
        if (damage == ReplyDamage::CutShort)
            icmpLength = std::min<size_t>(icmpLength, 8 + 16);
        quint16 sum = ResponderChecksum(icmp, icmpLength);
        if (damage == ReplyDamage::Checksum)
            sum ^= 0x00FF; // wrong in both of the checksum's forms of zero
        icmp[2] = char(sum >> 8);
        icmp[3] = char(sum & 0xFF);
        timespec due = got;
        due.tv_nsec += long(delayMs % 1000) * 1000000L;
        due.tv_sec += delayMs / 1000 + due.tv_nsec / 1000000000L;
        due.tv_nsec %= 1000000000L;
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        ::sendto(fd, icmp, icmpLength, 0, reinterpret_cast<sockaddr *>(&from), sizeof from);
    }
    return 0;
}

// Starts this very program as a responder inside the peer namespace; the
// program's main must hand "--qvp-responder <delay> <damage>" to
// RunEchoResponder.
inline bool StartResponder(QProcess &process, PeerNamespace &peer, int delayMs, ReplyDamage damage = ReplyDamage::None)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), peer.name(),
                                         QCoreApplication::applicationFilePath(), QStringLiteral("--qvp-responder"),
                                         QString::number(delayMs), QString::number(int(damage))});
    if (!process.waitForStarted(5000))
        return false;
    for (int i = 0; i < 50 && !process.canReadLine(); ++i)
        process.waitForReadyRead(200);
    return process.readLine().trimmed() == "ready";
}

inline void StopResponder(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace qvol::test
