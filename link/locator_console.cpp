/*
 * Formats a locator step's arguments for TraceV, or returns before touching them when lines is not
 * Print.
 */
#include "link/locator_console.h"

#include <cstdarg>

#include "channel/console_trace.h"

namespace vex {

void LocatorLine(ConsoleLines lines, const char* format, ...) {
  if (lines != ConsoleLines::Print) return;
  va_list arguments;
  va_start(arguments, format);
  TraceV(format, arguments);
  va_end(arguments);
}

}  // namespace vex
