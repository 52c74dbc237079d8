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

// Shows a sample on the main window (speed, amount and adapter lines) and
// the pop-up hint (speed lines). A sample whose lines the main window shows
// already wakes no window.
void HandOver(const TrafficSample &sample);

// Fills and shows the notification window with a rule's notice.
void ShowRuleNotice(const RuleNotice &notice);

} // namespace qvol::ui
