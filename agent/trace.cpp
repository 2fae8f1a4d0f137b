/*
 * Passes its printf-style arguments to vprintf, adding no newline of its own.
 */
#include "agent/trace.h"

#include <cstdarg>
#include <cstdio>

namespace vex {

void Trace(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  std::fflush(stdout);
}

}  // namespace vex
