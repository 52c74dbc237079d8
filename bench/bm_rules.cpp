// The rule evaluation of one sampling cycle on a store with ten years of
// daily records: a per-month rule needs the totals of its month or of its
// period from a start day, which must not cost more as the years of records
// grow (at most 1 ms per rule and cycle).
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/Rules.h"
#include "viewer/Report.h"

#include <QDate>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace qvol;

namespace {

constexpr int kDays = 3650;
const QString kAdapter = QStringLiteral("enp3s0");
const QString kOtherAdapter = QStringLiteral("wlp2s0");

struct Fixture {
    QTemporaryDir dir;
    QString hive;
};

// Ten years of days with a record of two adapters each, built once.
Fixture &fixture()
{
    static std::unique_ptr<Fixture> f = [] {
        auto made = std::make_unique<Fixture>();
        made->hive = made->dir.path() + QStringLiteral("/registry.db");
        const QDate first(2016, 1, 1);
        TRegistry reg(made->hive);
        for (int i = 0; i < kDays; ++i) {
            const QString day = DateKey(first.addDays(i));
            for (const QString &adapter : {kAdapter, kOtherAdapter}) {
                reg.OpenKey(layout::StatisticsRecordKey(day, adapter), true);
                reg.WriteFloat(layout::kInData, 100 + i % 50);
                reg.WriteFloat(layout::kOutData, 10 + i % 7);
                reg.WriteFloat(layout::kMaxInSpeed, 1000000);
                reg.WriteFloat(layout::kMaxOutSpeed, 200000);
                reg.CloseKey();
            }
        }
        return made;
    }();
    return *f;
}

// `monthRules` per-month rules of the measured adapter, one per-day rule
// and one rule of another adapter; none of them reaches its threshold. With
// start days the month rules take 1, 15, 29, 31 in turn, each its own
// period, and count received, sent or both.
void WriteRules(const QString &hive, int monthRules, bool startDays = false)
{
    TRegistry reg(hive);
    reg.OpenKey(layout::kNotificationsKey, true);
    for (const QString &name : reg.GetKeyNames())
        reg.DeleteKey(layout::NotificationRuleKey(name));
    auto rule = [&](const QString &name, const QString &adapter, int period, int condition, int startDay = 0) {
        reg.OpenKey(layout::NotificationRuleKey(name), true);
        reg.WriteString(layout::kRuleAdapter, adapter);
        reg.WriteInteger(layout::kRuleCondition, condition);
        reg.WriteInteger(layout::kRuleDataCount, 1000000);
        reg.WriteInteger(layout::kRulePeriod, period);
        if (startDay)
            reg.WriteInteger(layout::kRuleStartDay, startDay);
        reg.CloseKey();
    };
    static const int kStartDays[] = {1, 15, 29, 31};
    for (int i = 0; i < monthRules; ++i)
        rule(QStringLiteral("Месяц %1").arg(i), kAdapter, kPeriodMonth, startDays ? i % 3 : i % 2,
             startDays ? kStartDays[i % 4] : 0);
    rule(QStringLiteral("Сутки"), kAdapter, kPeriodDay, 0);
    rule(QStringLiteral("Другой адаптер"), kOtherAdapter, kPeriodMonth, 0);
}

// One cycle's evaluation in the middle of the ten years. The first
// evaluation of a month has created the adapter's keys it looks at; the
// measured ones are the cycles that follow. "per_rule" is the time of a
// cycle per rule listed.
void EvaluateOneCycle(benchmark::State &state, bool startDays)
{
    Fixture &f = fixture();
    const int monthRules = int(state.range(0));
    WriteRules(f.hive, monthRules, startDays);
    const QDateTime cycle(QDate(2020, 6, 15), QTime(14, 30));
    std::size_t notices = 0;
    {
        TRegistry reg(f.hive);
        FiringRules(reg, kAdapter, cycle, {}, nullptr);
    }
    for (auto _ : state) {
        TRegistry reg(f.hive);
        QStringList problems;
        notices += FiringRules(reg, kAdapter, cycle, DayTotals{120, 12}, &problems).size();
        benchmark::DoNotOptimize(problems);
    }
    if (notices != 0)
        state.SkipWithError("a rule fired");
    state.counters["per_rule"] =
        benchmark::Counter(monthRules + 2, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EvaluateRulesPerMonth(benchmark::State &state)
{
    EvaluateOneCycle(state, false);
}
BENCHMARK(BM_EvaluateRulesPerMonth)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// The same with start days: up to four periods to total in one cycle, one
// for each start day.
void BM_EvaluateRulesWithStartDays(benchmark::State &state)
{
    EvaluateOneCycle(state, true);
}
BENCHMARK(BM_EvaluateRulesWithStartDays)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond);

// `--report --rules --json` on the same store with 20 rules (18 per month
// of four start days, one per day, one of another adapter), goal 100 ms.
void BM_RulesReportJson(benchmark::State &state)
{
    Fixture &f = fixture();
    WriteRules(f.hive, 18, true);
    const QStringList args{QStringLiteral("--report"), QStringLiteral("--rules"), QStringLiteral("--json")};
    for (auto _ : state) {
        QByteArray out, err;
        if (RunReport(args, f.hive, QDate(2020, 6, 15), out, err) != 0)
            state.SkipWithError("the report failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RulesReportJson)->Unit(benchmark::kMillisecond);

// The month's totals alone.
void BM_MonthTotals(benchmark::State &state)
{
    Fixture &f = fixture();
    qint64 sum = 0;
    for (auto _ : state) {
        TRegistry reg(f.hive);
        const MonthTotals t = ReadMonthTotals(reg, kAdapter, 6, 2020, nullptr);
        sum += t.received + t.sent;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_MonthTotals)->Unit(benchmark::kMicrosecond);

// For comparison: the same totals by a walk over every day key of every
// year, opening each record, which grows with the years of records.
void BM_MonthTotalsByWalkingEveryDay(benchmark::State &state)
{
    Fixture &f = fixture();
    qint64 sum = 0;
    for (auto _ : state) {
        TRegistry reg(f.hive);
        reg.OpenKey(layout::kStatisticsKey, true);
        const QStringList days = reg.GetKeyNames();
        for (const QString &day : days) {
            reg.OpenKey(layout::StatisticsRecordKey(day, kAdapter), true);
            const std::optional<DateKeyFields> fields = SplitDateKey(day);
            if (fields && fields->month == 6 && fields->year == 2020)
                sum += qint64(reg.ReadFloat(layout::kInData) + reg.ReadFloat(layout::kOutData));
        }
        reg.CloseKey();
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_MonthTotalsByWalkingEveryDay)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
