#include "shell/ui/ProbeWiring.h"

#include "platform/Log.h"
#include "platform/Sound.h"
#include "platform/ui/Clipboard.h"
#include "probe/CycleHistory.h"
#include "platform/ui/Dialogs.h"
#include "probe/PublicIp.h"
#include "probe/ui/Texts.h"
#include "probe/ui/Unit2.h"
#include "shell/ui/Forms.h"
#include "shell/ui/Unit1.h"
#include "shell/ui/Unit7.h"
#include "store/Registry.h"

#include <QCoreApplication>
#include <QPointer>

namespace qvol::ui {

void ShowProbeResult(const ProbeResult &result)
{
    const ProbeView &v = result.view;
    if (v.logState && Form2)
        Form2->AppendLogLine(ProbeLogLine(result.when, StateHeadlineText(*v.logState)));
    if (Form7 && v.hintHeadline)
        Form7->ShowHeadline(StateHeadlineText(*v.hintHeadline));
    if (Form1)
        Form1->ShowProbeView(v);
    if (v.sound)
        PlaySoundAsync(*v.sound);
}

ProbeHooks WindowProbeHooks()
{
    ProbeHooks hooks;
    // The windows are never destroyed while the process runs.
    TForm1 *main = Form1;
    // The main window's name host is a build setting that never changes
    // while the program runs: read once here, not from the probe thread.
    hooks.nameHost = [host = main ? main->NameHost() : QString()] { return host; };
    hooks.roundTripShown = [main] { return main && main->OnScreen(); };
    // Connection history: every cycle's decided outcome, never waiting.
    hooks.everyCycle = [](const ProbeResult &r) {
        RecordCycleInHistory(r.view.state, r.view.nameHostAnswered,
                             r.answered ? std::optional<qint64>(r.roundTripMs) : std::nullopt, r.when);
    };
    hooks.show = &ShowProbeResult;
    hooks.notPermitted = [](const QString &program) { ShowMessage(ProbeNotPermittedText(program), MsgKind::Warning); };
    return hooks;
}

void StartProbe(Clock clock)
{
    // Lives as long as the process.
    // Connection history: the probe's cycles recorded beside the store.
    StartConnectionHistory(TRegistry::DefaultHivePath());
    auto *thread = new Ping(WindowProbeHooks(), std::move(clock));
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
    case PublicIpOutcome::Kind::Ok:
        if (form)
            form->ShowPublicIp(outcome.body);
        return;
    case PublicIpOutcome::Kind::SocketError:
        // Silent on the window: the label shows the prefix alone.
        qCInfo(lcQvol, "The public IP page cannot be reached: %s", qUtf8Printable(outcome.errorText));
        if (form)
            form->ShowPublicIp(QString());
        return;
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
}

void CopyIpToClipboard(const TForm1 *form)
{
    SetClipboardText(form ? form->PublicIp() : QString());
}

} // namespace qvol::ui
