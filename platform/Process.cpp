/*
 * Flushes the C++ and C streams by hand, because _exit skips every flush.
 */
#include "platform/Process.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace qvol {

void ExitProcessNow(int status)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace qvol
