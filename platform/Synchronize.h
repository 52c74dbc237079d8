// Runs a function on the user-interface thread and waits until it has run:
// the hand-over of the worker threads. Called on the user-interface thread
// itself, the function runs at once.
#pragma once

#include <functional>

namespace qvol {

void Synchronize(const std::function<void()> &fn);

} // namespace qvol
