// The agent's trace lines go to standard output as they are written, so that
// a shared console or a test reading the pipe sees each line at once.
#pragma once

namespace vex {

[[gnu::format(printf, 1, 2)]] void Trace(const char* format, ...);

}  // namespace vex
