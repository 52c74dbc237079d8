#include "shell/ui/SamplerWiring.h"

#include "platform/Synchronize.h"
#include "shell/ui/Forms.h"
#include "shell/ui/Unit1.h"
#include "shell/ui/Unit7.h"
#include "store/Settings.h"
#include "traffic/AdapterChoice.h"
#include "traffic/InetStatistics.h"
#include "traffic/ui/Unit3.h"

#include <mutex>
#include <optional>

namespace qvol::ui {

namespace {

// The texts of the last hand-over, while the windows still show them.
struct LastHandOver {
    std::mutex mutex;
    std::optional<HandOverTexts> texts;
};
LastHandOver &Last()
{
    static LastHandOver *last = new LastHandOver; // the sampler thread outlives main
    return *last;
}

} // namespace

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

void HandOver(const HandOverTexts &t)
{
    LastHandOver &last = Last();
    {
        std::lock_guard<std::mutex> lock(last.mutex);
        if (last.texts == t)
            return; // on the screen already
    }
    Synchronize([&t, &last] {
        if (Form1)
            Form1->ShowTraffic(t);
        if (Form7)
            Form7->ShowSpeeds(t.hintDownload, t.hintUpload);
        std::lock_guard<std::mutex> lock(last.mutex);
        last.texts = t;
    });
}

void ForgetHandOver()
{
    LastHandOver &last = Last();
    std::lock_guard<std::mutex> lock(last.mutex);
    last.texts.reset();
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
    SetRuleNotifier(&ShowRuleNotice);
    if (Form1)
        QObject::connect(Form1, &TForm1::speedLinesReplaced, Form1, &ForgetHandOver);
    // Lives as long as the process.
    sampler = new InetStatistics({&ChosenAdapter, &HandOver});
    sampler->start();
}

} // namespace qvol::ui
