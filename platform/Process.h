// Ending the process.
#pragma once

namespace qvol {

// Flushes the C and C++ standard streams and ends the process at once with
// `status`: no destructors, no atexit handlers, worker threads end with the
// process. Store writes are committed by their handles before this point.
[[noreturn]] void ExitProcessNow(int status);

} // namespace qvol
