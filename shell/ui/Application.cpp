#include "shell/ui/Application.h"

#include "platform/LinkMonitor.h"
#include "platform/Process.h"
#include "probe/ui/ProbeWiring.h"
#include "probe/ui/Unit2.h"
#include "settings/ui/Unit4.h"
#include "settings/ui/Unit5.h"
#include "settings/ui/Unit8.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/Forms.h"
#include "shell/ui/HintTimers.h"
#include "shell/ui/Unit1.h"
#include "shell/ui/Unit7.h"
#include "traffic/ui/SamplerWiring.h"
#include "traffic/ui/Unit3.h"
#include "viewer/ui/Unit6.h"

#include <QPointer>
#include <QSystemTrayIcon>

#include <exception>

namespace qvol::ui {

namespace {

std::function<void(int)> &exitHook()
{
    static std::function<void(int)> h;
    return h;
}

StartupHooks &hooks()
{
    static StartupHooks h;
    return h;
}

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

template <class Form> Form *Create(Form *&global)
{
    global = new Form;
    if (hooks().formCreated)
        hooks().formCreated(global->objectName());
    return global;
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
    QCoreApplication::setApplicationName(QStringLiteral("quorvane-ostrelink"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvane Ostrelink"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvane-ostrelink"));
}

void CreateForms()
{
    TForm1 *main = Create(Form1);
    if (main->Refused())
        return; // another instance runs (reached only when the exit is replaced)
    main->FormCreate();
    Create(Form2);
    Create(Form3);
    Create(Form6);
    Create(Form8);
    Create(Form4);
    Create(Form5);
    Create(Form7);
    ConnectTrayHint(Form1, Form7);
    WatchAdapters();
}

void AddAppearedAdapter(const QString &name)
{
    if (!Form4 || Form4->ListsAdapter(name))
        return;
    Form4->AddAdapter(name);
    if (Form6)
        Form6->AddAdapter(name);
    if (Form8)
        Form8->AddAdapter(name);
}

void WatchAdapters()
{
    static QPointer<platform::LinkMonitor> monitor;
    if (monitor || !qApp)
        return;
    monitor = new platform::LinkMonitor(qApp);
    QObject::connect(monitor, &platform::LinkMonitor::interfaceAppeared, qApp, &AddAppearedAdapter);
    QObject::connect(monitor, &platform::LinkMonitor::networkChanged, qApp, [] {
        if (Form4)
            Form4->NetworkChanged();
    });
    // Whatever came between the dialog's enumeration and the monitor's.
    for (const QString &name : monitor->KnownNames())
        AddAppearedAdapter(name);
}

int RunApplication(int argc, char **argv)
{
    TApplication app(argc, argv);
    SetApplicationTitle();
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
    if (ShowMessage(QStringLiteral("Вы действительно хотите закрыть программу?"), MsgKind::Confirmation) ==
        QMessageBox::Yes)
        ExitProcess(0);
}

void ExitProcess(int status)
{
    if (exitHook()) {
        exitHook()(status);
        return;
    }
    ExitProcessNow(status);
}

void SetExitHook(std::function<void(int)> hook)
{
    exitHook() = std::move(hook);
}

void SetStartupHooks(StartupHooks h)
{
    hooks() = std::move(h);
}
const StartupHooks &CurrentStartupHooks()
{
    return hooks();
}

bool TrayAvailable()
{
    if (hooks().trayAvailable)
        return hooks().trayAvailable();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace qvol::ui
