// Creates and starts the probe thread, wired to the windows; the public IP
// lookup of the main window.
#pragma once

class TForm1;

namespace qvol {
class PublicIpLookup;
struct PublicIpOutcome;
} // namespace qvol

namespace qvol::ui {
void StartProbe();
// Run by the main window's FormCreate: starts fetching the public IP on a
// thread of its own and returns at once. The outcome reaches the window's
// thread as a value (ShowPublicIpOutcome); the lookup object belongs to the
// main window.
PublicIpLookup *LookupPublicIp(TForm1 *form);
// The lookup's outcome on the main window: the address in Label2, nothing
// behind "Ваш IP: " after a socket failure, or an error box (the label keeps
// its text). The box waits until the main window's start-up has run.
void ShowPublicIpOutcome(TForm1 *form, const PublicIpOutcome &outcome);
// Run by a right-button press on the main window's Label2.
void CopyIpToClipboard();
// The probe cycle's result on the windows; runs on the user-interface thread.
void ShowProbeResult();
// Runs on the probe thread before ShowProbeResult would: false when the
// result would change nothing on the screen (the same state, no log line,
// sound or balloon, the main window hidden so no round-trip line), in which
// case the probe's state is carried over here instead.
bool ProbeResultNeedsShowing();
} // namespace qvol::ui
