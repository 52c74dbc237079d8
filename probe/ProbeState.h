// What one probe cycle's outcome does to the connection state and to the
// windows that show it, decided without any window. The decision hands over
// codes and values; the windows make the texts.
#pragma once

#include "assets/Assets.h"

#include <QString>

#include <optional>

namespace qvol {

enum ConnectionState : int { Disconnected = 0, Connected = 1, Unknown = 2 };

// The embedded sounds of the two changes of state.
namespace probe_sound {
inline const QString kConnected = QStringLiteral("QVOL_SOUND_1");
inline const QString kDisconnected = QStringLiteral("QVOL_SOUND_2");
} // namespace probe_sound

namespace probe_color {
inline constexpr quint32 kConnected = 0xB98D00;
inline constexpr quint32 kDnsError = 0x00AFFF;
inline constexpr quint32 kDisconnected = 0x1F1FE5;
} // namespace probe_color

// The main window's detail line under the headline.
enum class ProbeDetail { NoProblems, DnsError, CheckConnection };

// The round-trip line: the time of an answer, or the time-out.
struct RoundTrip {
    bool timedOut = false;
    qint64 ms = 0; // when answered
    friend bool operator==(const RoundTrip &, const RoundTrip &) = default;
};

// The outcome of one cycle and the state it meets.
struct ProbeInput {
    ConnectionState current = Unknown;  // the state before this cycle's outcome
    ConnectionState previous = Unknown; // the state at the cycle's start
    bool nameHostAnswered = true;       // before this cycle
    bool targetIsNameHost = false;      // the name host was probed
    bool answered = false;              // an answer came
    qint64 roundTripMs = 0;             // its round trip
    bool roundTripShown = false;        // the main window, which shows it, is on the screen
    bool soundsEnabled = false;
};

// The new state and what changes on the screen; an empty field leaves its
// control alone.
struct ProbeView {
    ConnectionState state = Unknown;
    bool nameHostAnswered = true;
    bool changed = false; // a log line, a balloon and perhaps a sound follow

    std::optional<ConnectionState> headline;     // main window headline
    std::optional<ProbeDetail> detail;           // detail line
    std::optional<RoundTrip> roundTrip;          // round-trip time line
    std::optional<bool> namesResolve;            // name resolution line
    bool speedLinesNoData = false;               // the speed lines say there is no data
    std::optional<ConnectionState> hintHeadline; // pop-up hint headline
    std::optional<quint32> stateColour;          // 0x00BBGGRR
    std::optional<StateIcon> icon;               // the picture the tray icon shows
    std::optional<ConnectionState> logState;     // a log line for this state
    std::optional<StateIcon> balloonIcon;        // a balloon of this state's picture
    std::optional<QString> sound;                // embedded sound to play
};

ProbeView DecideProbeResult(const ProbeInput &in);

// What the screen shows of the probe's look (detail, name resolution line,
// colour, icon) as the views handed over left it. Tells whether a view
// would change anything there, so that a cycle that changes nothing wakes
// no window.
class ShownProbeLook {
public:
    // True when showing the view changes something on the screen.
    bool Changes(const ProbeView &view) const;
    // The view was handed over to be shown.
    void Shown(const ProbeView &view);

private:
    std::optional<ProbeDetail> m_detail;
    std::optional<bool> m_namesResolve;
    std::optional<quint32> m_colour;
    std::optional<StateIcon> m_icon;
};

} // namespace qvol
