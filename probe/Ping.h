// The probe thread: one ICMP echo per cycle, alternately to the address host
// and to the name host, the result handed to the user-interface thread, then
// a pause of three seconds. It runs for the life of the process.
#pragma once

#include "probe/ProbeState.h"

#include <QString>
#include <QThread>

#include <functional>

namespace qvol {

class IcmpClient;
struct IcmpReply;

// The probe's state, shared with ShowProbeResult. The probe thread writes it
// only outside its synchronous call, ShowProbeResult only inside it.
extern ConnectionState CurrentState;
extern ConnectionState PreviousState;
extern bool NameHostAnswered;
extern qint32 ReplyBytes;
extern QString LatencyText;
extern QString ProbeTarget;
extern QString AddressHost;
extern QString NameHost;
extern qint32 ProbeTimeout;
extern bool SoundsEnabled;

extern QString ConnectedText;
extern QString NoProblemsText;
extern QString DnsErrorText;
extern QString DisconnectedText;
extern QString CheckConnectionText;

inline constexpr unsigned long kProbePauseMs = 3000;
inline constexpr int kProbePacketSize = 1024;

// What the cycle needs of the windows, set by the wiring before the thread
// starts. nameHost runs on the probe thread (it must not touch a window);
// showResult runs on the user-interface thread through Synchronize, and so
// does notPermitted, once per run when no way of sending an echo is
// permitted (its argument says how to allow one). showNeeded, when set, runs
// on the probe thread just before: false when showing this cycle's result
// would change nothing on the screen, in which case it has carried the state
// over itself and showResult is not called (that spares waking the windows'
// thread every three seconds while nothing changes).
struct ProbeHooks {
    std::function<QString()> nameHost;
    std::function<void()> showResult;
    std::function<void(const QString &)> notPermitted;
    std::function<bool()> showNeeded;
};
void SetProbeHooks(ProbeHooks hooks);

// Thread start: the text constants, the initial state, the client set to
// IPv4 and 1024 data bytes.
void InitProbe(IcmpClient &client);
// One cycle without its pause (the thread runs it forever).
void RunProbeCycle(IcmpClient &client);
// The reply handler of the client.
void EchoReplied(const IcmpReply &reply);

// The text of the warning shown when no way of probing is permitted.
QString ProbeNotPermittedText(const QString &executablePath);

class Ping : public QThread {
    Q_OBJECT
public:
    explicit Ping(QObject *parent = nullptr);

protected:
    void run() override;
};

} // namespace qvol
