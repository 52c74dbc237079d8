/*
 * Decides a cycle's new state and its screen changes in one function that touches no window, then
 * tracks what the screen already shows so that a cycle which changes nothing can be held back.
 * DecideProbeResult fills a ProbeView. ShownProbeLook::Changes compares that view with the last
 * look handed over, and Shown records it, so Shown must follow each view that is actually
 * displayed.
 */
#include "probe/ProbeState.h"

namespace qvol {

ProbeView DecideProbeResult(const ProbeInput &in)
{
    ProbeView v;
    v.state = in.current;
    v.nameHostAnswered = in.nameHostAnswered;

    // The outcome: an answer from either host means the connection is up;
    // silence of the name host alone only says that names fail.
    if (in.answered) {
        if (in.roundTripShown)
            v.roundTrip = RoundTrip{false, in.roundTripMs};
        if (in.targetIsNameHost)
            v.nameHostAnswered = true;
        v.state = Connected;
    } else if (in.targetIsNameHost) {
        v.nameHostAnswered = false;
    } else {
        v.state = Disconnected;
    }

    // While connected the look follows the name host in every cycle.
    if (v.state == Connected) {
        if (v.nameHostAnswered) {
            v.detail = ProbeDetail::NoProblems;
            v.namesResolve = true;
            v.stateColour = probe_color::kConnected;
            v.icon = StateIcon::Connected;
        } else {
            v.detail = ProbeDetail::DnsError;
            v.namesResolve = false;
            v.stateColour = probe_color::kDnsError;
            v.icon = StateIcon::DnsError;
        }
    }

    // An unchanged state ends here. For example, Connected followed by Connected hands over only
    // the look, with no log line, balloon or sound.
    if (v.state == in.previous)
        return v;
    v.changed = true;

    if (v.state == Connected) {
        v.logState = Connected;
        v.headline = Connected;
        v.hintHeadline = Connected;
        if (in.soundsEnabled)
            v.sound = probe_sound::kConnected;
        v.balloonIcon = StateIcon::Connected;
    } else {
        v.logState = Disconnected;
        v.headline = Disconnected;
        v.detail = ProbeDetail::CheckConnection;
        v.hintHeadline = Disconnected;
        v.stateColour = probe_color::kDisconnected;
        v.roundTrip = RoundTrip{true, 0};
        v.speedLinesNoData = true;
        v.namesResolve = false;
        if (in.soundsEnabled)
            v.sound = probe_sound::kDisconnected;
        v.icon = StateIcon::Disconnected;
        v.balloonIcon = StateIcon::Disconnected;
    }
    return v;
}

namespace {

template <typename T> bool Keeps(const std::optional<T> &shown, const std::optional<T> &wanted)
{
    // An empty wanted value never counts as a change; a set one must equal what is shown.
    return !wanted || shown == wanted;
}

template <typename T> void Take(std::optional<T> &shown, const std::optional<T> &wanted)
{
    if (wanted)
        shown = wanted;
}

} // namespace

bool ShownProbeLook::Changes(const ProbeView &v) const
{
    // Any set one-shot field means the view must be handed over, whatever look is remembered.
    if (v.changed || v.headline || v.roundTrip || v.speedLinesNoData || v.hintHeadline || v.logState || v.balloonIcon ||
        v.sound)
        return true;
    return !Keeps(m_detail, v.detail) || !Keeps(m_namesResolve, v.namesResolve) || !Keeps(m_colour, v.stateColour) ||
           !Keeps(m_icon, v.icon);
}

void ShownProbeLook::Shown(const ProbeView &v)
{
    Take(m_detail, v.detail);
    Take(m_namesResolve, v.namesResolve);
    Take(m_colour, v.stateColour);
    Take(m_icon, v.icon);
}

} // namespace qvol
