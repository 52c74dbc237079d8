// Creates and starts the traffic sampler thread, wired to the windows, and
// the hooks by which the sampler thread meets the windows. The hooks run on
// the sampler thread and reach the windows through a synchronous call.
#pragma once

#include "traffic/Rules.h"
#include "traffic/Sampler.h"

namespace qvol::ui {

void StartSampler();

// The adapter to measure: the adapter choice's (Adapters) once it exists;
// before that the saved "CurrentAdapter", else the default adapter. Called
// on the sampler's thread.
QString ChosenAdapter();

// Shows the speed and amount lines on the main window and the pop-up hint
// and the adapter line on the main window. Texts the windows show already,
// those of the last hand-over, are not handed over again.
void HandOver(const HandOverTexts &texts);
// The windows replaced what the last hand-over showed: the next one is made
// whatever its texts.
void ForgetHandOver();

// Fills and shows the notification window with a rule's notice.
void ShowRuleNotice(const RuleNotice &notice);

} // namespace qvol::ui
