#include "shell/ui/ProbeWiring.h"

#include "platform/Log.h"
#include "platform/Sound.h"
#include "platform/ui/Clipboard.h"
#include "probe/CycleHistory.h"
#include "probe/Ping.h"
#include "probe/PublicIp.h"
#include "probe/ui/Unit2.h"
#include "platform/ui/Dialogs.h"
#include "shell/ui/Forms.h"
#include "shell/ui/Unit1.h"
#include "shell/ui/Unit7.h"
#include "store/Registry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>

#include <mutex>

namespace qvol::ui {

namespace {

// The cycle's outcome as the decision takes it.
ProbeInput CycleInput(bool mainWindowVisible)
{
    ProbeInput in;
    in.current = CurrentState;
    in.previous = PreviousState;
    in.nameHostAnswered = NameHostAnswered;
    in.targetIsNameHost = ProbeTarget == NameHost;
    in.answered = ReplyBytes > 0;
    in.latencyText = LatencyText;
    in.mainWindowVisible = mainWindowVisible;
    in.soundsEnabled = SoundsEnabled;
    return in;
}

// What the views shown so far left on the main window's state controls: the
// last value each got. Nothing else writes those controls.
struct ShownState {
    std::mutex mutex;
    std::optional<QString> detail;
    std::optional<QString> dnsLine;
    std::optional<quint32> colour;
    std::optional<StateIcon> icon;
};
ShownState &Shown()
{
    static ShownState *shown = new ShownState; // the probe thread outlives main
    return *shown;
}

template <typename T> bool Keeps(const std::optional<T> &shown, const std::optional<T> &wanted)
{
    return !wanted || shown == wanted;
}

} // namespace

bool ProbeResultNeedsShowing()
{
    const ProbeView v = DecideProbeResult(CycleInput(Form1 && Form1->OnScreen()));
    if (v.changed || v.headline || v.latencyLine || v.speedText || v.hintHeadline || v.logText || v.balloonIcon ||
        v.sound)
        return true;
    {
        ShownState &shown = Shown();
        std::lock_guard<std::mutex> lock(shown.mutex);
        if (!Keeps(shown.detail, v.detail) || !Keeps(shown.dnsLine, v.dnsLine) || !Keeps(shown.colour, v.stateColour) ||
            !Keeps(shown.icon, v.icon))
            return true;
    }
    // What ShowProbeResult would do besides showing the same again.
    CurrentState = v.state;
    NameHostAnswered = v.nameHostAnswered;
    return false;
}

void ShowProbeResult()
{
    const ProbeView v = DecideProbeResult(CycleInput(Form1 && Form1->isVisible()));
    CurrentState = v.state;
    NameHostAnswered = v.nameHostAnswered;

    if (v.logText && Form2)
        Form2->AppendLogLine(ProbeLogLine(QDateTime::currentDateTime(), *v.logText));
    if (Form7 && v.hintHeadline)
        Form7->ShowHeadline(*v.hintHeadline);
    if (Form1) {
        Form1->ShowProbeView(v);
        ShownState &shown = Shown();
        std::lock_guard<std::mutex> lock(shown.mutex);
        if (v.detail)
            shown.detail = v.detail;
        if (v.dnsLine)
            shown.dnsLine = v.dnsLine;
        if (v.stateColour)
            shown.colour = v.stateColour;
        if (v.icon)
            shown.icon = v.icon;
    }
    if (v.sound)
        PlaySoundAsync(*v.sound);
}

void StartProbe()
{
    ProbeHooks hooks;
    // The main window's name host is a build setting that never changes
    // while the program runs: read once here, not from the probe thread.
    hooks.nameHost = [host = Form1 ? Form1->NameHost() : QString()] { return host; };
    hooks.showResult = &ShowProbeResult;
    hooks.showNeeded = &ProbeResultNeedsShowing;
    hooks.notPermitted = [](const QString &text) { ShowMessage(text, MsgKind::Warning); };
    SetProbeHooks(std::move(hooks));
    // Connection history: the probe's cycles recorded beside the store.
    StartConnectionHistory(TRegistry::DefaultHivePath());
    // Lives as long as the process.
    auto *thread = new Ping;
    thread->start();
}

PublicIpLookup *LookupPublicIp(TForm1 *form)
{
    // Lives as long as the main window (one lookup per run).
    auto *lookup = new PublicIpLookup(form ? static_cast<QObject *>(form) : qApp);
    QObject::connect(
        lookup, &PublicIpLookup::finished, lookup,
        [form = QPointer<TForm1>(form)](const PublicIpOutcome &outcome) { ShowPublicIpOutcome(form, outcome); });
    lookup->Start();
    return lookup;
}

void ShowPublicIpOutcome(TForm1 *form, const PublicIpOutcome &outcome)
{
    switch (outcome.kind) {
    case PublicIpOutcome::Kind::Ok: PublicIp = outcome.body; break;
    case PublicIpOutcome::Kind::SocketError:
        // Silent on the window: the label shows the prefix alone.
        qCInfo(lcQvol, "The public IP page cannot be reached: %s", qUtf8Printable(outcome.errorText));
        PublicIp.clear();
        break;
    case PublicIpOutcome::Kind::Failed: {
        // Reported like any error that escapes a handler; the label keeps
        // its design text. Not before the start-up has run: the box is
        // modal, and the welcome window of a first start would otherwise
        // come up over it, blocked by it. Queued, so that the start-up ends
        // before the box's own event loop runs.
        qCWarning(lcQvol, "The public IP lookup failed: %s", qUtf8Printable(outcome.errorText));
        const QString text = outcome.errorText;
        if (form && !form->StartedUp())
            QObject::connect(
                form, &TForm1::startedUp, form, [text] { ShowMessage(text, MsgKind::Error); },
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        else
            ShowMessage(text, MsgKind::Error);
        return;
    }
    }
    if (form)
        form->ShowPublicIp(PublicIpLabel(PublicIp));
}

void CopyIpToClipboard()
{
    SetClipboardText(PublicIp);
}

} // namespace qvol::ui
