/*
 * Writes each verdict or note as a line and flushes it at once, since a piped standard output
 * would otherwise hold it back while AwaitLine blocks for the reader's answer. Failed checks are
 * counted for the host's exit code.
 */
#include "tests/win/host_report.h"

#include <cstdarg>
#include <cstdio>

namespace vex::test {

bool HostReport::Check(bool passed, const char* what) {
  std::printf("%s %s\n", passed ? "ok" : "FAIL", what);
  std::fflush(stdout);
  if (!passed) ++failures_;
  return passed;
}

void HostReport::Note(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::fputs("note ", stdout);
  std::vprintf(format, arguments);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  va_end(arguments);
}

bool AwaitLine() {
  // A line of more than 255 characters would be taken in parts, each counting as an answer.
  char line[256];
  return std::fgets(line, sizeof line, stdin) != nullptr;
}

}  // namespace vex::test
