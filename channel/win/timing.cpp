/*
 * Suspends the calling thread; 0 merely gives up its time slice.
 */
#include "channel/timing.h"

#include <windows.h>

namespace vex {

void SleepMilliseconds(std::uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace vex
