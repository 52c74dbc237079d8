#include "shell/ui/SamplerWiring.h"

#include "platform/Synchronize.h"
#include "shell/ui/Forms.h"
#include "shell/ui/Unit1.h"
#include "shell/ui/Unit7.h"
#include "store/Settings.h"
#include "traffic/AdapterChoice.h"
#include "traffic/InetStatistics.h"
#include "traffic/ui/Unit3.h"

namespace qvol::ui {

QString ChosenAdapter()
{
    // The adapter choice is made before the sampler starts and lives as long
    // as the process; it hands this thread a copy of its choice.
    if (const AdapterChoice *adapters = Adapters)
        return adapters->Published();
    static thread_local SettingsLog log(QStringLiteral("sampler"));
    static thread_local PolledProductSettings settings;
    const ProductSettings stored = settings.Read();
    log.Report(stored);
    // The routes are enumerated only when the default adapter is asked for.
    if (!stored.currentAdapter.value.isEmpty())
        return stored.currentAdapter.value;
    return DefaultAdapter(EnumerateAdaptersWithRoutes());
}

void HandOver(const TrafficSample &sample)
{
    // Every sample is handed over, most of them with the lines of the last:
    // those are left where they are, without a wake-up of the windows.
    if (Form1 && Form1->ShowsTraffic(sample))
        return;
    Synchronize([&sample] {
        if (Form1)
            Form1->ShowTraffic(sample);
        if (Form7)
            Form7->ShowTraffic(sample);
    });
}

void ShowRuleNotice(const RuleNotice &notice)
{
    Synchronize([&notice] {
        if (Form3)
            Form3->ShowNotification(notice);
    });
}

void StartSampler()
{
    static InetStatistics *sampler = nullptr;
    if (sampler)
        return;
    // Lives as long as the process.
    sampler = new InetStatistics({&ChosenAdapter, &HandOver, &ShowRuleNotice});
    sampler->start();
}

} // namespace qvol::ui
