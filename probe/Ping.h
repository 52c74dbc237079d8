// The probe thread: one ICMP echo per cycle, alternately to the address host
// and to the name host, the result handed to the user-interface thread, then
// a pause of three seconds. It runs for the life of the process.
#pragma once

#include "platform/Clock.h"
#include "probe/ProbeState.h"
#include "store/Settings.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QThread>

#include <functional>

namespace qvol {

class IcmpClient;

inline constexpr unsigned long kProbePauseMs = 3000;
inline constexpr int kProbePacketSize = 1024;

// One cycle's result, handed over as a whole.
struct ProbeResult {
    QDateTime when;                     // the wall clock when the cycle ended
    QString host;                       // the host probed
    bool hostIsNameHost = false;        // it was the name host
    QString addressHost;                // the address host of this cycle's settings
    bool answered = false;              // an answer came
    qint64 roundTripMs = 0;             // its round trip, when answered
    int replyBytes = 0;                 // the answer's size, 0 when none came
    int timeoutMs = 0;                  // how long the cycle waited at most
    bool soundsEnabled = false;         // the probe's sounds are on
    ConnectionState previous = Unknown; // the state before the cycle
    ProbeView view;                     // the state after it, and what changes on the screen
    bool changesScreen = false;         // showing it changes something on the screen
};

// What the cycle needs of the rest of the program, given before the thread
// starts.
//  - nameHost, roundTripShown and everyCycle run on the probe thread and
//    must not touch a window nor block: the name host to probe; whether the
//    round-trip line is on the screen (the main window is shown); and an
//    observer of every cycle's result, called before the result is handed
//    over or, when it changes nothing on the screen, held back.
//  - show runs on the user-interface thread (Synchronize), only for a result
//    that changes something on the screen: while nothing changes, the
//    windows' thread is not woken every three seconds.
//  - notPermitted runs on the user-interface thread once per run when no way
//    of sending an echo is permitted; its argument is the program to allow.
struct ProbeHooks {
    std::function<QString()> nameHost;
    std::function<bool()> roundTripShown;
    std::function<void(const ProbeResult &)> everyCycle;
    std::function<void(const ProbeResult &)> show;
    std::function<void(const QString &executablePath)> notPermitted;
};

// The probe's cycles and the state they carry from one to the next. Lives on
// the probe thread (tests run it on theirs).
class ProbeCycle {
public:
    // Sets the client to IPv4 and 1024 data bytes; the state starts unknown.
    ProbeCycle(IcmpClient &client, ProbeHooks hooks, Clock clock);

    // One cycle without its pause: the settings, one echo, then Conclude.
    ProbeResult Run();
    // The end of a cycle whose echo is over (`echo` holds the host, the
    // answer and the settings used): the decision, the observer of every
    // cycle, and the hand-over when the screen changes. Carries the state to
    // the next cycle.
    ProbeResult Conclude(ProbeResult echo);

    ConnectionState State() const { return m_state; }
    bool NameHostAnswered() const { return m_nameHostAnswered; }

private:
    ProductSettings ReadSettings();
    void LogFailure(const QString &target, const QString &reason);

    IcmpClient &m_client;
    ProbeHooks m_hooks;
    Clock m_clock;
    ConnectionState m_state = Unknown;
    bool m_nameHostAnswered = true;
    QString m_target;
    bool m_toldNotPermitted = false;
    ShownProbeLook m_shown;
    PolledProductSettings m_settings;
    SettingsLog m_settingsLog{QStringLiteral("probe")};
    QHash<QString, QString> m_failures; // the last reason logged per target
};

class Ping : public QThread {
    Q_OBJECT
public:
    Ping(ProbeHooks hooks, Clock clock, QObject *parent = nullptr);

protected:
    void run() override;

private:
    ProbeHooks m_hooks;
    Clock m_clock;
};

} // namespace qvol
