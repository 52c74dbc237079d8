// Giving memory back to the system.
#pragma once

namespace qvol {

// Returns the free pages of every heap of the process (the main one and the
// worker threads' arenas) to the system. The C library keeps what a burst
// of work freed (start-up, a window's pictures and layouts) for later use;
// a program that then idles for hours has no later use for most of it.
void ReleaseFreeMemory();

} // namespace qvol
