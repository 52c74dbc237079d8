// The connection history: recording one probe cycle (the probe thread's
// cost), the quality window's figures over 30 days of minute rows, the
// "--report --connection --json" computation over a year, and the file's
// size after a simulated year (a year of minute rows, folded as the
// program folds them, and 2,000 outages).
#include "platform/Clock.h"
#include "store/ConnectionFigures.h"
#include "store/ConnectionHistory.h"
#include "viewer/ConnectionReport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace qvol;

namespace {

// Caps the outages written over the whole year. At six a day the cap is reached on the 334th day,
// which gets only two, and later days get none.
constexpr int kOutages = 2000;
// A fixed UTC instant keeps every figure and file size independent of when the benchmark runs.
const QDateTime kNow(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);

// Every 97th row loses 3 of its 20 cycles. For i = 0: answered 17, lost 3, rttSumMs 17 × 20 = 340,
// msConnected 51000, msDisconnected 9000. Other rows stay connected for the whole 60000 ms.
HistoryRow MinuteRow(qint64 start, int i)
{
    HistoryRow r;
    r.startSec = start;
    r.cycles = 20;
    r.answered = 20 - (i % 97 == 0 ? 3 : 0);
    r.lost = 20 - r.answered;
    r.rttMinMs = 10 + i % 5;
    r.rttMaxMs = 40 + i % 30;
    r.rttSumMs = r.answered * (20 + i % 13);
    r.msConnected = r.lost ? 51000 : 60000;
    r.msDisconnected = 60000 - r.msConnected;
    return r;
}

struct YearFixture {
    QTemporaryDir dir;
    QString path;
    qint64 unfoldedBytes = 0;
    qint64 foldedBytes = 0;
};

// Committed data may still sit in the write-ahead file, so its size is added. QFileInfo reports 0
// for a file that does not exist.
qint64 FileBytes(const QString &path)
{
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

// A year of minute rows committed a day at a time, with 2,000 outages, then
// folded; built once.
YearFixture &Year()
{
    static std::unique_ptr<YearFixture> f = [] {
        auto made = std::make_unique<YearFixture>();
        made->path = made->dir.path() + QStringLiteral("/connection-history.db");
        // Rounds down to a whole minute (12:00 already is one), so every minute row starts on a
        // minute boundary.
        const qint64 end = kNow.toSecsSinceEpoch() / 60 * 60;
        const qint64 start = end - 365LL * 86400;
        {
            HistoryStore store(made->path, HistoryStore::Mode::ReadWrite);
            std::map<quint64, qint64> ids;
            quint64 seq = 1;
            int i = 0;
            for (qint64 day = start; day < end; day += 86400) {
                HistoryBatch b;
                for (qint64 t = day; t < std::min(end, day + 86400); t += 60)
                    b.minutes[t] = MinuteRow(t, i++);
                // Outages start at hours 1, 5, 9, 13, 17 and 21 of each day (3600 × (k × 4 + 1)
                // seconds), so two outages of the same day never overlap.
                for (int k = 0; k < 6 && seq <= quint64(kOutages); ++k) {
                    Outage o;
                    o.seq = seq++;
                    o.startMs = (day + 3600 * (k * 4 + 1)) * 1000;
                    // seq has already moved past o.seq here. For o.seq = 1, seq is 2 and the
                    // outage lasts 7 s. The outage with o.seq = 4 sees seq 5 and is a DNS outage.
                    o.durationMs = 1000 * (5 + qint64(seq % 300));
                    o.endMs = o.startMs + o.durationMs;
                    o.kind = seq % 5 ? OutageKind::Disconnected : OutageKind::Dns;
                    o.open = false;
                    b.outages.push_back(o);
                }
                // One commit per day, with the same ids map passed to every commit.
                store.Commit(b, ids);
            }
        }
        // The writing store's block has ended before this measurement, and folding opens the file
        // anew.
        made->unfoldedBytes = FileBytes(made->path);
        {
            HistoryStore store(made->path, HistoryStore::Mode::ReadWrite);
            store.FoldOld(kNow);
        }
        made->foldedBytes = FileBytes(made->path);
        return made;
    }();
    return *f;
}

void BM_RecordCycle(benchmark::State &state)
{
    QTemporaryDir dir;
    // Each iteration advances the clock by 3000 ms, so every Record call sees a later time than
    // the one before.
    ManualClock clock(kNow);
    HistoryRecorder recorder(dir.path() + QStringLiteral("/connection-history.db"), clock.Clock());
    int i = 0;
    for (auto _ : state) {
        clock.Advance(3000);
        recorder.Record(LinkState::Connected, 20 + (i++ % 7));
    }
    // Stop is called after the timed loop, so its cost is not measured.
    recorder.Stop();
}
BENCHMARK(BM_RecordCycle)->Unit(benchmark::kNanosecond);

void BM_WindowFigures30Days(benchmark::State &state)
{
    const YearFixture &f = Year();
    // One minute past the rounded instant, so the minute row that starts at kNow falls inside the
    // 30 days.
    const qint64 to = kNow.toSecsSinceEpoch() / 60 * 60 + 60;
    const qint64 from = to - 30LL * 86400;
    for (auto _ : state) {
        const HistoryView view = ReadHistory(f.path, from, to);
        const ConnectionFigures figures = ComputeConnectionFigures(view.rows, view.outages, from, to);
        const std::vector<HistoryBucket> buckets = MakeBuckets(view.rows, from, to, 720);
        benchmark::DoNotOptimize(figures);
        benchmark::DoNotOptimize(buckets.data());
        state.counters["rows"] = double(view.rows.size());
    }
}
BENCHMARK(BM_WindowFigures30Days)->Unit(benchmark::kMillisecond);

void BM_ReportJsonYear(benchmark::State &state)
{
    const YearFixture &f = Year();
    const QDate to = kNow.date();
    const QDate from = to.addDays(-365);
    for (auto _ : state) {
        const QByteArray json = ConnectionReportJson(ComputeConnectionReport(f.path, from, to));
        benchmark::DoNotOptimize(json.data());
        // Counts the "start" keys in the JSON as the number of outages reported.
        state.counters["outages"] = double(json.count("\"start\""));
    }
}
BENCHMARK(BM_ReportJsonYear)->Unit(benchmark::kMillisecond);

void BM_SizeAfterYear(benchmark::State &state)
{
    const YearFixture &f = Year();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.foldedBytes);
    state.counters["unfolded_MB"] = double(f.unfoldedBytes) / 1e6;
    state.counters["folded_MB"] = double(f.foldedBytes) / 1e6;
}
// The sizes were taken once, when the fixture was built, so one iteration is enough to report
// them.
BENCHMARK(BM_SizeAfterYear)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
