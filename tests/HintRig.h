// A pop-up hint timeline on a clock, cursor and screen of the test's own:
// the clock only moves when the test lets it run, and the timers then tick in
// the order they fall due.
#pragma once

#include "shell/HintTimeline.h"

#include <optional>

namespace qvol::test {

inline constexpr HintTimer kAllHintTimers[] = {HintTimer::ShowDelay, HintTimer::FadeIn, HintTimer::CursorWatch,
                                               HintTimer::AutoHide};

struct HintRig {
    qint64 now = 0;
    QPoint cursor{1900, 1070}; // on a tray icon at the bottom right
    QRect screen{0, 0, 1920, 1080};
    QRect panel; // not known
    HintTimeline t{HintTimeline::Environment{Clock{[this] { return now; }, [] { return QDateTime(); }},
                                             [this] { return cursor; }, [this] { return screen; },
                                             [this] { return panel; }}};

    // Lets the clock run to `until`, ticking every timer that falls due on
    // the way, earliest first.
    void RunUntil(qint64 until)
    {
        for (int guard = 0; guard < 1000000; ++guard) {
            std::optional<HintTimer> next;
            for (HintTimer timer : kAllHintTimers)
                if (t.IsRunning(timer) && t.DueAt(timer) <= until && (!next || t.DueAt(timer) < t.DueAt(*next)))
                    next = timer;
            if (!next)
                break;
            now = t.DueAt(*next);
            t.Fire(*next);
        }
        now = until;
    }
    // The pointer moves over the icon to `p`.
    void MoveOnIcon(QPoint p)
    {
        cursor = p;
        t.PointerOverIcon(p);
    }
    void MoveOnIcon() { MoveOnIcon(cursor); }
    // The pointer goes somewhere else; the icon sees nothing of it.
    void MoveAway(QPoint p) { cursor = p; }
};

} // namespace qvol::test
