/*
 * Formats events as single lines of text for standard output. TraceBytes and TraceText put the
 * local wall-clock time before the tag and pass the finished line to TracePlain, which does the
 * writing and flushing.
 */
#include "tools/terminal_simulator/trace.h"

#include <cstdio>
#include <ctime>

#include "tools/common/hex_text.h"

namespace vex {

namespace {

std::string TimeStamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[32];
  // Nanoseconds are cut, not rounded, so 999999999 gives 999 and never a four-digit 1000.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min,
                local.tm_sec, now.tv_nsec / 1000000);
  return text;
}

}  // namespace

void TraceBytes(const char* tag, const std::uint8_t* bytes, std::size_t count,
                const std::string& note) {
  std::string line = TimeStamp() + " " + tag + " " + HexBytes(bytes, count);
  if (!note.empty()) line += " (" + note + ")";
  TracePlain(line);
}

void TraceText(const char* tag, const std::string& text) {
  TracePlain(TimeStamp() + " " + tag + " " + text);
}

void TracePlain(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace vex
