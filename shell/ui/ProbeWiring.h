// Creates and starts the probe thread, wired to the windows; the public IP
// lookup of the main window.
#pragma once

#include "platform/Clock.h"
#include "probe/Ping.h"

class TForm1;

namespace qvol {
class PublicIpLookup;
struct PublicIpOutcome;
} // namespace qvol

namespace qvol::ui {
// Starts the probe thread on `clock`; its results reach the windows through
// WindowProbeHooks.
void StartProbe(Clock clock = Clock::System());
// The hooks that show the probe's results on the windows: the main window's
// name host (read once here), whether its round-trip line is on the screen,
// ShowProbeResult, and the warning when no way of probing is permitted.
// The observer of every cycle is left empty.
ProbeHooks WindowProbeHooks();
// A cycle's result on the windows: the log line, the hint's headline, the
// main window's view and the sound. Runs on the user-interface thread, only
// for results that change something on the screen.
void ShowProbeResult(const ProbeResult &result);
// Run by the main window's FormCreate: starts fetching the public IP on a
// thread of its own and returns at once. The outcome reaches the window's
// thread as a value (ShowPublicIpOutcome); the lookup object belongs to the
// main window.
PublicIpLookup *LookupPublicIp(TForm1 *form);
// The lookup's outcome on the main window, which keeps the address: the
// address in Label2, nothing behind "Ваш IP: " after a socket failure, or an
// error box (the label keeps its text). The box waits until the main
// window's start-up has run.
void ShowPublicIpOutcome(TForm1 *form, const PublicIpOutcome &outcome);
// Run by a right-button press on the main window's Label2: the address the
// window keeps goes to the clipboard.
void CopyIpToClipboard(const TForm1 *form);
} // namespace qvol::ui
