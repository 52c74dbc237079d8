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
            v.label6 = LatencyLabel(in.latencyText);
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
            v.label4 = kNoProblems;
            v.label12 = kDnsOk;
            v.shapeColor = probe_color::kConnected;
            v.icon = StateIcon::Connected;
        } else {
            v.label4 = kDnsError;
            v.label12 = kDnsFailed;
            v.shapeColor = probe_color::kDnsError;
            v.icon = StateIcon::DnsError;
        }
    }

    if (v.state == in.previous)
        return v;
    v.changed = true;

    if (v.state == Connected) {
        v.logText = kConnected;
        v.label1 = kConnected;
        v.hintLabel3 = kConnected;
        if (in.soundsEnabled)
            v.sound = kSoundConnected;
        v.balloonIcon = StateIcon::Connected;
        v.balloonText = kConnectedBalloon;
    } else {
        v.logText = kDisconnected;
        v.label1 = kDisconnected;
        v.label4 = kCheckConnection;
        v.hintLabel3 = kDisconnected;
        v.shapeColor = probe_color::kDisconnected;
        v.label6 = kReplyTimedOut;
        v.speedText = kNoSpeedData;
        v.label12 = kDnsFailed;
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
