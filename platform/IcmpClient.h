// The ICMP echo client of the connectivity probe: IPv4 only, one echo
// request per call, one reply report.
//
// Three ways of sending, tried in this order the first time a client of the
// process needs one; the first the system permits is kept for the run:
//   1. an unprivileged ICMP datagram socket (allowed by
//      net.ipv4.ping_group_range),
//   2. a raw ICMP socket (CAP_NET_RAW),
//   3. the system's ping program, started by absolute path.
// Only the reply to our own request counts: type, identifier (raw socket),
// sequence number, the whole payload (which begins with a per-request
// cookie) and, on a raw socket, the source address must all match, and the
// checksum must hold.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>

namespace qvol {

// Failures to resolve the target or to use the socket. The reply handler is
// not called when one is thrown.
class IcmpError : public std::runtime_error {
public:
    enum class Code {
        Resolve,      // the host name cannot be resolved (in time)
        Socket,       // the socket cannot be opened or used
        NotPermitted, // the system permits none of the three ways
    };
    IcmpError(Code code, const QString &message);
    Code code() const { return m_code; }

private:
    Code m_code;
};

enum class IcmpMethod { Datagram, Raw, SystemPing, None };
QString IcmpMethodName(IcmpMethod method);

struct IcmpReply {
    int bytes = 0;       // size of the echo reply message (header and data); 0: nothing came in time
    int rttMs = 0;       // round-trip time rounded to whole milliseconds
    qint64 rttUs = 0;    // the same in microseconds
    QString fromAddress; // dotted address that answered
};

class IcmpClient {
public:
    IcmpClient();
    ~IcmpClient();
    IcmpClient(const IcmpClient &) = delete;
    IcmpClient &operator=(const IcmpClient &) = delete;

    void SetHost(const QString &host) { m_host = host; }
    QString Host() const { return m_host; }
    // No wait of the client (resolving, the reply, the system's ping) lasts
    // longer than this, whatever time-out it is given.
    static constexpr int kMaxWaitMs = 9999;

    // Time to wait for the reply, 0 to kMaxWaitMs; resolving a name gets the
    // same budget.
    void SetReceiveTimeout(int ms) { m_timeoutMs = std::clamp(ms, 0, kMaxWaitMs); }
    int ReceiveTimeout() const { return m_timeoutMs; }
    // Bytes of data after the 8-byte ICMP header (at least 16, at most 65000).
    void SetPacketSize(int bytes);
    int PacketSize() const { return m_packetSize; }
    void SetOnReply(std::function<void(const IcmpReply &)> handler) { m_onReply = std::move(handler); }

    // Sends one echo request to the host, waits for its reply or the time-out
    // and calls the reply handler once (bytes 0 when nothing came in time).
    // The data text is repeated to fill the packet after the cookie; a
    // sequence number of 0 takes the client's own running number.
    void Ping(const QByteArray &data = QByteArray(), quint16 sequence = 0);

    // The way this client uses: the forced one, else the process-wide choice
    // (None until the first Ping has chosen).
    IcmpMethod Method() const;
    // Uses only this way, with no fallback and no process-wide choice
    // (tests, benchmarks).
    void ForceMethod(IcmpMethod method);

private:
    IcmpMethod chooseMethod();
    bool openSocket(IcmpMethod method, int *err);
    IcmpReply pingSocket(IcmpMethod method, quint32 address, quint16 sequence, const QByteArray &data);
    IcmpReply pingProgram(quint32 address);
    void forgetSystemPing();

    QString m_host;
    int m_timeoutMs = 1000;
    int m_packetSize = 1024;
    std::function<void(const IcmpReply &)> m_onReply;
    std::optional<IcmpMethod> m_forced;
    int m_fd = -1;
    IcmpMethod m_fdMethod = IcmpMethod::None;
    quint16 m_identifier = 0;
    quint16 m_sequence = 0;
    quint64 m_clientCookie = 0;
    quint64 m_requestCount = 0;
};

// ---------------------------------------------------------------------------
// Building blocks, public for the tests.

// The Internet checksum (RFC 1071).
quint16 InternetChecksum(const uchar *data, size_t length);

// An ICMP echo request: header with checksum, then the payload.
QByteArray BuildEchoRequest(quint16 identifier, quint16 sequence, const QByteArray &payload);

// Lets a raw ICMP socket's queue take only the ICMP messages that carry
// this identifier, as the system's ping does: a raw socket otherwise gets a
// copy of every ICMP packet the machine receives (another ping's replies
// among them). The replies are still matched one by one. False when the
// kernel refused the filter.
bool AttachIdentifierFilter(int fd, quint16 identifier);

// What a reply must carry to be ours.
struct EchoExpectation {
    bool withIpHeader = false;    // raw socket: the packet starts with the IP header
    bool checkIdentifier = false; // raw socket: the kernel does not filter by identifier
    quint16 identifier = 0;
    quint16 sequence = 0;
    // The request's whole payload (its first bytes a cookie of the request):
    // a reply carries all of it back unchanged.
    QByteArray payload;
    quint32 source = 0; // network order; 0: any
};
// The size of the ICMP message when the packet is the reply to our request,
// else nothing. As the system's ping, it takes no damaged reply: the ICMP
// checksum must hold and the whole payload must come back as it was sent (a
// reply cut short or with other data is no answer).
std::optional<int> MatchEchoReply(const QByteArray &packet, quint32 packetSource, const EchoExpectation &expect);

// IPv4 address of a host (dotted address or name) in network order.
// A name is resolved by the system resolver in a helper thread; after
// timeoutMs the attempt is abandoned and Resolve is thrown.
quint32 ResolveIPv4(const QString &host, int timeoutMs);

// The reply line of the system's ping under LC_ALL=C, e.g.
// "1032 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.100 ms"; nothing for
// a reply that ping itself finds damaged (bad checksum, cut short, other
// data).
struct PingProgramReply {
    int bytes = 0;
    double rttMs = 0;
    QString from;
};
std::optional<PingProgramReply> ParsePingOutput(const QByteArray &output);

// Absolute path of the system's ping, empty when there is none.
QString SystemPingPath();

} // namespace qvol
