/*
 * Writes printf-style trace text to standard output, with the variadic form handing its argument
 * list to TraceV.
 */
#include "channel/console_trace.h"

#include <cstdio>

namespace vex {

void Trace(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  TraceV(format, arguments);
  va_end(arguments);
}

void TraceV(const char* format, va_list arguments) {
  std::vprintf(format, arguments);
  std::fflush(stdout);
}

}  // namespace vex
