/*
 * Lists, starts, ends and times processes through Win32 calls. Starting one takes the first word
 * of the command line, resolves it to a full file path by a search of its own, and gives the
 * system that path together with the whole line. The process handle that comes out is a cast
 * HANDLE; the caller may wait on it or end the process with it, and must close it with
 * CloseProcess.
 */
#include "channel/process.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cctype>

#include "channel/module.h"
#include "channel/win/wait_status.h"

namespace vex {

namespace {

HANDLE Native(ProcessHandle process) { return reinterpret_cast<HANDLE>(process); }

// Quotes keep blanks inside the word: "C:\a b\x.exe" -q gives C:\a b\x.exe. Without a closing
// quote, the rest of the line is the word.
std::string FirstToken(const std::string& commandLine) {
  std::size_t i = commandLine.find_first_not_of(" \t");
  if (i == std::string::npos) return std::string();
  if (commandLine[i] == '"') {
    const std::size_t end = commandLine.find('"', i + 1);
    return commandLine.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
  }
  const std::size_t end = commandLine.find_first_of(" \t", i);
  return commandLine.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// C:x and \x do not pass: they depend on the current folder or drive.
bool IsAbsolute(const std::string& path) {
  return (path.size() > 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
          (path[2] == '\\' || path[2] == '/')) ||
         (path.size() > 1 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/'));
}

// The usual search, less the current folder, which the system would try
// second: a program planted there must not run in place of ours.
bool FindProgramFile(const std::string& program, std::string& out);

// A name without an extension means a program file ending in .exe.
bool FindProgram(const std::string& program, std::string& out) {
  // The dot is searched for only from the last separator on, so a dot in a folder name does not
  // count: C:\v1.2\tool becomes C:\v1.2\tool.exe.
  const std::size_t nameStart = program.find_last_of("\\/:");
  const bool hasExtension = program.find('.', nameStart == std::string::npos ? 0 : nameStart) != std::string::npos;
  return FindProgramFile(hasExtension ? program : program + ".exe", out);
}

bool FindProgramFile(const std::string& program, std::string& out) {
  if (program.empty()) return false;
  // A name with a path in it is never searched for: it is either absolute and present, or refused,
  // so bin\x.exe fails.
  if (program.find_first_of("\\/:") != std::string::npos) {
    if (!IsAbsolute(program) || !IsFile(program)) return false;
    out = program;
    return true;
  }
  for (const std::string& folder : {CurrentModuleFolder(), ProgramFolder()}) {
    // An empty folder means its lookup failed; joined anyway, it would point at the root of the
    // current drive.
    if (!folder.empty() && IsFile(folder + "\\" + program)) {
      out = folder + "\\" + program;
      return true;
    }
  }
  char path[32768];
  const DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
  // When the value does not fit, the call returns the size it needs, so a length at or above the
  // buffer size means nothing usable was read.
  if (length == 0 || length >= sizeof path) return false;
  std::string entries(path, length);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = entries.find(';', start);
    const std::string folder = entries.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Empty and relative entries are skipped, since they would bring the current folder back into
    // the search.
    if (IsAbsolute(folder) && IsFile(folder + "\\" + program)) {
      out = folder + "\\" + program;
      return true;
    }
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace

bool ListProcesses(std::vector<ProcessEntry>& out) {
  out.clear();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32 entry{};
  // The first call of the walk fails unless the structure's size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    out.push_back({entry.th32ProcessID, entry.szExeFile, std::string()});
  CloseHandle(snapshot);
  return true;
}

bool ListThreads(ProcessId process, std::vector<ThreadId>& out) {
  out.clear();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  // A thread snapshot covers the whole system whatever process id it is given, so the owner is
  // compared here.
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == process) out.push_back(entry.th32ThreadID);
  CloseHandle(snapshot);
  return true;
}

bool StartProcess(const std::string& commandLine, ConsoleMode console, StartedProcess& out) {
  std::string program;
  if (!FindProgram(FirstToken(commandLine), program)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::string line = commandLine;  // the call may write to its command line
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  const DWORD flags = console == ConsoleMode::None ? CREATE_NO_WINDOW : 0;
  // Naming the program file explicitly keeps the system from running its own search on the line.
  // The new process inherits no handles.
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                      &created))
    return false;
  // Only the thread's handle is dropped; its id is still returned, and the process handle passes
  // to the caller.
  CloseHandle(created.hThread);
  out = {reinterpret_cast<ProcessHandle>(created.hProcess), created.dwProcessId, created.dwThreadId};
  return true;
}

ProcessHandle OpenProcessForTermination(ProcessId process) {
  // SYNCHRONIZE is what lets WaitForProcess work on this handle as well.
  return reinterpret_cast<ProcessHandle>(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process));
}

bool EndProcess(ProcessHandle process, std::uint32_t exitCode) {
  return process != nullptr && TerminateProcess(Native(process), exitCode) != 0;
}

WaitStatus WaitForProcess(ProcessHandle process, std::uint32_t timeoutMs) {
  return win::WaitOn(Native(process), timeoutMs);
}

void CloseProcess(ProcessHandle process) {
  if (process != nullptr) CloseHandle(Native(process));
}

bool ProcessAgeMs(ProcessId process, std::uint64_t& ageMs) {
  HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process);
  if (handle == nullptr) return false;
  FILETIME created{}, exited{}, kernel{}, user{};
  const bool known = GetProcessTimes(handle, &created, &exited, &kernel, &user) != 0;
  DWORD exitCode = 0;
  // An ended process can still be opened while somebody holds a handle to it, so its exit code is
  // checked before an age is reported.
  const bool running = GetExitCodeProcess(handle, &exitCode) != 0 && exitCode == STILL_ACTIVE;
  CloseHandle(handle);
  if (!known || !running) return false;
  FILETIME nowTime{};
  GetSystemTimeAsFileTime(&nowTime);
  // File times count 100 ns steps.
  const auto asNumber = [](const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  const std::uint64_t start = asNumber(created);
  const std::uint64_t now = asNumber(nowTime);
  // 10000 steps make a millisecond: a difference of 25000000 gives 2500. If the clock was set back
  // past the start, the age is 0 instead of a huge wrapped number.
  ageMs = now > start ? (now - start) / 10000 : 0;
  return true;
}

}  // namespace vex
