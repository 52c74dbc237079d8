// The window "График трафика" drawn offscreen from a known store: the same
// picture the command line writes, the bars' colours at their days, the
// line under the chart for the bar pointed at, and the statistics window's
// link "График" asking for its adapter and period.
#include "TestSupport.h"

#include "store/DateKey.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "viewer/ChartPainter.h"
#include "viewer/ChartReport.h"
#include "viewer/TrafficChart.h"
#include "viewer/ui/ChartForm.h"
#include "viewer/ui/Unit6.h"

#include <QDateEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

using namespace qvol;

namespace {

// Adapter name used for every record and rule in the store and for every ShowChartOf and
// ReadChartData call, so the window and the reference chart read the same rows.
const QString kEth = QStringLiteral("eth0");
// LabelDay shows this text whenever no bar is pointed at: right after the window opens and again
// after the pointer leaves the chart.
const QString kHint = QStringLiteral("Наведите указатель на столбец, чтобы увидеть цифры дня.");

// Two days with records and the 16th left without one, so the chart has an empty column between
// them; the 15th totals 300 + 100 = 400 Мб and the 17th 1500 + 20 = 1520 Мб; the rule gives the
// single chart line labelled "1000 Мб".
void buildStore(const QString &hive)
{
    test::WriteRecord(hive, QStringLiteral("15.12.2026"), kEth, {{layout::kInData, 300}, {layout::kOutData, 100}});
    test::WriteRecord(hive, QStringLiteral("17.12.2026"), kEth, {{layout::kInData, 1500}, {layout::kOutData, 20}});
    test::WriteRule(hive, QStringLiteral("сутки"), kEth, 0, 0, 1000);
}

// Sends a button-less move straight to the widget, so the chart reacts as if hovered without a
// real pointer; the global position is mapped from the local point.
void pointAt(QWidget *chart, QPointF at)
{
    QMouseEvent move(QEvent::MouseMove, at, chart->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(chart, &move);
}

// The line under the chart that names the pointed day or shows the hint.
QString dayLine(const TFormChart &form)
{
    return test::Control<ui::TLabel>(&form, "LabelDay")->text();
}

} // namespace

class TestChartWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test gets fresh user directories, so a store written by one test is never seen by the
    // next.
    void init()
    {
        m_dirs = std::make_unique<test::ScopedUserDirs>();
        m_hive = m_dirs->hivePath();
    }
    void cleanup() { m_dirs.reset(); }

    // The window shows the picture the command line writes for those days.
    void drawnFromTheStore()
    {
        buildStore(m_hive);
        // Snapshot taken before the window opens; the final comparison proves that showing the
        // chart writes nothing to the store.
        const QByteArray before = test::StoreDump(m_hive);
        TFormChart form;
        form.ShowChartOf(m_hive, kEth, QDate(2026, 12, 15), QDate(2026, 12, 18));
        QVERIFY(form.isVisible());
        QCOMPARE(form.windowTitle(), QStringLiteral("График трафика"));
        QCOMPARE(test::Control<ui::TLabel>(&form, "WinName")->text(), QStringLiteral("График трафика"));
        QCOMPARE(test::Control<ui::TLabel>(&form, "BtnOK")->text(), QStringLiteral("Закрыть"));
        auto *view = test::Control<QWidget>(&form, "Chart");
        // The view has the size of the picture DrawChartImage makes, which lets the two images be
        // compared pixel for pixel.
        QCOMPARE(view->size(), kChartPictureSize);
        const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);

        // Reference chart built outside the window from the same store and period; the period end
        // is exclusive, so 15th to 18th gives three bars: 15th, 16th and 17th.
        TrafficChart chart(ReadChartData(m_hive, kEth, QDate(2026, 12, 15), QDate(2026, 12, 18)));
        QCOMPARE(shown, DrawChartImage(chart));
        // Known places: the 15th's two parts, nothing on the 16th, the
        // 17th five times as high as the 15th, the rule's line at 1000 Мб.
        const auto &bars = chart.bars();
        QCOMPARE(QColor(shown.pixel(bars[0].received.center().toPoint())), chartcolors::kReceived);
        QCOMPARE(QColor(shown.pixel(bars[0].sent.center().toPoint())), chartcolors::kSent);
        // Three pixels above the plot's bottom in the 16th's column: with no record that day, only
        // background is drawn there.
        QCOMPARE(QColor(shown.pixel(QPoint(int(bars[1].column.center().x()), int(chart.plot().bottom()) - 3))),
                 chartcolors::kBackground);
        // 1500 received on the 17th against 300 on the 15th is a ratio of 5; the 0.01 tolerance
        // absorbs floating-point geometry.
        QVERIFY(std::abs(bars[2].received.height() - 5 * bars[0].received.height()) < 0.01);
        QCOMPARE(chart.lines().size(), size_t(1));
        QCOMPARE(chart.lines()[0].text, QStringLiteral("1000 Мб"));
        QVERIFY(std::abs(chart.lines()[0].y - chart.ValueY(1000)) < 0.01);
        QCOMPARE(dayLine(form), kHint);
        QCOMPARE(test::StoreDump(m_hive), before);
    }

    // day indexes the bars: 0 is the 15th, 1 the empty 16th, 2 the 17th; 1500 Мб shows as 1.50 Гб
    // while 20 Мб stays in Мб.
    void pointedDay_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("line");
        QTest::newRow("15th") << 0 << "15.12.2026: получено 300 Мб, отправлено 100 Мб, всего 400 Мб";
        QTest::newRow("no record") << 1 << "16.12.2026: получено 0 Мб, отправлено 0 Мб, всего 0 Мб";
        QTest::newRow("gigabytes") << 2 << "17.12.2026: получено 1.50 Гб, отправлено 20 Мб, всего 1.52 Гб";
    }
    // Pointing at a bar names that day's figures; leaving the chart brings
    // the hint back.
    void pointedDay()
    {
        QFETCH(int, day);
        QFETCH(QString, line);
        buildStore(m_hive);
        TFormChart form;
        form.ShowChartOf(m_hive, kEth, QDate(2026, 12, 15), QDate(2026, 12, 18));
        auto *view = test::Control<QWidget>(&form, "Chart");
        // Grabbing forces a paint, so the widget is laid out before the pointer is moved over it.
        view->grab(); // painted once, so laid out
        TrafficChart chart(ReadChartData(m_hive, kEth, QDate(2026, 12, 15), QDate(2026, 12, 18)));
        // Called for its effect on chart, whose bar columns give the points to aim at next.
        DrawChartImage(chart);
        pointAt(view, chart.bars()[size_t(day)].column.center());
        QCOMPARE(dayLine(form), line);
        // The pointed column is tinted behind its bar.
        const QImage shown = view->grab().toImage();
        const QRectF column = chart.bars()[size_t(day)].column;
        // A point just inside the column's top-left corner, above the bar, must carry the pointed
        // tint.
        QCOMPARE(QColor(shown.pixel(QPoint(int(column.left()) + 1, int(column.top()) + 2))), chartcolors::kPointed);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(view, &leave);
        QCOMPARE(dayLine(form), kHint);
    }

    void unreadableDay()
    {
        buildStore(m_hive);
        TRegistry reg(m_hive);
        // The 17th's OutData is overwritten with a non-number, so that one value cannot be read.
        reg.OpenKey(layout::StatisticsRecordKey(QStringLiteral("17.12.2026"), kEth), true);
        reg.WriteString(layout::kOutData, QStringLiteral("x"));
        reg.CloseKey();
        test::CapturedLog log;
        TFormChart form;
        form.ShowChartOf(m_hive, kEth, QDate(2026, 12, 17), QDate(2026, 12, 18));
        // Exactly one warning, and it names the unreadable value.
        QCOMPARE(log.warnings().size(), 1);
        QVERIFY2(log.warnings()[0].contains(QStringLiteral("OutData")), qPrintable(log.warnings()[0]));
        auto *view = test::Control<QWidget>(&form, "Chart");
        view->grab();
        // The period 17th to 18th holds one day, so the middle of the view lands on its bar; the
        // unread OutData counts as 0 and the line says that some values were not read.
        pointAt(view, QPointF(view->width() / 2.0, view->height() / 2.0));
        QCOMPARE(dayLine(form), QStringLiteral("17.12.2026: получено 1.50 Гб, отправлено 0 Мб, всего 1.50 Гб (часть "
                                               "значений не прочитана)"));
    }

    // An end equal to the start gives no days because the end is exclusive; two hundred years
    // exceeds the 36525-day limit.
    void noDays_data()
    {
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("line");
        QTest::newRow("empty period") << QDate(2026, 12, 15)
                                      << "В периоде нет ни одного дня: выберите конец периода позже его начала.";
        QTest::newRow("too long") << QDate(2226, 12, 15)
                                  << "Период слишком длинный: график рисует не больше 36525 дней.";
    }
    void noDays()
    {
        QFETCH(QDate, to);
        QFETCH(QString, line);
        TFormChart form;
        form.ShowChartOf(m_hive, kEth, QDate(2026, 12, 15), to);
        QCOMPARE(dayLine(form), line);
        // The hive path still does not exist, so a refused period creates no store.
        QVERIFY(!QFileInfo::exists(m_hive));
    }

    // start and end go into the two date pickers; to is the period end expected in the signal: end
    // itself, or the day after start when end is earlier.
    void statisticsLink_data()
    {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QDate>("to");
        QTest::newRow("a period") << QDate(2026, 12, 1) << QDate(2026, 12, 18) << QDate(2026, 12, 18);
        QTest::newRow("end before start: the day after")
            << QDate(2026, 12, 10) << QDate(2026, 12, 3) << QDate(2026, 12, 11);
        QTest::newRow("equal") << QDate(2026, 12, 10) << QDate(2026, 12, 10) << QDate(2026, 12, 10);
    }
    // "График" asks for the chart of the window's adapter and period, and
    // sits clear of the window's other controls.
    void statisticsLink()
    {
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(QDate, to);
        TForm6 stats;
        test::Control<QDateEdit>(&stats, "DateTimePicker1")->setDate(start);
        test::Control<QDateEdit>(&stats, "DateTimePicker2")->setDate(end);
        auto *link = test::Control<ui::TLabel>(&stats, "LinkChart");
        QCOMPARE(link->text(), QStringLiteral("График"));
        // chartRequested carries the adapter, the period start and the period end, in that order.
        QSignalSpy asked(&stats, &TForm6::chartRequested);
        QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, link->rect().center());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0][0].toString(), test::Control<QComboBox>(&stats, "ComboBox1")->currentText());
        QCOMPARE(asked[0][1].toDate(), start);
        QCOMPARE(asked[0][2].toDate(), to);
        // Only visible direct siblings of the link are checked for overlap.
        for (QWidget *other : link->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (other != link && other->isVisibleTo(&stats))
                QVERIFY2(!other->geometry().intersects(link->geometry()), qPrintable(other->objectName()));
    }

private:
    std::unique_ptr<test::ScopedUserDirs> m_dirs;
    QString m_hive;
};

QTEST_MAIN(TestChartWindow)
#include "tst_chart_window.moc"
