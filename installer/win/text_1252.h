// The installer's texts are kept in UTF-8; the window and message boxes of
// Windows take them in the Windows-1252 code page.
#pragma once

#include <string>

namespace vex::installer {

// Every character that the code page has becomes its byte; any other
// character, and any malformed sequence, becomes '?'.
std::string ToWindows1252(const std::string& utf8);

}  // namespace vex::installer
