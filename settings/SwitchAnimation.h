// The two image switches of the settings dialog and their animation: ten
// 32x32 frames, frame 1 showing "on" and frame 6 "off". Turning a switch
// off runs frames 2..6, turning it on runs 7..10 and then 1; the switch
// changes its setting only at the last frame.
#pragma once

#include <QString>

namespace qvol::settings {

class SwitchAnimation {
public:
    static constexpr int kOnFrame = 1;
    static constexpr int kOffFrame = 6;

    // Index 1 and 2 are the switches (start with the system, sounds);
    // index 0 is unused so that the numbers read as the switches are named.
    bool SwitchOn[3] = {false, false, false};
    int SwitchFrame[3] = {kOffFrame, kOffFrame, kOffFrame};
    int ActiveSwitch = 1;

    // Puts a switch at rest in a state (loading the settings).
    void SetState(int sw, bool on);
    // A click on switch `sw`: it becomes the active switch and the
    // animation runs. A click while the animation runs on the same switch
    // changes nothing.
    void Click(int sw);
    // One animation step on the active switch; returns the frame to show.
    // Stops the animation at the last frame of a transition.
    int Step();
    // Stops the animation where it is.
    void Stop() { m_running = false; }
    bool Running() const { return m_running; }

    // "QVOL_CONTROLS_" + frame
    static QString FrameBitmap(int frame);

private:
    static bool Valid(int sw) { return sw == 1 || sw == 2; }
    bool m_running = false;
};

} // namespace qvol::settings
