#include "channel/system_error.h"

#include <cerrno>
#include <cstring>

namespace vex {

SystemErrorCode LastSystemError() { return errno; }

void SetLastSystemError(SystemErrorCode code) { errno = code; }

std::string SystemErrorText(SystemErrorCode code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which need not be in the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace vex
