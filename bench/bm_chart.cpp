// The traffic chart of a year of days: laying it out and painting it into a
// picture of the window's size (what the window does at every repaint), and
// reading the year and the rules from a store of ten years of three
// adapters and writing the PNG, as `--report --chart` does.
#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "viewer/ChartPainter.h"
#include "viewer/ChartReport.h"
#include "viewer/TrafficChart.h"

#include <QDate>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace qvol;

namespace {

constexpr int kDays = 3650;
const QDate kFirst(2016, 1, 1);
const QStringList kAdapters{QStringLiteral("enp3s0"), QStringLiteral("wlp2s0"), QStringLiteral("usb0")};
const QString kAdapter = kAdapters[1];
// One year in the middle of the ten.
const QDate kYearStart(2020, 1, 1);
const QDate kYearEnd(2021, 1, 1);

struct Fixture {
    QTemporaryDir dir;
    QString hive;
};

Fixture &fixture()
{
    static std::unique_ptr<Fixture> f = [] {
        auto made = std::make_unique<Fixture>();
        made->hive = made->dir.path() + QStringLiteral("/registry.db");
        RegistryTransaction t(made->hive);
        TRegistry reg(made->hive);
        for (int i = 0; i < kDays; ++i)
            for (int a = 0; a < kAdapters.size(); ++a) {
                reg.OpenKey(layout::StatisticsRecordKey(DateKey(kFirst.addDays(i)), kAdapters[a]), true);
                reg.WriteFloat(layout::kInData, 100 + (i * 7919 + a) % 2500);
                reg.WriteFloat(layout::kOutData, 10 + (i * 104729 + a) % 300);
            }
        for (int r = 0; r < 5; ++r) {
            reg.OpenKey(layout::NotificationRuleKey(QStringLiteral("rule %1").arg(r)), true);
            reg.WriteString(layout::kRuleAdapter, kAdapters[r % kAdapters.size()]);
            reg.WriteInteger(layout::kRulePeriod, r % 2);
            reg.WriteInteger(layout::kRuleCondition, 0);
            reg.WriteInteger(layout::kRuleDataCount, 1000 + 500 * r);
        }
        reg.CloseKey();
        t.Commit();
        return made;
    }();
    return *f;
}

// Layout and painting of a year already read.
void BM_DrawYear(benchmark::State &state)
{
    TrafficChart chart(ReadChartData(fixture().hive, kAdapter, kYearStart, kYearEnd));
    QImage image(kChartPictureSize, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        PaintTrafficChart(painter, image.rect(), chart, QStringLiteral("«wlp2s0»: 01.01.2020 – 31.12.2020"), 100);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    if (chart.bars().size() != 366)
        state.SkipWithError("not a year of bars");
}
BENCHMARK(BM_DrawYear)->Unit(benchmark::kMillisecond);

// Reading the year and the rules, drawing and writing the PNG.
void BM_ChartReportYear(benchmark::State &state)
{
    const QString file = fixture().dir.path() + QStringLiteral("/chart.png");
    const ChartRequest request{file, kAdapter, QStringLiteral("01.01.2020"), QStringLiteral("31.12.2020")};
    for (auto _ : state) {
        QByteArray err;
        QString usage;
        if (RunChartReport(request, fixture().hive, QDate(2026, 12, 17), err, &usage) != 0)
            state.SkipWithError(err.constData());
    }
}
BENCHMARK(BM_ChartReportYear)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
