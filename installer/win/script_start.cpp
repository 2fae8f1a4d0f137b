#include "script_start.h"

#include <windows.h>

#include "system_version.h"

namespace vex::installer {

namespace {

constexpr char NT_INTERPRETER[] = "\\cmd.exe";           // in the system folder
constexpr char WINDOWS95_INTERPRETER[] = "\\COMMAND.COM";  // in the Windows folder

// The interpreter by its full path, so that none in the current folder runs instead.
bool InterpreterPath(SystemFamily family, std::string& out) {
  char folder[MAX_PATH];
  const UINT length = family == SystemFamily::Windows95 ? GetWindowsDirectoryA(folder, MAX_PATH)
                                                        : GetSystemDirectoryA(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  out.assign(folder, length);
  out += family == SystemFamily::Windows95 ? WINDOWS95_INTERPRETER : NT_INTERPRETER;
  return true;
}

}  // namespace

void StartScript(const std::string& relativePath) {
  // Like a command line whose file is missing: nothing starts, nothing is said.
  const DWORD attributes = GetFileAttributesA(relativePath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
  const SystemFamily family = CurrentSystemFamily();
  std::string interpreter;
  if (!InterpreterPath(family, interpreter)) return;
  // The script's path is quoted: unquoted, its blank would end the program
  // name at "Dlls", and a program of that name in the current folder would
  // run in its place. The NT interpreter is told (/s) to take off only the
  // outer pair of quotes, whatever the line holds.
  std::string commandLine = "\"" + interpreter + "\" ";
  if (family == SystemFamily::Windows95) commandLine += "/c \"" + relativePath + "\"";
  else commandLine += "/s /c \"\"" + relativePath + "\"\"";
  (void)WinExec(commandLine.c_str(), SW_SHOWNORMAL);  // not waited for, not checked
}

}  // namespace vex::installer
