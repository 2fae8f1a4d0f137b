// Trace lines of the console programs (the agent and the test console). Each
// is written and flushed at once: programs that share a console write between
// each other's lines, and a line without an end must show before the wait
// that follows it.
#pragma once

#include <cstdarg>

namespace vex {

[[gnu::format(printf, 1, 2)]] void Trace(const char* format, ...);
[[gnu::format(printf, 1, 0)]] void TraceV(const char* format, va_list arguments);

}  // namespace vex
