// The console's trace of the locator's steps.
#pragma once

#include "link/agent_locator.h"

namespace vex {

// Prints the text when lines is Print and flushes it at once: an agent started
// on the same console writes between our lines, and a line without an end
// must be visible before the wait that follows it.
[[gnu::format(printf, 2, 3)]] void LocatorLine(ConsoleLines lines, const char* format, ...);

}  // namespace vex
