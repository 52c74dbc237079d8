// The window "Качество подключения" drawn offscreen from a fixture history:
// the band's colours at known times, the figures, the outage list, the
// pointer's read-out, the period switch and the export.
#include "platform/Clock.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Widgets.h"
#include "probe/ProbeState.h"
#include "probe/ui/ConnectionQuality.h"
#include "probe/ui/Unit2.h"
#include "TestSupport.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace qvol;
using namespace qvol::ui;
using qvol::test::Control;

namespace {

// Now: 17.12.2026 12:00:30; the day's period runs from 16.12 12:01 to 17.12
// 12:01.
QDateTime Now()
{
    return QDateTime(QDate(2026, 12, 17), QTime(12, 0, 30));
}
// Local time in seconds since the epoch, the unit of row starts and of the source's from and to.
qint64 At(int day, int h, int m)
{
    return QDateTime(QDate(2026, 12, day), QTime(h, m)).toSecsSinceEpoch();
}

// A full minute of 20 cycles in one state: 'c' connected, 'd' disconnected, any other character
// names failing.
HistoryRow Minute(qint64 start, char state, int rtt, qint64 lost = 0)
{
    HistoryRow r;
    r.startSec = start;
    r.cycles = 20;
    r.lost = lost;
    // A disconnected minute has no answers; otherwise the lost echoes come off the 20.
    r.answered = state == 'd' ? 0 : 20 - lost;
    // Round-trip figures are set only when something answered; the maximum is 10 ms above the
    // average, which the pointer's read-out shows as "макс.".
    if (r.answered) {
        r.rttSumMs = r.answered * rtt;
        r.rttMinMs = rtt;
        r.rttMaxMs = rtt + 10;
    }
    (state == 'c' ? r.msConnected : state == 'd' ? r.msDisconnected : r.msDns) = 60000;
    return r;
}

// Connected 20:00-21:59 on 16.12 at 30 ms (40 ms from 21:00), down
// 22:00-22:04, names failing 23:00-23:02, nothing else.
HistoryView Fixture()
{
    HistoryView v;
    // 120 minutes: 60 at 30 ms, then 60 at 40 ms from 21:00.
    for (qint64 t = At(16, 20, 0); t < At(16, 22, 0); t += 60)
        v.rows.push_back(Minute(t, 'c', t < At(16, 21, 0) ? 30 : 40));
    // Five minutes with all 20 echoes lost: 100 lost in all.
    for (qint64 t = At(16, 22, 0); t < At(16, 22, 5); t += 60)
        v.rows.push_back(Minute(t, 'd', 0, 20));
    // Three minutes whose echoes answer at 30 ms but whose state is DNS failure.
    for (qint64 t = At(16, 23, 0); t < At(16, 23, 3); t += 60)
        v.rows.push_back(Minute(t, 'n', 30));
    // The source filters rows by period but not outages, so both outages reach the form whatever
    // the period.
    Outage down;
    down.id = 1;
    down.startMs = At(16, 22, 0) * 1000;
    down.durationMs = 300000;
    down.endMs = down.startMs + down.durationMs;
    down.open = false;
    // Copies down's closed state; id, kind, times and endedByStop are then changed.
    Outage dns = down;
    dns.id = 2;
    dns.kind = OutageKind::Dns;
    dns.startMs = At(16, 23, 0) * 1000;
    dns.durationMs = 180000;
    dns.endMs = dns.startMs + dns.durationMs;
    // Shown in the outage list as "(остановка)" after the end time.
    dns.endedByStop = true;
    v.outages = {down, dns};
    return v;
}

// 16.12 00:00-20:00 connected, then a minute with one echo lost of 20 and
// 10 ms without an answer: an outage beside 99.9999 % of connected time.
HistoryView NearlyPerfect()
{
    HistoryView v;
    // 1,200 connected minutes, 00:00 to 19:59.
    for (qint64 t = At(16, 0, 0); t < At(16, 20, 0); t += 60)
        v.rows.push_back(Minute(t, 'c', 30));
    // Minute 20:00 loses one echo (19 answered) and moves 10 ms from connected to disconnected:
    // 1,201 minutes, 24,020 echoes, 10 ms down of 72,060,000.
    HistoryRow last = Minute(At(16, 20, 0), 'c', 30, 1);
    last.msConnected -= 10;
    last.msDisconnected = 10;
    v.rows.push_back(last);
    Outage o;
    o.id = 1;
    // The outage starts 30 s into that minute and lasts 10 ms.
    o.startMs = At(16, 20, 0) * 1000 + 30000;
    o.durationMs = 10;
    o.endMs = o.startMs + o.durationMs;
    o.open = false;
    v.outages = {o};
    return v;
}

// Holds the manual clock, the recorded requests and a shown form wired to a fake source; the
// source lambda captures this, so a Rig must stay where it was built.
struct Rig {
    ManualClock clock{Now()};
    // Every (from, to) the form asked the source for, in seconds, in order.
    QList<QPair<qint64, qint64>> asked;
    // What the source gives; it throws when it is none.
    std::function<HistoryView()> history;
    TQualityForm form;
    // Fixture by default; passing nullptr leaves history empty, so every read throws.
    explicit Rig(std::function<HistoryView()> given = Fixture) : history(std::move(given))
    {
        // The fake source records the request, throws a HistoryError naming path when history is
        // empty, and otherwise returns the view with rows outside [from, to) removed.
        form.SetSource(
            [this](qint64 from, qint64 to) {
                asked.append({from, to});
                // During construction path is still empty, so Rig(nullptr) fails its first read
                // with an empty path before a test sets one.
                if (!history)
                    throw HistoryError(
                        "connection history " + path.toStdString() + ": open: unable to open database file",
                        HistoryError::Problem::Sqlite, path, QStringLiteral("open"), 14 /* SQLITE_CANTOPEN */);
                HistoryView v = history();
                std::erase_if(v.rows, [&](const HistoryRow &r) { return r.startSec < from || r.startSec >= to; });
                return v;
            },
            clock.Clock());
        form.show();
        // Showing the form makes its first read; bandColours checks that exactly one request
        // exists by then.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }
    // Reads a TLabel's text by object name.
    QString text(const char *name) const { return Control<TLabel>(&form, name)->text(); }
    // Appears in the thrown error's message; set by a test after construction.
    QString path;
};

// The band's colour at a time: the band spans the timeline's width over the
// period, in its top rows.
QColor BandColourAt(QWidget *timeline, qint64 fromSec, qint64 toSec, qint64 at)
{
    // Grabs the widget as drawn at its current size.
    const QImage image = timeline->grab().toImage();
    // Linear map of time onto width: 20:30 in the period starting 16.12 12:01 is 30,540 s of
    // 86,400 in, about 35 % across.
    const int x = int((at - fromSec) * image.width() / (toSec - fromSec));
    // y = 8 lies in the band's top rows.
    return image.pixelColor(x, 8);
}

} // namespace

// Each slot builds its own Rig, so nothing carries between slots except the static hooks that
// exportWritesCsv resets.
class TestHistoryWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Grabs and synthetic pointer events here need the offscreen platform, which the run must
    // select.
    void initTestCase() { QVERIFY(QGuiApplication::platformName() == QLatin1String("offscreen")); }
    void bandColours_data();
    void bandColours();
    void figures();
    void nearlyPerfectIsNotShownPerfect();
    void readErrorShownWholeAndCleared();
    void outageList();
    void pointerReadOut();
    void periodSwitch();
    void refreshesOnlyWhileShown();
    void exportWritesCsv();
    void eventLogLinkAsksForTheWindow();

private:
    test::ScopedUserDirs m_dirs;
};

void TestHistoryWindow::bandColours_data()
{
    QTest::addColumn<qint64>("at");
    QTest::addColumn<quint32>("colour");
    // Inside the 30 ms hour.
    QTest::newRow("connected") << At(16, 20, 30) << probe_color::kConnected;
    // Two minutes into the five-minute outage.
    QTest::newRow("no answer") << At(16, 22, 2) << probe_color::kDisconnected;
    // The middle of the three DNS minutes.
    QTest::newRow("names failing") << At(16, 23, 1) << probe_color::kDnsError;
    // Inside the period, which starts at 12:01, but before the first row at 20:00.
    QTest::newRow("no data before") << At(16, 15, 0) << quint32(0xB4B4B4);
    // After the last row at 23:02 and before the period ends.
    QTest::newRow("no data after") << At(17, 6, 0) << quint32(0xB4B4B4);
}

void TestHistoryWindow::bandColours()
{
    QFETCH(qint64, at);
    QFETCH(quint32, colour);
    Rig rig;
    // Construction alone made exactly one request.
    QCOMPARE(rig.asked.size(), 1);
    const auto [from, to] = rig.asked.last();
    // Now is 12:00:30, so the period ends at the next whole minute, 12:01.
    QCOMPARE(to, At(17, 12, 1));
    QCOMPARE(from, to - 24 * 3600);
    QCOMPARE(BandColourAt(Control<QWidget>(&rig.form, "Timeline"), from, to, at), VclColor(colour));
}

void TestHistoryWindow::figures()
{
    Rig rig;
    // 128 minutes with data: 120 connected.
    QCOMPARE(rig.text("Availability"), QStringLiteral("93,75 %"));
    QCOMPARE(rig.text("OutageCount"), QStringLiteral("2"));
    // Downtime is 5 + 3 minutes; the longest is the 5-minute outage.
    QCOMPARE(rig.text("Downtime"), QStringLiteral("8 мин 00 с"));
    QCOMPARE(rig.text("LongestOutage"), QStringLiteral("5 мин 00 с"));
    // Answered minutes: 63 at 30 ms (60 connected, 3 DNS) and 60 at 40 ms, so the median is 30 and
    // the 95th percentile 40.
    QCOMPARE(rig.text("RttMedian"), QStringLiteral("30 мс"));
    QCOMPARE(rig.text("RttP95"), QStringLiteral("40 мс"));
    // 100 lost of 2,560 answered or lost.
    QCOMPARE(rig.text("Loss"), QStringLiteral("3,91 %"));
    // The axis ends are the period's bounds, 24 h apart.
    QCOMPARE(rig.text("AxisStart"), QStringLiteral("16.12 12:01"));
    QCOMPARE(rig.text("AxisEnd"), QStringLiteral("17.12 12:01"));
}

void TestHistoryWindow::nearlyPerfectIsNotShownPerfect()
{
    Rig rig(NearlyPerfect);
    // 99.99999 % connected and one echo lost of 24,020: rounding shows
    // neither a perfect connection beside the outage listed nor no loss.
    QCOMPARE(rig.text("OutageCount"), QStringLiteral("1"));
    // The outage appears both in the count and in the list.
    QCOMPARE(Control<QTreeWidget>(&rig.form, "OutageList")->topLevelItemCount(), 1);
    // 10 ms of 72,060,000 is about 0.000014 % down; the label stays below 100,00.
    QCOMPARE(rig.text("Availability"), QStringLiteral("99,99 %"));
    // 1 / 24,020 is about 0.0042 % lost, shown as 0,01 rather than 0,00.
    QCOMPARE(rig.text("Loss"), QStringLiteral("0,01 %"));
}

// A history that cannot be read: the whole reason over the chart, the
// file's long path shortened in the middle to the line; the next good read
// takes it away.
void TestHistoryWindow::readErrorShownWholeAndCleared()
{
    const QString path = QStringLiteral("/home/someone-with-a-long-name/.local/share/a/deeply/nested/folder/that/goes/"
                                        "on/and/on/quorvane-ostrelink/connection-history.db");
    // History empty: the constructor's read already fails, before path is set.
    Rig rig(nullptr);
    rig.path = path;
    rig.clock.Advance(60000);
    // Fires the refresh timer directly; this read throws with the long path now set.
    QVERIFY(test::FireTimer(Control<QTimer>(&rig.form, "RefreshTimer")));
    auto *error = Control<TLabel>(&rig.form, "ReadError");
    QVERIFY(error->isVisible());
    const QString text = error->text();
    // The message opens with the head of the path and closes with its file name, the failed step
    // "(open)" and a Russian cause for the SQLite open error.
    QVERIFY2(text.startsWith(QStringLiteral("История подключения не прочитана: файл «/home/")),
             qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("/connection-history.db» (open): файл не удалось открыть")),
             qPrintable(text));
    // U+2026, the ellipsis that stands in the middle of the shortened path.
    QVERIFY2(text.contains(QChar(0x2026)), qPrintable(text));
    // Every line fits, and all of them fit in the label.
    const QFontMetrics fm = error->fontMetrics();
    const int width = error->contentsRect().width();
    // Split at spaces: each word, the shortened path included, fits the label's width.
    for (const QString &word : text.split(u' '))
        QVERIFY2(fm.horizontalAdvance(word) <= width, qPrintable(word));
    // The label is tall enough for its wrapped text at its current width.
    QVERIFY2(error->heightForWidth(error->width()) <= error->height(), qPrintable(text));
    // The hover line is left to the pointer.
    QCOMPARE(rig.text("HoverInfo"), QStringLiteral("Наведите указатель на полосу или график."));

    // A readable history again: the next refresh hides and empties the error and shows the
    // fixture's figures.
    rig.history = Fixture;
    rig.clock.Advance(60000);
    QVERIFY(test::FireTimer(Control<QTimer>(&rig.form, "RefreshTimer")));
    QVERIFY(!error->isVisible());
    QVERIFY(error->text().isEmpty());
    QCOMPARE(rig.text("Availability"), QStringLiteral("93,75 %"));
}

void TestHistoryWindow::outageList()
{
    Rig rig;
    auto *list = Control<QTreeWidget>(&rig.form, "OutageList");
    // Newest first: the DNS outage at 23:00, then the one at 22:00.
    QCOMPARE(list->topLevelItemCount(), 2);
    // Columns 0 to 3: start, end, duration and kind.
    const QStringList newest = {list->topLevelItem(0)->text(0), list->topLevelItem(0)->text(1),
                                list->topLevelItem(0)->text(2), list->topLevelItem(0)->text(3)};
    // The stop-ended outage's end carries "(остановка)"; 180,000 ms reads as 3 мин 00 с.
    QCOMPARE(newest, (QStringList{"16.12.2026 23:00:00", "16.12.2026 23:03:00 (остановка)", "3 мин 00 с",
                                  "имя не разрешается"}));
    QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("16.12.2026 22:00:00"));
    // An outage without the DNS kind reads as no answer.
    QCOMPARE(list->topLevelItem(1)->text(3), QStringLiteral("нет ответа"));
}

void TestHistoryWindow::pointerReadOut()
{
    Rig rig;
    auto *timeline = Control<QWidget>(&rig.form, "Timeline");
    // The period of the last request, the one the band is drawn over.
    const auto [from, to] = rig.asked.last();
    const auto pointAt = [&](qint64 at) {
        // The same time-to-x map as BandColourAt; truncating to int can land on a neighbouring
        // minute, so the first check fixes only the hour.
        const int x = int((at - from) * timeline->width() / (to - from));
        // A move with no button pressed, at y = 10 on the band.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), timeline->mapToGlobal(QPointF(x, 10)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers synchronously, so the read-out is read right after.
        QCoreApplication::sendEvent(timeline, &move);
        return rig.text("HoverInfo");
    };
    const QString connected = pointAt(At(16, 20, 30));
    QVERIFY2(connected.startsWith(QStringLiteral("16.12.2026 20:")), qPrintable(connected));
    // The minute's 30 ms average and its 40 ms maximum.
    QVERIFY2(connected.contains(QStringLiteral("доступность 100,0 %, задержка 30 мс (макс. 40 мс)")),
             qPrintable(connected));
    const QString down = pointAt(At(16, 22, 2));
    // No answers: 0 % available, no delay figure, a non-zero lost count.
    QVERIFY2(down.contains(QStringLiteral("доступность 0,0 %")) && !down.contains(QStringLiteral("задержка")) &&
                 down.contains(QRegularExpression(QStringLiteral("потеряно ответов: [1-9]"))),
             qPrintable(down));
    // Before the first row the read-out ends in "no data".
    QVERIFY2(pointAt(At(16, 15, 0)).endsWith(QStringLiteral(": нет данных")), qPrintable(rig.text("HoverInfo")));
}

void TestHistoryWindow::periodSwitch()
{
    Rig rig;
    // The period options are labels clicked like buttons; each click makes a new request.
    QTest::mouseClick(Control<TLabel>(&rig.form, "PeriodWeek"), Qt::LeftButton);
    QCOMPARE(rig.form.period(), TQualityForm::Period::Week);
    // Seven days in seconds.
    QCOMPARE(rig.asked.last().second - rig.asked.last().first, 7 * 24 * 3600);
    QTest::mouseClick(Control<TLabel>(&rig.form, "PeriodMonth"), Qt::LeftButton);
    QCOMPARE(rig.asked.last().second - rig.asked.last().first, 30 * 24 * 3600);
    // The same history over a longer period: the same figures.
    QCOMPARE(rig.text("Availability"), QStringLiteral("93,75 %"));
    // 30 days before 17.12 12:01.
    QCOMPARE(rig.text("AxisStart"), QStringLiteral("17.11 12:01"));
}

void TestHistoryWindow::refreshesOnlyWhileShown()
{
    Rig rig;
    auto *timer = Control<QTimer>(&rig.form, "RefreshTimer");
    QVERIFY(timer->isActive());
    // Refreshes no more often than once a minute.
    QVERIFY(timer->interval() >= 60000);
    // Now becomes 12:01:30, so the period's end moves to 12:02.
    rig.clock.Advance(60000);
    QVERIFY(test::FireTimer(timer));
    // The timer caused one more read.
    QCOMPARE(rig.asked.size(), 2);
    QCOMPARE(rig.asked.last().second, At(17, 12, 2)); // the period moved on
    rig.form.hide();
    // Hiding stops the timer without a further read.
    QVERIFY(!timer->isActive());
    QCOMPARE(rig.asked.size(), 2);
}

void TestHistoryWindow::exportWritesCsv()
{
    Rig rig;
    const QString file = m_dirs.root() + QStringLiteral("/export.csv");
    QStringList messages;
    // Catches every message box: records its text and answers Ok without showing it.
    SetMessageHook([&](const QString &text, MsgKind) {
        messages << text;
        return QMessageBox::Ok;
    });
    // Replaces the save dialog with a fixed path.
    TQualityForm::SetSaveFileHook([&](QWidget *) { return file; });
    QTest::mouseClick(Control<TLabel>(&rig.form, "BtnExport"), Qt::LeftButton);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    // The header and one line for each of the 128 rows the source returned.
    QCOMPARE(lines.size(), 1 + 128);
    QVERIFY(lines[0].startsWith("start,length_s,cycles"));
    // 20:00: 20 answered, none lost, the 30 ms average and the 40 ms maximum from Minute.
    QVERIFY(lines[1].startsWith("16.12.2026 20:00,60,20,20,0,0,30,30.0,40,"));
    QCOMPARE(messages, QStringList{QStringLiteral("Экспорт истории подключения успешно выполнен!")});

    // A folder that does not exist: an error, and nothing written.
    messages.clear();
    const QString bad = m_dirs.root() + QStringLiteral("/missing/export.csv");
    TQualityForm::SetSaveFileHook([&](QWidget *) { return bad; });
    QTest::mouseClick(Control<TLabel>(&rig.form, "BtnExport"), Qt::LeftButton);
    QCOMPARE(
        messages,
        QStringList{QStringLiteral("Экспорт истории подключения в файл «%1» не выполнен: нет такого файла или папки")
                        .arg(bad)});
    // Neither the file nor its folder is created.
    QVERIFY(!QFileInfo::exists(bad));

    // A folder: refused with its cause in Russian, the folder as it was.
    messages.clear();
    const QString folder = m_dirs.root() + QStringLiteral("/folder.csv");
    // A folder with a .csv name, which a save dialog could return.
    QVERIFY(QDir().mkdir(folder));
    TQualityForm::SetSaveFileHook([&](QWidget *) { return folder; });
    QTest::mouseClick(Control<TLabel>(&rig.form, "BtnExport"), Qt::LeftButton);
    QCOMPARE(messages,
             QStringList{QStringLiteral("Экспорт истории подключения в файл «%1» не выполнен: это папка").arg(folder)});
    // Still a folder after the refused export.
    QVERIFY(QFileInfo(folder).isDir());
    // The hooks are static; clearing them keeps later tests on the real dialogs and message boxes.
    TQualityForm::SetSaveFileHook({});
    SetMessageHook({});
}

void TestHistoryWindow::eventLogLinkAsksForTheWindow()
{
    // The event log window, whose context menu offers the quality window.
    TForm2 log;
    log.show();
    QSignalSpy asked(&log, &TForm2::qualityRequested);
    auto *memo = Control<QPlainTextEdit>(&log, "Memo1");
    // The log's context menu ends with the entry.
    QCOMPARE(memo->contextMenuPolicy(), Qt::CustomContextMenu);
    // Emitting the signal stands in for a right click at (10, 10).
    Q_EMIT memo->customContextMenuRequested(QPoint(10, 10));
    QMenu *menu = nullptr;
    // Polls, processing events, until a QMenu is the active popup.
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr);
    QAction *last = menu->actions().last();
    QCOMPARE(last->text(), QStringLiteral("Качество подключения…"));
    // Triggering the entry emits qualityRequested once.
    last->trigger();
    QCOMPARE(asked.size(), 1);
    // Closes the popup so it does not outlive the test.
    menu->close();
}

// QTEST_MAIN, since the widgets need a QApplication.
QTEST_MAIN(TestHistoryWindow)
#include "tst_history_window.moc"
