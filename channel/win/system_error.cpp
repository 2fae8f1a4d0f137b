/*
 * Reads and sets the calling thread's last Win32 error and turns codes into text.
 */
#include "channel/system_error.h"

#include <windows.h>

namespace vex {

namespace {

// Texts as the system stores them; a longer one is cut.
constexpr DWORD MAX_TEXT_LENGTH = 4095;

}  // namespace

SystemErrorCode LastSystemError() { return static_cast<SystemErrorCode>(GetLastError()); }

void SetLastSystemError(SystemErrorCode code) { SetLastError(static_cast<DWORD>(code)); }

// The system allocates the buffer, so it is copied and then freed with LocalFree. Inserts such as
// %1 stay as they are, because no arguments are supplied. A code without a text gives an empty
// string.
std::string SystemErrorText(SystemErrorCode code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), LANG_SYSTEM_DEFAULT, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result;
  if (length > 0 && text != nullptr) result.assign(text, length < MAX_TEXT_LENGTH ? length : MAX_TEXT_LENGTH);
  if (text != nullptr) LocalFree(text);
  return result;
}

}  // namespace vex
