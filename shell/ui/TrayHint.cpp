/*
 * Builds the hint's HintTimeline from the clock, the cursor, the primary screen and the tray
 * panel, and gives it to both windows. A TrayHover then feeds the main window the pointer moves
 * and clicks it sees over the main window's icons.
 */
#include "shell/ui/TrayHint.h"

#include "shell/HintTimeline.h"
#include "shell/ui/TrayHover.h"
#include "shell/ui/Unit1.h"
#include "shell/ui/Unit7.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace qvol::ui {

void ConnectTrayHint(TForm1 *main, TForm7 *hint, Clock clock)
{
    // Nothing is wired when either window is missing.
    if (!main || !hint)
        return;
    HintTimeline::Environment env;
    env.clock = std::move(clock);
    env.cursor = [] { return QCursor::pos(); };
    env.screen = [] {
        const QScreen *primary = QGuiApplication::primaryScreen();
        return primary ? primary->geometry() : QRect();
    };
    // The panel the icon is docked in, else the band of the screen's edge
    // that the work area leaves out and the pointer is in.
    env.panel = [main = QPointer<TForm1>(main)] {
        if (main)
            for (const TrayItem *icon : main->TrayIcons())
                if (const QRect panel = icon->PanelGeometry(); !panel.isEmpty())
                    return panel;
        const QScreen *primary = QGuiApplication::primaryScreen();
        return primary ? PanelBand(primary->geometry(), primary->availableGeometry(), QCursor::pos()) : QRect();
    };
    // Parented to the hint window, as is the hover below, so both go with it.
    auto *timeline = new HintTimeline(std::move(env), hint);
    timeline->setObjectName(QStringLiteral("HintTimeline"));
    main->AttachHint(timeline);
    hint->AttachHint(timeline);

    auto *hover = new TrayHover(main->TrayIcons(), TrayHover::SystemEnvironment(), hint);
    QObject::connect(hover, &TrayHover::mouseMove, main, [main](QPoint p) { main->TrayIcon1MouseMove(p.x(), p.y()); });
    QObject::connect(hover, &TrayHover::mouseButton, main, &TForm1::TrayIcon1MouseDown);
    QObject::connect(hover, &TrayHover::iconWindowsChanged, main, &TForm1::TrayMayHaveChanged);
    QObject::connect(main, &TForm1::trayIconMade, hover, &TrayHover::AddIcon);
    QObject::connect(hint, &TForm7::textsChanged, hover, [hover, hint] { hover->SetHintText(hint->HintText()); });
    // textsChanged reports only later changes; this hands the hover the current lines.
    hover->SetHintText(hint->HintText());
}

} // namespace qvol::ui
