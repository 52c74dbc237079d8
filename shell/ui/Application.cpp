#include "shell/ui/Application.h"

#include "platform/LinkMonitor.h"
#include "platform/OutputFile.h"
#include "platform/Texts.h"
#include "platform/ui/Artwork.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/WindowSystem.h"
#include "probe/CycleHistory.h"
#include "probe/ui/ConnectionQuality.h"
#include "probe/ui/Unit2.h"
#include "settings/ui/Unit4.h"
#include "settings/ui/Unit5.h"
#include "settings/ui/Unit8.h"
#include "shell/ui/Forms.h"
#include "shell/ui/ProbeWiring.h"
#include "shell/ui/SamplerWiring.h"
#include "shell/ui/Texts.h"
#include "shell/ui/TrayHint.h"
#include "shell/ui/Unit1.h"
#include "shell/ui/Unit7.h"
#include "store/Registry.h"
#include "traffic/AdapterChoice.h"
#include "traffic/ui/Unit3.h"
#include "viewer/ChartReport.h"
#include "viewer/Report.h"
#include "viewer/ui/ChartForm.h"
#include "viewer/ui/Unit6.h"

#include <QDate>
#include <QEvent>
#include <QLocale>
#include <QPointer>
#include <QScopeGuard>
#include <QWindow>

#include <exception>
#include <memory>
#include <unistd.h>

namespace qvol::ui {

namespace {

QString ExceptionText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QString();
    }
}

template <class Form, class... Args> Form *Create(Form *&global, Args &&...args)
{
    global = new Form(std::forward<Args>(args)...);
    if (const auto &created = CurrentStartupHooks().formCreated)
        created(global->objectName());
    return global;
}

// The native window is made when the window is first shown (a hidden
// window costs none at start-up): its show event comes after it exists and
// before it is mapped, which is when the desktop reads whom it belongs to.
class TransientOnShow : public QObject {
public:
    TransientOnShow(QWidget *window, QWidget *main) : QObject(window), m_main(main) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && m_main) {
            m_main->winId();
            if (QWindow *handle = static_cast<QWidget *>(watched)->windowHandle())
                handle->setTransientParent(m_main->windowHandle());
        }
        return false;
    }

private:
    QPointer<QWidget> m_main;
};

// The secondary windows get no taskbar entry of their own: only the main
// window stands for the program there. They become tool windows that
// belong to the main window (transient for it, as a desktop's taskbar
// expects of a program's secondary windows).
void KeepOffTheTaskbar(QWidget *window, QWidget *main)
{
    if (!window || window->windowType() != Qt::Window)
        return;
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
    window->installEventFilter(new TransientOnShow(window, main));
}

// Brings a window to the front, as a menu item that opens it does.
void BringUp(QWidget *window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowMessage(ExceptionText(std::current_exception()), MsgKind::Error);
        return true;
    }
}

void SetApplicationTitle()
{
    // The name a panel shows for the notification-area icon (its Title and
    // Id as a StatusNotifierItem) and the sender of its balloons.
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane Ostrelink"));
    // No display name: Qt would append it to every window's title
    // ("Сетевая статистика — Quorvane Ostrelink"). The desktop entry's name
    // is the windows' application id on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvane-ostrelink"));
    QApplication::setWindowIcon(ProgramIcon());
}

void InstallTranslations()
{
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);
    LoadQtTranslation();
}

void ConnectMainWindow(TForm1 *main)
{
    QObject::connect(main, &TForm1::logRequested, main, [] {
        if (Form2)
            Form2->setVisible(true);
    });
    QObject::connect(main, &TForm1::statisticsRequested, main, [] {
        if (Form6)
            Form6->setVisible(true);
    });
    QObject::connect(main, &TForm1::settingsRequested, main, [] { BringUp(Form4); });
    QObject::connect(main, &TForm1::aboutRequested, main, [] { BringUp(Form5); });
    QObject::connect(main, &TForm1::qualityRequested, main, [] { BringUp(FormQuality); });
    QObject::connect(main, &TForm1::welcomeRequested, main, [] {
        if (Form3)
            Form3->show();
    });
    QObject::connect(main, &TForm1::publicIpRequested, main, [main] {
        if (const auto &hook = CurrentStartupHooks().lookupPublicIp)
            hook(main);
        else
            LookupPublicIp(main);
    });
    // The monitor runs even when the first-run flags could not be stored.
    QObject::connect(main, &TForm1::workersRequested, main, [] {
        const StartupHooks &hooks = CurrentStartupHooks();
        if (hooks.startSampler)
            hooks.startSampler();
        else
            StartSampler();
        if (hooks.startProbe)
            hooks.startProbe();
        else
            StartProbe();
    });
    QObject::connect(main, &TForm1::ipCopyRequested, main, [main] { CopyIpToClipboard(main); });
    QObject::connect(main, &TForm1::exitRequested, main, &ConfirmExit);
}

void CreateForms()
{
    TForm1 *main = Create(Form1);
    if (main->Refused())
        return; // another instance runs (reached only when the exit is replaced)
    ConnectMainWindow(main);
    main->FormCreate();
    Create(Form2);
    Create(Form3);
    CreateAdapterChoice();
    Create(Form6);
    Create(Form8);
    ConnectAdapterLists();
    Create(Form4, *Adapters);
    ConnectSettingsDialog();
    Create(Form5);
    Create(Form7);
    Create(FormQuality); // reads the history only while shown
    QObject::connect(Form2, &TForm2::qualityRequested, Form2, [] { BringUp(FormQuality); });
    ConnectTrayHint(Form1, Form7);
    WatchAdapters();
    for (QWidget *w : std::initializer_list<QWidget *>{Form2, Form3, Form6, Form8, Form4, Form5, Form7, FormQuality})
        KeepOffTheTaskbar(w, main);
    // The statistics window's link opens the chart, made at its first use.
    if (Form6)
        QObject::connect(Form6, &TForm6::chartRequested, Form6,
                         [main](const QString &adapter, const QDate &from, const QDate &to) {
                             if (!FormChart) {
                                 FormChart = new TFormChart;
                                 KeepOffTheTaskbar(FormChart, main);
                             }
                             FormChart->ShowChart(adapter, from, to);
                         });
    // Every window exists: the start-up may now run, once, from the message
    // loop.
    main->StartStartupTimer();
}

void CreateAdapterChoice()
{
    if (Adapters)
        return;
    Adapters = new AdapterChoice(qApp); // lives as long as the process
    Adapters->Enumerate();
}

void ConnectAdapterLists()
{
    if (!Adapters)
        return;
    if (Form6)
        Form6->ShowAdapterChoice(*Adapters);
    if (Form8)
        Form8->ShowAdapterChoice(*Adapters);
}

void ConnectSettingsDialog()
{
    if (!Form4)
        return;
    if (Form8)
        QObject::connect(Form4, &TForm4::ruleEditorRequested, Form8, [form = Form8] { BringUp(form); });
    if (Form1)
        QObject::connect(Form4, &TForm4::adapterPicked, Form1, &TForm1::ResetSpeedLines);
}

void AddAppearedAdapter(const QString &name)
{
    if (Adapters)
        Adapters->AddAdapter(name);
}

void WatchAdapters()
{
    static QPointer<platform::LinkMonitor> monitor;
    if (monitor || !qApp)
        return;
    monitor = new platform::LinkMonitor(qApp);
    QObject::connect(monitor, &platform::LinkMonitor::interfaceAppeared, qApp, &AddAppearedAdapter);
    QObject::connect(monitor, &platform::LinkMonitor::networkChanged, qApp, [] {
        if (Adapters)
            Adapters->Enumerate();
    });
    // Whatever came between the adapter choice's enumeration and the
    // monitor's.
    for (const QString &name : monitor->KnownNames())
        AddAppearedAdapter(name);
}

// "--report": the statistics on standard output, before any window, lock
// or store key exists; needs no display (the chart is drawn offscreen).
static int RunReportCommand(int argc, char **argv)
{
    std::unique_ptr<QCoreApplication> app;
    if (IsChartRequest(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("quorvane-ostrelink"));
    LoadQtTranslation();
    QByteArray out, err;
    int status =
        RunReport(QCoreApplication::arguments().mid(1), TRegistry::DefaultHivePath(), QDate::currentDate(), out, err);
    // Output that did not arrive whole (a full disk, a closed pipe) is a
    // failure with its cause, never a silent success.
    if (const int failed = WriteToDescriptor(STDOUT_FILENO, out)) {
        err += (QStringLiteral("quorvane-ostrelink: ") + StandardOutputNotWrittenText(failed) + u'\n').toUtf8();
        status = 1;
    }
    WriteToDescriptor(STDERR_FILENO, err);
    return status;
}

int RunApplication(int argc, char **argv)
{
    if (IsReportRequest(argc, argv))
        return RunReportCommand(argc, argv);
    ChoosePlatform();
    TApplication app(argc, argv);
    ForgetPlatformChoice();
    SetApplicationTitle();
    InstallTranslations();
    // The program lives in the notification area: hiding the last window
    // must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        CreateForms();
        app.exec();
    } catch (...) {
        ShowMessage(ExceptionText(std::current_exception()), MsgKind::Error);
    }
    // The worker threads may still be inside a hand-over to a window, so the
    // windows are not destroyed: the process ends here.
    ExitProcess(0);
    return 0;
}

void ConfirmExit()
{
    // One question at a time: a "Выход" while it is open (the tray menu, a
    // panel's menu over D-Bus, the close image) brings it to the front
    // instead of stacking another box in a nested event loop.
    static bool asking = false;
    if (asking) {
        RaiseMessage(ExitQuestionText());
        return;
    }
    asking = true;
    QMessageBox::StandardButton answer;
    {
        const auto done = qScopeGuard([] { asking = false; });
        answer = ShowMessage(ExitQuestionText(), MsgKind::Confirmation);
    }
    if (answer == QMessageBox::Yes)
        ExitProcess(0);
}

} // namespace qvol::ui
