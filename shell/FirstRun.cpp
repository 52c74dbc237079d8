#include "shell/FirstRun.h"

#include "store/Layout.h"
#include "store/Registry.h"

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
        DecideFirstRun(reg.ValueExists(layout::kFirstStart), reg.ValueExists(layout::kFirstStartEx));
    switch (step) {
    case FirstRunStep::Welcome:
        reg.WriteBool(layout::kFirstStart, true);
        reg.WriteBool(layout::kFirstStartEx, true);
        break;
    case FirstRunStep::ForgetHost:
        reg.DeleteValue(layout::kHost);
        reg.WriteBool(layout::kFirstStartEx, true);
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
