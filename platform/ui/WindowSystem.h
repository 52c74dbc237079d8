// The window system the program runs on, and what it allows.
#pragma once

class QWidget;

namespace qvol::ui {

// Chooses Qt's platform before the application object is made: Wayland
// natively on a Wayland session (WAYLAND_DISPLAY set and Qt's Wayland
// plug-in installed, with X11 as Qt's fallback), X11 otherwise. A
// QT_QPA_PLATFORM the user set is left as it is. The choice reaches Qt
// through QT_QPA_PLATFORM; ForgetPlatformChoice takes it out of the
// environment again once the application object exists, so programs
// started from this one (the browser) choose for themselves.
void ChoosePlatform();
void ForgetPlatformChoice();

// Whether the platform can make a whole window translucent
// (QWidget::setWindowOpacity): X11 can, Wayland cannot; there a window
// paints its translucency itself (a translucent background and alpha in
// its painting).
bool WindowOpacityWorks();

} // namespace qvol::ui
