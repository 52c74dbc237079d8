// Round-trip time reported by the probe's ICMP client against the system's
// ping on the same path, 50 probes each, taken in turns: loopback, and a
// peer namespace whose answers come from a responder of our own after a
// known delay. Prints the medians side by side, then runs the Google
// Benchmark cases of one echo. Needs root (it builds private namespaces;
// nothing leaves the machine).
//
//   sudo build/bench/bm_probe_rtt [--samples=50] [--delay-ms=20]
#include "platform/IcmpClient.h"
#include "tests/NetFixture.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qvol;
using namespace qvol::test;

namespace {

// Set by main before any benchmark is registered; BM_Echo reads it for the delayed-peer case.
QString g_peer;

// Sorts a copy of the samples. Four samples {3, 1, 2, 5} sort to 1, 2, 3, 5, and the median is (2
// + 3) / 2 = 2.5. No samples gives -1, which the table then prints.
double Median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One run of the system's ping; its reported time in ms, or -1.
double SystemPingMs(const QString &address)
{
    QByteArray out;
    // Asks for one echo (-c 1) with a 1024-byte payload, numeric output and a 2 s wait. "--" keeps
    // the address from being read as an option.
    const int rc =
        Run(SystemPingPath(),
            {QStringLiteral("-n"), QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-s"),
             QStringLiteral("1024"), QStringLiteral("-W"), QStringLiteral("2"), QStringLiteral("--"), address},
            &out);
    const auto r = ParsePingOutput(out);
    // -1 both when ping exits with an error and when its output cannot be parsed.
    return rc == 0 && r ? r->rttMs : -1;
}

struct Row {
    QString path;
    QString method;
    double probeMs;      // microsecond precision
    double probeWholeMs; // what the window shows
    double pingMs;
    int lost;
};

// Probe and system ping alternate within each sample, so both see the same conditions of the path.
// lost adds up the failures of both in one count.
Row Compare(const QString &path, const QString &address, IcmpMethod method, int samples)
{
    IcmpClient client;
    client.ForceMethod(method);
    client.SetHost(address);
    // 2000 ms, the same as ping's "-W 2".
    client.SetReceiveTimeout(2000);
    IcmpReply reply;
    client.SetOnReply([&](const IcmpReply &r) { reply = r; });
    std::vector<double> probe, whole, ping;
    int lost = 0;
    for (int i = 0; i < samples; ++i) {
        // reply is cleared before each Ping, so a reply with bytes > 0 afterwards comes from this
        // probe and not from an earlier one.
        reply = IcmpReply{};
        client.Ping();
        if (reply.bytes > 0) {
            // rttUs / 1000 keeps microsecond precision in milliseconds; rttMs is the
            // whole-millisecond figure kept beside it.
            probe.push_back(reply.rttUs / 1000.0);
            whole.push_back(reply.rttMs);
        } else {
            ++lost;
        }
        const double p = SystemPingMs(address);
        if (p >= 0)
            ping.push_back(p);
        else
            ++lost;
    }
    return {path, IcmpMethodName(method), Median(probe), Median(whole), Median(ping), lost};
}

void BM_Echo(benchmark::State &state, IcmpMethod method, bool peer)
{
    IcmpClient client;
    client.ForceMethod(method);
    client.SetHost(peer ? g_peer : QStringLiteral("127.0.0.1"));
    client.SetReceiveTimeout(2000);
    int answered = 0;
    // Adds 1 for each reply that carried bytes and 0 for each that did not.
    client.SetOnReply([&](const IcmpReply &r) { answered += r.bytes > 0; });
    for (auto _ : state)
        client.Ping();
    state.counters["answered"] = answered;
}

} // namespace

int main(int argc, char **argv)
{
    // Started with "--qvp-responder" and two numbers, the program only runs the echo responder. It
    // returns before the root check and the namespace setup.
    if (argc >= 4 && qstrcmp(argv[1], "--qvp-responder") == 0)
        return RunEchoResponder(atoi(argv[2]), ReplyDamage(atoi(argv[3])), 600);
    int samples = 50;
    int delayMs = 20;
    std::vector<char *> rest{argv[0]};
    // Our own options are taken out of the argument list, and only the rest is passed to
    // benchmark::Initialize.
    for (int i = 1; i < argc; ++i) {
        if (sscanf(argv[i], "--samples=%d", &samples) == 1 || sscanf(argv[i], "--delay-ms=%d", &delayMs) == 1)
            continue;
        rest.push_back(argv[i]);
    }
    if (!IsRoot()) {
        std::fprintf(stderr, "bm_probe_rtt needs root: it builds network namespaces of its own\n");
        // Exit status 77 is the usual "skipped" code of test harnesses, so a run without root
        // counts as skipped rather than failed.
        return 77;
    }
    // The process id makes the work directory distinct for each run.
    const QString work = QStringLiteral("/tmp/qvp%1-bench").arg(::getpid());
    QString error;
    if (!EnterPrivateNetwork(work, "127.0.0.1 localhost\n", "nameserver 127.0.0.1\n", &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QCoreApplication app(argc, argv);
    // Opening the range to every group lets any user open ICMP datagram sockets, which the
    // Datagram method needs.
    RewriteInPlace(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"), "0 2147483647");
    PeerNamespace peer;
    QByteArray log;
    if (!peer.Create(&log)) {
        std::fprintf(stderr, "%s\n", log.constData());
        return 1;
    }
    g_peer = peer.peerAddress();
    QProcess responder;
    if (!StartResponder(responder, peer, delayMs)) {
        std::fprintf(stderr, "the responder did not start\n");
        return 1;
    }

    std::printf("%-22s %-9s %12s %12s %12s %10s %5s\n", "path", "way", "probe ms", "probe ms(int)", "ping ms",
                "diff ms", "lost");
    int worst = 0;
    // Two paths: loopback without delay, and the peer whose answers come after delayMs.
    for (const auto &[name, address] : {std::pair{QStringLiteral("loopback"), QStringLiteral("127.0.0.1")},
                                        std::pair{QStringLiteral("peer +%1 ms").arg(delayMs), peer.peerAddress()}}) {
        for (IcmpMethod method : {IcmpMethod::Raw, IcmpMethod::Datagram}) {
            const Row r = Compare(name, address, method, samples);
            const double diff = r.probeMs - r.pingMs;
            std::printf("%-22s %-9s %12.3f %12.0f %12.3f %+10.3f %5d\n", qPrintable(r.path), qPrintable(r.method),
                        r.probeMs, r.probeWholeMs, r.pingMs, diff, r.lost);
            // The run misses its goal if a precise median differs from ping's by 0.5 ms or more,
            // or a whole-ms median by more than 0.55 ms. Example: probe 20.31, ping 20.12 gives a
            // diff of 0.19, and whole 20 against 20.12 gives 0.12; both pass.
            if (std::abs(diff) >= 0.5 || std::abs(r.probeWholeMs - r.pingMs) > 0.5 + 0.05)
                worst = 1;
        }
    }
    std::printf("medians over %d probes each; goal: |diff| < 0.5 ms: %s\n\n", samples, worst ? "MISSED" : "met");
    std::fflush(stdout);

    benchmark::RegisterBenchmark("echo/loopback/raw", BM_Echo, IcmpMethod::Raw, false);
    benchmark::RegisterBenchmark("echo/loopback/datagram", BM_Echo, IcmpMethod::Datagram, false);
    // Each echo to the peer waits out the responder's delay, so this case is held to 20
    // iterations.
    benchmark::RegisterBenchmark("echo/peer-delayed/raw", BM_Echo, IcmpMethod::Raw, true)->Iterations(20);
    // Google Benchmark sees only the arguments that were not taken above.
    int bargc = int(rest.size());
    benchmark::Initialize(&bargc, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Cleanup runs in order: stop the responder, remove the peer namespace, detach the two mounts
    // over /etc/hosts and /etc/resolv.conf, then delete the work directory.
    StopResponder(responder);
    peer.Destroy();
    ::umount2("/etc/hosts", MNT_DETACH);
    ::umount2("/etc/resolv.conf", MNT_DETACH);
    QDir(work).removeRecursively();
    // Exits with 1 when any row missed the goal, otherwise 0.
    return worst;
}
