// Creates and starts the traffic sampler thread, wired to the windows.
#pragma once

namespace qvol::ui {
void StartSampler();
}
