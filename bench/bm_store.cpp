// The settings store under the patterns of its heaviest users: the sampler's
// update of today's record, the listing of ten years of day keys, and the
// statistics window's walk over those days, against one SQL aggregate over
// the same file as the floor.
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"

#include <QDate>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

using namespace qvol;

namespace {

constexpr int kDays = 3650;
const QString kAdapter = QStringLiteral("Intel(R) Ethernet Connection I219-V");

struct Fixture {
    QTemporaryDir dir;
    QString hive;
    QStringList recordKeys; // one per day, oldest first
};

// A store with kDays days of statistics for one adapter (four values each),
// built once.
Fixture &fixture()
{
    static std::unique_ptr<Fixture> f = [] {
        auto made = std::make_unique<Fixture>();
        made->hive = made->dir.path() + QStringLiteral("/registry.db");
        const QDate first(2016, 1, 1);
        TRegistry reg(made->hive);
        for (int i = 0; i < kDays; ++i) {
            const QString key = layout::StatisticsRecordKey(DateKey(first.addDays(i)), kAdapter);
            made->recordKeys << key;
            reg.OpenKey(key, true);
            reg.WriteFloat(layout::kInData, 100 + i % 50);
            reg.WriteFloat(layout::kOutData, 10 + i % 7);
            reg.WriteFloat(layout::kMaxInSpeed, 1000000);
            reg.WriteFloat(layout::kMaxOutSpeed, 200000);
            reg.CloseKey();
        }
        return made;
    }();
    return *f;
}

double expectedSum()
{
    double sum = 0;
    for (int i = 0; i < kDays; ++i)
        sum += 100 + i % 50 + 10 + i % 7;
    return sum;
}

// The sampler's cycle on today's record: open, read the four doubles that
// exist, write four, close. It writes back what it read, so the sums below
// stay as the fixture made them.
void BM_SamplerRecordUpdate(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString key = f.recordKeys.last();
    const QString names[4] = {layout::kInData, layout::kOutData, layout::kMaxInSpeed, layout::kMaxOutSpeed};
    double seen = 0;
    for (auto _ : state) {
        TRegistry reg(f.hive);
        reg.OpenKey(key, true);
        double v[4] = {};
        for (int i = 0; i < 4; ++i)
            if (reg.ValueExists(names[i]))
                v[i] = reg.ReadFloat(names[i]);
        for (int i = 0; i < 4; ++i)
            reg.WriteFloat(names[i], v[i]);
        reg.CloseKey();
        seen += v[0];
    }
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_SamplerRecordUpdate)->Unit(benchmark::kMicrosecond);

void BM_GetKeyNamesOf3650Days(benchmark::State &state)
{
    Fixture &f = fixture();
    QStringList names;
    for (auto _ : state) {
        TRegistry reg(f.hive);
        reg.OpenKey(layout::kStatisticsKey, true);
        reg.GetKeyNames(names);
        reg.CloseKey();
    }
    if (names.size() != kDays)
        state.SkipWithError("wrong number of day keys");
}
BENCHMARK(BM_GetKeyNamesOf3650Days)->Unit(benchmark::kMillisecond);

// The statistics window's walk: a fresh handle per day, open with creation,
// read what exists, close.
void BM_SumDaysByHandles(benchmark::State &state)
{
    Fixture &f = fixture();
    double sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (const QString &key : f.recordKeys) {
            TRegistry reg(f.hive);
            reg.OpenKey(key, true);
            if (reg.ValueExists(layout::kInData))
                sum += reg.ReadFloat(layout::kInData);
            if (reg.ValueExists(layout::kOutData))
                sum += reg.ReadFloat(layout::kOutData);
            reg.CloseKey();
        }
    }
    if (sum != expectedSum())
        state.SkipWithError("wrong sum");
}
BENCHMARK(BM_SumDaysByHandles)->Unit(benchmark::kMillisecond);

// Decodes a REG_BINARY double (8 little-endian bytes) inside SQL.
void f64le(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_BLOB || sqlite3_value_bytes(argv[0]) != 8) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto *b = static_cast<const unsigned char *>(sqlite3_value_blob(argv[0]));
    const double d = qFromLittleEndian<double>(b);
    sqlite3_result_double(ctx, d);
}

// The floor: the same sum as one query over the file.
void BM_SumDaysBySqlAggregate(benchmark::State &state)
{
    Fixture &f = fixture();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(f.hive.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_create_function(db, "f64le", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, f64le, nullptr, nullptr);
    const char *sql = R"sql(
        WITH RECURSIVE path(depth, id) AS (
            SELECT 0, 1
            UNION ALL
            SELECT depth + 1, k.id FROM path JOIN keys k ON k.parent = path.id
                AND k.fold = (CASE depth WHEN 0 THEN 'software' WHEN 1 THEN ?1 WHEN 2 THEN ?2 ELSE ?3 END)
            WHERE depth < 4)
        SELECT sum(f64le(v.data))
        FROM keys day
        JOIN keys rec ON rec.parent = day.id AND rec.fold = ?4
        JOIN vals v ON v.key = rec.id AND v.fold IN ('indata', 'outdata')
        WHERE day.parent = (SELECT id FROM path WHERE depth = 4))sql";
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    const QStringList parts = SplitKeyPath(layout::kStatisticsKey);
    const QByteArray p1 = FoldName(parts[1]).toUtf8(), p2 = FoldName(parts[2]).toUtf8(),
                     p3 = FoldName(parts[3]).toUtf8(), adapter = FoldName(kAdapter).toUtf8();
    sqlite3_bind_text(stmt, 1, p1.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, p2.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, p3.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 4, adapter.constData(), -1, SQLITE_STATIC);
    double sum = 0;
    for (auto _ : state) {
        sqlite3_step(stmt);
        sum = sqlite3_column_double(stmt, 0);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (sum != expectedSum())
        state.SkipWithError("wrong sum");
}
BENCHMARK(BM_SumDaysBySqlAggregate)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
