// The statistics window's figures over ten years of three adapters: the
// window's computation (all time and a one-year period), the statistics
// export and import of that store, and `--report --json` over the whole
// period, each against one SQL aggregate that computes the same eight
// figures from the same file.
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "viewer/RegTransfer.h"
#include "viewer/Report.h"
#include "viewer/StatisticsSummary.h"

#include <QBuffer>
#include <QDate>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>

using namespace qvol;

namespace {

// 3650 days × 3 adapters × 4 values gives the 43 800 values that the export carries.
constexpr int kDays = 3650;
const QDate kFirst(2016, 1, 1);
const QStringList kAdapters{QStringLiteral("enp3s0"), QStringLiteral("wlp2s0"), QStringLiteral("usb0")};
// The middle adapter. Its records get a = 1 added to the data values, so its totals differ from
// those of the other two.
const QString kAdapter = kAdapters[1];
// The window's period: one year in the middle of the ten.
const QString kPeriodStart = QStringLiteral("01.01.2020");
// The end day is not counted, so the period is the 366 days of 2020.
const QString kPeriodEnd = QStringLiteral("01.01.2021");

struct Fixture {
    QTemporaryDir dir;
    QString hive;
    QByteArray exported;
    // The expected figures are computed once without creating keys, and every benchmark compares
    // its own result against them.
    StatTotals allTime, period;
};

Fixture &fixture()
{
    static std::unique_ptr<Fixture> f = [] {
        auto made = std::make_unique<Fixture>();
        made->hive = made->dir.path() + QStringLiteral("/registry.db");
        {
            // All writes go through one transaction and one Commit, so building the store is one
            // write rather than one per value.
            RegistryTransaction t(made->hive);
            TRegistry reg(made->hive);
            for (int i = 0; i < kDays; ++i)
                for (int a = 0; a < kAdapters.size(); ++a) {
                    reg.OpenKey(layout::StatisticsRecordKey(DateKey(kFirst.addDays(i)), kAdapters[a]), true);
                    // The remainders of products with large primes make the daily maximum speeds
                    // vary by day and adapter, so the maximum is a real search.
                    reg.WriteFloat(layout::kMaxInSpeed, 1000000 + (i * 7919 + a) % 500000);
                    reg.WriteFloat(layout::kMaxOutSpeed, 200000 + (i * 104729 + a) % 90000);
                    reg.WriteFloat(layout::kInData, 100 + i % 50 + a);
                    reg.WriteFloat(layout::kOutData, 10 + i % 7 + a);
                }
            reg.CloseKey();
            t.Commit();
        }
        // ReadOnly keeps the reference computation from creating keys. The window benchmark below
        // opens keys with creation, as the window does.
        StatisticsSummary s(made->hive, StatisticsSummary::Keys::ReadOnly);
        made->allTime = s.AllTime(kAdapter);
        made->period = s.Period(kPeriodStart, kPeriodEnd, kAdapter);
        // The exported bytes stay in memory: the export benchmark compares against them, and both
        // import benchmarks read them.
        QBuffer buffer(&made->exported);
        buffer.open(QIODevice::WriteOnly);
        RegFileWriter writer(&buffer);
        ExportKey(made->hive, layout::kStatisticsKey, writer);
        writer.Finish();
        return made;
    }();
    return *f;
}

// Decodes a REG_BINARY double (8 little-endian bytes) inside SQL.
void f64le(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // A non-blob or a blob of any other length becomes NULL, and SQL's aggregate functions skip
    // NULL.
    if (sqlite3_value_type(argv[0]) != SQLITE_BLOB || sqlite3_value_bytes(argv[0]) != 8) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto *b = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
    const double d = qFromLittleEndian<double>(b);
    // The conversion to an integer drops the fraction, e.g. 1234.9 becomes 1234.
    sqlite3_result_int64(ctx, sqlite3_int64(d));
}

// The floor: the eight figures as one query over the file (the period by
// the date keys turned into yyyyMMdd).
struct Aggregate {
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    // The statements are bound with SQLITE_STATIC, which does not copy. These byte arrays must
    // therefore outlive the statement, which is why they are members rather than locals.
    QByteArray parts[4], adapter, from, to;

    Aggregate(const QString &hive, const QString &start, const QString &end)
    {
        sqlite3_open_v2(hive.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_create_function(db, "f64le", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, f64le, nullptr, nullptr);
        // The id of "Statistics" is looked up once, as a handle would.
        const char *path = R"sql(
            WITH RECURSIVE path(depth, id) AS (
                SELECT 0, 1
                UNION ALL
                SELECT depth + 1, k.id FROM path JOIN keys k ON k.parent = path.id
                    AND k.fold = (CASE depth WHEN 0 THEN ?1 WHEN 1 THEN ?2 WHEN 2 THEN ?3 ELSE ?4 END)
                WHERE depth < 4)
            SELECT id FROM path WHERE depth = 4)sql";
        // The lookup walks exactly four levels from key id 1, so the path must split into at least
        // four parts; p[0] to p[3] are read.
        const QStringList p = SplitKeyPath(layout::kStatisticsKey);
        sqlite3_stmt *find = nullptr;
        sqlite3_prepare_v2(db, path, -1, &find, nullptr);
        for (int i = 0; i < 4; ++i) {
            parts[i] = FoldName(p[i]).toUtf8();
            sqlite3_bind_text(find, i + 1, parts[i].constData(), -1, SQLITE_STATIC);
        }
        // 0 when any part of the path is missing.
        const qint64 statistics = sqlite3_step(find) == SQLITE_ROW ? sqlite3_column_int64(find, 0) : 0;
        sqlite3_finalize(find);
        // Each day key is turned from dd.MM.yyyy into yyyyMMdd text, e.g. "15.06.2020" into
        // "20200615". Both sides of BETWEEN are eight digits, so comparing them as text orders
        // them as dates.
        const char *sql = R"sql(
            WITH rec AS MATERIALIZED (
                SELECT v.fold AS name, f64le(v.data) AS n,
                       length(day.name) = 10 AND substr(day.name, 3, 1) = '.' AND substr(day.name, 6, 1) = '.'
                           AND substr(day.name, 7, 4) || substr(day.name, 4, 2) || substr(day.name, 1, 2)
                               BETWEEN ?6 AND ?7 AS inside
                FROM keys day
                JOIN keys r ON r.parent = day.id AND r.fold = ?5
                JOIN vals v ON v.key = r.id
                WHERE day.parent = ?4)
            SELECT name, total(n), max(0, max(n)), total(CASE WHEN inside THEN n END),
                   max(0, max(CASE WHEN inside THEN n END))
            FROM rec GROUP BY name)sql";
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        // This statement uses parameters 4 to 7 only; 1 to 3 are never bound in it.
        sqlite3_bind_int64(stmt, 4, statistics);
        adapter = FoldName(kAdapter).toUtf8();
        // The key is dereferenced without a check, so start and end must be valid date keys.
        const auto ymd = [](const QString &key) {
            const auto f = SplitDateKey(key);
            return QByteArray::number(f->year * 10000 + f->month * 100 + f->day);
        };
        from = ymd(start);
        // Example: the end "01.01.2021" gives 20210101 − 1 = 20210100. BETWEEN 20200101 and
        // 20210100 then takes every day of 2020 and none of 2021.
        to = QByteArray::number(ymd(end).toLongLong() - 1); // the end day is not counted: compare with BETWEEN
        sqlite3_bind_text(stmt, 5, adapter.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 6, from.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 7, to.constData(), -1, SQLITE_STATIC);
    }
    ~Aggregate()
    {
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    std::pair<StatTotals, StatTotals> run()
    {
        std::pair<StatTotals, StatTotals> out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const char *name = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            // sqlite3_column_int64 reads a NULL column as 0, so a value with no period rows still
            // gives 0.
            const qint64 sum = sqlite3_column_int64(stmt, 1), max = sqlite3_column_int64(stmt, 2),
                         periodSum = sqlite3_column_int64(stmt, 3), periodMax = sqlite3_column_int64(stmt, 4);
            // Rows are matched by folded value name, and any other value name is ignored. The
            // first figure of the pair is all time, the second the period.
            if (std::strcmp(name, "indata") == 0) {
                out.first.InData = sum;
                out.second.InData = periodSum;
            } else if (std::strcmp(name, "outdata") == 0) {
                out.first.OutData = sum;
                out.second.OutData = periodSum;
            } else if (std::strcmp(name, "maxinspeed") == 0) {
                out.first.MaxInSpeed = max;
                out.second.MaxInSpeed = periodMax;
            } else if (std::strcmp(name, "maxoutspeed") == 0) {
                out.first.MaxOutSpeed = max;
                out.second.MaxOutSpeed = periodMax;
            }
        }
        // The reset keeps the bindings, so the next run executes the same query again.
        sqlite3_reset(stmt);
        return out;
    }
};

void BM_WindowComputation(benchmark::State &state)
{
    Fixture &f = fixture();
    StatisticsSummary window(f.hive); // as the window opens keys: with creation
    StatTotals all, period;
    for (auto _ : state) {
        all = window.AllTime(kAdapter);
        period = window.Period(kPeriodStart, kPeriodEnd, kAdapter);
    }
    // The check runs after the timed loop, on the last iteration's figures.
    if (!(all == f.allTime) || !(period == f.period))
        state.SkipWithError("wrong figures");
}
BENCHMARK(BM_WindowComputation)->Unit(benchmark::kMillisecond);

void BM_SqlAggregateOneYear(benchmark::State &state)
{
    Fixture &f = fixture();
    // The statement is prepared and the Statistics id looked up before the loop, so only the query
    // itself is timed.
    Aggregate aggregate(f.hive, kPeriodStart, kPeriodEnd);
    std::pair<StatTotals, StatTotals> figures;
    for (auto _ : state)
        figures = aggregate.run();
    if (!(figures.first == f.allTime) || !(figures.second == f.period))
        state.SkipWithError("wrong figures");
}
BENCHMARK(BM_SqlAggregateOneYear)->Unit(benchmark::kMillisecond);

void BM_ReportJsonWholePeriod(benchmark::State &state)
{
    Fixture &f = fixture();
    // The report's --to day is counted, unlike the aggregate's end. That is why the whole-period
    // aggregate below ends one day later.
    const QString to = DateKey(kFirst.addDays(kDays - 1)); // the last day, counted
    const QStringList args{QStringLiteral("--report"), QStringLiteral("--json"), QStringLiteral("--adapter"), kAdapter,
                           QStringLiteral("--from"),   DateKey(kFirst),          QStringLiteral("--to"),      to};
    QByteArray out, err;
    for (auto _ : state) {
        out.clear();
        err.clear();
        // A fixed "today" keeps the report's output independent of the date of the run.
        if (RunReport(args, f.hive, QDate(2026, 1, 1), out, err) != 0)
            state.SkipWithError(err.constData());
    }
    // Only the received total is checked, by its exact text in the JSON output.
    if (!out.contains("\"received_mb\": " + QByteArray::number(f.allTime.InData)))
        state.SkipWithError("wrong figures");
}
BENCHMARK(BM_ReportJsonWholePeriod)->Unit(benchmark::kMillisecond);

void BM_SqlAggregateWholePeriod(benchmark::State &state)
{
    Fixture &f = fixture();
    // Ends one day past the last record, so the "period" covers all ten years and must equal the
    // all-time figures.
    Aggregate aggregate(f.hive, DateKey(kFirst), DateKey(kFirst.addDays(kDays)));
    std::pair<StatTotals, StatTotals> figures;
    for (auto _ : state)
        figures = aggregate.run();
    if (!(figures.second == f.allTime))
        state.SkipWithError("wrong figures");
}
BENCHMARK(BM_SqlAggregateWholePeriod)->Unit(benchmark::kMillisecond);

// The statistics export of the store (11 000 keys, 44 000 values).
void BM_Export(benchmark::State &state)
{
    Fixture &f = fixture();
    QByteArray bytes;
    for (auto _ : state) {
        // Each iteration writes into a fresh buffer, and the last one must match the fixture's
        // export byte for byte.
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        RegFileWriter writer(&buffer);
        ExportKey(f.hive, layout::kStatisticsKey, writer);
        writer.Finish();
    }
    if (bytes != f.exported)
        state.SkipWithError("export differs");
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);

// Reading and checking that file alone.
void BM_ImportReadOnly(benchmark::State &state)
{
    Fixture &f = fixture();
    size_t entries = 0;
    for (auto _ : state) {
        QBuffer buffer(&f.exported);
        buffer.open(QIODevice::ReadOnly);
        // PlanImport only reads and checks the data; nothing is written.
        entries = PlanImport(&buffer, ImportScope::Statistics).entries.size();
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_ImportReadOnly)->Unit(benchmark::kMillisecond);

// Importing that file into an empty store: reading and checking it, then
// writing it as one transaction.
void BM_Import(benchmark::State &state)
{
    Fixture &f = fixture();
    int round = 0;
    for (auto _ : state) {
        // Each round uses a new file name, so every import goes into an empty store. Making the
        // name is left out of the timing.
        state.PauseTiming();
        const QString hive = f.dir.path() + QStringLiteral("/import-%1.db").arg(round++);
        state.ResumeTiming();
        QBuffer buffer(&f.exported);
        buffer.open(QIODevice::ReadOnly);
        const ImportPlan plan = PlanImport(&buffer, ImportScope::Statistics);
        ApplyImport(hive, plan);
        state.PauseTiming();
        // The check of the imported totals is left out of the timing.
        StatisticsSummary check(hive, StatisticsSummary::Keys::ReadOnly);
        if (!(check.AllTime(kAdapter) == f.allTime))
            state.SkipWithError("import differs");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
