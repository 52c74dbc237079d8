// What the windows ask of the program beyond themselves: the steps of
// start-up that reach outside them, the end of the process and the
// questions about the notification area. The creator of the forms wires the
// windows' requests to the real steps; tests replace them here.
#pragma once

#include <QString>

#include <functional>

class TForm1;

namespace qvol::ui {

// The steps of start-up that reach outside the windows. Tests replace them
// so that no thread is started and no request leaves the machine; an empty
// function restores the real step.
struct StartupHooks {
    std::function<void(TForm1 *)> lookupPublicIp;
    std::function<void()> startSampler;
    std::function<void()> startProbe;
    std::function<void(const QString &objectName)> formCreated; // after each window is built
    std::function<bool()> trayAvailable;                        // is there a notification area?
    std::function<bool()> statusNotifierTray;                   // is it a StatusNotifierItem host?
};
void SetStartupHooks(StartupHooks hooks);
const StartupHooks &CurrentStartupHooks();

// Ends the process at once (ExitProcessNow) unless a test replaced it.
void ExitProcess(int status);
void SetExitHook(std::function<void(int status)> hook);

// Whether the desktop has a notification area now.
bool TrayAvailable();
// Whether the notification area is a StatusNotifierItem host (D-Bus) rather
// than an X11 tray.
bool StatusNotifierTrayInUse();

} // namespace qvol::ui
