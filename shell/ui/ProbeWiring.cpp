#include "shell/ui/ProbeWiring.h"

#include "platform/Sound.h"
#include "platform/ui/Clipboard.h"
#include "probe/Ping.h"
#include "probe/PublicIp.h"
#include "probe/ui/Unit2.h"
#include "platform/ui/Dialogs.h"
#include "shell/ui/Forms.h"
#include "shell/ui/Unit1.h"
#include "shell/ui/Unit7.h"

#include <QDateTime>

namespace qvol::ui {

void ShowProbeResult()
{
    ProbeInput in;
    in.current = CurrentState;
    in.previous = PreviousState;
    in.nameHostAnswered = NameHostAnswered;
    in.targetIsNameHost = ProbeTarget == NameHost;
    in.answered = ReplyBytes > 0;
    in.latencyText = LatencyText;
    in.mainWindowVisible = Form1 && Form1->isVisible();
    in.soundsEnabled = SoundsEnabled;

    const ProbeView v = DecideProbeResult(in);
    CurrentState = v.state;
    NameHostAnswered = v.nameHostAnswered;

    if (v.logText && Form2)
        Form2->AppendLogLine(ProbeLogLine(QDateTime::currentDateTime(), *v.logText));
    if (Form7 && v.hintHeadline)
        Form7->ShowHeadline(*v.hintHeadline);
    if (Form1)
        Form1->ShowProbeView(v);
    if (v.sound)
        PlaySoundAsync(*v.sound);
}

void StartProbe()
{
    ProbeHooks hooks;
    hooks.nameHost = [] { return Form1 ? Form1->NameHost() : QString(); };
    hooks.showResult = &ShowProbeResult;
    hooks.notPermitted = [](const QString &text) { ShowMessage(text, MsgKind::Warning); };
    SetProbeHooks(std::move(hooks));
    // Lives as long as the process.
    auto *thread = new Ping;
    thread->start();
}

void LookupPublicIp(TForm1 *form)
{
    const PublicIpOutcome outcome = FetchPublicIp();
    switch (outcome.kind) {
    case PublicIpOutcome::Kind::Ok: PublicIp = outcome.body; break;
    case PublicIpOutcome::Kind::SocketError: PublicIp.clear(); break;
    case PublicIpOutcome::Kind::Failed:
        // Reported like any error that escapes a handler; the label keeps
        // its design text.
        ShowMessage(outcome.errorText, MsgKind::Error);
        return;
    }
    if (form)
        form->ShowPublicIp(PublicIpLabel(PublicIp));
}

void CopyIpToClipboard()
{
    SetClipboardText(PublicIp);
}

} // namespace qvol::ui
