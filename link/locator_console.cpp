#include "link/locator_console.h"

#include <cstdarg>
#include <cstdio>

namespace vex {

void LocatorLine(ConsoleLines lines, const char* format, ...) {
  if (lines != ConsoleLines::Print) return;
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  std::fflush(stdout);
}

}  // namespace vex
