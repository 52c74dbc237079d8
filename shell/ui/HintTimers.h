// The pop-up hint's timers on the windows that own them, and the wiring of
// the hint to the notification-area icons.
#pragma once

#include "shell/HintTimeline.h"

#include <QTimer>

class TForm1;
class TForm7;

namespace qvol::ui {

// Starts or stops a window's timer as the timeline has it; a timer that the
// timeline started again since the last look starts its interval anew.
inline void SyncHintTimer(QTimer *timer, const HintTimeline &timeline, HintTimer which, quint64 &seenStarts)
{
    if (!timer)
        return;
    if (!timeline.IsRunning(which)) {
        timer->stop();
    } else if (!timer->isActive() || timeline.Starts(which) != seenStarts) {
        timer->start(HintInterval(which));
    }
    seenStarts = timeline.Starts(which);
}

// Joins the main window's tray icons and timers and the hint window through
// one timeline, and watches the pointer over the icons. Lives as long as the
// hint window.
void ConnectTrayHint(TForm1 *main, TForm7 *hint);

} // namespace qvol::ui
