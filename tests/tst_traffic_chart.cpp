// The traffic chart without a window: the value axis and its steps, the
// thinning of the dates, the bars, lines and labels placed for a known
// store, what is read from the store (and that nothing is created in it),
// the picture's colours at known places, and "--report --chart" with its
// errors, in process and as the program run without a display.
#include "TestSupport.h"

#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "viewer/ChartPainter.h"
#include "viewer/ChartReport.h"
#include "viewer/Report.h"
#include "viewer/TrafficChart.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QProcess>
#include <QtTest>

using namespace qvol;

namespace {

// A fixed "today" handed to RunReport, so the default periods are known: the last 30 days run from
// 18.11.2026 through 17.12.2026.
const QDate kToday(2026, 12, 17);
const QString kEth = QStringLiteral("eth0");

// Writes one statistics record for a day and adapter with both amounts; readFromStore expects the
// fractional 300.9 written below to come back as 300.
void writeAmounts(const QString &hive, const QDate &day, const QString &adapter, double in, double out)
{
    test::WriteRecord(hive, DateKey(day), adapter, {{layout::kInData, in}, {layout::kOutData, out}});
}

// Three days of eth0 before today (15th: 300 + 100, 16th: nothing, 17th:
// 1500 + 20), another adapter's record, a day rule of 200 and one of 1000
// for eth0, a month rule and another adapter's day rule.
void buildStore(const QString &hive)
{
    // The 16th has no eth0 record, only wlan0's, so a read for eth0 must skip the other adapter
    // and show that day as zero.
    writeAmounts(hive, QDate(2026, 12, 15), kEth, 300.9, 100);
    writeAmounts(hive, QDate(2026, 12, 17), kEth, 1500, 20);
    writeAmounts(hive, QDate(2026, 12, 16), QStringLiteral("wlan0"), 9000, 9000);
    // Going by readFromStore, the first integer parts the day rules (0) from the month rule (1),
    // and the second is carried unchanged into the chart rule; only eth0's rules with 0 come back.
    test::WriteRule(hive, QStringLiteral("день"), kEth, 0, 0, 200);
    test::WriteRule(hive, QStringLiteral("день, отдано"), kEth, 0, 1, 1000);
    test::WriteRule(hive, QStringLiteral("месяц"), kEth, 1, 0, 50);
    test::WriteRule(hive, QStringLiteral("другой"), QStringLiteral("wlan0"), 0, 0, 70);
}

// One ChartDay per pair on consecutive days from first, and to is the day after the last, so the
// period is half-open: four pairs from 17.12 give to 21.12, and an empty list leaves from equal to
// to.
ChartData days(std::initializer_list<std::pair<qint64, qint64>> amounts, const QDate &first = kToday)
{
    ChartData data;
    data.adapter = kEth;
    data.from = first;
    QDate day = first;
    for (const auto &[in, out] : amounts) {
        data.days.push_back({day, in, out, false});
        day = day.addDays(1);
    }
    data.to = day;
    return data;
}

// Layout coordinates are doubles produced by division, so exact equality would fail on rounding; a
// hundredth of a pixel is the tolerance for every check below.
bool near(double a, double b)
{
    return std::abs(a - b) < 0.01;
}

// The format is named, so the file must really be a PNG; on failure read gives a null image, whose
// size fails the size checks.
QImage readPng(const QString &path)
{
    QImageReader reader(path, "png");
    return reader.read();
}

} // namespace

// Qt Test runs each private slot as a test, calling init before and cleanup after each one and
// each data row, so every row starts from fresh, empty folders.
class TestTrafficChart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Until buildStore or a direct write, nothing exists at the hive path, which
        // missingStoreIsNotCreated relies on.
        m_dirs = std::make_unique<test::ScopedUserDirs>();
        m_hive = m_dirs->hivePath();
    }
    // Releasing the scoped folders removes everything the row wrote.
    void cleanup() { m_dirs.reset(); }

    void scale_data()
    {
        QTest::addColumn<qint64>("maxValue");
        QTest::addColumn<int>("maxSteps");
        QTest::addColumn<qint64>("top");
        QTest::addColumn<qint64>("step");
        // The rows fit a step that is the smallest 1, 2 or 5 times a power of ten not below
        // maxValue divided by maxSteps, never below 1, and a top rounded up to whole steps: 7 over
        // 5 is 1.4, so step 2, top 8; 1000 over 4 is 250, so step 500, top 1000; 1001 needs a
        // third step, top 1500.
        QTest::newRow("nothing") << qint64(0) << 5 << qint64(1) << qint64(1);
        QTest::newRow("damaged, below zero") << qint64(-40) << 5 << qint64(1) << qint64(1);
        QTest::newRow("one megabyte") << qint64(1) << 5 << qint64(1) << qint64(1);
        QTest::newRow("seven in steps of two") << qint64(7) << 5 << qint64(8) << qint64(2);
        QTest::newRow("exactly on a step") << qint64(1000) << 4 << qint64(1000) << qint64(500);
        QTest::newRow("just above") << qint64(1001) << 4 << qint64(1500) << qint64(500);
        QTest::newRow("gigabytes") << qint64(23456) << 5 << qint64(25000) << qint64(5000);
        // Zero steps is treated as one: 7 over 1 gives step 10 and top 10.
        QTest::newRow("no room counts as one step") << qint64(7) << 0 << qint64(10) << qint64(10);
        // The largest qint64 is cut to 10^18 first, so 10^18 over 5 gives a step of 2×10^17 and
        // nothing overflows.
        QTest::newRow("absurd value, clamped")
            << std::numeric_limits<qint64>::max() << 5 << qint64(1'000'000'000'000'000) << qint64(200'000'000'000'000);
    }
    void scale()
    {
        QFETCH(qint64, maxValue);
        QFETCH(int, maxSteps);
        QFETCH(qint64, top);
        QFETCH(qint64, step);
        QCOMPARE(ChooseChartScale(maxValue, maxSteps), (ChartScale{top, step}));
    }

    void dateStep_data()
    {
        QTest::addColumn<double>("pitch");
        QTest::addColumn<int>("step");
        // Labels 40 pixels wide, 10 apart.
        QTest::newRow("room for every day") << 80.0 << 1;
        // A label and its gap need 50 pixels, so the step is the smallest whose step times pitch
        // reaches 50: 50 fits every day, 49 needs two days (98).
        QTest::newRow("exactly every day") << 50.0 << 1;
        QTest::newRow("just short of every day") << 49.0 << 2;
        // Two days at 20 pixels give only 40, so 3 (60); at 10 pixels 5 gives exactly 50; at 8
        // pixels 5 gives 40, so 7 (56).
        QTest::newRow("every third") << 20.0 << 3;
        QTest::newRow("every fifth") << 10.0 << 5;
        QTest::newRow("weekly") << 8.0 << 7;
        // At 2 pixels 14 days give 28 and 21 give 42, so the step grows by whole weeks to 28 (56),
        // though 25 days would be enough.
        QTest::newRow("whole weeks") << 2.0 << 28;
        // A zero pitch falls back to labelling every day.
        QTest::newRow("no width") << 0.0 << 1;
    }
    void dateStep()
    {
        QFETCH(double, pitch);
        QFETCH(int, step);
        QCOMPARE(DateLabelStep(pitch, 40, 10), step);
    }

    // Bars, ticks and a rule's line for known figures in a known plot.
    void layout()
    {
        // Four days from 17.12; the third has a received amount below zero, as a damaged record
        // might hold.
        ChartData data = days({{300, 100}, {0, 0}, {-5, 50}, {1500, 20}});
        data.rules.push_back({QStringLiteral("r"), 0, 200});
        TrafficChart chart(std::move(data));
        const QRectF plot(100, 50, 400, 200);
        // The plot spans 100 to 500 across and 50 to 250 down: 400 pixels for four days gives 100
        // a day, and 200 pixels of height carry the value axis.
        chart.Layout(plot, 40, 40, 10);
        // 1520 at most in 5 steps: 0 to 2000 by 500.
        QCOMPARE(chart.scale(), (ChartScale{2000, 500}));
        QStringList ticks;
        // Ticks run from zero at the bottom upwards, so the texts come out in rising order.
        for (const auto &t : chart.ticks())
            ticks << t.text;
        // Texts change unit at 1500: 1000 is still in megabytes, 1500 and 2000 are gigabytes with
        // two decimals.
        QCOMPARE(ticks, (QStringList{QStringLiteral("0 Мб"), QStringLiteral("500 Мб"), QStringLiteral("1000 Мб"),
                                     QStringLiteral("1.50 Гб"), QStringLiteral("2.00 Гб")}));
        // The zero tick lies on the plot's bottom edge (250), the top tick on its top edge (50).
        QVERIFY(near(chart.ticks().front().y, 250));
        QVERIFY(near(chart.ticks().back().y, 50));

        QCOMPARE(chart.bars().size(), size_t(4));
        const auto &first = chart.bars()[0];
        // 300 of 2000 over 200 pixels: 30 high; 100 more: 10 on top.
        QVERIFY(near(first.received.bottom(), 250));
        QVERIFY(near(first.received.height(), 30));
        // The sent part is stacked on the received part, starting where it ends.
        QVERIFY(near(first.sent.bottom(), first.received.top()));
        QVERIFY(near(first.sent.height(), 10));
        // 100 pixels a day, the bar 70 of them in the middle.
        QVERIFY(near(first.received.left(), 115));
        QVERIFY(near(first.received.width(), 70));
        // The column is the whole day's slot, 100 to 200, gaps included.
        QVERIFY(near(first.column.left(), 100) && near(first.column.width(), 100));
        QVERIFY(near(chart.bars()[1].received.height(), 0) && near(chart.bars()[1].sent.height(), 0));
        // A damaged amount below zero draws as nothing.
        QVERIFY(near(chart.bars()[2].received.height(), 0));
        // The negative received amount draws as zero, while the sent 50 still gives 5 pixels: 50
        // of 2000 over 200.
        QVERIFY(near(chart.bars()[2].sent.height(), 5));
        QVERIFY(near(chart.bars()[3].received.height(), 150));
        QVERIFY(near(chart.bars()[3].sent.height(), 2));

        QCOMPARE(chart.lines().size(), size_t(1));
        // 200 of 2000 over 200 pixels is 20 above the bottom: 250 minus 20 is 230.
        QVERIFY(near(chart.lines()[0].y, 230));
        QCOMPARE(chart.lines()[0].text, QStringLiteral("200 Мб"));

        QCOMPARE(chart.dateLabelStep(), 1);
        QCOMPARE(chart.dateLabels().size(), size_t(4));
        // Dates within one year show day and month only; each label sits at its column's middle,
        // 100 plus 50.
        QCOMPARE(chart.dateLabels()[0].text, QStringLiteral("17.12"));
        QVERIFY(near(chart.dateLabels()[0].x, 150));
        QCOMPARE(chart.dateLabels()[3].text, QStringLiteral("20.12"));
    }

    // A rule above every day raises the axis, so its line is on the chart.
    void ruleAboveTheDays()
    {
        // One day of 10 and a rule of 3000: the rule alone sets the axis, top 3000, so its line
        // falls on the plot's top edge at 0.
        ChartData data = days({{10, 0}});
        data.rules.push_back({QStringLiteral("r"), 1, 3000});
        TrafficChart chart(std::move(data));
        chart.Layout(QRectF(0, 0, 100, 200), 40, 40, 10);
        QCOMPARE(chart.scale().top, qint64(3000));
        QVERIFY(near(chart.lines()[0].y, 0));
        QCOMPARE(chart.lines()[0].text, QStringLiteral("3.00 Гб"));
    }

    void thinnedDates_data()
    {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("firstText");
        QTest::addColumn<QString>("secondText");
        // 700 pixels, labels 40 wide and 10 apart.
        QTest::newRow("a week") << QDate(2026, 3, 1) << 7 << 1 << "01.03"
                                << "02.03";
        // 31 days over 700 pixels is about 22.6 a day, so 3 days (about 67.7) is the first step
        // reaching 50, leaving 11 labels.
        QTest::newRow("a month") << QDate(2026, 3, 1) << 31 << 3 << "01.03"
                                 << "04.03";
        // 365 days give about 1.92 pixels a day; 21 days reach only about 40, 28 about 53.7, so
        // the step is 28.
        QTest::newRow("a year") << QDate(2026, 1, 1) << 365 << 28 << "01.01"
                                << "29.01";
        // When the period crosses into another year, every label carries a two-digit year, the
        // first included.
        QTest::newRow("across new year") << QDate(2026, 12, 20) << 30 << 3 << "20.12.26"
                                         << "23.12.26";
    }
    void thinnedDates()
    {
        QFETCH(QDate, first);
        QFETCH(int, count);
        QFETCH(int, step);
        QFETCH(QString, firstText);
        QFETCH(QString, secondText);
        ChartData data;
        data.from = first;
        data.to = first.addDays(count);
        // Days get only a date, so the amounts stay at their defaults; only the dates matter here.
        for (QDate d = first; d < data.to; d = d.addDays(1))
            data.days.push_back({d});
        TrafficChart chart(std::move(data));
        chart.Layout(QRectF(0, 0, 700, 200), 40, 40, 10);
        QCOMPARE(chart.dateLabelStep(), step);
        // Labels start at the first day and follow every step days, so their count is count over
        // step rounded up.
        QCOMPARE(int(chart.dateLabels().size()), (count + step - 1) / step);
        QCOMPARE(chart.dateLabels()[0].text, firstText);
        QCOMPARE(chart.dateLabels()[1].text, secondText);
        // Neighbours never overlap.
        QVERIFY(chart.dateLabels()[1].x - chart.dateLabels()[0].x >= 50);
    }

    void labelsKeepApart_data()
    {
        QTest::addColumn<int>("count"); // days from 01.01.2000
        QTest::newRow("a week") << 7;
        QTest::newRow("a month") << 30;
        QTest::newRow("a year") << 365;
        QTest::newRow("ten years") << 3650;
        QTest::newRow("a hundred years") << 36525;
    }
    // The chart as drawn, in its own font: no two date labels touch (each
    // as wide as its text measures), every label stays in the picture, and
    // the thresholds' labels cover no bar and no other label, for bars
    // that reach every threshold's height.
    void labelsKeepApart()
    {
        QFETCH(int, count);
        ChartData data;
        data.adapter = kEth;
        data.from = QDate(2000, 1, 1);
        // Up to 36525 days, the longest period the report draws according to commandLineErrors.
        data.to = data.from.addDays(count);
        int i = 0;
        // As 37 and 100 share no factor, received runs through every multiple of 10 up to 990 in
        // each hundred days, and sent cycles through 0, 50 and 100.
        for (QDate d = data.from; d < data.to; d = d.addDays(1), ++i)
            data.days.push_back({d, qint64(i * 37 % 100) * 10, qint64(i % 3) * 50, false});
        // At the top, in the middle, two close together, at the foot.
        for (const qint64 threshold : {1040, 500, 520, 480, 0})
            data.rules.push_back({QStringLiteral("r%1").arg(threshold), 0, threshold});
        TrafficChart chart(std::move(data));
        // The labels checked below are read after DrawChartImage without a Layout call, so they
        // are the rectangles of the real picture; the image itself is not needed.
        DrawChartImage(chart);
        const QRectF picture(QPointF(0, 0), QSizeF(kChartPictureSize));
        // Text widths are measured with ChartFont(12), the font the drawn labels must fit.
        const QFontMetricsF fm(ChartFont(12));

        const auto &dates = chart.dateLabels();
        QVERIFY(!dates.empty());
        // Fewer than seven days may leave fewer labels; from a week on, at least four must survive
        // thinning.
        QVERIFY2(count < 7 || dates.size() >= 4, qPrintable(QString::number(dates.size())));
        for (size_t k = 0; k < dates.size(); ++k) {
            const QRectF &r = dates[k].rect;
            // Each label rectangle is at least as wide as its measured text, less 0.01 for
            // rounding, and at least 10 pixels from the one before.
            QVERIFY2(r.width() >= fm.horizontalAdvance(dates[k].text) - 0.01, qPrintable(dates[k].text));
            QVERIFY2(picture.contains(r), qPrintable(dates[k].text));
            if (k > 0)
                QVERIFY2(r.left() - dates[k - 1].rect.right() >= 10 - 0.01,
                         qPrintable(dates[k - 1].text + u' ' + dates[k].text));
        }

        QCOMPARE(chart.lines().size(), size_t(5));
        for (size_t k = 0; k < chart.lines().size(); ++k) {
            const TrafficChart::Line &line = chart.lines()[k];
            QVERIFY2(line.label.width() >= fm.horizontalAdvance(line.text) - 0.01, qPrintable(line.text));
            QVERIFY2(picture.contains(line.label), qPrintable(line.text));
            // Threshold labels stand right of the plot, never over it.
            QVERIFY2(line.label.left() >= chart.plot().right(), qPrintable(line.text));
            // Beside its line, unless a close neighbour moved it.
            QVERIFY2(std::abs(line.label.center().y() - line.y) <= 2 * line.label.height(), qPrintable(line.text));
            for (const TrafficChart::Bar &bar : chart.bars())
                QVERIFY2(!line.label.intersects(bar.received) && !line.label.intersects(bar.sent),
                         qPrintable(line.text));
            // Each pair is checked once, every label against those before it.
            for (size_t o = 0; o < k; ++o)
                QVERIFY2(!line.label.intersects(chart.lines()[o].label),
                         qPrintable(line.text + u'/' + chart.lines()[o].text));
        }
    }

    void dayAt_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("day");
        // Four days over 100 to 500 give columns 100 wide; x 199 lies in the gap after the first
        // bar, yet still in its column.
        QTest::newRow("first bar") << QPointF(110, 100) << 0;
        QTest::newRow("gap beside a bar counts for its day") << QPointF(199, 240) << 0;
        QTest::newRow("last bar") << QPointF(450, 60) << 3;
        QTest::newRow("left of the plot") << QPointF(99, 100) << -1;
        // The right edge, 500, is outside: the last column ends just before it.
        QTest::newRow("right edge") << QPointF(500, 100) << -1;
        // y 251 is below the plot's bottom at 250, so no day.
        QTest::newRow("under the axis") << QPointF(150, 251) << -1;
    }
    void dayAt()
    {
        QFETCH(QPointF, point);
        QFETCH(int, day);
        TrafficChart chart(days({{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
        chart.Layout(QRectF(100, 50, 400, 200), 40, 40, 10);
        QCOMPARE(chart.DayAt(point), day);
    }

    // The store: the adapter's days of the period, its day rules only, and
    // nothing created.
    void readFromStore()
    {
        buildStore(m_hive);
        const QByteArray before = test::StoreDump(m_hive);
        // The end is excluded, so 14.12 to 17.12, four days; the 14th and 16th have no eth0 record
        // and read as zero without a problem flag.
        const ChartData data = ReadChartData(m_hive, kEth, QDate(2026, 12, 14), QDate(2026, 12, 18));
        QCOMPARE(data.problems, QStringList());
        QCOMPARE(data.days.size(), size_t(4));
        QCOMPARE(data.days[0], (ChartDay{QDate(2026, 12, 14), 0, 0, false}));
        // The 300.9 written by buildStore reads back as 300.
        QCOMPARE(data.days[1], (ChartDay{QDate(2026, 12, 15), 300, 100, false}));
        QCOMPARE(data.days[2], (ChartDay{QDate(2026, 12, 16), 0, 0, false}));
        QCOMPARE(data.days[3], (ChartDay{QDate(2026, 12, 17), 1500, 20, false}));
        // Only eth0's rules with 0 as the first integer remain; the month rule and wlan0's rule
        // are dropped.
        QCOMPARE(data.rules.size(), size_t(2));
        QCOMPARE(data.rules[0], (ChartRule{QStringLiteral("день"), 0, 200}));
        QCOMPARE(data.rules[1], (ChartRule{QStringLiteral("день, отдано"), 1, 1000}));
        // The dumps before and after must match, so reading writes no value and creates no key.
        QCOMPARE(test::StoreDump(m_hive), before);
    }

    void periodWithoutDays_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::newRow("equal") << kToday << kToday;
        QTest::newRow("reversed") << kToday << kToday.addDays(-3);
        // 1900 to 2026 is longer than the 36525 days the command line accepts.
        QTest::newRow("too long") << QDate(1900, 1, 1) << QDate(2026, 1, 1);
        // An invalid start date also yields no days.
        QTest::newRow("no date") << QDate() << kToday;
    }
    void periodWithoutDays()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        buildStore(m_hive);
        QVERIFY(ReadChartData(m_hive, kEth, from, to).days.empty());
    }

    // A value of another type is left out and named; the rest is read.
    void unreadableValues()
    {
        buildStore(m_hive);
        {
            // The block ends the registry object's life before ReadChartData opens the store.
            TRegistry reg(m_hive);
            reg.OpenKey(layout::StatisticsRecordKey(QStringLiteral("15.12.2026"), kEth), true);
            // InData on the 15th and the rule's DataCount become strings, values of another type.
            reg.WriteString(layout::kInData, QStringLiteral("много"));
            reg.OpenKey(layout::NotificationRuleKey(QStringLiteral("день, отдано")), true);
            reg.WriteString(layout::kRuleDataCount, QStringLiteral("1000"));
            reg.CloseKey();
        }
        const ChartData data = ReadChartData(m_hive, kEth, QDate(2026, 12, 15), QDate(2026, 12, 18));
        // The unreadable received amount reads as zero and flags the day, while its sent 100 is
        // still read.
        QCOMPARE(data.days[0], (ChartDay{QDate(2026, 12, 15), 0, 100, true}));
        QCOMPARE(data.days[2], (ChartDay{QDate(2026, 12, 17), 1500, 20, false}));
        QCOMPARE(data.rules, (std::vector<ChartRule>{{QStringLiteral("день"), 0, 200}}));
        // One problem per unreadable value, the day's first: it names the value and the date, the
        // rule's names the rule.
        QCOMPARE(data.problems.size(), 2);
        QVERIFY2(data.problems[0].contains(QStringLiteral("InData")) && data.problems[0].contains("15.12.2026"),
                 qPrintable(data.problems[0]));
        QVERIFY2(data.problems[1].contains(QStringLiteral("день, отдано")), qPrintable(data.problems[1]));
    }

    // A per-day rule whose DataCount has its top bit set (-1 through
    // qvol-reg, 4294967295) never fires: it draws no line, and is named.
    void badThresholdDrawsNoLine()
    {
        // The -1 is stored as the bit pattern 4294967295 that the problem text quotes.
        test::WriteRule(m_hive, QStringLiteral("плохое"), kEth, 0, 0, -1);
        test::WriteRule(m_hive, QStringLiteral("день"), kEth, 0, 0, 200);
        const ChartData data = ReadChartData(m_hive, kEth, kToday, kToday.addDays(1));
        QCOMPARE(data.rules, (std::vector<ChartRule>{{QStringLiteral("день"), 0, 200}}));
        // Only the bad rule is reported; the good one is read as usual.
        QCOMPARE(data.problems.size(), 1);
        QVERIFY2(data.problems[0].contains(QStringLiteral("плохое")) && data.problems[0].contains("4294967295"),
                 qPrintable(data.problems[0]));
    }

    void missingStoreIsNotCreated()
    {
        // With no store at all, the period still yields its two days as zeros, and no hive file
        // appears.
        const ChartData data = ReadChartData(m_hive, kEth, kToday, kToday.addDays(2));
        QCOMPARE(data.days.size(), size_t(2));
        QVERIFY(!QFileInfo::exists(m_hive));
    }

    // The picture: the colours of the parts at the places the layout gives.
    void picture()
    {
        buildStore(m_hive);
        // Three days, 15.12 to 17.12; index 1 is the 16th, which has only wlan0's record.
        TrafficChart chart(ReadChartData(m_hive, kEth, QDate(2026, 12, 15), QDate(2026, 12, 18)));
        const QImage image = DrawChartImage(chart);
        QCOMPARE(image.size(), kChartPictureSize);
        // Colours are sampled at points from the layout, rounded to whole pixels.
        const auto colorAt = [&](QPointF at) { return QColor(image.pixel(at.toPoint())); };
        const auto &bars = chart.bars();
        QCOMPARE(colorAt(bars[0].received.center()), chartcolors::kReceived);
        QCOMPARE(colorAt(bars[0].sent.center()), chartcolors::kSent);
        QCOMPARE(colorAt(bars[2].received.center()), chartcolors::kReceived);
        // Over the second day (no record) and above the first bar: no bar.
        QCOMPARE(colorAt(QPointF(bars[1].column.center().x(), chart.plot().bottom() - 3)), chartcolors::kBackground);
        // 3 pixels above the top of the first bar only the background shows.
        QCOMPARE(colorAt(QPointF(bars[0].sent.center().x(), bars[0].sent.top() - 3)), chartcolors::kBackground);
        // Heights in proportion: 1500 received on the 17th, 300 on the 15th.
        QVERIFY(near(bars[2].received.height(), 5 * bars[0].received.height()));
        // The 200 Мб line: dashes of the rule colour across the plot, on its
        // row (or the next, as the pen rounds).
        QCOMPARE(chart.lines()[0].text, QStringLiteral("200 Мб"));
        // Rule-coloured pixels are counted across the plot on the line's row and the next, keeping
        // the larger count; dashes cover only part of the width, so more than a third is required.
        int ruleDots = 0;
        for (const int y : {int(chart.lines()[0].y), int(chart.lines()[0].y) + 1}) {
            int dots = 0;
            for (int x = int(chart.plot().left()); x < int(chart.plot().right()); ++x)
                dots += QColor(image.pixel(x, y)) == chartcolors::kRule;
            ruleDots = std::max(ruleDots, dots);
        }
        QVERIFY2(ruleDots > chart.plot().width() / 3, qPrintable(QString::number(ruleDots)));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::newRow("a period") << QStringList{"--from", "15.12.2026", "--to", "17.12.2026"} << QDate(2026, 12, 15)
                                  << QDate(2026, 12, 17);
        QTest::newRow("one day") << QStringList{"--from", "15.12.2026", "--to", "15.12.2026"} << QDate(2026, 12, 15)
                                 << QDate(2026, 12, 15);
        // Without dates, the period is the 30 days ending today: 18.11 to 17.12 inclusive.
        QTest::newRow("the last 30 days") << QStringList{} << QDate(2026, 11, 18) << kToday;
        QTest::newRow("30 days up to the end")
            << QStringList{"--to", "10.12.2026"} << QDate(2026, 11, 11) << QDate(2026, 12, 10);
        // With only a start, the period runs up to today.
        QTest::newRow("from a day up to today") << QStringList{"--from", "10.12.2026"} << QDate(2026, 12, 10) << kToday;
    }
    // The file holds the picture that the chart of those days gives.
    void commandLine()
    {
        QFETCH(QStringList, options);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        buildStore(m_hive);
        const QByteArray before = test::StoreDump(m_hive);
        // The file lies under the test's own folders, so cleanup removes it.
        const QString file = m_dirs->root() + QStringLiteral("/chart.png");
        QByteArray out, err;
        const int status =
            RunReport(QStringList{"--report", "--chart", file, "--adapter", kEth} + options, m_hive, kToday, out, err);
        QCOMPARE(status, 0);
        QCOMPARE(err, QByteArray());
        const QImage written = readPng(file);
        QCOMPARE(written.size(), kChartPictureSize);
        // The rows give the last day inclusive, while ReadChartData's end is excluded, hence the
        // day added.
        TrafficChart chart(ReadChartData(m_hive, kEth, first, last.addDays(1)));
        // The PNG read back is converted to RGB32 before being compared with a freshly drawn image
        // of the same days.
        QCOMPARE(written.convertToFormat(QImage::Format_RGB32), DrawChartImage(chart));
        // Writing the chart leaves the store as it was.
        QCOMPARE(test::StoreDump(m_hive), before);
    }

    void commandLineErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString file = QStringLiteral("/chart.png"); // under the test's folder
        // Status 2 marks wrong arguments: a date not of the form dd.MM.yyyy or not a real date, an
        // end before the start, a period over 36525 days, --json with --chart, or --chart twice.
        QTest::newRow("bad date") << QStringList{"--from", "31.02.2026"} << 2
                                  << "«31.02.2026» не является датой вида дд.ММ.гггг";
        QTest::newRow("not the form") << QStringList{"--to", "1.12.2026"} << 2
                                      << "«1.12.2026» не является датой вида дд.ММ.гггг";
        QTest::newRow("end before start") << QStringList{"--from", "10.12.2026", "--to", "09.12.2026"} << 2
                                          << "конечная дата 09.12.2026 раньше начальной 10.12.2026";
        QTest::newRow("too long") << QStringList{"--from", "01.01.1800", "--to", "01.01.2000"} << 2
                                  << "период длиннее 36525 дней не рисуется";
        QTest::newRow("with json") << QStringList{"--json"} << 2 << "параметр --json не сочетается с --chart";
        QTest::newRow("twice") << QStringList{"--chart", "b.png"} << 2 << "параметр --chart указан дважды";
        // A marker handled in the test body; status 1 marks a file that cannot be written.
        QTest::newRow("no such folder") << QStringList{"--chart-into-missing-folder"} << 1 << "не записан";
    }
    void commandLineErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        buildStore(m_hive);
        QString file = m_dirs->root() + QStringLiteral("/chart.png");
        // The marker swaps the file for one in a folder that does not exist and passes no other
        // argument.
        if (args == QStringList{"--chart-into-missing-folder"}) {
            file = m_dirs->root() + QStringLiteral("/missing/chart.png");
            args.clear();
        }
        QByteArray out, err;
        QCOMPARE(RunReport(QStringList{"--report", "--chart", file} + args, m_hive, kToday, out, err), status);
        // On errors standard output stays empty, and standard error starts with the program's
        // prefix.
        QCOMPARE(out, QByteArray());
        const QString text = QString::fromUtf8(err);
        QVERIFY2(text.startsWith(QStringLiteral("quorvane-ostrelink: ")) && text.contains(message), qPrintable(text));
        // Argument errors also print the usage line.
        if (status == 2)
            QVERIFY2(text.contains(QStringLiteral("--report --chart ФАЙЛ.png")), qPrintable(text));
        // No file is left in any error case.
        QVERIFY(!QFileInfo::exists(file));
    }

    // A file that cannot be replaced stays as it was, whole.
    void unwritableFileKept()
    {
        // NoFileOverride drops the file capabilities that would let the process write despite
        // permissions; without that the check below would prove nothing, so the test is skipped.
        test::NoFileOverride asUser;
        if (!asUser.Ok())
            QSKIP("cannot drop the file capabilities");
        buildStore(m_hive);
        const QString dir = m_dirs->root() + QStringLiteral("/ro");
        QVERIFY(QDir().mkpath(dir));
        const QString file = dir + QStringLiteral("/chart.png");
        QFile old(file);
        // An existing file of known content, 11 bytes, which the report will try to replace.
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old picture") == 11);
        old.close();
        // The folder is readable and searchable but not writable, and the file read-only, so
        // neither replacing nor creating is possible.
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        QByteArray out, err;
        const int status = RunReport({"--report", "--chart", file, "--adapter", kEth}, m_hive, kToday, out, err);
        // Write permission is restored before any check, so cleanup can still remove the folder if
        // a comparison fails.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(status, 1);
        QVERIFY2(QString::fromUtf8(err).contains(QStringLiteral("файл «%1» не записан").arg(file)), err.constData());
        QFile back(file);
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), QByteArray("old picture"));
        // Only the old file remains: no temporary or partial file is left beside it.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{"chart.png"});
    }

    // A value that cannot be read is said on standard error; the chart is
    // drawn without it.
    void commandLineUnreadable()
    {
        buildStore(m_hive);
        TRegistry reg(m_hive);
        reg.OpenKey(layout::StatisticsRecordKey(QStringLiteral("17.12.2026"), kEth), true);
        // OutData on 17.12 is rewritten with WriteInteger, a type the chart reader reports as
        // unreadable.
        reg.WriteInteger(layout::kOutData, 3);
        reg.CloseKey();
        const QString file = m_dirs->root() + QStringLiteral("/chart.png");
        QByteArray out, err;
        // The report still succeeds with status 0 and writes the picture; the problem goes to
        // standard error, naming OutData.
        QCOMPARE(RunReport({"--report", "--chart", file, "--adapter", kEth}, m_hive, kToday, out, err), 0);
        QVERIFY2(QString::fromUtf8(err).startsWith(QStringLiteral("quorvane-ostrelink: не прочитано, на графике не "
                                                                  "учтено: ")) &&
                     err.contains("OutData"),
                 err.constData());
        QCOMPARE(readPng(file).size(), kChartPictureSize);
    }

    // The program itself, without a display, in a network namespace.
    void theProgram()
    {
        // A probe: creating a network namespace needs privileges, and without them the test is
        // skipped.
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
            QSKIP("needs a network namespace of its own (root)");
        buildStore(m_hive);
        const QByteArray before = test::StoreDump(m_hive);
        const QString file = m_dirs->root() + QStringLiteral("/program.png");
        QProcess p;
        // The display variables and the platform choice are removed, so the program must draw
        // without a display server.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        // The program runs in a new network namespace, cut off from the network.
        p.start(QStringLiteral("unshare"),
                {QStringLiteral("-n"), QStringLiteral("--"), test::BinaryDir() + QStringLiteral("/quorvane-ostrelink"),
                 QStringLiteral("--report"), QStringLiteral("--chart"), file, QStringLiteral("--adapter"), kEth,
                 QStringLiteral("--from"), QStringLiteral("15.12.2026"), QStringLiteral("--to"),
                 QStringLiteral("17.12.2026")});
        // Up to 60 seconds for the run to finish.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        const QImage written = readPng(file);
        QCOMPARE(written.size(), kChartPictureSize);
        TrafficChart chart(ReadChartData(m_hive, kEth, QDate(2026, 12, 15), QDate(2026, 12, 18)));
        // Called for its layout only: drawing sets the bar positions that locate the pixels
        // checked in the written file.
        DrawChartImage(chart);
        QCOMPARE(QColor(written.pixel(chart.bars()[0].received.center().toPoint())), chartcolors::kReceived);
        QCOMPARE(QColor(written.pixel(chart.bars()[2].sent.center().toPoint())), chartcolors::kSent);
        QCOMPARE(test::StoreDump(m_hive), before);

        // A bad date: status 2 and the message, no file.
        p.start(QStringLiteral("unshare"),
                {QStringLiteral("-n"), QStringLiteral("--"), test::BinaryDir() + QStringLiteral("/quorvane-ostrelink"),
                 QStringLiteral("--report"), QStringLiteral("--chart"), file + QStringLiteral(".2"),
                 QStringLiteral("--to"), QStringLiteral("32.12.2026")});
        // The same process object runs a second time, with 32.12.2026 as the end date.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().startsWith("quorvane-ostrelink: «32.12.2026» не является датой"));
        // The failed run leaves no file.
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".2")));
    }

private:
    // Temporary user folders for the current row, made in init and released in cleanup.
    std::unique_ptr<test::ScopedUserDirs> m_dirs;
    // The store's path inside those folders, handed to every reader and writer here.
    QString m_hive;
};

// QTEST_MAIN supplies main; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestTrafficChart)
#include "tst_traffic_chart.moc"
