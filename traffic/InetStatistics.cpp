#include "traffic/InetStatistics.h"

#include "platform/Log.h"

#include <algorithm>

InetStatistics::InetStatistics(Hooks hooks, int pauseMs, qvol::Clock clock, qvol::AdapterSource source, QObject *parent)
    : QThread(parent), m_hooks(std::move(hooks)), m_pauseMs(pauseMs), m_clock(std::move(clock)),
      m_source(std::move(source))
{
    // The thread carries this name in debuggers and in ps -L.
    setObjectName(QStringLiteral("IS"));
}

void InetStatistics::run()
{
    qvol::SamplerCycle cycle(m_clock, m_source, m_hooks.ruleNotice);
    // The program never asks the sampler to stop; the check only lets a
    // test (or an orderly shutdown) end the loop.
    while (!isInterruptionRequested()) {
        // Nothing that goes wrong in one cycle ends the thread.
        try {
            const QString chosen = m_hooks.chosenAdapter ? m_hooks.chosenAdapter() : QString();
            cycle.Run(chosen);
        } catch (const std::exception &e) {
            qCWarning(lcQvol) << "sampler: cycle failed:" << e.what();
        } catch (...) {
            qCWarning(lcQvol) << "sampler: cycle failed";
        }
        // Until the chosen adapter has been found once there is nothing to
        // show: the windows keep their "no data" texts.
        try {
            if (m_hooks.handOver && cycle.Sample())
                m_hooks.handOver(*cycle.Sample());
        } catch (const std::exception &e) {
            qCWarning(lcQvol) << "sampler: hand-over failed:" << e.what();
        } catch (...) {
            qCWarning(lcQvol) << "sampler: hand-over failed";
        }
        // One sleep per cycle: waking up more often would cost more CPU
        // than the cycle itself.
        msleep(quint64(std::max(0, m_pauseMs)));
    }
}
