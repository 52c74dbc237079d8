#include "shell/ui/Hooks.h"

#include "platform/Process.h"
#include "platform/ui/Tray.h"
#include "probe/CycleHistory.h"

#include <QSystemTrayIcon>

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

} // namespace

void ExitProcess(int status)
{
    StopConnectionHistory(); // commits the last minute; an open outage ends by the stop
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
    // Asking Qt before its first icon is made would fix its answer for the
    // rest of the process (see CanMakeTrayIcon).
    if (!CanMakeTrayIcon())
        return false;
    // Qt 6.4's own answer for StatusNotifierItems opens a new bus connection
    // at every question and keeps it; the icon's kind decides which answer
    // counts.
    return TrayIconsAreStatusNotifierItems() ? StatusNotifierHostPresent() : QSystemTrayIcon::isSystemTrayAvailable();
}

bool StatusNotifierTrayInUse()
{
    if (hooks().statusNotifierTray)
        return hooks().statusNotifierTray();
    return TrayIconsAreStatusNotifierItems();
}

} // namespace qvol::ui
