/*
 * Chooses a one-time step from whether the two first-run flags are present, then writes the flags
 * so a later start sees both and does nothing; ApplyFirstRunFlags opens the product key, reads,
 * applies and closes it.
 */
#include "shell/FirstRun.h"

#include "store/Layout.h"
#include "store/Registry.h"
#include "store/Settings.h"

namespace qvol {

FirstRunStep DecideFirstRun(bool hasFirstStart, bool hasFirstStartEx)
{
    if (!hasFirstStart)
        return FirstRunStep::Welcome;
    if (!hasFirstStartEx)
        return FirstRunStep::ForgetHost;
    return FirstRunStep::Nothing;
}

FirstRunStep ApplyFirstRunFlags(TRegistry &reg)
{
    reg.OpenKey(layout::kProductKey, true);
    const FirstRunStep step =
        DecideFirstRun(ReadSetting(reg, setting::kFirstStart).value, ReadSetting(reg, setting::kFirstStartEx).value);
    switch (step) {
    case FirstRunStep::Welcome:
        WriteSetting(reg, setting::kFirstStart, true);
        WriteSetting(reg, setting::kFirstStartEx, true);
        break;
    case FirstRunStep::ForgetHost:
        // The host is forgotten before FirstStartEx is written, so a start that fails between them
        // takes this step again.
        ForgetSetting(reg, setting::kHost);
        WriteSetting(reg, setting::kFirstStartEx, true);
        break;
    case FirstRunStep::Nothing: break;
    }
    reg.CloseKey();
    return step;
}

FirstRunStep ApplyFirstRunFlags()
{
    TRegistry reg;
    return ApplyFirstRunFlags(reg);
}

} // namespace qvol
