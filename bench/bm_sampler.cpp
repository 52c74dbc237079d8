// The cost of the traffic sampler.
//
// As a Google Benchmark program: one sampling cycle (enumeration, record
// update, the texts of the hand-over) and its parts, measured on the
// interface named by QVOL_BENCH_ADAPTER (default "lo"). Run it inside a
// network namespace, e.g.
//   unshare -n sh -c 'ip link set lo up && build/bench/bm_sampler'
//
// With --sampler-seconds=N [--adapter=NAME] it instead runs the sampler
// thread with its real 5000 ms pause for N seconds and prints the CPU time
// that thread used (bench/run compares it with vnstatd).
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/Adapters.h"
#include "traffic/DailyRecord.h"
#include "traffic/InetStatistics.h"
#include "traffic/Sampler.h"
#include "traffic/Texts.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <thread>

namespace {

QString benchAdapter()
{
    const QString name = qEnvironmentVariable("QVOL_BENCH_ADAPTER");
    return name.isEmpty() ? QStringLiteral("lo") : name;
}

// Keeps the store of the benchmark out of the user's own files.
struct TempStore {
    QTemporaryDir dir;
    TempStore() { qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path())); }
};

void BM_Enumeration(benchmark::State &state)
{
    for (auto _ : state) {
        auto entries = qvol::EnumerateAdapters();
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_Enumeration);

void BM_CounterEnumeration(benchmark::State &state)
{
    for (auto _ : state) {
        auto entries = qvol::EnumerateAdapterCounters();
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_CounterEnumeration);

void BM_RecordUpdate(benchmark::State &state)
{
    TempStore store;
    qint64 delta = 0;
    for (auto _ : state) {
        qvol::TRegistry reg;
        auto totals = qvol::UpdateDailyRecord(reg, QStringLiteral("17.12.2026"), benchAdapter(), delta, delta / 2,
                                              delta / 5, delta / 10);
        benchmark::DoNotOptimize(totals);
        delta += 1234567;
    }
}
BENCHMARK(BM_RecordUpdate);

void BM_SamplingCycle(benchmark::State &state)
{
    TempStore store;
    qvol::SamplerCycle cycle;
    const QString adapter = benchAdapter();
    if (!cycle.Run(adapter)) {
        state.SkipWithError("the adapter is not there (run inside a namespace with lo up)");
        return;
    }
    for (auto _ : state) {
        cycle.Run(adapter);
        // The hand-over makes the sample's lines once, to tell whether the
        // windows need them.
        auto lines = qvol::MakeTrafficLines(*cycle.Sample());
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_SamplingCycle);

int runSamplerThread(int seconds, const QString &adapter)
{
    TempStore store;
    // The store file exists before the measured thread starts, as vnstatd's
    // database does after --initdb: only the running cost is compared.
    {
        qvol::TRegistry reg;
        reg.OpenKey(qvol::layout::kProductKey, true);
        reg.CloseKey();
    }
    std::atomic<bool> haveClock{false};
    clockid_t clock{};
    std::atomic<int> cycles{0};
    InetStatistics::Hooks hooks;
    hooks.chosenAdapter = [&] {
        if (!haveClock.load()) {
            pthread_getcpuclockid(pthread_self(), &clock);
            haveClock = true;
        }
        return adapter;
    };
    QString shown;
    hooks.handOver = [&](const qvol::TrafficSample &sample) {
        const qvol::TrafficLines t = qvol::MakeTrafficLines(sample);
        shown = t.download + t.upload + t.hintDownload + t.hintUpload + t.adapter;
        ++cycles;
    };
    InetStatistics sampler(hooks);
    sampler.start();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    timespec cpu{};
    if (haveClock)
        clock_gettime(clock, &cpu);
    sampler.requestInterruption();
    sampler.wait();
    std::printf("sampler thread: %d cycles in %d s, CPU %.3f s (%.3f ms per cycle), last: %s\n", cycles.load(), seconds,
                double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9,
                cycles ? (double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6) / cycles : 0.0, qPrintable(shown));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 0;
    QString adapter = benchAdapter();
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sampler-seconds=", 18) == 0)
            seconds = std::atoi(argv[i] + 18);
        else if (std::strncmp(argv[i], "--adapter=", 10) == 0)
            adapter = QString::fromLocal8Bit(argv[i] + 10);
    }
    if (seconds > 0) {
        QCoreApplication app(argc, argv);
        return runSamplerThread(seconds, adapter);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
