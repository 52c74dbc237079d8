// The timing and placement of the pop-up hint at the notification area,
// without a window: the show delay and the fade-in of the main window, the
// cursor watch and the auto-hide of the hint, and where the hint stands.
// The windows own the real timers and start or stop them as the timeline
// says; tests drive it with their own clock and cursor.
#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QPoint>
#include <QRect>

#include <array>
#include <functional>

namespace qvol {

// The four timers: main window Timer2 (show delay) and Timer1 (fade-in),
// hint window Timer1 (cursor watch) and Timer2 (auto-hide).
enum class HintTimer { ShowDelay, FadeIn, CursorWatch, AutoHide };

// Interval of a timer in milliseconds.
int HintInterval(HintTimer timer);

class HintTimeline : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 272;
    static constexpr int kHeight = 123;
    static constexpr int kStripHeight = 4;
    static constexpr int kFinalOpacity = 230; // of 255: the hint stays slightly see-through
    static constexpr int kFadeStep = 5;
    static constexpr int kGapBelowCursor = 8;

    struct Environment {
        Clock clock;                    // its monotonic milliseconds time the timers
        std::function<QPoint()> cursor; // the pointer in screen coordinates
        std::function<QRect()> screen;  // the primary screen
        // The panel the tray icon lies in, on the screen; empty (or no
        // function) when it is not known.
        std::function<QRect()> panel;
    };
    explicit HintTimeline(Environment env, QObject *parent = nullptr);

    // The pointer moved over a notification-area icon, at `pos` on the screen.
    void PointerOverIcon(QPoint pos);
    // A mouse button on a notification-area icon.
    void IconPressed();
    // A click on the hint or one of its lines: hides it at once.
    void HintClicked();
    // The hint window was hidden (by the timeline or by anyone else).
    void HintHidden();
    // One tick of a timer; a tick of a stopped timer does nothing.
    void Fire(HintTimer timer);

    bool IsRunning(HintTimer timer) const { return state(timer).running; }
    // When the running timer ticks next, on the injected clock.
    qint64 DueAt(HintTimer timer) const { return state(timer).due; }
    // Counts the starts of a timer: a window restarts its timer when it grew.
    quint64 Starts(HintTimer timer) const { return state(timer).starts; }

    bool Visible() const { return m_visible; }
    int Opacity() const { return m_opacity; } // 0..255
    QPoint Position() const { return m_position; }
    // The orange strip at the bottom edge (hint above the cursor) or the top.
    bool StripAtBottom() const { return m_stripAtBottom; }
    int StripTop() const { return m_stripAtBottom ? kHeight - kStripHeight : 0; }
    bool HintShown() const { return m_hintShown; }
    int FadeLevel() const { return m_fadeLevel; }
    // How often the hint came onto the screen.
    int Showings() const { return m_showings; }

Q_SIGNALS:
    // After every event or tick that may have changed anything above.
    void changed();

private:
    struct TimerState {
        bool running = false;
        qint64 due = 0;
        quint64 starts = 0;
    };
    TimerState &state(HintTimer t) { return m_timers[static_cast<int>(t)]; }
    const TimerState &state(HintTimer t) const { return m_timers[static_cast<int>(t)]; }
    void Enable(HintTimer t);
    void Disable(HintTimer t);

    void ShowDelayTick();
    void FadeTick();
    void CursorWatchTick();
    void Hide();
    void MarkHidden();
    void Place();

    Environment m_env;
    std::array<TimerState, 4> m_timers{};
    bool m_visible = false;
    int m_opacity = 0;
    QPoint m_position;
    bool m_stripAtBottom = false;
    bool m_hintShown = false;
    int m_trayCursorX = 0;
    int m_fadeLevel = 0;
    int m_showings = 0;
};

// Where the hint stands: touching the right edge of the screen, just below
// the cursor, or just above it when it would not fit below (then the strip
// goes to the bottom edge, facing the cursor). That is all where the panel
// is at the bottom of the screen or not known. Beside a panel on another
// edge, the hint never covers it: below a panel at the top (strip on top,
// facing it), right of one at the left and left of one at the right (at the
// cursor's height as above, kept on the screen). The panel's edge is the one
// its long side lies along, on the half of the screen it is in.
struct HintPlacement {
    QPoint topLeft;
    bool stripAtBottom = false;
};
HintPlacement PlaceHint(QRect screen, QPoint cursor, QRect panel = QRect());

// The panel that holds the cursor, told by the parts of the screen outside
// its available area (the desktop's work area): the band along the screen's
// edge, between that edge and the available area, that the cursor lies in.
// Empty when the cursor is in none.
QRect PanelBand(QRect screen, QRect available, QPoint cursor);

// The cursor watch of a tray icon that reports no pointer moves: the pointer
// sampled at intervals counts as a move over the icon when it lies on the icon
// and has moved since the last sample or has just come onto it.
class CursorPoll {
public:
    // True when the sample is a move over the icon.
    bool Sample(QPoint cursor, QRect icon);
    void Reset() { m_inside = false; }

private:
    bool m_inside = false;
    QPoint m_last;
};

} // namespace qvol
