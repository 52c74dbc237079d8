#include "probe/ProbeState.h"

namespace qvol {

using namespace probe_text;

ProbeView DecideProbeResult(const ProbeInput &in)
{
    ProbeView v;
    v.state = in.current;
    v.nameHostAnswered = in.nameHostAnswered;

    // The outcome: an answer from either host means the connection is up;
    // silence of the name host alone only says that names fail.
    if (in.answered) {
        if (in.mainWindowVisible)
            v.latencyLine = LatencyLabel(in.latencyText);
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
            v.detail = kNoProblems;
            v.dnsLine = kDnsOk;
            v.stateColour = probe_color::kConnected;
            v.icon = StateIcon::Connected;
        } else {
            v.detail = kDnsError;
            v.dnsLine = kDnsFailed;
            v.stateColour = probe_color::kDnsError;
            v.icon = StateIcon::DnsError;
        }
    }

    if (v.state == in.previous)
        return v;
    v.changed = true;

    if (v.state == Connected) {
        v.logText = kConnected;
        v.headline = kConnected;
        v.hintHeadline = kConnected;
        if (in.soundsEnabled)
            v.sound = kSoundConnected;
        v.balloonIcon = StateIcon::Connected;
        v.balloonText = kConnectedBalloon;
    } else {
        v.logText = kDisconnected;
        v.headline = kDisconnected;
        v.detail = kCheckConnection;
        v.hintHeadline = kDisconnected;
        v.stateColour = probe_color::kDisconnected;
        v.latencyLine = kReplyTimedOut;
        v.speedText = kNoSpeedData;
        v.dnsLine = kDnsFailed;
        if (in.soundsEnabled)
            v.sound = kSoundDisconnected;
        v.icon = StateIcon::Disconnected;
        v.balloonIcon = StateIcon::Disconnected;
        v.balloonText = kDisconnectedBalloon;
    }
    return v;
}

QString ProbeLogLine(const QDateTime &when, const QString &text)
{
    return when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) + QStringLiteral(" - ") + text;
}

QString LatencyLabel(const QString &latencyText)
{
    return QStringLiteral("Время задержки: ") + latencyText + QStringLiteral(" мс.");
}

} // namespace qvol
