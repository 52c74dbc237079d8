// The wiring of the pop-up hint to the notification-area icons.
#pragma once

#include "platform/Clock.h"

class TForm1;
class TForm7;

namespace qvol::ui {

// Joins the main window's tray icons and timers and the hint window through
// one timeline on `clock`, and watches the pointer over the icons. Lives as
// long as the hint window.
void ConnectTrayHint(TForm1 *main, TForm7 *hint, Clock clock = Clock::System());

} // namespace qvol::ui
