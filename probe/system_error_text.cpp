/*
 * Turns system error codes into text in a caller's buffer, and prints the calling thread's last
 * error through it, or the bare number when there is no text.
 */
#include <cstdio>
#include <string>

#include "link/locator_console.h"
#include "probe/probe.h"

namespace vex::probe {

// The layer gives the system's own text (strerror's on Linux) in its default
// language.
bool SystemErrorText(SystemErrorCode code, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return false;
  const std::string text = vex::SystemErrorText(code);
  // Keeps one place for the NUL: 200 bytes hold at most 199 characters. Size 0 has returned
  // already, so size - 1 cannot wrap.
  const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
  text.copy(buffer, length);
  buffer[length] = '\0';
  return length > 0;
}

SystemErrorCode PrintLastError() {
  const SystemErrorCode code = LastSystemError();
  char text[ERROR_TEXT_SIZE];
  if (SystemErrorText(code, text, sizeof text))
    LocatorLine(ConsoleLines::Print, "-ERROR- %s\n", text);
  else
    LocatorLine(ConsoleLines::Print, "-ERROR- GetLastError=%d\n", static_cast<int>(code));
  return code;
}

}  // namespace vex::probe
