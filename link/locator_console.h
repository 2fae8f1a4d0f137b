// The console's trace of the locator's steps.
#pragma once

#include "link/agent_locator.h"

namespace vex {

// Traces the text when lines is Print.
[[gnu::format(printf, 2, 3)]] void LocatorLine(ConsoleLines lines, const char* format, ...);

}  // namespace vex
