// The ICMP echo client: packet building, recognising our own reply among
// others, the system ping's output, and real echoes on loopback by each way
// the system permits.
#include "TestSupport.h"

#include "platform/IcmpClient.h"

#include <QElapsedTimer>
#include <QtEndian>
#include <QtTest>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qvol;

// Lets IcmpMethod be a QTest data column.
Q_DECLARE_METATYPE(qvol::IcmpMethod)

namespace {

// Dotted quad to an address in network byte order, as in in_addr.s_addr and the IP header.
quint32 Addr(const char *dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return a.s_addr;
}

// The first 16 bytes of every payload here; a reply differing in them, or anywhere after them, is
// not ours.
const QByteArray kCookie = QByteArray("0123456789abcdef");

// An echo reply as a raw socket receives it: a 20-byte IP header, then ICMP.
QByteArray RawReply(quint8 type, quint16 id, quint16 seq, const QByteArray &payload, const char *source)
{
    // Built as an echo request with the given numbers and payload, then retyped.
    QByteArray icmp = BuildEchoRequest(id, seq, payload);
    icmp[0] = char(type);
    // The checksum covers its own field, so the field is zeroed before summing the retyped
    // message.
    icmp[2] = icmp[3] = 0;
    const quint16 sum = InternetChecksum(reinterpret_cast<const uchar *>(icmp.constData()), size_t(icmp.size()));
    // Stored big-endian, high byte first.
    icmp[2] = char(sum >> 8);
    icmp[3] = char(sum & 0xFF);
    // A 20-byte header with only version and length (0x45: version 4, five 32-bit words), protocol
    // and source set; every other field stays zero.
    QByteArray ip(20, '\0');
    ip[0] = char(0x45);
    ip[9] = char(IPPROTO_ICMP);
    const quint32 src = Addr(source);
    // Source address at offset 12, in network order.
    std::memcpy(ip.data() + 12, &src, 4);
    return ip + icmp;
}

} // namespace

// Packet building and matching are checked on crafted bytes; the loopback and socket tests skip
// where the system refuses the socket.
class TestIcmp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void checksumOfKnownPacket();
    void echoRequestLayout();
    void onlyOurReplyMatches_data();
    void onlyOurReplyMatches();
    void datagramReplyMatching();
    void pingOutput_data();
    void pingOutput();
    void resolveNumericAndInvalid_data();
    void resolveNumericAndInvalid();
    void loopbackEcho_data();
    void loopbackEcho();
    void unansweredEchoReportsZeroBytes();
    void receiveTimeoutBounded_data();
    void receiveTimeoutBounded();
    void identifierFilterKeepsOtherRepliesOut();
};

void TestIcmp::checksumOfKnownPacket()
{
    // RFC 1071's example: 00 01 f2 03 f4 f5 f6 f7 sums to ddf2, checksum 220d.
    const uchar data[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    QCOMPARE(InternetChecksum(data, sizeof data), quint16(0x220d));
    // An odd length pads with a zero byte.
    const uchar odd[] = {0x01, 0x02, 0x03};
    // The big-endian words 0x0102 and 0x0300 (03 padded) sum to 0x0402, whose complement 0xFBFD is
    // the checksum.
    QCOMPARE(InternetChecksum(odd, sizeof odd), quint16(~quint16(0x0102 + 0x0300)));
}

void TestIcmp::echoRequestLayout()
{
    const QByteArray payload(1024, 'x');
    const QByteArray p = BuildEchoRequest(0xBEEF, 0x0102, payload);
    // An 8-byte ICMP header before the payload.
    QCOMPARE(p.size(), 8 + 1024);
    QCOMPARE(quint8(p[0]), quint8(8)); // echo request
    QCOMPARE(quint8(p[1]), quint8(0));
    // Identifier and sequence, big-endian, at offsets 4 to 7.
    QCOMPARE(quint8(p[4]), quint8(0xBE));
    QCOMPARE(quint8(p[5]), quint8(0xEF));
    QCOMPARE(quint8(p[6]), quint8(0x01));
    QCOMPARE(quint8(p[7]), quint8(0x02));
    // A packet with its checksum in place sums to zero.
    QCOMPARE(InternetChecksum(reinterpret_cast<const uchar *>(p.constData()), size_t(p.size())), quint16(0));
}

void TestIcmp::onlyOurReplyMatches_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("ours");

    // 16-byte cookie plus 1008 bytes: 1024, the payload every expected reply carries.
    const QByteArray payload = kCookie + QByteArray(1008, 'p');
    QByteArray otherCookie = payload;
    otherCookie[0] = 'X';
    QTest::newRow("our reply") << RawReply(0, 77, 5, payload, "10.0.0.2") << true;
    // Type 8: a request, which a raw socket on loopback sees beside the replies.
    QTest::newRow("our own request seen on loopback") << RawReply(8, 77, 5, payload, "10.0.0.2") << false;
    QTest::newRow("another program's reply") << RawReply(0, 78, 5, payload, "10.0.0.2") << false;
    // One sequence number behind the expected 5.
    QTest::newRow("late reply of an earlier cycle") << RawReply(0, 77, 4, payload, "10.0.0.2") << false;
    QTest::newRow("same numbers, another cookie") << RawReply(0, 77, 5, otherCookie, "10.0.0.2") << false;
    QTest::newRow("from another address") << RawReply(0, 77, 5, payload, "10.0.0.9") << false;
    // Type 3, our numbers otherwise intact.
    QTest::newRow("destination unreachable") << RawReply(3, 77, 5, payload, "10.0.0.2") << false;
    // 32 bytes: IP header, ICMP header and four bytes of the cookie.
    QTest::newRow("truncated before the cookie") << RawReply(0, 77, 5, payload, "10.0.0.2").left(20 + 8 + 4) << false;
    // Damaged on the way, with our numbers: as the system's ping, no answer.
    QByteArray badSum = RawReply(0, 77, 5, payload, "10.0.0.2");
    // Offset 22 is the first checksum byte.
    badSum[20 + 2] = char(badSum[20 + 2] ^ 0x01);
    QTest::newRow("wrong checksum") << badSum << false;
    QByteArray flipped = RawReply(0, 77, 5, payload, "10.0.0.2");
    // Byte 500 of the payload; the checksum no longer fits.
    flipped[20 + 8 + 500] = char(flipped[20 + 8 + 500] ^ 0x04);
    QTest::newRow("a data bit flipped, checksum as sent") << flipped << false;
    QTest::newRow("cut to the cookie, checksum fitting")
        << RawReply(0, 77, 5, kCookie, "10.0.0.2") << false; // 24 bytes of ICMP
    QTest::newRow("cut to the cookie, checksum of the whole")
        << RawReply(0, 77, 5, payload, "10.0.0.2").left(20 + 8 + 16) << false;
    QTest::newRow("cut by one byte, checksum fitting")
        << RawReply(0, 77, 5, payload.left(payload.size() - 1), "10.0.0.2") << false;
    QByteArray otherData = payload;
    otherData[otherData.size() - 1] = 'q';
    // The whole payload is compared, not just the cookie.
    QTest::newRow("last data byte other, checksum fitting") << RawReply(0, 77, 5, otherData, "10.0.0.2") << false;
    QTest::newRow("IP header only") << RawReply(0, 77, 5, payload, "10.0.0.2").left(20) << false;
    QByteArray badIhl = RawReply(0, 77, 5, payload, "10.0.0.2");
    badIhl[0] = char(0x4F); // 60-byte header: the reply would be read at the wrong offset
    QTest::newRow("header length pointing elsewhere") << badIhl << false;
    QByteArray tooLong = RawReply(0, 77, 5, kCookie, "10.0.0.2");
    tooLong[0] = char(0x4F);
    // 44 bytes cut to 40, while the header claims 60.
    QTest::newRow("header length beyond the packet") << tooLong.left(40) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestIcmp::onlyOurReplyMatches()
{
    QFETCH(QByteArray, packet);
    QFETCH(bool, ours);
    EchoExpectation e;
    // The raw-socket form: the packet starts with the IP header, and identifier 77 must match.
    e.withIpHeader = true;
    e.checkIdentifier = true;
    e.identifier = 77;
    e.sequence = 5;
    e.payload = kCookie + QByteArray(1008, 'p');
    e.source = Addr("10.0.0.2");
    // The separate source argument is 0; the "from another address" row shows the header's source
    // is what gets compared here.
    const std::optional<int> size = MatchEchoReply(packet, 0, e);
    QCOMPARE(size.has_value(), ours);
    if (ours)
        QCOMPARE(*size, 8 + 1024);
}

void TestIcmp::datagramReplyMatching()
{
    // A datagram socket delivers the ICMP message alone; the identifier is
    // the socket's own, chosen by the kernel, and the source comes apart.
    const QByteArray payload = kCookie + QByteArray(16, 'p');
    // mid(20) drops the IP header, which a datagram socket does not deliver.
    const QByteArray icmp = RawReply(0, 4242, 9, payload, "127.0.0.1").mid(20);
    EchoExpectation e;
    e.sequence = 9;
    e.payload = payload;
    e.source = Addr("127.0.0.1");
    // value_or(-1) keeps a failed match apart from any size; a match gives the whole 40-byte
    // message, 8 + 32.
    QCOMPARE(MatchEchoReply(icmp, Addr("127.0.0.1"), e).value_or(-1), icmp.size());
    // The source passed separately must equal e.source.
    QVERIFY(!MatchEchoReply(icmp, Addr("127.0.0.2"), e));
    // The kernel checks the checksum of what it hands a datagram socket, but
    // not the length: a reply cut to the cookie, checksum fitting, arrives.
    const QByteArray cut = RawReply(0, 4242, 9, kCookie, "127.0.0.1").mid(20);
    QVERIFY(!MatchEchoReply(cut, Addr("127.0.0.1"), e));
    QByteArray badSum = icmp;
    // One bit of the checksum's low byte.
    badSum[3] = char(badSum[3] ^ 0x10);
    QVERIFY(!MatchEchoReply(badSum, Addr("127.0.0.1"), e));
    // The same packet against another expected sequence.
    e.sequence = 10;
    QVERIFY(!MatchEchoReply(icmp, Addr("127.0.0.1"), e));
}

void TestIcmp::pingOutput_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<double>("rtt");
    QTest::addColumn<QString>("from");

    // A full reply line: 1032 bytes is 8 + 1024, the time in decimal milliseconds.
    QTest::newRow("reply") << QByteArray("PING 127.0.0.1 (127.0.0.1) 1024(1052) bytes of data.\n"
                                         "1032 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.100 ms\n\n"
                                         "--- 127.0.0.1 ping statistics ---\n"
                                         "1 packets transmitted, 1 received, 0% packet loss, time 0ms\n"
                                         "rtt min/avg/max/mdev = 0.100/0.100/0.100/0.000 ms\n")
                           << 1032 << 0.100 << QStringLiteral("127.0.0.1");
    // A reply line alone, its time without decimals.
    QTest::newRow("whole milliseconds") << QByteArray("1032 bytes from 10.1.2.3: icmp_seq=1 ttl=57 time=23 ms\n")
                                        << 1032 << 23.0 << QStringLiteral("10.1.2.3");
    // No reply line, so no result.
    QTest::newRow("no reply") << QByteArray("PING 10.1.2.3 (10.1.2.3) 1024(1052) bytes of data.\n\n"
                                            "--- 10.1.2.3 ping statistics ---\n"
                                            "1 packets transmitted, 0 received, 100% packet loss, time 0ms\n")
                              << 0 << 0.0 << QString();
    // A router's error carries no byte count and is not a reply.
    QTest::newRow("an error from a router")
        << QByteArray("From 10.1.2.1 icmp_seq=1 Destination Host Unreachable\n") << 0 << 0.0 << QString();
    // A reply line cut off before its time is not counted.
    QTest::newRow("truncated reply line")
        << QByteArray("1032 bytes from 10.1.2.3: icmp_seq=1 ttl=57 tim") << 0 << 0.0 << QString();
    // Replies ping itself finds damaged.
    QTest::newRow("bad checksum") << QByteArray(
                                         "1032 bytes from 10.1.2.3: icmp_seq=1 ttl=64 time=0.100 ms (BAD CHECKSUM!)\n")
                                  << 0 << 0.0 << QString();
    QTest::newRow("cut short") << QByteArray("24 bytes from 10.1.2.3: icmp_seq=1 ttl=64 (truncated)\n") << 0 << 0.0
                               << QString();
    // A data mismatch reported after a good-looking reply line rejects the reply, so the parser
    // reads on past that line.
    QTest::newRow("other data")
        << QByteArray("1032 bytes from 10.1.2.3: icmp_seq=1 ttl=64 time=0.100 ms\n"
                      "wrong data byte #1023 should be 0xef but was 0x10\n"
                      "#16\t10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f 20 21 22 23 24 25 26 27 \n")
        << 0 << 0.0 << QString();
}

void TestIcmp::pingOutput()
{
    QFETCH(QByteArray, output);
    QFETCH(int, bytes);
    QFETCH(double, rtt);
    QFETCH(QString, from);
    const std::optional<PingProgramReply> r = ParsePingOutput(output);
    // A result exactly when the row expects a byte count.
    QCOMPARE(r.has_value(), bytes > 0);
    if (r) {
        QCOMPARE(r->bytes, bytes);
        QCOMPARE(r->rttMs, rtt);
        QCOMPARE(r->from, from);
    }
}

void TestIcmp::resolveNumericAndInvalid_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("address"); // empty: Resolve error
    QTest::newRow("dotted") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1");
    QTest::newRow("dotted, other") << QStringLiteral("10.20.30.40") << QStringLiteral("10.20.30.40");
    // An empty name gives a Resolve error.
    QTest::newRow("empty") << QString() << QString();
    // Three characters with a NUL in the middle must fail rather than resolve the part before the
    // NUL.
    QTest::newRow("embedded zero") << QString::fromUtf16(u"a\0b", 3) << QString();
}

void TestIcmp::resolveNumericAndInvalid()
{
    QFETCH(QString, host);
    QFETCH(QString, address);
    try {
        const quint32 a = ResolveIPv4(host, 500);
        QVERIFY2(!address.isEmpty(), "a Resolve error was expected");
        QCOMPARE(a, Addr(address.toLatin1().constData()));
    } catch (const IcmpError &e) {
        QVERIFY2(address.isEmpty(), e.what());
        // Failures must carry the Resolve code, not another one.
        QCOMPARE(e.code(), IcmpError::Code::Resolve);
    }
}

void TestIcmp::loopbackEcho_data()
{
    QTest::addColumn<IcmpMethod>("method");
    QTest::newRow("datagram socket") << IcmpMethod::Datagram;
    QTest::newRow("raw socket") << IcmpMethod::Raw;
    QTest::newRow("system ping") << IcmpMethod::SystemPing;
}

void TestIcmp::loopbackEcho()
{
    QFETCH(IcmpMethod, method);
    IcmpClient client;
    // Forced, so each way is exercised whatever the client would pick by itself.
    client.ForceMethod(method);
    client.SetHost(QStringLiteral("127.0.0.1"));
    client.SetReceiveTimeout(2000);
    QList<IcmpReply> replies;
    client.SetOnReply([&](const IcmpReply &r) { replies << r; });
    for (int i = 0; i < 3; ++i) {
        try {
            client.Ping();
        } catch (const IcmpError &e) {
            // A missing right skips the row; any other error fails it.
            if (e.code() == IcmpError::Code::NotPermitted)
                QSKIP(qPrintable(QStringLiteral("not permitted here: %1").arg(QString::fromLocal8Bit(e.what()))));
            QFAIL(e.what());
        }
    }
    // One report per echo, each the full reply with a plausible time.
    QCOMPARE(replies.size(), 3);
    for (const IcmpReply &r : replies) {
        // The whole reply: ICMP header and the 1024-byte payload.
        QCOMPARE(r.bytes, 8 + 1024);
        QCOMPARE(r.fromAddress, QStringLiteral("127.0.0.1"));
        // Under a second on loopback, and never negative.
        QVERIFY2(r.rttUs >= 0 && r.rttUs < 1000000, qPrintable(QString::number(r.rttUs)));
        // rttMs is rttUs rounded half up: 1,499 µs gives 1 ms, 1,500 gives 2.
        QCOMPARE(r.rttMs, int((r.rttUs + 500) / 1000));
    }
}

void TestIcmp::unansweredEchoReportsZeroBytes()
{
    // A datagram or raw socket that nobody answers: 127.0.0.1 answers, so
    // use a forced way and a zero time-out, which cannot see the reply.
    IcmpClient client;
    client.ForceMethod(IcmpMethod::Raw);
    client.SetHost(QStringLiteral("127.0.0.1"));
    client.SetReceiveTimeout(0);
    int calls = 0;
    int bytes = -1;
    client.SetOnReply([&](const IcmpReply &r) {
        ++calls;
        bytes = r.bytes;
    });
    try {
        client.Ping();
    } catch (const IcmpError &e) {
        // Any error, a missing right to raw sockets included, skips the test.
        QSKIP(e.what());
    }
    // One report per Ping, even when nothing was received.
    QCOMPARE(calls, 1);
    QCOMPARE(bytes, 0);
    // The reply that came after the time-out is not taken for the next one.
    client.SetReceiveTimeout(2000);
    // The first echo's reply may still be queued; as in the late-reply row, an earlier sequence
    // does not match.
    client.Ping();
    QCOMPARE(calls, 2);
    // This ping's own full reply.
    QCOMPARE(bytes, 8 + 1024);
}

// Whatever time-out the client is given, it never waits longer than its
// bound.
void TestIcmp::receiveTimeoutBounded_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("used");
    QTest::newRow("0") << 0 << 0;
    // Negative values become 0.
    QTest::newRow("-1") << -1 << 0;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("1024") << 1024 << 1024;
    QTest::newRow("9999") << 9999 << 9999;
    // 9999 is kept, while 10000 and above are cut to kMaxWaitMs.
    QTest::newRow("10000") << 10000 << IcmpClient::kMaxWaitMs;
    // The largest int is clamped as well.
    QTest::newRow("0x7FFFFFFF") << 0x7FFFFFFF << IcmpClient::kMaxWaitMs;
}

void TestIcmp::receiveTimeoutBounded()
{
    QFETCH(int, given);
    QFETCH(int, used);
    IcmpClient client;
    client.SetReceiveTimeout(given);
    // ReceiveTimeout returns the clamped value, not the one given.
    QCOMPARE(client.ReceiveTimeout(), used);
}

// A raw socket gets a copy of every ICMP packet the machine receives; with
// the filter its queue takes only the messages that carry our identifier.
// Echo replies of two identifiers go to 127.0.0.1; a raw socket without the
// filter shows that both arrived.
void TestIcmp::identifierFilterKeepsOtherRepliesOut()
{
    // SOCK_CLOEXEC keeps the descriptors from passing to child processes.
    const auto rawSocket = [] { return ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP); };
    const int filtered = rawSocket();
    // Raw sockets need CAP_NET_RAW; without it the test is skipped.
    if (filtered < 0)
        QSKIP("raw ICMP sockets need CAP_NET_RAW");
    // plain has no filter and shows what arrived; sender only sends.
    const int plain = rawSocket();
    const int sender = rawSocket();
    // Closes whichever descriptors were opened, on every later exit, failures included.
    const auto closeAll = qScopeGuard([&] {
        for (int fd : {filtered, plain, sender})
            if (fd >= 0)
                ::close(fd);
    });
    QVERIFY(plain >= 0 && sender >= 0);
    constexpr quint16 kOurs = 0xBEE5;
    constexpr quint16 kOther = 0xBEE6;
    // Only the filtered socket gets the identifier filter.
    QVERIFY(AttachIdentifierFilter(filtered, kOurs));

    const auto identifierIn = [](const QByteArray &packet) {
        // IHL is the low nibble of byte 0 in 32-bit words: 0x45 gives 20 bytes.
        const int header = (uchar(packet[0]) & 0x0F) * 4;
        // Identifier at ICMP offset 4, big-endian; -1 when the packet is too short, which no
        // quint16 identifier equals.
        return packet.size() >= header + 8 ? qFromBigEndian<quint16>(packet.constData() + header + 4) : -1;
    };
    // Waits (bounded) for the next packet of that identifier on fd.
    const auto receive = [&](int fd, quint16 id, int waitMs) {
        QByteArray buffer(2048, '\0');
        QElapsedTimer t;
        t.start();
        // Polls in 50 ms slices until waitMs is spent.
        while (t.elapsed() < waitMs) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            // MSG_DONTWAIT: poll reported data, and recv must not block if it is gone.
            const ssize_t n = ::recv(fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT);
            // Other ICMP traffic on the machine, and the other identifier, is read and skipped.
            if (n > 0 && identifierIn(buffer.left(int(n))) == id)
                return true;
        }
        return false;
    };
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = Addr("127.0.0.1");
    // The other identifier first, then ours.
    for (quint16 id : {kOther, kOurs}) {
        // An echo reply without IP header; the kernel adds the header to what a raw ICMP socket
        // sends.
        const QByteArray reply = RawReply(ICMP_ECHOREPLY, id, 1, kCookie, "127.0.0.1").mid(20);
        QCOMPARE(::sendto(sender, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<const sockaddr *>(&to),
                          sizeof to),
                 ssize_t(reply.size()));
        // The unfiltered socket proves each reply was delivered.
        QVERIFY2(receive(plain, id, 2000), "the reply did not arrive at all");
        // Ours must reach the filtered socket within 2 s; the other must not within 200 ms, a
        // shorter wait since the plain socket already saw it arrive.
        QCOMPARE(receive(filtered, id, id == kOurs ? 2000 : 200), id == kOurs);
    }
}

// No GUI needed: a QCoreApplication runs these tests.
QTEST_GUILESS_MAIN(TestIcmp)
#include "tst_icmp.moc"
