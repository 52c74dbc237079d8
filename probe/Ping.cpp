#include "probe/Ping.h"

#include "platform/IcmpClient.h"
#include "platform/Log.h"
#include "platform/Synchronize.h"
#include "probe/CycleHistory.h"
#include "store/Settings.h"

#include <QCoreApplication>
#include <QHash>

#include <atomic>
#include <mutex>

namespace qvol {

ConnectionState CurrentState = Unknown;
ConnectionState PreviousState = Unknown;
bool NameHostAnswered = true;
qint32 ReplyBytes = 0;
QString LatencyText;
QString ProbeTarget;
QString AddressHost;
QString NameHost;
qint32 ProbeTimeout = 0;
bool SoundsEnabled = false;

QString ConnectedText;
QString NoProblemsText;
QString DnsErrorText;
QString DisconnectedText;
QString CheckConnectionText;

namespace {

// Never destroyed: the probe thread may read them until the process ends.
struct HookStore {
    std::mutex mutex;
    ProbeHooks hooks;
};
HookStore &Store()
{
    static HookStore *store = new HookStore;
    return *store;
}
std::atomic<bool> g_toldNotPermitted{false};

// Why an echo could not be sent (a name that does not resolve, an unusable
// socket), logged when the reason for a target changes rather than at every
// cycle; an answer clears it. Offline that is one line, not one every six
// seconds.
void LogProbeFailure(const QString &target, const QString &reason)
{
    static thread_local QHash<QString, QString> last;
    if (last.value(target) == reason)
        return;
    if (last.size() > 16)
        last.clear();
    last.insert(target, reason);
    if (!reason.isEmpty())
        qCInfo(lcQvol) << "probe: cannot send to" << target << "-" << reason;
}

ProbeHooks Hooks()
{
    std::lock_guard<std::mutex> lock(Store().mutex);
    return Store().hooks;
}

// The settings a cycle uses. The probe looks at them every cycle, so that a
// corrected value is used from the next one on; what cannot be used is
// logged when it is first met or changes, not every three seconds.
ProductSettings ReadProbeSettings()
{
    static thread_local SettingsLog log(QStringLiteral("probe"));
    static thread_local PolledProductSettings settings;
    ProductSettings s = settings.Read();
    log.Report(s);
    return s;
}

} // namespace

void SetProbeHooks(ProbeHooks hooks)
{
    std::lock_guard<std::mutex> lock(Store().mutex);
    Store().hooks = std::move(hooks);
}

void EchoReplied(const IcmpReply &reply)
{
    LatencyText = QString::number(reply.rttMs);
    ReplyBytes = reply.bytes;
}

void InitProbe(IcmpClient &client)
{
    ConnectedText = probe_text::kConnected;
    NoProblemsText = probe_text::kNoProblems;
    DnsErrorText = probe_text::kDnsError;
    DisconnectedText = probe_text::kDisconnected;
    CheckConnectionText = probe_text::kCheckConnection;
    client.SetPacketSize(kProbePacketSize);
    CurrentState = Unknown;
    NameHostAnswered = true;
}

void RunProbeCycle(IcmpClient &client)
{
    const ProbeHooks hooks = Hooks();

    PreviousState = CurrentState;
    ReplyBytes = 0;

    const ProductSettings settings = ReadProbeSettings();
    AddressHost = settings.host.value;

    NameHost = hooks.nameHost ? hooks.nameHost() : QString();

    ProbeTarget = ProbeTarget == AddressHost ? NameHost : AddressHost;
    ProbeTimeout = settings.timeout.value;
    SoundsEnabled = settings.sounds.value;

    client.SetHost(ProbeTarget);
    client.SetOnReply(&EchoReplied);
    client.SetReceiveTimeout(ProbeTimeout);
    try {
        client.Ping(QByteArray(), 0);
    } catch (const IcmpError &e) {
        // Unresolved names and unusable sockets are unanswered cycles.
        LogProbeFailure(ProbeTarget, QString::fromUtf8(e.what()));
        if (e.code() == IcmpError::Code::NotPermitted && hooks.notPermitted && !g_toldNotPermitted.exchange(true)) {
            const QString text = ProbeNotPermittedText(QCoreApplication::applicationFilePath());
            Synchronize([&] { hooks.notPermitted(text); });
        }
    }

    if (ReplyBytes > 0)
        LogProbeFailure(ProbeTarget, QString());
    if (hooks.showResult && (!hooks.showNeeded || hooks.showNeeded()))
        Synchronize(hooks.showResult);
    // Connection history: the decided outcome of this cycle (to be moved
    // onto the per-cycle result observer).
    RecordCycleInHistory(CurrentState, NameHostAnswered, ReplyBytes > 0, LatencyText);
}

QString ProbeNotPermittedText(const QString &executablePath)
{
    return QStringLiteral("Не удаётся проверить соединение с сетью Интернет: система не разрешает программе "
                          "отправлять ICMP-запросы (ping).\n\n"
                          "Чтобы разрешить их, выполните от имени администратора одну из команд:\n\n"
                          "setcap cap_net_raw+ep %1\n\n"
                          "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n\n"
                          "и перезапустите программу.")
        .arg(executablePath);
}

Ping::Ping(QObject *parent) : QThread(parent)
{
    setObjectName(QStringLiteral("doPing"));
}

void Ping::run()
{
    setObjectName(QStringLiteral("doPing"));
    IcmpClient client;
    InitProbe(client);
    for (;;) {
        // Nothing may end the probe: the next cycle starts afresh.
        try {
            RunProbeCycle(client);
        } catch (const std::exception &e) {
            qCWarning(lcQvol) << "probe: cycle failed:" << e.what();
        } catch (...) {
            qCWarning(lcQvol) << "probe: cycle failed";
        }
        QThread::msleep(kProbePauseMs);
    }
}

} // namespace qvol
