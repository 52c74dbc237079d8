#include "shell/ui/SamplerWiring.h"

#include "platform/Synchronize.h"
#include "settings/ui/Unit4.h"
#include "shell/ui/Forms.h"
#include "shell/ui/Unit1.h"
#include "shell/ui/Unit7.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "traffic/InetStatistics.h"
#include "traffic/ui/Unit3.h"

namespace qvol::ui {

QString ChosenAdapter()
{
    bool fromDialog = false;
    QString name;
    Synchronize([&] {
        if (Form4) {
            fromDialog = true;
            name = Form4->ChosenAdapter();
        }
    });
    if (fromDialog)
        return name;
    {
        TRegistry reg;
        reg.OpenKey(layout::kProductKey, true);
        if (reg.ValueExists(layout::kCurrentAdapter))
            name = reg.ReadString(layout::kCurrentAdapter);
        reg.CloseKey();
        if (!name.isEmpty())
            return name;
    }
    return DefaultAdapter(EnumerateAdaptersWithRoutes());
}

void HandOver(const HandOverTexts &t)
{
    Synchronize([&t] {
        if (Form1)
            Form1->ShowTraffic(t);
        if (Form7)
            Form7->ShowSpeeds(t.hintDownload, t.hintUpload);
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
    SetRuleNotifier(&ShowRuleNotice);
    // Lives as long as the process.
    sampler = new InetStatistics({&ChosenAdapter, &HandOver});
    sampler->start();
}

} // namespace qvol::ui
