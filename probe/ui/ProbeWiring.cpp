/*
 * Connects the probe's decisions to the windows. ShowProbeResult gathers the shared probe globals
 * into a ProbeInput and lets DecideProbeResult choose what to show. It writes the decided state
 * back, then applies each optional part of the view that is present: log line, headline, labels,
 * indicator colour, sound, tray icon and balloon. StartProbe installs the hooks through which the
 * probe reads the name host and reports back, then starts the Ping thread. LookupPublicIp fetches
 * the address on the calling thread and stores it in PublicIp, which CopyIpToClipboard reads.
 */
#include "probe/ui/ProbeWiring.h"

#include "platform/Sound.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Tray.h"
#include "probe/Ping.h"
#include "probe/PublicIp.h"
#include "probe/ui/Unit2.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/Forms.h"
#include "shell/ui/Unit1.h"
#include "shell/ui/Unit7.h"

#include <QDateTime>

namespace qvol::ui {

namespace {

// Returns null when the main form does not exist, so every caller checks the result.
QSystemTrayIcon *TrayIconFor(StateIcon icon)
{
    if (!Form1)
        return nullptr;
    switch (icon) {
    case StateIcon::Connected: return Form1->TrayIcon1;
    case StateIcon::Disconnected: return Form1->TrayIcon2;
    case StateIcon::DnsError: return Form1->TrayIcon3;
    }
    return nullptr;
}

// An empty optional leaves the label's current text as it is.
void SetText(TLabel *label, const std::optional<QString> &text)
{
    if (label && text)
        label->setText(*text);
}

} // namespace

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
    // Written back before anything is shown, so the next call starts from the decided state and
    // flag.
    CurrentState = v.state;
    NameHostAnswered = v.nameHostAnswered;

    if (v.logText && Form2 && Form2->Memo1)
        Form2->Memo1->appendPlainText(ProbeLogLine(QDateTime::currentDateTime(), *v.logText));
    if (Form7 && v.hintLabel3)
        Form7->ShowHeadline(*v.hintLabel3);
    if (Form1) {
        SetText(Form1->Label1, v.label1);
        SetText(Form1->Label4, v.label4);
        SetText(Form1->Label6, v.label6);
        SetText(Form1->Label12, v.label12);
        SetText(Form1->Label3, v.speedText);
        SetText(Form1->Label5, v.speedText);
        if (v.shapeColor && Form1->Shape1)
            Form1->Shape1->SetColor(*v.shapeColor);
    }
    if (v.sound)
        PlaySoundAsync(*v.sound);
    if (v.icon) {
        // Show the new icon before hiding the old one, so the notification
        // area never stands empty.
        if (QSystemTrayIcon *shown = TrayIconFor(*v.icon))
            shown->setVisible(true);
        // Every icon other than the new one is hidden.
        for (StateIcon other : {StateIcon::Connected, StateIcon::Disconnected, StateIcon::DnsError})
            if (other != *v.icon)
                if (QSystemTrayIcon *hidden = TrayIconFor(other))
                    hidden->setVisible(false);
    }
    if (v.balloonIcon)
        if (QSystemTrayIcon *tray = TrayIconFor(*v.balloonIcon))
            ShowTrayBalloon(tray, probe_text::kBalloonTitle, v.balloonText);
}

void StartProbe()
{
    ProbeHooks hooks;
    // Without the main form or its edit field, the probe gets an empty name host.
    hooks.nameHost = [] { return Form1 && Form1->Edit1 ? Form1->Edit1->text() : QString(); };
    hooks.showResult = &ShowProbeResult;
    hooks.notPermitted = [](const QString &text) { ShowMessage(text, MsgKind::Warning); };
    SetProbeHooks(std::move(hooks));
    // Lives as long as the process.
    auto *thread = new Ping;
    thread->start();
}

void LookupPublicIp(TForm1 *form)
{
    // Blocks the calling thread for at most the endpoint's time-out.
    const PublicIpOutcome outcome = FetchPublicIp();
    switch (outcome.kind) {
    case PublicIpOutcome::Kind::Ok: PublicIp = outcome.body; break;
    // The address is cleared, so the label below shows its prefix alone.
    case PublicIpOutcome::Kind::SocketError: PublicIp.clear(); break;
    case PublicIpOutcome::Kind::Failed:
        // Reported like any error that escapes a handler; the label keeps
        // its design text.
        ShowMessage(outcome.errorText, MsgKind::Error);
        return;
    }
    if (form && form->Label2)
        form->Label2->setText(PublicIpLabel(PublicIp));
}

void CopyIpToClipboard()
{
    SetClipboardText(PublicIp);
}

} // namespace qvol::ui
