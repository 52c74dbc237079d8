#include "probe/Ping.h"

#include "platform/IcmpClient.h"
#include "platform/Log.h"
#include "platform/Synchronize.h"

#include <QCoreApplication>
#include <QScopeGuard>

namespace qvol {

ProbeCycle::ProbeCycle(IcmpClient &client, ProbeHooks hooks, Clock clock)
    : m_client(client), m_hooks(std::move(hooks)), m_clock(std::move(clock))
{
    m_client.SetPacketSize(kProbePacketSize);
}

// Why an echo could not be sent (a name that does not resolve, an unusable
// socket), logged when the reason for a target changes rather than at every
// cycle; an answer clears it. Offline that is one line, not one every six
// seconds.
void ProbeCycle::LogFailure(const QString &target, const QString &reason)
{
    if (m_failures.value(target) == reason)
        return;
    if (m_failures.size() > 16)
        m_failures.clear();
    m_failures.insert(target, reason);
    if (!reason.isEmpty())
        qCInfo(lcQvol) << "probe: cannot send to" << target << "-" << reason;
}

// The settings a cycle uses. The probe looks at them every cycle, so that a
// corrected value is used from the next one on; what cannot be used is
// logged when it is first met or changes, not every three seconds.
ProductSettings ProbeCycle::ReadSettings()
{
    ProductSettings s = m_settings.Read();
    m_settingsLog.Report(s);
    return s;
}

ProbeResult ProbeCycle::Run()
{
    ProbeResult r;
    const ProductSettings settings = ReadSettings();
    r.addressHost = settings.host.value;
    const QString nameHost = m_hooks.nameHost ? m_hooks.nameHost() : QString();
    m_target = m_target == r.addressHost ? nameHost : r.addressHost;
    r.host = m_target;
    r.hostIsNameHost = m_target == nameHost;
    r.timeoutMs = settings.timeout.value;
    r.soundsEnabled = settings.sounds.value;

    m_client.SetHost(m_target);
    const auto forgetReply = qScopeGuard([this] { m_client.SetOnReply(nullptr); });
    m_client.SetOnReply([&r](const IcmpReply &reply) {
        r.roundTripMs = reply.rttMs;
        r.replyBytes = reply.bytes;
    });
    m_client.SetReceiveTimeout(r.timeoutMs);
    try {
        m_client.Ping(QByteArray(), 0);
    } catch (const IcmpError &e) {
        // Unresolved names and unusable sockets are unanswered cycles.
        LogFailure(m_target, QString::fromUtf8(e.what()));
        if (e.code() == IcmpError::Code::NotPermitted && m_hooks.notPermitted && !m_toldNotPermitted) {
            m_toldNotPermitted = true;
            const QString program = QCoreApplication::applicationFilePath();
            Synchronize([&] { m_hooks.notPermitted(program); });
        }
    }
    r.answered = r.replyBytes > 0;
    if (r.answered)
        LogFailure(m_target, QString());

    return Conclude(std::move(r));
}

ProbeResult ProbeCycle::Conclude(ProbeResult r)
{
    r.previous = m_state;
    if (!r.answered)
        r.roundTripMs = 0;
    ProbeInput in;
    in.current = in.previous = m_state;
    in.nameHostAnswered = m_nameHostAnswered;
    in.targetIsNameHost = r.hostIsNameHost;
    in.answered = r.answered;
    in.roundTripMs = r.roundTripMs;
    in.roundTripShown = m_hooks.roundTripShown && m_hooks.roundTripShown();
    in.soundsEnabled = r.soundsEnabled;
    r.view = DecideProbeResult(in);
    m_state = r.view.state;
    m_nameHostAnswered = r.view.nameHostAnswered;
    r.changesScreen = m_shown.Changes(r.view);
    r.when = m_clock.localNow();

    if (m_hooks.everyCycle)
        m_hooks.everyCycle(r);
    if (r.changesScreen && m_hooks.show) {
        m_shown.Shown(r.view);
        Synchronize([&] { m_hooks.show(r); });
    }
    return r;
}

Ping::Ping(ProbeHooks hooks, Clock clock, QObject *parent)
    : QThread(parent), m_hooks(std::move(hooks)), m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("doPing"));
}

void Ping::run()
{
    setObjectName(QStringLiteral("doPing"));
    IcmpClient client;
    ProbeCycle cycle(client, m_hooks, m_clock);
    for (;;) {
        // Nothing may end the probe: the next cycle starts afresh.
        try {
            cycle.Run();
        } catch (const std::exception &e) {
            qCWarning(lcQvol) << "probe: cycle failed:" << e.what();
        } catch (...) {
            qCWarning(lcQvol) << "probe: cycle failed";
        }
        QThread::msleep(kProbePauseMs);
    }
}

} // namespace qvol
