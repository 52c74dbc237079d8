#include "shell/HintTimeline.h"

namespace qvol {

int HintInterval(HintTimer timer)
{
    switch (timer) {
    case HintTimer::ShowDelay: return 10;
    case HintTimer::FadeIn: return 5;
    case HintTimer::CursorWatch: return 1000;
    case HintTimer::AutoHide: return 2000;
    }
    return 1000;
}

namespace {
enum class PanelEdge { Unknown, Top, Bottom, Left, Right };

PanelEdge EdgeOf(QRect screen, QRect panel)
{
    if (panel.isEmpty() || !panel.intersects(screen))
        return PanelEdge::Unknown;
    const QPoint c = panel.center(), s = screen.center();
    if (panel.width() >= panel.height())
        return c.y() < s.y() ? PanelEdge::Top : PanelEdge::Bottom;
    return c.x() < s.x() ? PanelEdge::Left : PanelEdge::Right;
}
} // namespace

HintPlacement PlaceHint(QRect screen, QPoint cursor, QRect panel)
{
    HintPlacement p;
    int left = screen.x() + screen.width() - HintTimeline::kWidth;
    const PanelEdge edge = EdgeOf(screen, panel);
    if (edge == PanelEdge::Top) {
        p.topLeft = QPoint(left, panel.y() + panel.height());
        p.stripAtBottom = false;
        return p;
    }
    if (edge == PanelEdge::Left)
        left = panel.x() + panel.width();
    else if (edge == PanelEdge::Right)
        left = panel.x() - HintTimeline::kWidth;
    if (cursor.y() + HintTimeline::kHeight > screen.y() + screen.height()) {
        p.topLeft = QPoint(left, cursor.y() - HintTimeline::kHeight);
        p.stripAtBottom = true;
    } else {
        p.topLeft = QPoint(left, cursor.y() + HintTimeline::kGapBelowCursor);
        p.stripAtBottom = false;
    }
    // Beside a panel at the side the cursor may stand anywhere: the hint
    // stays on the screen.
    if (edge == PanelEdge::Left || edge == PanelEdge::Right)
        p.topLeft.setY(qBound(screen.y(), p.topLeft.y(), screen.y() + screen.height() - HintTimeline::kHeight));
    return p;
}

QRect PanelBand(QRect screen, QRect available, QPoint cursor)
{
    if (screen.isEmpty() || available.isEmpty() || !screen.contains(cursor))
        return QRect();
    const QRect bands[] = {
        QRect(QPoint(screen.left(), screen.top()), QPoint(screen.right(), available.top() - 1)),
        QRect(QPoint(screen.left(), available.bottom() + 1), QPoint(screen.right(), screen.bottom())),
        QRect(QPoint(screen.left(), screen.top()), QPoint(available.left() - 1, screen.bottom())),
        QRect(QPoint(available.right() + 1, screen.top()), QPoint(screen.right(), screen.bottom())),
    };
    for (const QRect &band : bands)
        if (band.isValid() && band.contains(cursor))
            return band;
    return QRect();
}

bool CursorPoll::Sample(QPoint cursor, QRect icon)
{
    if (icon.isEmpty() || !icon.contains(cursor)) {
        m_inside = false;
        return false;
    }
    const bool move = !m_inside || cursor != m_last;
    m_inside = true;
    m_last = cursor;
    return move;
}

HintTimeline::HintTimeline(Environment env, QObject *parent) : QObject(parent), m_env(std::move(env)) {}

void HintTimeline::Enable(HintTimer t)
{
    // Enabling a running timer leaves it as it is: its next tick stays due.
    TimerState &s = state(t);
    if (s.running)
        return;
    s.running = true;
    s.due = m_env.clock.monotonicMs() + HintInterval(t);
    ++s.starts;
}

void HintTimeline::Disable(HintTimer t)
{
    state(t).running = false;
}

void HintTimeline::PointerOverIcon(QPoint pos)
{
    m_trayCursorX = pos.x();
    Enable(HintTimer::ShowDelay);
    Q_EMIT changed();
}

void HintTimeline::IconPressed()
{
    m_hintShown = false;
    Q_EMIT changed();
}

void HintTimeline::HintClicked()
{
    Hide();
    Q_EMIT changed();
}

void HintTimeline::HintHidden()
{
    MarkHidden();
    Q_EMIT changed();
}

void HintTimeline::MarkHidden()
{
    if (m_visible) {
        m_visible = false;
        m_opacity = 0;
    }
    m_hintShown = false;
    // Nothing is left to fade in or to watch; the next showing starts afresh.
    Disable(HintTimer::FadeIn);
    m_fadeLevel = 0;
    Disable(HintTimer::CursorWatch);
}

void HintTimeline::Fire(HintTimer timer)
{
    TimerState &s = state(timer);
    if (!s.running)
        return;
    const quint64 startsBefore = s.starts;
    switch (timer) {
    case HintTimer::ShowDelay: ShowDelayTick(); break;
    case HintTimer::FadeIn: FadeTick(); break;
    case HintTimer::CursorWatch: CursorWatchTick(); break;
    case HintTimer::AutoHide: Hide(); break;
    }
    // A timer that goes on ticks again one interval later.
    if (s.running && s.starts == startsBefore)
        s.due = m_env.clock.monotonicMs() + HintInterval(timer);
    Q_EMIT changed();
}

void HintTimeline::ShowDelayTick()
{
    if (!m_hintShown) {
        if (!m_visible) {
            m_visible = true;
            ++m_showings;
            Place();
        } else {
            // The pointer came back while the hint was about to go: it stays,
            // and the watch starts again.
            Enable(HintTimer::CursorWatch);
        }
        // A hide still pending from an earlier departure would take the hint
        // away under a pointer that rests on the icon.
        Disable(HintTimer::AutoHide);
        Enable(HintTimer::FadeIn);
        m_hintShown = true;
    }
    Disable(HintTimer::ShowDelay);
}

void HintTimeline::Place()
{
    Enable(HintTimer::CursorWatch);
    const HintPlacement p = PlaceHint(m_env.screen(), m_env.cursor(), m_env.panel ? m_env.panel() : QRect());
    m_position = p.topLeft;
    m_stripAtBottom = p.stripAtBottom;
}

void HintTimeline::FadeTick()
{
    if (m_opacity != kFinalOpacity) {
        m_fadeLevel += kFadeStep;
        m_opacity = m_fadeLevel & 0xFF;
    } else {
        Disable(HintTimer::FadeIn);
        m_fadeLevel = 0;
    }
}

void HintTimeline::CursorWatchTick()
{
    // Only X counts: a pointer moved straight up or down from the icon keeps
    // the hint up.
    if (m_env.cursor().x() == m_trayCursorX)
        return;
    Enable(HintTimer::AutoHide);
    m_hintShown = false;
    Disable(HintTimer::CursorWatch);
    Disable(HintTimer::ShowDelay);
}

void HintTimeline::Hide()
{
    m_opacity = 0;
    Disable(HintTimer::AutoHide);
    if (m_visible)
        MarkHidden();
}

} // namespace qvol
