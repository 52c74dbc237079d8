// The pop-up hint's timers on the windows that own them.
#pragma once

#include "shell/HintTimeline.h"

#include <QTimer>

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

} // namespace qvol::ui
