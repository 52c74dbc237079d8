// The application shell without a window system: creation of the windows,
// start-up timer, main window controls and handlers, exit confirmation.
#include "TestSupport.h"
#include "TrayState.h"

#include "platform/ui/Artwork.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Dialogs.h"
#include "probe/PublicIp.h"
#include "probe/ui/Unit2.h"
#include "settings/ui/Unit4.h"
#include "settings/ui/Unit5.h"
#include "settings/ui/Unit8.h"
#include "shell/ui/Application.h"
#include "shell/ui/Forms.h"
#include "shell/ui/ProbeWiring.h"
#include "shell/ui/Unit1.h"
#include "shell/ui/Unit7.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/AdapterChoice.h"
#include "traffic/ui/Unit3.h"
#include "viewer/ui/ChartForm.h"
#include "viewer/ui/Unit6.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QTableView>
#include <QToolButton>
#include <QPushButton>
#include <QCursor>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QEnterEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

using namespace qvol;
using namespace qvol::ui;

namespace {

// One message the shell raised through the message hook, kept with its kind so tests can tell an
// error from a confirmation.
struct Message {
    QString text;
    MsgKind kind;
};

// What the shell did through its seams during one test.
struct Recorder {
    // Names appended in call order by the start-up hooks; tests compare the whole list, so any
    // extra, missing or reordered hook call fails an exact comparison.
    QStringList steps;
    // Every message the hook received, in order; tests count them, so a second box for the same
    // event shows up as a size of 2.
    QList<Message> messages;
    // URLs handed to the open-web-page hook instead of a browser, in the order they were asked
    // for.
    QList<QUrl> pages;
    // Each status passed to the exit hook; the process itself keeps running, so an empty list
    // means no exit was requested and {0} means exactly one with status 0.
    QList<int> exits;
    // What every hooked message returns; No by default, so a confirmation declines unless a test
    // sets Yes first.
    QMessageBox::StandardButton answer = QMessageBox::No;
    // Read anew on each call of the trayAvailable hook, so a test can flip it between ticks of the
    // tray watch to make a panel appear or go away.
    bool tray = true;
    // Read by the statusNotifierTray hook; false by default, which gives the X11 tray rules
    // (double click opens, no tooltip).
    bool statusNotifier = false;
};
// Global because the hooks are lambdas without captures; init points it at the current test's
// recorder before the hooks are installed, and every hook dereferences it, so it must be set
// before any of them fires.
Recorder *rec = nullptr;

// Replaces the shell's outside effects (IP lookup, sampler, probe, tray queries, message boxes,
// process exit, web pages) with lambdas that write into the recorder. It needs rec set first, and
// a test that cleared the message hook calls it again to get recording back.
void InstallSeams()
{
    StartupHooks h;
    // Records the form's object name, which puts "lookup:Form1" right after "Form1" in the
    // creation order test.
    h.lookupPublicIp = [](TForm1 *form) { rec->steps << QStringLiteral("lookup:") + form->objectName(); };
    h.startSampler = [] { rec->steps << QStringLiteral("sampler"); };
    h.startProbe = [] { rec->steps << QStringLiteral("probe"); };
    // Called once per window as it is made; the expected order in formsAreCreatedOnceInOrder is
    // built from these names.
    h.formCreated = [](const QString &name) { rec->steps << name; };
    h.trayAvailable = [] { return rec->tray; };
    h.statusNotifierTray = [] { return rec->statusNotifier; };
    SetStartupHooks(h);
    // Answers with recorder.answer instead of opening a box, so no nested event loop runs and a
    // test reads the answer it set.
    SetMessageHook([](const QString &text, MsgKind kind) {
        rec->messages << Message{text, kind};
        return rec->answer;
    });
    // Records the status instead of ending the process, so the test process survives a confirmed
    // exit.
    SetExitHook([](int status) { rec->exits << status; });
    SetOpenWebPageHook([](const QUrl &url) { rec->pages << url; });
}

// Deletes through a reference to the global pointer and nulls it, so the next CreateForms and a
// check such as !FormChart start from nothing; deleting a null pointer does nothing, so forms
// never made are fine.
template <class F> void DeleteForm(F *&form)
{
    delete form;
    form = nullptr;
}

// Deletes in exactly the reverse of the creation order recorded by the hooks (Form1, Form2, Form3,
// Form6, Form8, Form4, Form5, Form7), with the chart window, made later on demand, first and the
// main window last.
void DeleteForms()
{
    DeleteForm(FormChart);
    DeleteForm(Form7);
    DeleteForm(Form5);
    DeleteForm(Form4);
    DeleteForm(Form8);
    DeleteForm(Form6);
    DeleteForm(Form3);
    DeleteForm(Form2);
    DeleteForm(Form1);
}

void Enter(QWidget *w)
{
    // Local, scene and global positions are all (1,1); the event goes straight to the widget, so
    // hover handlers run without a pointer or window system.
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(w, &e);
}

void Leave(QWidget *w)
{
    // A bare Leave event, the counterpart of Enter, delivered synchronously to the widget.
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

// Flattens a menu into "objectName=text" entries with "-" for separators, so one list comparison
// checks both the order of the items and their labels; a separator named X becomes "X=-".
QStringList ActionLayout(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << a->objectName() + u'=' + (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// An object whose event handler fails, to see what the application does.
class Thrower : public QObject {
public:
    // Chooses between throwing a std::runtime_error, whose text the test expects to see in the
    // error message, and a plain int, which carries no text.
    bool stdException = true;
    // Only QEvent::User throws; every other event goes to QObject so creation and deletion behave
    // normally.
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        if (stdException)
            throw std::runtime_error("Ошибка записи: диск полон");
        throw 42;
    }
};

} // namespace

// Qt Test runs each private slot as a test with init before and cleanup after it, so every test
// starts with fresh user directories, a fresh recorder, the recording hooks and no windows left
// from the one before.
class TestShell : public QObject {
    Q_OBJECT
private:
    // Made anew in init and reset in cleanup, so values a test writes (the first-start flags, the
    // banner flag) never reach the next test; firstStartShowsTheWelcomeWindowOnce depends on
    // starting without them.
    std::unique_ptr<test::ScopedUserDirs> dirs;
    Recorder recorder;

    // Lets the start-up run as the program does: the timer that creating
    // the windows started fires from the event loop, once.
    static void RunStartUp()
    {
        // Needs CreateForms to have run; the timer must be armed on entry, and the wait ends once
        // it has fired and stopped, within 5 s.
        QTimer *timer = qvol::test::Control<QTimer>(Form1, "Timer3");
        QVERIFY(timer->isActive());
        // QTRY polls while processing events, which is what lets the start-up timer fire at all.
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 5000);
    }

private Q_SLOTS:
    void init()
    {
        dirs = std::make_unique<test::ScopedUserDirs>();
        // Resets answer to No, tray to true and statusNotifier to false, and empties every list.
        recorder = Recorder();
        rec = &recorder;
        // Installed after rec points at the new recorder, since the hooks write through rec.
        InstallSeams();
    }
    void cleanup()
    {
        // Windows go before the directories, the reverse of init's order.
        DeleteForms();
        dirs.reset();
    }

    void formsAreCreatedOnceInOrder()
    {
        // Creating the windows only arms the start-up timer; no event loop runs here, so the
        // sampler and probe never appear in the steps.
        CreateForms();
        const QStringList expected = {
            QStringLiteral("Form1"), QStringLiteral("lookup:Form1"), QStringLiteral("Form2"), QStringLiteral("Form3"),
            QStringLiteral("Form6"), QStringLiteral("Form8"),        QStringLiteral("Form4"), QStringLiteral("Form5"),
            QStringLiteral("Form7"), QStringLiteral("QualityForm")};
        // Exact comparison: each window made once, the lookup directly after the main window and
        // before any other window, and the quality window last.
        QCOMPARE(recorder.steps, expected);
        QVERIFY(Form1 && Form2 && Form3 && Form4 && Form5 && Form6 && Form7 && Form8);
        // Nothing is on the screen before the start-up timer, and no thread runs.
        for (QWidget *w : std::initializer_list<QWidget *>{Form1, Form2, Form3, Form4, Form5, Form6, Form7, Form8})
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
        // The main window starts fully transparent; startupTimer checks that the start-up raises
        // it to 1.0.
        QCOMPARE(Form1->windowOpacity(), 0.0);
        // Armed by creating the windows and still pending, because nothing has processed events
        // yet.
        QVERIFY(qvol::test::Control<QTimer>(Form1, "Timer3")->isActive());
    }

    void windowFrames_data()
    {
        // Each row names a window by object name and gives its exact title and size in pixels.
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QSize>("size");
        QTest::newRow("main") << "Form1"
                              << "Quorvane Ostrelink" << QSize(577, 435);
        QTest::newRow("welcome") << "Form3"
                                 << "Quorvane Ostrelink" << QSize(359, 215);
        QTest::newRow("statistics") << "Form6"
                                    << "Сетевая статистика" << QSize(587, 485);
        QTest::newRow("rules") << "Form8"
                               << "Дополнительные оповещения QVOL" << QSize(783, 465);
        QTest::newRow("hint") << "Form7"
                              << "InfoHint" << QSize(272, 123);
    }
    void windowFrames()
    {
        QFETCH(QString, form);
        QFETCH(QString, caption);
        QFETCH(QSize, size);
        CreateForms();
        QWidget *w = nullptr;
        // The window is found among the top-level widgets rather than through its global pointer,
        // which also proves it is a top-level window.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == form)
                w = top;
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), caption);
        QCOMPARE(w->size(), size);
        // Every listed window draws its own frame, with the same background colour in its palette.
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w->palette().color(QPalette::Window), QColor(0x17, 0x17, 0x17));
    }

    void secondaryFramesKeepTheirLists()
    {
        CreateForms();
        // The statistics window's adapter list is the box named ComboBox1.
        auto *adapters = qvol::test::Control<QComboBox>(Form6, "ComboBox1");
        // A name added to the shared adapter list appears in the statistics window's box without
        // any further call, so the box follows the list.
        Adapters->AddAdapter(QStringLiteral("veth-listed"));
        QVERIFY(adapters->findText(QStringLiteral("veth-listed")) >= 0);
        QVERIFY(qvol::test::Control<QComboBox>(Form8, "ComboBox3")->isEditable());
        // isVisibleTo checks the label is hidden within its window even though the window itself
        // is not shown.
        QVERIFY(!qvol::test::Control<qvol::ui::TLabel>(Form8, "AdapterNameBuffer")->isVisibleTo(Form8));
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form8, "WinName")->text(),
                 QStringLiteral("Дополнительные оповещения Quorvane Ostrelink"));
        // The close image hides the window.
        Form6->show();
        // Clicking the close image of the statistics window hides it rather than deleting it; the
        // global pointer is still used afterwards.
        QTest::mouseClick(qvol::test::Control<qvol::ui::TImage>(Form6, "Image1"), Qt::LeftButton);
        QVERIFY(!Form6->isVisible());
        // The hint window stays on top, with its text label at a fixed geometry and a 19-pixel
        // font.
        QVERIFY(Form7->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form7, "Label3")->geometry(), QRect(8, 12, 256, 51));
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form7, "Label3")->font().pixelSize(), 19);
    }

    void startupTimer_data()
    {
        // One row with a notification area and one without; only the second leaves the main window
        // visible.
        QTest::addColumn<bool>("tray");
        QTest::newRow("notification area") << true;
        QTest::newRow("no notification area") << false;
    }
    void startupTimer()
    {
        QFETCH(bool, tray);
        recorder.tray = tray;
        CreateForms();
        // Cleared after creation, so the list holds only what the start-up itself calls.
        recorder.steps.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!qvol::test::Control<QTimer>(Form1, "Timer3")->isActive(), 5000);
        // The sampler starts before the probe, each once, and a healthy start-up raises no
        // message.
        QCOMPARE(recorder.steps, QStringList({QStringLiteral("sampler"), QStringLiteral("probe")}));
        // The start-up makes the main window opaque whether or not it is then shown.
        QCOMPARE(Form1->windowOpacity(), 1.0);
        // Without a notification area the window is the way in.
        QCOMPARE(Form1->isVisible(), !tray);
        QVERIFY(recorder.messages.isEmpty());
        // Fires once only.
        QTest::qWait(250);
        // Still two entries after a further 250 ms: the timer is single-fire and stopped, not
        // periodic.
        QCOMPARE(recorder.steps.size(), 2);
    }

    // A box shown while the windows are created runs a nested event loop of
    // its own; the start-up must wait for every window all the same.
    void startupWaitsBehindARealModalBox_data()
    {
        // One row raises the box from the lookup hook during the main window's creation, the other
        // from settings read during creation.
        QTest::addColumn<QString>("raisedBy");
        QTest::newRow("box in the main window's creation") << "lookup";
        QTest::newRow("settings that cannot be read") << "settings";
    }
    void startupWaitsBehindARealModalBox()
    {
        QFETCH(QString, raisedBy);
        // The empty hook makes ShowMessage open real QMessageBox instances, whose own event loops
        // run inside CreateForms and process the test's timers.
        SetMessageHook({}); // real boxes
        // Starts from the installed recording hooks so only the lookup changes; sampler and probe
        // still record.
        StartupHooks h = CurrentStartupHooks();
        if (raisedBy == QLatin1String("lookup")) {
            // ShowMessage called from within the lookup blocks there until the watcher closes the
            // box.
            h.lookupPublicIp = [](TForm1 *) { ShowMessage(QStringLiteral("HTTP/1.1 500"), MsgKind::Error); };
        } else {
            // In this row the lookup stays the recording one; the box comes from the settings read
            // during creation, which find an integer where a string belongs.
            TRegistry reg;
            reg.OpenKey(layout::kProductKey, true);
            reg.WriteInteger(layout::kHost, 7); // a string is expected
            reg.CloseKey();
        }
        SetStartupHooks(h);

        // The box stays open for well over the timer's 100 ms; what ran
        // meanwhile is noted, then the box is closed.
        struct Seen {
            QString box;
            QStringList steps;
            bool timerActive = true;
            int closed = 0;
        } seen;
        // Polls every 20 ms; the box's nested loop keeps dispatching timers, so the watcher runs
        // while CreateForms is blocked.
        QTimer watcher;
        QElapsedTimer open;
        connect(&watcher, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // The box is timed from when the watcher first saw it; with a 20 ms watcher the box
            // stays open at least 600 ms, six times the start-up timer's interval.
            if (!open.isValid())
                open.start();
            // Returning early leaves the box open, giving a start-up that did not wait every
            // chance to fire meanwhile.
            if (open.elapsed() < 600)
                return;
            seen.box = box->text();
            seen.steps = recorder.steps;
            // Null-checked because in the lookup row the box opens while the main window is still
            // being made.
            seen.timerActive = Form1 && qvol::test::Control<QTimer>(Form1, "Timer3")->isActive();
            ++seen.closed;
            // Invalidated so any second box would be timed afresh and counted as another closing.
            open.invalidate();
            // Closing the box ends its nested loop, and CreateForms then goes on to make the
            // remaining windows.
            box->done(QMessageBox::Ok);
        });
        watcher.start(20);
        CreateForms();
        watcher.stop();

        // Exactly one box opened during the whole creation.
        QCOMPARE(seen.closed, 1);
        QVERIFY(!seen.box.isEmpty());
        QVERIFY2(!seen.steps.contains(QStringLiteral("sampler")) && !seen.steps.contains(QStringLiteral("probe")),
                 qPrintable(seen.steps.join(u' ')));
        // The timer was not even armed while the box was open; it is armed only after every window
        // exists.
        QVERIFY(!seen.timerActive);
        QVERIFY(!test::ProductValueExists(layout::kFirstStart)); // the first-run flags wait too
        QVERIFY(Form7);                                          // every window exists now
        QVERIFY(qvol::test::Control<QTimer>(Form1, "Timer3")->isActive());

        // After the box, the start-up runs from the event loop as usual.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.steps.contains(QStringLiteral("probe")), 5000);
        QCOMPARE(recorder.steps.count(QStringLiteral("sampler")), 1);
        QVERIFY(Form3->isVisible()); // the welcome window of the very first start
        QVERIFY(test::ProductValueExists(layout::kFirstStart));
        QTest::qWait(250);
        // Still once after the extra wait, so the delayed start-up did not run twice.
        QCOMPARE(recorder.steps.count(QStringLiteral("probe")), 1); // once
    }

    // The public IP lookup ends before the start-up has run (here, within
    // the main window's creation) and fails: its error box comes only after
    // the start-up, over the welcome window of the very first start, and the
    // start-up never waits for it. Closing the box leaves the welcome window.
    void lookupErrorBoxComesAfterTheStartup()
    {
        SetMessageHook({}); // real boxes
        StartupHooks h = CurrentStartupHooks();
        h.lookupPublicIp = [](TForm1 *form) {
            // A failed outcome handed to the shell's display function from inside the main
            // window's creation.
            PublicIpOutcome failed;
            failed.kind = PublicIpOutcome::Kind::Failed;
            failed.errorText = QStringLiteral("HTTP/1.1 500 Internal Server Error");
            ShowPublicIpOutcome(form, failed);
        };
        SetStartupHooks(h);

        struct Seen {
            int boxes = 0;
            QString text;
            QStringList steps;
            bool welcome = false;
            bool firstStart = false;
        } seen;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Boxes not yet on the screen are ignored, so only a box the user could see is
            // counted.
            if (!box || !box->isVisible())
                return;
            ++seen.boxes;
            seen.text = box->text();
            seen.steps = recorder.steps;
            // Records whether the welcome window was already up when the box showed.
            seen.welcome = Form3 && Form3->isVisible();
            seen.firstStart = test::ProductValueExists(layout::kFirstStart);
            box->done(QMessageBox::Ok);
        });
        watcher.start(20);
        CreateForms();
        // Zero while CreateForms returns: the failed lookup held no box open during creation.
        QCOMPARE(seen.boxes, 0); // nothing held the creation of the windows
        // The box comes later, from the event loop, within 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(seen.boxes, 1, 5000);
        watcher.stop();

        QCOMPARE(seen.text, QStringLiteral("HTTP/1.1 500 Internal Server Error"));
        // By the time the box showed, the sampler and probe had both run, so the box follows the
        // start-up.
        QVERIFY2(seen.steps.contains(QStringLiteral("sampler")) && seen.steps.contains(QStringLiteral("probe")),
                 qPrintable(seen.steps.join(u' ')));
        QVERIFY(seen.welcome); // shown before the box, so the box is above it
        QVERIFY(seen.firstStart);
        QVERIFY(Form3->isVisible()); // the box took nothing with it
        // The IP label shows the no-data text after the failure.
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label2")->text(), QStringLiteral("Ваш IP: нет данных"));
        QTest::qWait(250);
        // Still one box and one probe after an extra 250 ms: the error is shown once and the
        // start-up does not repeat.
        QCOMPARE(seen.boxes, 1);
        QCOMPARE(recorder.steps.count(QStringLiteral("probe")), 1);
    }

    void minimiseImage_data()
    {
        QTest::addColumn<bool>("tray");
        // With a panel the minimise image hides the window; without one it only minimises, leaving
        // it visible.
        QTest::newRow("notification area: hides") << true;
        QTest::newRow("none: minimises, never hides") << false;
    }
    void minimiseImage()
    {
        QFETCH(bool, tray);
        recorder.tray = tray;
        CreateForms();
        RunStartUp();
        qvol::test::Control<QAction>(Form1, "N1")->trigger();
        // The window must be on the screen for the click on the image to have something to hide or
        // minimise.
        QVERIFY(Form1->isVisible());
        // The pointer on "—" shows its hover picture; the click hides the
        // window under the pointer, so no leave follows from the window
        // system. Back from the tray, the picture is the normal one.
        auto *image3 = qvol::test::Control<qvol::ui::TImage>(Form1, "Image3");
        Enter(image3);
        // The hover picture is chosen by bitmap name; suffix 1 is the normal picture and 2 the
        // hover one.
        QCOMPARE(image3->bitmapName(), QStringLiteral("QVOL_MINIMIZE_2"));
        QTest::mouseClick(image3, Qt::LeftButton);
        // With a panel, hidden; without one, still visible but minimised.
        QCOMPARE(Form1->isVisible(), !tray);
        QCOMPARE(Form1->isMinimized(), !tray);
        qvol::test::Control<QAction>(Form1, "N1")->trigger();
        QVERIFY(Form1->isVisible() && !Form1->isMinimized());
        // Back on the screen, the name and the pixels both match the normal bitmap, even though no
        // Leave was ever sent.
        QCOMPARE(image3->bitmapName(), QStringLiteral("QVOL_MINIMIZE_1"));
        QCOMPARE(image3->pixmap().toImage(), LoadBitmap(QStringLiteral("QVOL_MINIMIZE_1")).toImage());
        // The hover picture comes again with the pointer.
        Enter(image3);
        // The reset does not stop a later hover from working.
        QCOMPARE(image3->bitmapName(), QStringLiteral("QVOL_MINIMIZE_2"));
        QCOMPARE(image3->pixmap().toImage(), LoadBitmap(QStringLiteral("QVOL_MINIMIZE_2")).toImage());
    }

    void notificationAreaGoingAwayBringsTheWindowBack()
    {
        recorder.tray = true;
        CreateForms();
        RunStartUp();
        // With a panel present at start-up, the main window is not shown.
        QVERIFY(!Form1->isVisible());
        // The slow check that backs up the icons' own news of a tray host
        // (on a real X server, tst_desktop).
        auto *watch = qvol::test::Control<QTimer>(Form1, "TrayWatch");
        // The tray watch runs for the whole session, not just at start-up.
        QVERIFY(watch->isActive());
        recorder.tray = false; // the panel ends
        // After each forced tick the window follows the recorder's tray flag, which the tick reads
        // anew.
        QVERIFY(qvol::test::FireTimer(watch));
        QVERIFY(Form1->isVisible());
        recorder.tray = true; // and comes back: the window was there only for want of it
        QVERIFY(qvol::test::FireTimer(watch));
        // The window shown only for want of a panel is taken away again when the panel returns.
        QVERIFY(!Form1->isVisible());
        recorder.tray = false; // ends again, and the user opens the window meanwhile
        QVERIFY(qvol::test::FireTimer(watch));
        qvol::test::Control<QAction>(Form1, "N1")->trigger();
        recorder.tray = true; // it comes back: the window stays where the user has it
        QVERIFY(qvol::test::FireTimer(watch));
        QVERIFY(Form1->isVisible());
        // With the panel back, the minimise image hides the window again rather than minimising
        // it.
        QTest::mouseClick(qvol::test::Control<qvol::ui::TImage>(Form1, "Image3"), Qt::LeftButton);
        QVERIFY(!Form1->isVisible());
    }

    // A panel that comes after the start, an X11 tray or a
    // StatusNotifierItem host alike, takes a window that is on the screen
    // (or in the taskbar) only for want of a panel, as a start with a panel
    // would have, but not one the user opened (on a real X server,
    // tst_desktop).
    void latePanelTakesTheWindow_data()
    {
        // Three rows per panel kind: nothing done, minimised meanwhile, opened by the user; only
        // the last row stays shown.
        QTest::addColumn<bool>("statusNotifier");
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("staysShown");
        for (const bool sni : {false, true}) {
            const char *kind = sni ? "StatusNotifierItem host" : "X11 tray";
            QTest::addRow("%s", kind) << sni << QString() << false;
            QTest::addRow("%s, minimised meanwhile", kind) << sni << QStringLiteral("minimise") << false;
            QTest::addRow("%s, opened by the user", kind) << sni << QStringLiteral("open") << true;
        }
    }
    void latePanelTakesTheWindow()
    {
        QFETCH(bool, statusNotifier);
        QFETCH(QString, before);
        QFETCH(bool, staysShown);
        // Starting without a panel makes the start-up show the main window.
        recorder.tray = false;
        recorder.statusNotifier = statusNotifier;
        CreateForms();
        RunStartUp();
        QVERIFY(Form1->isVisible());
        if (before == QLatin1String("minimise"))
            QTest::mouseClick(qvol::test::Control<qvol::ui::TImage>(Form1, "Image3"), Qt::LeftButton);
        else if (before == QLatin1String("open"))
            qvol::test::Control<QAction>(Form1, "N1")->trigger();
        recorder.tray = true; // the panel comes
        // A single forced tick of the tray watch is enough for the panel's arrival to take effect.
        QVERIFY(qvol::test::FireTimer(qvol::test::Control<QTimer>(Form1, "TrayWatch")));
        QCOMPARE(Form1->isVisible(), staysShown);
        if (staysShown)
            return;
        // Back on the icon's activation, as with any panel.
        Q_EMIT qvol::test::Control<qvol::ui::TrayItem>(Form1, "TrayIcon")
            ->activated(statusNotifier ? QSystemTrayIcon::Trigger : QSystemTrayIcon::DoubleClick);
        QVERIFY(Form1->isVisible() && !Form1->isMinimized());
    }

    void trayActivation_data()
    {
        // On an X11 tray only a double click opens the window; on a StatusNotifierItem host,
        // activation and double click do, and a context request never does.
        QTest::addColumn<bool>("statusNotifier");
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::addColumn<bool>("opens");
        QTest::newRow("X11 tray, click") << false << QSystemTrayIcon::Trigger << false;
        QTest::newRow("X11 tray, double click") << false << QSystemTrayIcon::DoubleClick << true;
        QTest::newRow("X11 tray, middle click") << false << QSystemTrayIcon::MiddleClick << false;
        QTest::newRow("StatusNotifierItem, activation") << true << QSystemTrayIcon::Trigger << true;
        QTest::newRow("StatusNotifierItem, double click") << true << QSystemTrayIcon::DoubleClick << true;
        QTest::newRow("StatusNotifierItem, context") << true << QSystemTrayIcon::Context << false;
    }
    void trayActivation()
    {
        QFETCH(bool, statusNotifier);
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QFETCH(bool, opens);
        recorder.statusNotifier = statusNotifier;
        // A window made directly, without CreateForms or start-up; its tray icon is all this test
        // needs.
        TForm1 form;
        auto *icon = qvol::test::Control<qvol::ui::TrayItem>(&form, "TrayIcon");
        // The host that shows tooltips itself gets one; an X11 tray shows the hint.
        QCOMPARE(icon->ToolTip(), statusNotifier ? QStringLiteral("Quorvane Ostrelink") : QString());
        // Whichever state the icon shows.
        for (const char *state : {"TrayIcon1", "TrayIcon2", "TrayIcon3"}) {
            // Each state action is checked in turn and ShownTrayState confirms the icon shows it,
            // so the activation rule is tested against all three icons.
            qvol::test::Control<QAction>(&form, state)->setChecked(true);
            QCOMPARE(qvol::test::ShownTrayState(&form), QString::fromLatin1(state));
            // Hidden before each activation so the result depends on the reason alone.
            form.hide();
            Q_EMIT icon->activated(reason);
            QCOMPARE(form.isVisible(), opens);
        }
    }

    // The program's boxes as a user sees them: Russian buttons, the title,
    // and Enter on the exit question answers Yes.
    void realBoxes_data()
    {
        // Columns: the kind, the button texts in any order, the default button's text, and what
        // Return answers.
        QTest::addColumn<MsgKind>("kind");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("byDefault");
        QTest::addColumn<QMessageBox::StandardButton>("enter");
        QTest::newRow("confirmation") << MsgKind::Confirmation << QStringList{"Да", "Нет"} << QStringLiteral("Да")
                                      << QMessageBox::Yes;
        QTest::newRow("warning") << MsgKind::Warning << QStringList{"OK"} << QStringLiteral("OK") << QMessageBox::Ok;
        QTest::newRow("error") << MsgKind::Error << QStringList{"OK"} << QStringLiteral("OK") << QMessageBox::Ok;
    }
    void realBoxes()
    {
        QFETCH(MsgKind, kind);
        QFETCH(QStringList, buttons);
        QFETCH(QString, byDefault);
        QFETCH(QMessageBox::StandardButton, enter);
        SetMessageHook({});
        QStringList seen;
        QString title, def;
        // Runs inside the box's own loop 200 ms after it starts, reads the box, then presses
        // Return, which activates the default button.
        QTimer::singleShot(200, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            for (QAbstractButton *b : box->buttons())
                seen << b->text();
            // Empty when the box has no default button, which then fails the comparison with
            // byDefault.
            def = box->defaultButton() ? box->defaultButton()->text() : QString();
            QTest::keyClick(box, Qt::Key_Return);
        });
        QTimer::singleShot(5000, [] { // bounded: a box nobody answers
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->done(-1);
        });
        // Blocks in the box's loop until one of the two single-shot timers closes it.
        const QMessageBox::StandardButton answer = ShowMessage(QStringLiteral("Вопрос"), kind);
        QCOMPARE(title, QStringLiteral("Quorvane Ostrelink"));
        // Both lists sorted, since QMessageBox lays out its buttons in the order of the platform's
        // style.
        seen.sort();
        buttons.sort();
        QCOMPARE(seen, buttons);
        QCOMPARE(def, byDefault);
        QCOMPARE(answer, enter);
    }

    // Every text of the windows has its size in pixels, so none grows alone
    // with the desktop's font resolution (Xft.dpi) where Qt does not scale.
    void fontsInPixels()
    {
        CreateForms();
        QStringList inPoints;
        for (QWidget *w : std::initializer_list<QWidget *>{Form1, Form2, Form3, Form4, Form5, Form6, Form7, Form8}) {
            QVERIFY(w);
            // The controls, whose texts show; menus and pop-ups follow the
            // desktop's font.
            for (QWidget *child : w->findChildren<QWidget *>()) {
                // Child windows (menus, pop-ups) are skipped; they take the desktop's font.
                if (child->isWindow())
                    continue;
                // QFont returns -1 for whichever of pixel size and point size was not set, so a
                // font set in pixels has pixelSize above 0 and pointSize -1; anything else is
                // listed.
                if (child->font().pixelSize() <= 0 || child->font().pointSize() >= 0)
                    inPoints << w->objectName() + QLatin1Char('.') + child->objectName() + QLatin1Char(' ') +
                                    QString::fromLatin1(child->metaObject()->className());
            }
        }
        // Fails with the list of offending controls, each as window.object and class name.
        QVERIFY2(inPoints.isEmpty(), qPrintable(inPoints.join(QLatin1String(", "))));
    }

    // The program speaks Russian under any LANG: the statistics window's
    // calendars name the month and the days in Russian, start on Monday,
    // and the pickers keep showing dd.MM.yyyy.
    void calendarsAreRussianWhateverTheLocale()
    {
        // The test runs under LANG=C.UTF-8 (main), whose names are English.
        QCOMPARE(QLocale::system().monthName(12), QStringLiteral("December"));
        // Translations are installed before the windows are made.
        InstallTranslations();
        CreateForms();
        auto *picker = qvol::test::Control<QDateEdit>(Form6, "DateTimePicker1");
        picker->setDate(QDate(2014, 12, 5));
        // The picker shows the date as dd.MM.yyyy: 5 December 2014 reads 05.12.2014 even under the
        // English system locale.
        QCOMPARE(picker->text(), QStringLiteral("05.12.2014"));
        Form6->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form6));
        // Opened as the user opens it: a click on the drop-down arrow.
        QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(picker->width() - 6, picker->height() / 2));
        auto *calendar = picker->findChild<QCalendarWidget *>();
        QVERIFY(calendar);
        QTRY_VERIFY(calendar->isVisible());
        // Qt's own internal object names for the calendar's month button and day view.
        auto *month = qvol::test::Control<QToolButton>(calendar, "qt_calendar_monthbutton");
        QCOMPARE(month->text().toLower(), QStringLiteral("декабрь"));
        auto *view = qvol::test::Control<QTableView>(calendar, "qt_calendar_calendarview");
        QStringList days;
        // Row 0 of the calendar view's model is the header row, holding the day names.
        for (int column = 0; column < view->model()->columnCount(); ++column)
            days << view->model()->data(view->model()->index(0, column)).toString();
        days.removeAll(QString()); // the week-number column
        QCOMPARE(days,
                 QStringList({QStringLiteral("пн"), QStringLiteral("вт"), QStringLiteral("ср"), QStringLiteral("чт"),
                              QStringLiteral("пт"), QStringLiteral("сб"), QStringLiteral("вс")}));
        // Closing the calendar without choosing leaves the picker's date and format as they were.
        calendar->window()->close();
        QCOMPARE(picker->text(), QStringLiteral("05.12.2014"));
    }

    void qtTextsAreRussian()
    {
        InstallTranslations();
        // This first check separates a missing translation package from a wrong text, with a
        // message that says which.
        QVERIFY2(QCoreApplication::translate("QPlatformTheme", "Cancel") != QLatin1String("Cancel"),
                 "Qt's Russian translation is not installed (qt6-translations-l10n, scripts/deps.sh)");
        // Qt's standard buttons and the context menus of edit fields.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Да"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&No"), QStringLiteral("&Нет"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    }

    // The statistics window's link "График" makes the chart window once,
    // off the taskbar like the others, and brings it up with its period.
    void statisticsLinkOpensTheChart()
    {
        CreateForms();
        // The chart window does not exist until the link is clicked.
        QVERIFY(!FormChart);
        auto *link = qvol::test::Control<qvol::ui::TLabel>(Form6, "LinkChart");
        // Two rounds: in each, the window is shown as a tool window with its title, hidden, then a
        // second click must bring back the same one.
        for (int click = 0; click < 2; ++click) {
            QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, link->rect().center());
            QVERIFY(FormChart);
            QVERIFY(FormChart->isVisible());
            QCOMPARE(FormChart->windowType(), Qt::Tool);
            QCOMPARE(FormChart->windowTitle(), QStringLiteral("График трафика"));
            // Kept to prove the next click reuses the window rather than making another.
            const TFormChart *first = FormChart;
            FormChart->hide();
            QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, link->rect().center());
            QCOMPARE(FormChart, first);
        }
        // The window's period: the start-up day alone.
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(FormChart, "LabelDay")->text(),
                 QStringLiteral("Наведите указатель на столбец, чтобы увидеть цифры дня."));
    }

    void secondaryWindowsStayOffTheTaskbar()
    {
        CreateForms();
        // Only the main window is an ordinary window; every other one is a tool or tooltip window
        // and still carries an icon.
        QCOMPARE(Form1->windowType(), Qt::Window);
        for (QWidget *w : std::initializer_list<QWidget *>{Form2, Form3, Form4, Form5, Form6, Form7, Form8}) {
            QVERIFY2(w->windowType() == Qt::Tool || w->windowType() == Qt::ToolTip, qPrintable(w->objectName()));
            QVERIFY(!w->windowIcon().isNull());
        }
        // The settings dialog comes to the front from the menu, as About does.
        for (QAction *item :
             {qvol::test::Control<QAction>(Form1, "QVOL1"), qvol::test::Control<QAction>(Form1, "N6")}) {
            // The log window is made active first, so the check proves the opened window takes
            // activation from another window of the program.
            Form2->show();
            Form2->activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(Form2));
            item->trigger();
            QWidget *opened = item == qvol::test::Control<QAction>(Form1, "QVOL1") ? static_cast<QWidget *>(Form4)
                                                                                   : static_cast<QWidget *>(Form5);
            QTRY_COMPARE(QApplication::activeWindow(), opened);
        }
    }

    void focusFrameStaysOrangeWhileTheListIsOpen()
    {
        QWidget window;
        // A standalone frame in the off colour; AttachFocusFrame ties its colour to the combo
        // box's focus.
        TShape frame(&window, QStringLiteral("frame"), colors::kFocusOff);
        auto *combo = new QComboBox(&window);
        combo->addItems({QStringLiteral("eth0"), QStringLiteral("wlan0")});
        auto *other = new QLineEdit(&window);
        other->move(0, 40);
        AttachFocusFrame(combo, &frame);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        combo->setFocus();
        // Focus on the combo box turns the frame to the on colour.
        QTRY_COMPARE(frame.color(), colors::kFocusOn);
        combo->showPopup();
        QTRY_VERIFY(QApplication::activePopupWidget());
        // The open list holds the on colour even though the pop-up is the active widget.
        QCOMPARE(frame.color(), colors::kFocusOn);
        combo->hidePopup();
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // Closing the list without moving focus elsewhere keeps the on colour.
        QCOMPARE(frame.color(), colors::kFocusOn);
        other->setFocus();
        // Only focus moving to another control turns the frame off again.
        QTRY_COMPARE(frame.color(), colors::kFocusOff);
    }

    // The large pictures exist only while their window is on the screen:
    // drawn for the control's size when it is shown, dropped when hidden.
    void largePicturesOnlyWhileShown_data()
    {
        // Each row names the window (main or welcome) and the image control whose picture is
        // tested.
        QTest::addColumn<bool>("welcome");
        QTest::addColumn<QString>("control");
        QTest::newRow("main window header") << false << QStringLiteral("Image1");
        QTest::newRow("main window panel") << false << QStringLiteral("Image8");
        QTest::newRow("main window banner") << false << QStringLiteral("Image4");
        QTest::newRow("welcome background") << true << QStringLiteral("Image1");
    }
    void largePicturesOnlyWhileShown()
    {
        QFETCH(bool, welcome);
        QFETCH(QString, control);
        // Either window type through one pointer; destroyed at the end of the test.
        std::unique_ptr<QWidget> form;
        if (welcome)
            form = std::make_unique<TForm3>();
        else
            form = std::make_unique<TForm1>();
        auto *image = qvol::test::Control<qvol::ui::TImage>(form.get(), qPrintable(control));
        // No picture before the window is first shown.
        QVERIFY(image->pixmap().isNull());
        // Two rounds, so a picture dropped on hiding is drawn again on the next show.
        for (int round = 0; round < 2; ++round) {
            form->show();
            QVERIFY(image->isVisible());
            // Drawn at exactly the control's size.
            QCOMPARE(image->pixmap().size(), image->size());
            form->hide();
            QVERIFY(image->pixmap().isNull());
        }
    }

    void headerShowsTheProgramIcon()
    {
        TForm1 form;
        form.show();
        // The mark at the header's left is the program icon's own 24-pixel drawing.
        const QImage header = qvol::test::Control<qvol::ui::TImage>(&form, "Image1")->pixmap().toImage();
        // Converted to ARGB32 so pixelColor gives a true alpha for each icon pixel.
        const QImage icon = ProgramIcon().pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
        // The mark sits 12 pixels from the left, centred vertically: in a header 60 pixels high it
        // would start at y = (60 - 24) / 2 = 18.
        const QPoint at(12, (header.height() - 24) / 2);
        int same = 0, opaque = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const QColor c = icon.pixelColor(x, y);
                // Only fully opaque icon pixels are compared; partly transparent ones blend with
                // the header background.
                if (c.alpha() < 255)
                    continue;
                ++opaque;
                same += header.pixelColor(at + QPoint(x, y)).rgb() == c.rgb();
            }
        // More than 200 of the 576 pixels must be opaque, so a nearly empty icon cannot pass by
        // matching little.
        QVERIFY(opaque > 200);
        QCOMPARE(same, opaque);
    }

    void firstStartShowsTheWelcomeWindowOnce()
    {
        // First start in fresh directories: the welcome window shows and both first-start values
        // are written.
        CreateForms();
        RunStartUp();
        QVERIFY(Form3->isVisible());
        QVERIFY(test::ProductValueExists(layout::kFirstStart));
        QVERIFY(test::ProductValueExists(layout::kFirstStartEx));
        DeleteForms();

        // Same directories, new windows: with the values present, the welcome window stays hidden.
        CreateForms();
        RunStartUp();
        QVERIFY(!Form3->isVisible());
    }

    void storeFailureAtStartIsReportedAndTheMonitorStillStarts()
    {
        CreateForms();
        // The store's folder becomes a plain file: every write fails.
        QFile blocker(dirs->root() + QStringLiteral("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Set after the windows are made, so creation works and only the start-up's writes meet
        // the file.
        qputenv("XDG_DATA_HOME", QFile::encodeName(blocker.fileName()));
        recorder.steps.clear();
        RunStartUp();
        // The sampler and probe still start, in order, despite the failed store.
        QCOMPARE(recorder.steps, QStringList({QStringLiteral("sampler"), QStringLiteral("probe")}));
        // The failure is reported once, as an error with some text.
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages[0].kind, MsgKind::Error);
        QVERIFY(!recorder.messages[0].text.isEmpty());
        QVERIFY(!qvol::test::Control<QTimer>(Form1, "Timer3")->isActive());
        // The welcome window is not shown after the failed start-up.
        QVERIFY(!Form3->isVisible());
    }

    void controlsCarryTheirDesignTexts_data()
    {
        // Each row: the label's object name, its text and its tooltip; an empty string means none.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tip");
        QTest::newRow("Label10") << "Label10"
                                 << "ОПЦИИ"
                                 << "";
        QTest::newRow("Label1") << "Label1"
                                << "Получение данных..."
                                << "";
        QTest::newRow("Label4") << "Label4"
                                << "Нет данных"
                                << "";
        QTest::newRow("Label13") << "Label13"
                                 << "Сетевой адаптер: нет данных"
                                 << "";
        QTest::newRow("Label3") << "Label3"
                                << "0 Кб/c (нет данных)"
                                << "Скорость загрузки и объём загруженных данных";
        QTest::newRow("Label5") << "Label5"
                                << "0 Кб/c (нет данных)"
                                << "Скорость выгрузки и объём выгруженных данных";
        QTest::newRow("Label2") << "Label2"
                                << "Ваш IP: нет данных"
                                << "Правый щелчок мышью скопирует IP-адрес в буфер обмена";
        QTest::newRow("Label6") << "Label6"
                                << "Время задержки: нет данных"
                                << "";
        QTest::newRow("Label12") << "Label12"
                                 << "DNS: нет данных"
                                 << "";
        QTest::newRow("Label11") << "Label11"
                                 << "x"
                                 << "";
        QTest::newRow("LogBtn") << "LogBtn"
                                << ""
                                << "Журнал сетевых событий";
        QTest::newRow("StatBtn") << "StatBtn"
                                 << ""
                                 << "Статистика";
    }
    void controlsCarryTheirDesignTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, tip);
        TForm1 form;
        // Found by name among the window's TLabel children; a name that matches none fails here.
        auto *label = form.findChild<TLabel *>(name);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->toolTip(), tip);
        // Plain text format, so no text is ever read as rich text.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Inside the window and not cut by it.
        QVERIFY(form.rect().contains(label->geometry()));
        // Empty texts are skipped; every other one must fit the label's width in its own font, so
        // nothing is cut.
        if (!text.isEmpty())
            QVERIFY2(label->fontMetrics().horizontalAdvance(text) <= label->width(), qPrintable(name));
    }

    void headlineLooksAsDesigned()
    {
        TForm1 form;
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&form, "Label1")->font().pixelSize(), 22);
        QVERIFY(qvol::test::Control<qvol::ui::TLabel>(&form, "Label1")->wordWrap());
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&form, "Label1")->width(), 529);
        // The two headline labels wrap within the same 529-pixel width.
        QVERIFY(qvol::test::Control<qvol::ui::TLabel>(&form, "Label4")->wordWrap());
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&form, "Label4")->width(), 529);
        QCOMPARE(qvol::test::Control<qvol::ui::TShape>(&form, "Shape1")->size(), QSize(7, 49));
        QCOMPARE(qvol::test::Control<qvol::ui::TShape>(&form, "Shape1")->color(), 0x676767u);
        QCOMPARE(qvol::test::Control<qvol::ui::TImage>(&form, "Image4")->size(), QSize(555, 60));
        // 9 points at 96 dpi, given in pixels as every other text.
        QCOMPARE(qvol::test::Control<qvol::ui::TLabel>(&form, "Label10")->font().pixelSize(), 12);
        // The edit field is hidden within its window yet holds text.
        QVERIFY(!qvol::test::Control<QLineEdit>(&form, "Edit1")->isVisibleTo(&form));
        QVERIFY(!qvol::test::Control<QLineEdit>(&form, "Edit1")->text().isEmpty());
        // The "x" sits on the banner's top right corner.
        const QRect banner = qvol::test::Control<qvol::ui::TImage>(&form, "Image4")->geometry();
        QVERIFY(banner.contains(qvol::test::Control<qvol::ui::TLabel>(&form, "Label11")->geometry()));
        // Right of the banner's centre and above it: the label lies in the banner's top right
        // quarter.
        QVERIFY(qvol::test::Control<qvol::ui::TLabel>(&form, "Label11")->geometry().right() > banner.center().x());
        QVERIFY(qvol::test::Control<qvol::ui::TLabel>(&form, "Label11")->geometry().top() < banner.center().y());
        // Close right of minimise, both at the top right.
        QCOMPARE(qvol::test::Control<qvol::ui::TImage>(&form, "Image3")->size(), QSize(40, 40));
        QVERIFY(qvol::test::Control<qvol::ui::TImage>(&form, "Image2")->x() >
                qvol::test::Control<qvol::ui::TImage>(&form, "Image3")->x());
        // geometry().right() is x + width - 1, so in a 577-pixel-wide window the close image ends
        // at 575, two pixels from the edge.
        QCOMPARE(qvol::test::Control<qvol::ui::TImage>(&form, "Image2")->geometry().right(), form.width() - 2);
        QVERIFY(qvol::test::Control<qvol::ui::TImage>(&form, "StatBtn")->x() >
                qvol::test::Control<qvol::ui::TImage>(&form, "LogBtn")->x());
        // The log and statistics images sit below the banner, statistics to the right.
        QVERIFY(qvol::test::Control<qvol::ui::TImage>(&form, "LogBtn")->y() > banner.bottom());
    }

    void hoverButtonsSwapBitmapsByName_data()
    {
        QTest::addColumn<QString>("name");
        // The bitmap names are the stem plus 1 for the normal picture and 2 for the hover one.
        QTest::addColumn<QString>("stem");
        QTest::newRow("close") << "Image2"
                               << "QVOL_CLOSE_";
        QTest::newRow("minimise") << "Image3"
                                  << "QVOL_MINIMIZE_";
        QTest::newRow("log") << "LogBtn"
                             << "QVOL_LOGBTN_";
        QTest::newRow("statistics") << "StatBtn"
                                    << "QVOL_STATBTN_";
    }
    void hoverButtonsSwapBitmapsByName()
    {
        QFETCH(QString, name);
        QFETCH(QString, stem);
        TForm1 form;
        form.show();
        auto *button = form.findChild<TLabel *>(name);
        QVERIFY(button);
        QCOMPARE(button->bitmapName(), stem + u'1');
        QVERIFY(!button->pixmap().isNull());
        // cacheKey identifies a pixmap's data; a different key means a different pixmap was set.
        const qint64 normal = button->pixmap().cacheKey();
        Enter(button);
        QCOMPARE(button->bitmapName(), stem + u'2');
        QVERIFY(button->pixmap().cacheKey() != normal);
        Leave(button);
        QCOMPARE(button->bitmapName(), stem + u'1');
        // Loaded anew on every swap.
        QVERIFY(button->pixmap().cacheKey() != normal);
    }

    void optionsLabelChangesColourOnHover()
    {
        TForm1 form;
        const auto colour = [&] {
            // The label's colour is read from its palette's window-text role.
            return qvol::test::Control<qvol::ui::TLabel>(&form, "Label10")->palette().color(QPalette::WindowText);
        };
        QCOMPARE(colour(), QColor(0xF3, 0xF3, 0xF3));
        Enter(qvol::test::Control<qvol::ui::TLabel>(&form, "Label10"));
        // Enter switches to the hover colour and Leave restores the normal one.
        QCOMPARE(colour(), QColor(0x3B, 0x90, 0xD6));
        Leave(qvol::test::Control<qvol::ui::TLabel>(&form, "Label10"));
        QCOMPARE(colour(), QColor(0xF3, 0xF3, 0xF3));
    }

    void menusHaveTheirItems()
    {
        TForm1 form;
        QCOMPARE(ActionLayout(qvol::test::Control<QMenu>(&form, "PopupMenu1")),
                 QStringList({QStringLiteral("N1=Открыть главное окно"), QStringLiteral("N7=Качество подключения"),
                              QStringLiteral("N3=-"), QStringLiteral("N2=Выход")}));
        QCOMPARE(ActionLayout(qvol::test::Control<QMenu>(&form, "PopupMenu2")),
                 QStringList({QStringLiteral("QVOL1=Параметры Quorvane Ostrelink"), QStringLiteral("N4=-"),
                              QStringLiteral("N5=Поддержка"), QStringLiteral("N6=О Программе")}));
        // Each state action paired with the state whose icon files it must show.
        const std::pair<const char *, StateIcon> trays[] = {{"TrayIcon1", StateIcon::Connected},
                                                            {"TrayIcon2", StateIcon::Disconnected},
                                                            {"TrayIcon3", StateIcon::DnsError}};
        // One icon in the notification area, whatever the state.
        auto *item = qvol::test::Control<qvol::ui::TrayItem>(&form, "TrayIcon");
        // Exactly one tray item in the window, whichever state is shown.
        QCOMPARE(form.findChildren<qvol::ui::TrayItem *>().size(), 1);
        // The tray item's context menu is the first pop-up menu, and its tooltip is empty, as for
        // an X11 tray.
        QCOMPARE(item->ContextMenu(), qvol::test::Control<QMenu>(&form, "PopupMenu1"));
        QCOMPARE(item->ToolTip(), QString()); // an X11 tray shows the pop-up hint instead
        for (const auto &[name, state] : trays) {
            auto *icon = qvol::test::Control<QAction>(&form, name);
            // Every size a panel asks for (16 to 64 pixels) is the drawing
            // made for it, not scaled from another; larger ones are not held.
            QList<QSize> drawn;
            // Index i of StateIconSizes matches index i of StateIconPaths for the same state.
            for (qsizetype i = 0; i < StateIconSizes().size(); ++i) {
                const int size = StateIconSizes()[i];
                // Sizes above 64 pixels are skipped and so never added to the expected list.
                if (size > 64)
                    continue;
                drawn << QSize(size, size);
                // Each size up to 64 is pixel-for-pixel the file drawn for it.
                QCOMPARE(icon->icon().pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32),
                         QImage(StateIconPaths(state)[i]).convertToFormat(QImage::Format_ARGB32));
            }
            // The icon holds exactly those sizes in that order, so larger drawings are not in it.
            QCOMPARE(icon->icon().availableSizes(), drawn);
        }
        // The first state is the one shown on a new window.
        QCOMPARE(qvol::test::ShownTrayState(&form), QStringLiteral("TrayIcon1"));
    }

    // Where the window system cannot move a window itself (this platform
    // cannot, nor can an X server without a window manager), the header's
    // drag moves it by hand, until the button is released.
    void titleDragMovesTheWindowByHand()
    {
        TForm1 form;
        // A bare main window starts fully transparent; this makes it visible for the drag.
        form.setWindowOpacity(1.0);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto *header = qvol::test::Control<qvol::ui::TImage>(&form, "Image1");
        const QPoint grab(100, 20);
        QCursor::setPos(header->mapToGlobal(grab));
        // Skipped where placing the cursor does not take effect, since the drag follows the real
        // cursor.
        if (QCursor::pos() != header->mapToGlobal(grab))
            QSKIP("the platform cannot place the cursor");
        const QPoint start = form.pos();
        QTest::mousePress(header, Qt::LeftButton, {}, grab);
        QTest::mouseMove(header, grab + QPoint(30, 15));
        // A move of (30, 15) from the grab point moves the window by the same amount.
        QCOMPARE(form.pos(), start + QPoint(30, 15));
        // The release is given at the cursor's actual position, mapped back into the header.
        QTest::mouseRelease(header, Qt::LeftButton, {}, header->mapFromGlobal(QCursor::pos()));
        const QPoint dropped = form.pos();
        QTest::mouseMove(header, QPoint(5, 5));
        // After release, moving the pointer no longer drags.
        QCOMPARE(form.pos(), dropped);
        // The right button does not drag.
        QTest::mousePress(header, Qt::RightButton, {}, grab);
        QTest::mouseMove(header, grab + QPoint(40, 40));
        QTest::mouseRelease(header, Qt::RightButton, {}, grab + QPoint(40, 40));
        // A right-button press and move leave the window where it was.
        QCOMPARE(form.pos(), dropped);
    }

    void optionsMenuOpensNextToTheCursor()
    {
        TForm1 form;
        form.setWindowOpacity(1.0);
        form.show();
        QCursor::setPos(200, 150);
        if (QCursor::pos() != QPoint(200, 150))
            QSKIP("the platform cannot place the cursor");
        QTest::mouseClick(qvol::test::Control<qvol::ui::TLabel>(&form, "Label10"), Qt::LeftButton);
        QTRY_VERIFY(qvol::test::Control<QMenu>(&form, "PopupMenu2")->isVisible());
        // The menu opens 10 pixels right of and below the cursor: a cursor at (200, 150) gives
        // (210, 160).
        QCOMPARE(qvol::test::Control<QMenu>(&form, "PopupMenu2")->pos(), QPoint(210, 160));
        qvol::test::Control<QMenu>(&form, "PopupMenu2")->close();
    }

    // The menu opens on the completed click, after its release: that release
    // can never land on an item of a menu that opened under the cursor.
    void optionsMenuOpensOnTheClickAndIgnoresItsRelease()
    {
        CreateForms();
        Form1->setWindowOpacity(1.0);
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QTest::mousePress(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label10"), Qt::LeftButton);
        QTest::qWait(50);
        // 50 ms after the press alone, the menu is still closed.
        QVERIFY(!qvol::test::Control<QMenu>(Form1, "PopupMenu2")->isVisible());
        QTest::mouseRelease(qvol::test::Control<qvol::ui::TLabel>(Form1, "Label10"), Qt::LeftButton);
        QTRY_VERIFY(qvol::test::Control<QMenu>(Form1, "PopupMenu2")->isVisible());
        // The centre of the settings item, where the release of an opening click would fall in a
        // menu opened under the cursor.
        const QRect first = qvol::test::Control<QMenu>(Form1, "PopupMenu2")
                                ->actionGeometry(qvol::test::Control<QAction>(Form1, "QVOL1"));
        QTest::mouseRelease(qvol::test::Control<QMenu>(Form1, "PopupMenu2"), Qt::LeftButton, {}, first.center());
        QTest::qWait(100);
        // A release there does not trigger the item; the settings window stays hidden.
        QVERIFY(!Form4->isVisible());
        qvol::test::Control<QMenu>(Form1, "PopupMenu2")->close();
    }

    void itemsOpenTheirWindows()
    {
        CreateForms();
        // Clicking the log image opens the log window, and the statistics image the statistics
        // window.
        QTest::mouseClick(qvol::test::Control<qvol::ui::TImage>(Form1, "LogBtn"), Qt::LeftButton);
        QVERIFY(Form2->isVisible());
        QTest::mouseClick(qvol::test::Control<qvol::ui::TImage>(Form1, "StatBtn"), Qt::LeftButton);
        QVERIFY(Form6->isVisible());
        qvol::test::Control<QAction>(Form1, "QVOL1")->trigger();
        // The settings action opens the settings window.
        QVERIFY(Form4->isVisible());
        qvol::test::Control<QAction>(Form1, "N6")->trigger();
        QVERIFY(Form5->isVisible());
        // Opening the other windows does not show the main window.
        QVERIFY(!Form1->isVisible());
        qvol::test::Control<QAction>(Form1, "N1")->trigger();
        QVERIFY(Form1->isVisible());
        QTest::mouseClick(qvol::test::Control<qvol::ui::TImage>(Form1, "Image3"), Qt::LeftButton);
        // With the default recorder there is a panel, so the minimise image hides the window.
        QVERIFY(!Form1->isVisible());
        QCOMPARE(qvol::test::ShownTrayState(Form1), QStringLiteral("TrayIcon1")); // hiding changes no icon
        // A double click on the icon brings the window back, whatever it shows.
        auto *icon = qvol::test::Control<qvol::ui::TrayItem>(Form1, "TrayIcon");
        // Two states; with the default X11 tray rules a single Trigger leaves the window hidden
        // and a double click shows it.
        for (const char *state : {"TrayIcon3", "TrayIcon1"}) {
            qvol::test::Control<QAction>(Form1, state)->setChecked(true);
            Form1->hide();
            Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
            QVERIFY(!Form1->isVisible());
            Q_EMIT icon->activated(QSystemTrayIcon::DoubleClick);
            QVERIFY(Form1->isVisible());
        }
        // Nothing here asked the program to exit.
        QVERIFY(recorder.exits.isEmpty());
    }

    void pagesOfTheMakersSite()
    {
        TForm1 form;
        qvol::test::Control<QAction>(&form, "N5")->trigger();
        // Clicking the banner image asks for a page as well.
        QTest::mouseClick(qvol::test::Control<qvol::ui::TImage>(&form, "Image4"), Qt::LeftButton);
        // The URLs come in the order the two actions ran.
        QCOMPARE(recorder.pages,
                 QList<QUrl>({MakerPage(QStringLiteral("/?page=11")), MakerPage(QStringLiteral("/?page=2"))}));
        // The query stays a query on the root path rather than becoming part of the path.
        QCOMPARE(recorder.pages[1].path(), QStringLiteral("/"));
        QCOMPARE(recorder.pages[1].query(), QStringLiteral("page=2"));
    }

    void bannerStaysClosedAcrossRestarts()
    {
        {
            TForm1 form;
            // With no stored value the banner and its close label show.
            QVERIFY(qvol::test::Control<qvol::ui::TImage>(&form, "Image4")->isVisibleTo(&form));
            QVERIFY(qvol::test::Control<qvol::ui::TLabel>(&form, "Label11")->isVisibleTo(&form));
            // Clicking the close label hides both and stores the flag, without opening any page.
            QTest::mouseClick(qvol::test::Control<qvol::ui::TLabel>(&form, "Label11"), Qt::LeftButton);
            QVERIFY(!qvol::test::Control<qvol::ui::TImage>(&form, "Image4")->isVisibleTo(&form));
            QVERIFY(!qvol::test::Control<qvol::ui::TLabel>(&form, "Label11")->isVisibleTo(&form));
            QVERIFY(test::ProductValueExists(layout::kNeverShowBanner));
            QVERIFY(recorder.pages.isEmpty()); // the "x" is not the banner's link
        }
        {
            // A new window reads the flag when it is made and starts without the banner.
            TForm1 restarted;
            QVERIFY(!qvol::test::Control<qvol::ui::TImage>(&restarted, "Image4")->isVisibleTo(&restarted));
            QVERIFY(!qvol::test::Control<qvol::ui::TLabel>(&restarted, "Label11")->isVisibleTo(&restarted));
        }
        // Presence alone counts, whatever the data.
        {
            TRegistry reg;
            reg.OpenKey(layout::kProductKey, true);
            // A value "0" still hides the banner: only the value's presence is read.
            reg.WriteString(layout::kNeverShowBanner, QStringLiteral("0"));
            reg.CloseKey();
            TForm1 restarted;
            QVERIFY(!qvol::test::Control<qvol::ui::TImage>(&restarted, "Image4")->isVisibleTo(&restarted));
        }
        {
            TRegistry reg;
            reg.OpenKey(layout::kProductKey, true);
            // Deleting the value brings the banner and its close label back on the next window.
            reg.DeleteValue(layout::kNeverShowBanner);
            reg.CloseKey();
            TForm1 restarted;
            QVERIFY(qvol::test::Control<qvol::ui::TImage>(&restarted, "Image4")->isVisibleTo(&restarted));
            QVERIFY(qvol::test::Control<qvol::ui::TLabel>(&restarted, "Label11")->isVisibleTo(&restarted));
        }
    }

    void confirmExit_data()
    {
        // Two triggers, each answered No and Yes, giving four rows.
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("yes");
        for (const char *t : {"Image2", "N2"}) {
            QTest::addRow("%s answered No", t) << QString::fromLatin1(t) << false;
            QTest::addRow("%s answered Yes", t) << QString::fromLatin1(t) << true;
        }
    }
    void confirmExit()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, yes);
        recorder.answer = yes ? QMessageBox::Yes : QMessageBox::No;
        TForm1 form;
        ConnectMainWindow(&form); // the window asks; the program confirms and ends
        if (trigger == QLatin1String("N2"))
            qvol::test::Control<QAction>(&form, "N2")->trigger();
        else
            QTest::mouseClick(qvol::test::Control<qvol::ui::TImage>(&form, "Image2"), Qt::LeftButton);
        // Exactly one confirmation is asked, with the fixed question.
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages[0].text, QStringLiteral("Вы действительно хотите закрыть программу?"));
        QCOMPARE(recorder.messages[0].kind, MsgKind::Confirmation);
        // Exit with status 0 only on Yes; on No nothing exits.
        QCOMPARE(recorder.exits, yes ? QList<int>{0} : QList<int>{});
    }

    // A "Выход" while the question is open (a panel's menu sends its events
    // over D-Bus whatever the box; the close image) brings that box to the
    // front and opens no other; once it is answered, the next one asks again.
    void oneExitQuestionAtATime()
    {
        SetMessageHook({}); // real boxes
        TForm1 form;
        ConnectMainWindow(&form);
        auto *exitItem = qvol::test::Control<QAction>(&form, "N2");
        auto *closeImage = qvol::test::Control<qvol::ui::TImage>(&form, "Image2");
        // Lists every visible QMessageBox among the top-level widgets.
        const auto shownBoxes = [] {
            QList<QMessageBox *> out;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                    out << box;
            return out;
        };
        // Notes every box that opens and closes all but the first, so that a
        // nested one cannot hold the test.
        QList<QMessageBox *> seen;
        QTimer closer;
        // The first box seen stays open; any later one is closed with No at once.
        connect(&closer, &QTimer::timeout, [&] {
            for (QMessageBox *box : shownBoxes()) {
                if (!seen.contains(box))
                    seen << box;
                if (box != seen.first())
                    box->done(QMessageBox::No);
            }
        });
        closer.start(20);
        bool frontAfter = false;
        int asked = 0;
        // Fires until exactly one box is shown, then stops itself.
        QTimer flood; // once the question is on the screen
        connect(&flood, &QTimer::timeout, [&] {
            const QList<QMessageBox *> open = shownBoxes();
            if (open.size() != 1)
                return;
            flood.stop();
            // Put first in seen in case the closer has not yet noted it, so the closer never
            // closes the question.
            if (!seen.contains(open.first()))
                seen.prepend(open.first());
            // Up to 1000 further triggers; any that opened a second box would block in its loop
            // until the closer noted and closed it, and the loop would stop with two entries.
            for (int i = 0; i < 1000 && seen.size() <= 1; ++i)
                exitItem->trigger();
            // The close image's click signal is sent too.
            Q_EMIT closeImage->clicked();
            // Lets the event loop run so the existing question can come to the front.
            QTest::qWait(100);
            frontAfter = QApplication::activeModalWidget() == open.first();
            // One entry means no other box ever opened.
            asked = int(seen.size());
            // Answering No ends the outermost trigger's box loop and lets the test go on.
            open.first()->done(QMessageBox::No);
        });
        flood.start(20);
        QTimer guard; // bounded: a box nobody answers
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [&] {
            for (QMessageBox *box : shownBoxes())
                box->done(QMessageBox::No);
        });
        guard.start(10000);
        // Blocks inside the question's loop until the flood answers it.
        exitItem->trigger();
        closer.stop();
        guard.stop();
        QCOMPARE(asked, 1);
        QCOMPARE(seen.size(), 1);
        QVERIFY(frontAfter);
        // No box left on the screen once the first trigger returns.
        QVERIFY(shownBoxes().isEmpty());
        // A No answer asks nothing to exit.
        QCOMPARE(recorder.exits, QList<int>{});

        // Answered: the next "Выход" asks again.
        InstallSeams();
        recorder.answer = QMessageBox::Yes;
        exitItem->trigger();
        // With the question answered, the next trigger asks once and exits with 0.
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.exits, QList<int>{0});
    }

    void confirmedExitEndsTheProcessAtOnce()
    {
        QProcess child;
        // Runs this same binary in its child mode, which answers Yes and prints before and after
        // the exit call.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-confirm-exit")});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Status 0, not the 3 the child returns if ConfirmExit comes back, and no "went on"
        // printed: the process ended inside the call.
        QCOMPARE(child.exitCode(), 0);
        const QByteArray out = child.readAllStandardOutput();
        QVERIFY2(out.contains("asked") && !out.contains("went on"), out.constData());
    }

    void closeRequestEndsTheLoopWithoutAsking()
    {
        TForm1 form;
        // The start-up timer is stopped so no start-up runs inside the loop below.
        qvol::test::Control<QTimer>(&form, "Timer3")->stop();
        form.setWindowOpacity(1.0);
        form.show();
        // The close is posted so it runs once the loop is going.
        QTimer::singleShot(0, &form, [&form] { form.close(); });
        // A fallback exit with 7, so a close that did not end the loop shows as a wrong return
        // code rather than a hang.
        QTimer::singleShot(10000, [] { QCoreApplication::exit(7); }); // bounded
        // Zero: the close request alone ended the loop, without a question.
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(recorder.messages.isEmpty());
        QVERIFY(form.isVisible()); // not torn down: the process ends instead
    }

    void errorsOfEventHandlersAreShownAndTheProgramGoesOn_data()
    {
        QTest::addColumn<bool>("stdException");
        QTest::addColumn<QString>("text");
        // A standard exception's text is shown as is; anything else gives an empty text.
        QTest::newRow("standard exception") << true << QStringLiteral("Ошибка записи: диск полон");
        QTest::newRow("anything else") << false << QString();
    }
    void errorsOfEventHandlersAreShownAndTheProgramGoesOn()
    {
        QFETCH(bool, stdException);
        QFETCH(QString, text);
        Thrower thrower;
        thrower.stdException = stdException;
        QEvent e(QEvent::User);
        // The throw is caught before sendEvent returns; the test goes on to check the message.
        QCoreApplication::sendEvent(&thrower, &e);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages[0].kind, MsgKind::Error);
        // One error message with the expected text.
        QCOMPARE(recorder.messages[0].text, text);
        // Still alive and dispatching.
        QTimer::singleShot(0, [] { QCoreApplication::exit(3); });
        // The loop still runs after the failure and returns the 3 asked for.
        QCOMPARE(QCoreApplication::exec(), 3);
    }

    void secondInstanceSaysSoAndEnds()
    {
        QProcess first;
        QProcess second;
        for (QProcess *p : {&first, &second}) {
            p->setProcessChannelMode(QProcess::SeparateChannels);
            // Both children run this binary in its instance mode, with the real lock.
            p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-instance")});
            QVERIFY(p->waitForStarted());
            if (p == &first) { // the first one holds the lock before the second starts
                QByteArray out;
                // Polls for up to 200 × 100 ms = 20 s for "running", which the first child prints
                // from its probe hook at the end of start-up.
                for (int i = 0; i < 200 && !out.contains("running"); ++i) {
                    first.waitForReadyRead(100);
                    out += first.readAllStandardOutput();
                }
                QVERIFY2(out.contains("running"), out.constData());
            }
        }
        // The second child ends on its own within 20 s, normally and with status 0.
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        const QString out = QString::fromUtf8(second.readAllStandardOutput());
        // Its only output is one message, printed with the integer value of its kind.
        QCOMPARE(out, QStringLiteral("message 0: Программа уже запущена!\n"));
        // The first child is unaffected and still running until killed here.
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        QVERIFY(first.waitForFinished(10000));
    }
};

namespace {

// A child that confirms the exit and reports whether it went on afterwards.
int ChildConfirmExit(int argc, char **argv)
{
    // ConfirmExit is called directly with a hook that always answers Yes; returning 3 afterwards
    // lets the parent tell an exit inside the call from one after it.
    TApplication app(argc, argv);
    SetMessageHook([](const QString &, MsgKind) { return QMessageBox::Yes; });
    std::printf("asked\n");
    ConfirmExit();
    std::printf("went on\n");
    return 3;
}

// A child that runs the start-up with its real lock and exit; windows offscreen,
// no thread and no lookup. It prints the messages it would show.
int ChildInstance(int argc, char **argv)
{
    TApplication app(argc, argv);
    SetApplicationTitle();
    // Hidden or closed windows must not end the loop, so the child runs until killed or exited.
    QApplication::setQuitOnLastWindowClosed(false);
    SetMessageHook([](const QString &text, MsgKind kind) {
        // Each message printed as kind and text instead of a box, flushed at once since stdout is
        // a pipe the parent reads while the child runs.
        std::printf("message %d: %s\n", int(kind), text.toUtf8().constData());
        std::fflush(stdout);
        return QMessageBox::Ok;
    });
    StartupHooks h;
    // No lookup and no sampler; the probe hook only announces that start-up reached it.
    h.lookupPublicIp = [](TForm1 *) {};
    h.startSampler = [] {};
    h.startProbe = [] {
        std::printf("running\n");
        std::fflush(stdout);
    };
    SetStartupHooks(h);
    CreateForms();
    // Runs the loop so the start-up timer fires, with the lock and exit left as the program has
    // them.
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    // Child modes are dispatched first; the children inherit the environment the parent set.
    if (argc > 1 && std::strcmp(argv[1], "--child-confirm-exit") == 0)
        return ChildConfirmExit(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--child-instance") == 0)
        return ChildInstance(argc, argv);
    // Nothing of the user's own is touched, not even before the first test.
    test::ScopedUserDirs dirs;
    // A locale whose month and day names are English: the windows must not
    // show them.
    qputenv("LANG", "C.UTF-8");
    // LC_ALL overrides LANG, and LANGUAGE is removed so no language list brings other names back.
    qputenv("LC_ALL", "C.UTF-8");
    qunsetenv("LANGUAGE");
    // Made after the environment is set, so Qt takes C.UTF-8 as the system locale.
    TApplication app(argc, argv);
    SetApplicationTitle();
    // Windows hidden or closed during tests must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    TestShell tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_shell.moc"
