// The pop-up hint's timing and placement without a window: a clock, a
// cursor and a screen of the test's own drive the timeline, and the timers
// tick in the order they fall due.
#include "HintRig.h"

#include <QTest>

using namespace qvol;

using test::HintRig;
constexpr auto &kAllTimers = test::kAllHintTimers;

class TestHintTimeline : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fadeIn_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("opacity");
        QTest::addColumn<bool>("fading");
        QTest::newRow("show delay not yet over") << 9 << false << 0 << false;
        QTest::newRow("shown after 10 ms, still clear") << 10 << true << 0 << true;
        QTest::newRow("first step") << 15 << true << 5 << true;
        QTest::newRow("half way") << 125 << true << 115 << true;
        QTest::newRow("46 steps reach 230") << 240 << true << 230 << true;
        QTest::newRow("the next tick stops the fade") << 245 << true << 230 << false;
        QTest::newRow("stays at 230, never 255") << 900 << true << 230 << false;
    }
    void fadeIn()
    {
        QFETCH(int, at);
        QFETCH(bool, visible);
        QFETCH(int, opacity);
        QFETCH(bool, fading);
        HintRig r;
        r.MoveOnIcon();
        r.RunUntil(at);
        QCOMPARE(r.t.Visible(), visible);
        QCOMPARE(r.t.Opacity(), opacity);
        QCOMPARE(r.t.IsRunning(HintTimer::FadeIn), fading);
        if (!fading)
            QCOMPARE(r.t.FadeLevel(), 0);
    }

    void placement_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QPoint>("topLeft");
        QTest::addColumn<int>("stripTop");
        const QRect fullHd(0, 0, 1920, 1080);
        QTest::newRow("taskbar at the bottom: above the cursor, strip below")
            << fullHd << QPoint(1900, 1070) << QPoint(1648, 947) << 119;
        QTest::newRow("taskbar at the top: 8 px below the cursor, strip on top")
            << fullHd << QPoint(1900, 12) << QPoint(1648, 20) << 0;
        QTest::newRow("just fits below") << fullHd << QPoint(1700, 957) << QPoint(1648, 965) << 0;
        QTest::newRow("one pixel too low") << fullHd << QPoint(1700, 958) << QPoint(1648, 835) << 119;
        QTest::newRow("cursor far from the right edge") << fullHd << QPoint(10, 1075) << QPoint(1648, 952) << 119;
        QTest::newRow("primary screen right of another")
            << QRect(1920, 0, 1280, 1024) << QPoint(3190, 1010) << QPoint(2928, 887) << 119;
        QTest::newRow("primary screen below another")
            << QRect(0, 768, 1024, 768) << QPoint(1000, 780) << QPoint(752, 788) << 0;
    }
    void placement()
    {
        QFETCH(QRect, screen);
        QFETCH(QPoint, cursor);
        QFETCH(QPoint, topLeft);
        QFETCH(int, stripTop);
        HintRig r;
        r.screen = screen;
        r.MoveOnIcon(cursor);
        r.RunUntil(10);
        QVERIFY(r.t.Visible());
        QCOMPARE(r.t.Position(), topLeft);
        QCOMPARE(r.t.StripTop(), stripTop);
        QCOMPARE(r.t.StripAtBottom(), stripTop != 0);
        // The window touches the right edge of the screen.
        QCOMPARE(topLeft.x() + HintTimeline::kWidth, screen.x() + screen.width());
    }

    // Beside a panel whose place is known the hint never covers it; with
    // the panel at the bottom it stands as above.
    void placementBesideThePanel_data()
    {
        QTest::addColumn<QRect>("panel");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QPoint>("topLeft");
        QTest::addColumn<int>("stripTop");
        // The panel of 31 pixels that the hint covered 8 of, at the top.
        QTest::newRow("top, whole width") << QRect(0, 0, 1920, 31) << QPoint(1900, 15) << QPoint(1648, 31) << 0;
        QTest::newRow("top, cursor on its lowest row")
            << QRect(0, 0, 1920, 31) << QPoint(1900, 30) << QPoint(1648, 31) << 0;
        QTest::newRow("top, short panel at the right")
            << QRect(1800, 0, 120, 24) << QPoint(1880, 12) << QPoint(1648, 24) << 0;
        QTest::newRow("top, below a gap") << QRect(600, 10, 700, 40) << QPoint(1200, 30) << QPoint(1648, 50) << 0;
        QTest::newRow("bottom: as without a panel")
            << QRect(0, 1049, 1920, 31) << QPoint(1900, 1070) << QPoint(1648, 947) << 119;
        QTest::newRow("left, low") << QRect(0, 0, 48, 1080) << QPoint(20, 1070) << QPoint(48, 947) << 119;
        QTest::newRow("left, high") << QRect(0, 0, 48, 1080) << QPoint(20, 40) << QPoint(48, 48) << 0;
        QTest::newRow("right, low") << QRect(1872, 0, 48, 1080) << QPoint(1900, 1000) << QPoint(1600, 877) << 119;
        QTest::newRow("right, high") << QRect(1872, 0, 48, 1080) << QPoint(1900, 5) << QPoint(1600, 13) << 0;
    }
    void placementBesideThePanel()
    {
        QFETCH(QRect, panel);
        QFETCH(QPoint, cursor);
        QFETCH(QPoint, topLeft);
        QFETCH(int, stripTop);
        HintRig r;
        r.panel = panel;
        r.MoveOnIcon(cursor);
        r.RunUntil(10);
        QVERIFY(r.t.Visible());
        QCOMPARE(r.t.Position(), topLeft);
        QCOMPARE(r.t.StripTop(), stripTop);
        const QRect hint(r.t.Position(), QSize(HintTimeline::kWidth, HintTimeline::kHeight));
        QVERIFY(r.screen.contains(hint));
        if (panel.y() > r.screen.center().y()) // the design's place beside a bottom panel
            return;
        QVERIFY2(
            !hint.intersects(panel),
            qPrintable(QStringLiteral("%1 %2 %3 %4").arg(hint.x()).arg(hint.y()).arg(hint.width()).arg(hint.height())));
    }

    // Where no panel window is known, the screen's work area tells the band
    // of its edge the pointer is in.
    void panelBand_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QRect>("band");
        QTest::newRow("top panel") << QRect(0, 31, 1920, 1049) << QPoint(1900, 15) << QRect(0, 0, 1920, 31);
        QTest::newRow("bottom panel") << QRect(0, 0, 1920, 1049) << QPoint(1900, 1070) << QRect(0, 1049, 1920, 31);
        QTest::newRow("left panel") << QRect(48, 0, 1872, 1080) << QPoint(20, 500) << QRect(0, 0, 48, 1080);
        QTest::newRow("right panel") << QRect(0, 0, 1872, 1080) << QPoint(1900, 500) << QRect(1872, 0, 48, 1080);
        QTest::newRow("top and bottom, pointer at the bottom")
            << QRect(0, 31, 1920, 1018) << QPoint(10, 1079) << QRect(0, 1049, 1920, 31);
        QTest::newRow("pointer in the work area") << QRect(0, 31, 1920, 1049) << QPoint(1900, 31) << QRect();
        QTest::newRow("no panel reserves room") << QRect(0, 0, 1920, 1080) << QPoint(1900, 10) << QRect();
        QTest::newRow("no work area") << QRect() << QPoint(1900, 10) << QRect();
    }
    void panelBand()
    {
        QFETCH(QRect, available);
        QFETCH(QPoint, cursor);
        QFETCH(QRect, band);
        QCOMPARE(PanelBand(QRect(0, 0, 1920, 1080), available, cursor), band);
    }

    // Shown at 10 ms; the watch looks at 1010, 2010, ... and a departure
    // seen there hides the hint 2 s later.
    void departure_data()
    {
        QTest::addColumn<int>("leaveAt");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<int>("hiddenAt"); // -1: still up after 20 s
        QTest::newRow("left at once") << 20 << QPoint(900, 500) << 3010;
        QTest::newRow("left just before a watch") << 1009 << QPoint(900, 500) << 3010;
        QTest::newRow("left just after a watch") << 1011 << QPoint(900, 500) << 4010;
        QTest::newRow("one pixel aside") << 3500 << QPoint(1901, 1070) << 6010;
        QTest::newRow("straight up from the icon") << 500 << QPoint(1900, 300) << -1;
        QTest::newRow("never left") << 0 << QPoint(1900, 1070) << -1;
    }
    void departure()
    {
        QFETCH(int, leaveAt);
        QFETCH(QPoint, to);
        QFETCH(int, hiddenAt);
        HintRig r;
        r.MoveOnIcon();
        r.RunUntil(leaveAt);
        r.MoveAway(to);
        if (hiddenAt < 0) {
            r.RunUntil(20000);
            QVERIFY(r.t.Visible());
            QVERIFY(r.t.HintShown());
            QVERIFY(r.t.IsRunning(HintTimer::CursorWatch));
            return;
        }
        r.RunUntil(hiddenAt - 2000);
        // The watch saw it: hide pending, the watch stops.
        QVERIFY(r.t.IsRunning(HintTimer::AutoHide));
        QVERIFY(!r.t.IsRunning(HintTimer::CursorWatch));
        QVERIFY(!r.t.HintShown());
        r.RunUntil(hiddenAt - 1);
        QVERIFY(r.t.Visible());
        r.RunUntil(hiddenAt);
        QVERIFY(!r.t.Visible());
        QCOMPARE(r.t.Opacity(), 0);
        for (HintTimer timer : kAllTimers)
            QVERIFY(!r.t.IsRunning(timer));
    }

    // A pointer going on over the icon keeps the show delay armed but the
    // window comes once, 10 ms after the first move.
    void movesOverTheIconShowTheHintOnce()
    {
        HintRig r;
        for (int ms = 0; ms < 3000; ms += 3) {
            r.RunUntil(ms);
            r.MoveOnIcon(QPoint(1890 + ms % 20, 1060 + ms % 15));
            if (ms == 9)
                QVERIFY(!r.t.Visible());
            if (ms == 12)
                QVERIFY(r.t.Visible());
        }
        r.RunUntil(3001);
        QCOMPARE(r.t.Showings(), 1);
        QVERIFY(r.t.Visible());
        // Placed where the cursor was when it came.
        QCOMPARE(r.t.Position(), QPoint(1648, 1069 - 123));
    }

    void clickHidesAtOnce_data()
    {
        QTest::addColumn<int>("clickAt");
        QTest::addColumn<int>("leaveAt"); // -1: stays on the icon
        QTest::newRow("while fading in") << 100 << -1;
        QTest::newRow("fully shown") << 1500 << -1;
        QTest::newRow("hide pending") << 1500 << 300;
    }
    void clickHidesAtOnce()
    {
        QFETCH(int, clickAt);
        QFETCH(int, leaveAt);
        HintRig r;
        r.MoveOnIcon();
        if (leaveAt >= 0) {
            r.RunUntil(leaveAt);
            r.MoveAway(QPoint(900, 500));
        }
        r.RunUntil(clickAt);
        r.t.HintClicked();
        QVERIFY(!r.t.Visible());
        QCOMPARE(r.t.Opacity(), 0);
        QVERIFY(!r.t.HintShown());
        for (HintTimer timer : kAllTimers)
            QVERIFY2(!r.t.IsRunning(timer), qPrintable(QString::number(int(timer))));
        // Nothing shows it again by itself, and the opacity stays 0 on the
        // hidden window.
        r.RunUntil(clickAt + 5000);
        QVERIFY(!r.t.Visible());
        QCOMPARE(r.t.Opacity(), 0);
        // The next visit fades in from the start.
        r.MoveOnIcon(QPoint(1900, 1070));
        r.RunUntil(clickAt + 5015);
        QVERIFY(r.t.Visible());
        QCOMPARE(r.t.Opacity(), 5);
        QCOMPARE(r.t.Showings(), 2);
    }

    // A button on the icon only clears the flag: the hint stays, and the
    // next move starts no second showing.
    void buttonOnTheIconClearsTheFlag()
    {
        HintRig r;
        r.MoveOnIcon();
        r.RunUntil(500);
        r.t.IconPressed();
        QVERIFY(!r.t.HintShown());
        QVERIFY(r.t.Visible());
        r.MoveOnIcon();
        r.RunUntil(520);
        QVERIFY(r.t.HintShown());
        QVERIFY(r.t.Visible());
        QCOMPARE(r.t.Showings(), 1);
        QCOMPARE(r.t.Opacity(), HintTimeline::kFinalOpacity);
    }

    // The pointer comes back while the hint is about to go: it stays as long
    // as the pointer rests there, and leaving again hides it as before.
    void returningPointerKeepsTheHint()
    {
        HintRig r;
        r.MoveOnIcon();
        r.RunUntil(300);
        r.MoveAway(QPoint(900, 500));
        r.RunUntil(1010); // the watch saw it; hide due at 3010
        QVERIFY(r.t.IsRunning(HintTimer::AutoHide));
        r.MoveOnIcon(QPoint(1895, 1068));
        r.RunUntil(2000);
        QVERIFY(!r.t.IsRunning(HintTimer::AutoHide));
        QVERIFY(r.t.IsRunning(HintTimer::CursorWatch));
        r.RunUntil(10000);
        QVERIFY(r.t.Visible());
        QCOMPARE(r.t.Showings(), 1);
        r.MoveAway(QPoint(900, 500));
        r.RunUntil(10000 + 3000);
        QVERIFY(!r.t.Visible());
    }

    // The window system hides the window: the timeline follows, and the
    // next visit shows it again.
    void hiddenFromOutside()
    {
        HintRig r;
        r.MoveOnIcon();
        r.RunUntil(100);
        r.t.HintHidden();
        QVERIFY(!r.t.Visible());
        QVERIFY(!r.t.IsRunning(HintTimer::FadeIn));
        QVERIFY(!r.t.IsRunning(HintTimer::CursorWatch));
        r.MoveOnIcon();
        r.RunUntil(120);
        QVERIFY(r.t.Visible());
        QCOMPARE(r.t.Showings(), 2);
    }

    void cursorPoll_data()
    {
        QTest::addColumn<QList<QPoint>>("samples");
        QTest::addColumn<QString>("moves"); // 1 where a sample counts as a move
        const QPoint on(110, 110), on2(111, 110), off(300, 300);
        QTest::newRow("resting on the icon counts once") << QList<QPoint>{on, on, on} << QStringLiteral("100");
        QTest::newRow("moving on the icon") << QList<QPoint>{on, on2, on} << QStringLiteral("111");
        QTest::newRow("away, then back to the same point") << QList<QPoint>{on, off, on} << QStringLiteral("101");
        QTest::newRow("never on the icon") << QList<QPoint>{off, off} << QStringLiteral("00");
        QTest::newRow("edge pixels") << QList<QPoint>{QPoint(100, 100), QPoint(121, 121), QPoint(122, 121)}
                                     << QStringLiteral("110");
    }
    void cursorPoll()
    {
        QFETCH(QList<QPoint>, samples);
        QFETCH(QString, moves);
        const QRect icon(100, 100, 22, 22);
        CursorPoll poll;
        QString seen;
        for (const QPoint &p : samples)
            seen += poll.Sample(p, icon) ? u'1' : u'0';
        QCOMPARE(seen, moves);
        // An icon without a geometry is never under the cursor.
        QVERIFY(!CursorPoll().Sample(QPoint(0, 0), QRect()));
    }
};

QTEST_APPLESS_MAIN(TestHintTimeline)
#include "tst_hint_timeline.moc"
