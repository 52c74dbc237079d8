// Creates and starts the probe thread, wired to the windows; the public IP
// lookup of the main window.
#pragma once

class TForm1;

namespace qvol::ui {
void StartProbe();
// Run by the main window's FormCreate: fetches the public IP into Label2.
void LookupPublicIp(TForm1 *form);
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
