// The pop-up hint on the screen (offscreen platform): the hint window and
// the main window follow the timeline, clicks hide the hint, the hand-overs
// reach it through its methods, and the pointer over the tray icon is seen
// in each of the three ways.
#include "HintRig.h"
#include "TestSupport.h"

#include "platform/ui/Dialogs.h"
#include "shell/HintTimeline.h"
#include "shell/ui/Application.h"
#include "shell/ui/TrayHint.h"
#include "shell/ui/TrayHover.h"
#include "shell/ui/Unit1.h"
#include "shell/ui/Unit7.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <memory>

using namespace qvol;
using namespace qvol::ui;

namespace {

QTimer *TimerOf(QWidget *form, const char *name)
{
    return form->findChild<QTimer *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

void Click(QWidget *w, QPoint at)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

// A stand-in for Qt's own tray icon window: a small top-level window that
// bypasses the window manager.
std::unique_ptr<QWidget> IconWindow(QRect geometry)
{
    auto w = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    w->setGeometry(geometry);
    w->show();
    return w;
}

struct HoverRig {
    bool tray = true;
    QRect geometry;
    QPoint cursor{5, 5};
    qvol::ui::TrayItem icon1, icon2;
    std::unique_ptr<TrayHover> hover;

    HoverRig()
    {
        icon1.SetToolTip(QStringLiteral("Quorvane Ostrelink"));
        icon2.SetToolTip(QStringLiteral("Quorvane Ostrelink"));
        icon1.SetIcon(QIcon(QPixmap(16, 16)));
        icon1.Show();
    }
    void Start()
    {
        TrayHover::Environment env;
        env.trayAvailable = [this] { return tray; };
        env.geometry = [this](const qvol::ui::TrayItem *icon) { return icon->IsVisible() ? geometry : QRect(); };
        env.cursor = [this] { return cursor; };
        hover = std::make_unique<TrayHover>(QList<qvol::ui::TrayItem *>{&icon1, &icon2}, std::move(env));
        hover->SetHintText(QStringLiteral("a\nb\nc"));
        hover->Refresh();
    }
};

} // namespace

class TestHint : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<test::ScopedUserDirs> dirs;

private Q_SLOTS:
    void init()
    {
        dirs = std::make_unique<test::ScopedUserDirs>();
        StartupHooks h;
        h.startSampler = [] {};
        h.startProbe = [] {};
        h.lookupPublicIp = [](TForm1 *) {};
        h.trayAvailable = [] { return true; };
        SetStartupHooks(h);
        SetMessageHook([](const QString &, MsgKind) { return QMessageBox::Ok; });
    }
    void cleanup() { dirs.reset(); }

    void hintWindowIsAQuietToolTip()
    {
        TForm7 hint;
        QCOMPARE(hint.windowType(), Qt::ToolTip);
        QVERIFY(hint.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(hint.windowFlags() & Qt::WindowDoesNotAcceptFocus);
        QCOMPARE(hint.windowOpacity(), 0.0);
        QCOMPARE(hint.size(), QSize(272, 123));
        QCOMPARE(test::Control<TShape>(&hint, "Shape1")->geometry(), QRect(0, 0, 272, 4));
        for (const char *name : {"Label1", "Label2", "Label3"}) {
            auto *l = hint.findChild<QLabel *>(QString::fromLatin1(name));
            QVERIFY(l);
            QCOMPARE(l->text(), QStringLiteral("Нет данных"));
            QCOMPARE(l->textFormat(), Qt::PlainText);
        }
        QCOMPARE(TimerOf(&hint, "Timer1")->interval(), 1000);
        QCOMPARE(TimerOf(&hint, "Timer2")->interval(), 2000);
        QVERIFY(!TimerOf(&hint, "Timer1")->isActive());
        QVERIFY(!TimerOf(&hint, "Timer2")->isActive());
    }

    void textsReachTheHintThroughItsMethods()
    {
        TForm7 hint;
        QSignalSpy changed(&hint, &TForm7::textsChanged);
        hint.ShowHeadline(QStringLiteral("Соединение с сетью Интернет установлено"));
        hint.ShowSpeeds(QStringLiteral("Скорость загрузки: 1 Кб/c (2 Мб)"),
                        QStringLiteral("Скорость выгрузки: 3 Кб/c (4 Мб)"));
        QCOMPARE(changed.count(), 2);
        // The same texts again change nothing.
        hint.ShowSpeeds(QStringLiteral("Скорость загрузки: 1 Кб/c (2 Мб)"),
                        QStringLiteral("Скорость выгрузки: 3 Кб/c (4 Мб)"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(hint.HintText(), QStringLiteral("Соединение с сетью Интернет установлено\n"
                                                 "Скорость загрузки: 1 Кб/c (2 Мб)\n"
                                                 "Скорость выгрузки: 3 Кб/c (4 Мб)"));
        QCOMPARE(test::Control<TLabel>(&hint, "Label1")->text(), QStringLiteral("Скорость загрузки: 1 Кб/c (2 Мб)"));
        // Outside markup stays text.
        hint.ShowHeadline(QStringLiteral("<b>x</b>"));
        QCOMPARE(test::Control<TLabel>(&hint, "Label3")->textFormat(), Qt::PlainText);
    }

    // The longest figures stay whole on the 256-pixel lines; short ones keep
    // the normal size. Both lines always have the same size.
    void speedLinesFit_data()
    {
        QTest::addColumn<QString>("download");
        QTest::addColumn<QString>("upload");
        QTest::addColumn<bool>("normalSize");
        QTest::newRow("short") << QStringLiteral("Скорость загрузки: 12 Кб/с (345 Мб)")
                               << QStringLiteral("Скорость выгрузки: 6 Кб/с (78 Мб)") << true;
        QTest::newRow("four-digit figures") << QStringLiteral("Скорость загрузки: 1000 Кб/с (1000 Мб)")
                                            << QStringLiteral("Скорость выгрузки: 0 Кб/с (0 Мб)") << false;
        QTest::newRow("gigabytes") << QStringLiteral("Скорость загрузки: 99.9 Мб/с (999.99 Гб)")
                                   << QStringLiteral("Скорость выгрузки: 99.9 Мб/с (999.99 Гб)") << false;
        QTest::newRow("no data") << QStringLiteral("Скорость загрузки: 0 Кб/c (нет данных)")
                                 << QStringLiteral("Скорость выгрузки: 0 Кб/c (нет данных)") << false;
    }
    void speedLinesFit()
    {
        QFETCH(QString, download);
        QFETCH(QString, upload);
        QFETCH(bool, normalSize);
        TForm7 hint;
        auto *down = test::Control<TLabel>(&hint, "Label1");
        auto *up = test::Control<TLabel>(&hint, "Label2");
        const int normal = down->font().pixelSize();
        hint.ShowSpeeds(download, upload);
        for (QLabel *l : {down, up})
            QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->width(), qPrintable(l->text()));
        QCOMPARE(down->font().pixelSize(), up->font().pixelSize());
        QVERIFY(down->font().pixelSize() >= 9);
        // Wide fonts need the smaller size; narrow ones may not.
        if (normalSize)
            QCOMPARE(down->font().pixelSize(), normal);
        // Back to short figures: back to the normal size.
        hint.ShowSpeeds(QStringLiteral("a"), QStringLiteral("b"));
        QCOMPARE(down->font().pixelSize(), normal);
    }

    // The window shows, places, fades and hides as the timeline says, and
    // runs its own two timers.
    void windowFollowsTheTimeline_data()
    {
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QPoint>("topLeft");
        QTest::addColumn<int>("stripY");
        QTest::newRow("bottom panel") << QPoint(1000, 760) << QPoint(752, 637) << 119;
        QTest::newRow("top panel") << QPoint(1000, 10) << QPoint(752, 18) << 0;
    }
    void windowFollowsTheTimeline()
    {
        QFETCH(QPoint, cursor);
        QFETCH(QPoint, topLeft);
        QFETCH(int, stripY);
        test::HintRig m;
        m.screen = QRect(0, 0, 1024, 768);
        m.cursor = cursor;
        TForm7 hint;
        hint.AttachHint(&m.t);
        m.t.PointerOverIcon(cursor);
        m.RunUntil(10);
        QVERIFY(hint.isVisible());
        QCOMPARE(hint.pos(), topLeft);
        QCOMPARE(test::Control<TShape>(&hint, "Shape1")->y(), stripY);
        QCOMPARE(hint.windowOpacity(), 0.0);
        QVERIFY(TimerOf(&hint, "Timer1")->isActive());
        m.RunUntil(100);
        QCOMPARE(qRound(hint.windowOpacity() * 255), 90);
        m.RunUntil(500);
        QCOMPARE(qRound(hint.windowOpacity() * 255), 230);
        // Away: the watch stops, the auto-hide runs, then the window goes.
        m.cursor = QPoint(10, 10);
        m.RunUntil(1010);
        QVERIFY(!TimerOf(&hint, "Timer1")->isActive());
        QVERIFY(TimerOf(&hint, "Timer2")->isActive());
        QVERIFY(hint.isVisible());
        m.RunUntil(3010);
        QVERIFY(!hint.isVisible());
        QCOMPARE(hint.windowOpacity(), 0.0);
        QVERIFY(!TimerOf(&hint, "Timer2")->isActive());
    }

    // A click on the window, its strip or any of its lines hides it at once.
    void clickHides_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("window") << QString();
        QTest::newRow("strip") << QStringLiteral("Shape1");
        QTest::newRow("headline") << QStringLiteral("Label3");
        QTest::newRow("download") << QStringLiteral("Label1");
        QTest::newRow("upload") << QStringLiteral("Label2");
    }
    void clickHides()
    {
        QFETCH(QString, target);
        test::HintRig m;
        m.cursor = QPoint(1000, 760);
        m.screen = QRect(0, 0, 1024, 768);
        TForm7 hint;
        hint.AttachHint(&m.t);
        m.t.PointerOverIcon(m.cursor);
        m.RunUntil(400);
        QVERIFY(hint.isVisible());
        QWidget *w = target.isEmpty() ? static_cast<QWidget *>(&hint) : hint.findChild<QWidget *>(target);
        QVERIFY(w);
        Click(w, target.isEmpty() ? QPoint(200, 60) : QPoint(2, 2));
        QVERIFY(!hint.isVisible());
        QVERIFY(!m.t.Visible());
        QCOMPARE(hint.windowOpacity(), 0.0);
        QVERIFY(!TimerOf(&hint, "Timer1")->isActive());
        QVERIFY(!TimerOf(&hint, "Timer2")->isActive());
        // A right click is no click.
        m.t.PointerOverIcon(m.cursor);
        m.RunUntil(1000);
        QVERIFY(hint.isVisible());
        QTest::mouseClick(&hint, Qt::RightButton, {}, QPoint(200, 60));
        QVERIFY(hint.isVisible());
    }

    // The real timers of both windows drive the hint: the pointer on the
    // icon shows and fades it in, a button on an icon clears the flag, and
    // the main window's timers have their intervals.
    void mainWindowTimersDriveTheHint()
    {
        TForm1 main;
        QVERIFY(!main.Refused());
        TForm7 hint;
        ConnectTrayHint(&main, &hint);
        QCOMPARE(qvol::test::Control<QTimer>(&main, "Timer1")->interval(), 5);
        QCOMPARE(qvol::test::Control<QTimer>(&main, "Timer2")->interval(), 10);
        QVERIFY(!qvol::test::Control<QTimer>(&main, "Timer1")->isActive() &&
                !qvol::test::Control<QTimer>(&main, "Timer2")->isActive());

        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPoint cursor(screen.right() - 10, screen.bottom() - 5);
        QCursor::setPos(cursor);
        main.TrayIcon1MouseMove(cursor.x(), cursor.y());
        QVERIFY(qvol::test::Control<QTimer>(&main, "Timer2")->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(hint.isVisible(), 5000);
        QCOMPARE(hint.pos(), QPoint(screen.x() + screen.width() - 272, cursor.y() - 123));
        QTRY_COMPARE_WITH_TIMEOUT(qRound(hint.windowOpacity() * 255), 230, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!qvol::test::Control<QTimer>(&main, "Timer1")->isActive(), 5000);
        QVERIFY(!qvol::test::Control<QTimer>(&main, "Timer2")->isActive());

        auto *timeline = hint.findChild<HintTimeline *>();
        QVERIFY(timeline);
        QVERIFY(timeline->HintShown());
        Q_EMIT qvol::test::Control<qvol::ui::TrayItem>(&main, "TrayIcon")->activated(QSystemTrayIcon::Context);
        QVERIFY(!timeline->HintShown());
        QVERIFY(hint.isVisible());
    }

    // The program's own wiring: on a tray without icon geometry (as here) the
    // icons' tooltip follows every hand-over to the hint.
    void toolTipFollowsTheHandOvers()
    {
        TForm1 main;
        TForm7 hint;
        ConnectTrayHint(&main, &hint);
        QTRY_COMPARE_WITH_TIMEOUT(qvol::test::Control<qvol::ui::TrayItem>(&main, "TrayIcon")->ToolTip(),
                                  QStringLiteral("Нет данных\nНет данных\nНет данных"), 5000);
        hint.ShowHeadline(QStringLiteral("Отсутствует соединение с сетью Интернет"));
        hint.ShowSpeeds(QStringLiteral("Скорость загрузки: 0 Кб/с (0 Мб)"),
                        QStringLiteral("Скорость выгрузки: 0 Кб/с (0 Мб)"));
        for (qvol::ui::TrayItem *icon : main.TrayIcons())
            QCOMPARE(icon->ToolTip(), hint.HintText());
        QCOMPARE(hint.findChild<TrayHover *>()->mode(), TrayHover::Mode::ToolTip);
    }

    // Where the tray gives no geometry, the icons carry the hint's lines as
    // tooltip, kept current; without any tray they are left alone.
    void toolTipWhereTheTrayGivesNoGeometry()
    {
        HoverRig r;
        r.Start();
        QCOMPARE(r.hover->mode(), TrayHover::Mode::ToolTip);
        QCOMPARE(r.icon1.ToolTip(), QStringLiteral("a\nb\nc"));
        QCOMPARE(r.icon2.ToolTip(), QStringLiteral("a\nb\nc"));
        QVERIFY(!r.hover->polling());
        r.hover->SetHintText(QStringLiteral("d\ne\nf"));
        QCOMPARE(r.icon1.ToolTip(), QStringLiteral("d\ne\nf"));

        HoverRig none;
        none.tray = false;
        none.Start();
        QCOMPARE(none.hover->mode(), TrayHover::Mode::NoTray);
        QCOMPARE(none.icon1.ToolTip(), QStringLiteral("Quorvane Ostrelink"));
    }

    // A geometry but no icon window: the cursor is sampled every 150 ms while
    // the icon is shown, and the icons carry no tooltip.
    void pollingWhereTheIconWindowIsNotFound()
    {
        HoverRig r;
        r.geometry = QRect(900, 740, 22, 22);
        r.Start();
        QCOMPARE(r.hover->mode(), TrayHover::Mode::Polling);
        QVERIFY(r.hover->polling());
        QCOMPARE(r.icon1.ToolTip(), QString());
        QSignalSpy moves(r.hover.get(), &TrayHover::mouseMove);
        r.cursor = QPoint(905, 750);
        QTRY_COMPARE_WITH_TIMEOUT(moves.count(), 1, 3000);
        QCOMPARE(moves.at(0).at(0).toPoint(), QPoint(905, 750));
        // Resting: no further moves; moving on the icon: one more.
        QTest::qWait(3 * TrayHover::kPollMs);
        QCOMPARE(moves.count(), 1);
        r.cursor = QPoint(906, 751);
        QTRY_COMPARE_WITH_TIMEOUT(moves.count(), 2, 3000);
        // The icon hidden: polling stops at the next look.
        r.icon1.Hide();
        r.hover->Refresh();
        QVERIFY(!r.hover->polling());
    }

    // On an X11 tray the icon's own window is found by its geometry: the
    // pointer entering and moving on it are moves over the icon, and its
    // tooltips are swallowed. Other windows are not taken for it.
    void eventsOfTheIconWindow()
    {
        HoverRig r;
        r.geometry = QRect(600, 500, 22, 22);
        auto iconWindow = IconWindow(r.geometry);
        iconWindow->setToolTip(QStringLiteral("Quorvane Ostrelink"));
        auto other = IconWindow(QRect(300, 300, 22, 22));
        r.Start();
        QCOMPARE(r.hover->mode(), TrayHover::Mode::WindowEvents);
        QVERIFY(!r.hover->polling());
        QCOMPARE(r.icon1.ToolTip(), QString());

        QSignalSpy moves(r.hover.get(), &TrayHover::mouseMove);
        QEnterEvent enter(QPointF(3, 4), QPointF(3, 4), QPointF(603, 504));
        QCoreApplication::sendEvent(iconWindow.get(), &enter);
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 6), QPointF(605, 506), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(iconWindow.get(), &move);
        QMouseEvent elsewhere(QEvent::MouseMove, QPointF(5, 6), QPointF(305, 306), Qt::NoButton, Qt::NoButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(other.get(), &elsewhere);
        QCOMPARE(moves.count(), 2);
        QCOMPARE(moves.at(0).at(0).toPoint(), QPoint(603, 504));
        QCOMPARE(moves.at(1).at(0).toPoint(), QPoint(605, 506));

        QHelpEvent tip(QEvent::ToolTip, QPoint(3, 4), QPoint(603, 504));
        QVERIFY(QCoreApplication::sendEvent(iconWindow.get(), &tip));
        QVERIFY(!QToolTip::isVisible());

        // A button on any icon reaches the hint.
        QSignalSpy buttons(r.hover.get(), &TrayHover::mouseButton);
        Q_EMIT r.icon2.activated(QSystemTrayIcon::Trigger);
        QCOMPARE(buttons.count(), 1);
    }
};

QTEST_MAIN(TestHint)
#include "tst_hint.moc"
