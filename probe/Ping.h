// The probe thread: one ICMP echo per cycle, alternately to the address host
// and to the name host, the result handed to the user-interface thread, then
// a pause of three seconds. It runs for the life of the process.
#pragma once

#include "probe/ProbeState.h"

#include <QString>
#include <QThread>

#include <functional>
#include <optional>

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
// starts. nameHost and showResult run on the user-interface thread through
// Synchronize; notPermitted once per run when no way of sending an echo is
// permitted (its argument says how to allow one).
struct ProbeHooks {
    std::function<QString()> nameHost;
    std::function<void()> showResult;
    std::function<void(const QString &)> notPermitted;
};
void SetProbeHooks(ProbeHooks hooks);

// The reply time-out a cycle uses for what the store holds under "Timeout"
// (nullopt: nothing, or a value of another type). A value the settings dialog
// can never save, below 1 or above 9999 ms, counts as absent and is logged: 0
// would make every echo count as unanswered, 0x7FFFFFFF would hold one cycle
// for weeks.
qint32 ProbeTimeoutFromStore(std::optional<qint32> stored);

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
