// The traffic sampler thread: an endless loop of sampling cycles with a
// pause of 5000 ms after each, for the life of the process.
#pragma once

#include "traffic/Sampler.h"

#include <QThread>

#include <functional>

class InetStatistics : public QThread {
    Q_OBJECT
public:
    struct Hooks {
        // The name of the adapter to measure; called on the sampler thread
        // at the start of every cycle.
        std::function<QString()> chosenAdapter;
        // Shows the figures; called on the sampler thread at the end of
        // every cycle once the chosen adapter has been found and stored, also
        // when it was not found in that cycle (the last sample again).
        std::function<void(const qvol::TrafficSample &)> handOver;
        // Shows a rule's notice; called on the sampler thread for each rule
        // that fires.
        qvol::RuleNotifier ruleNotice;
    };

    static constexpr int kPauseMs = 5000;

    explicit InetStatistics(Hooks hooks, int pauseMs = kPauseMs, qvol::Clock clock = qvol::Clock::System(),
                            qvol::AdapterSource source = &qvol::EnumerateAdapterCounters, QObject *parent = nullptr);

protected:
    void run() override;

private:
    Hooks m_hooks;
    int m_pauseMs;
    qvol::Clock m_clock;
    qvol::AdapterSource m_source;
};
