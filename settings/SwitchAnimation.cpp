/*
 * Holds each switch's state and frame. SetState puts a switch straight at a rest frame, Click only
 * names the active switch and starts the run, and each Step advances that one switch by a frame
 * until its transition ends.
 */
#include "settings/SwitchAnimation.h"

namespace qvol::settings {

void SwitchAnimation::SetState(int sw, bool on)
{
    if (!Valid(sw))
        return;
    SwitchOn[sw] = on;
    SwitchFrame[sw] = on ? kOnFrame : kOffFrame;
}

void SwitchAnimation::Click(int sw)
{
    if (!Valid(sw))
        return;
    ActiveSwitch = sw;
    m_running = true;
}

int SwitchAnimation::Step()
{
    const int s = ActiveSwitch;
    if (!Valid(s) || !m_running)
        return Valid(s) ? SwitchFrame[s] : kOffFrame;
    int &frame = SwitchFrame[s];
    if (SwitchOn[s]) {
        // on -> off: 2, 3, 4, 5, 6
        frame += 1;
        if (frame >= kOffFrame) {
            frame = kOffFrame;
            m_running = false;
            SwitchOn[s] = false;
        }
    } else {
        // off -> on: 7, 8, 9, 10, 1
        frame += 1;
        // Any frame outside 7..10 after the step becomes 1. From 10 the step gives 11, so frame 1
        // shows and the switch turns on.
        if (frame >= 11 || frame < kOffFrame)
            frame = kOnFrame;
        if (frame == kOnFrame) {
            m_running = false;
            SwitchOn[s] = true;
        }
    }
    return frame;
}

QString SwitchAnimation::FrameBitmap(int frame)
{
    return QStringLiteral("QVOL_CONTROLS_") + QString::number(frame);
}

} // namespace qvol::settings
