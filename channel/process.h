// Process and thread lists, starting programs, and ending processes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "channel/event.h"
#include "channel/thread_queue.h"
#include "channel/unique_handle.h"

namespace vex {

using ProcessId = std::uint32_t;

struct ProcessEntry {
  ProcessId processId;
  std::string imageName;  // file name without folder, as the system lists it
  std::string imagePath;  // the program file's full path; empty when the system does not tell
};

// The user's running processes; false when no list can be had.
[[nodiscard]] bool ListProcesses(std::vector<ProcessEntry>& out);
// The threads of one process, its main thread first; false when no list can be had.
[[nodiscard]] bool ListThreads(ProcessId process, std::vector<ThreadId>& out);

struct ProcessObject;
using ProcessHandle = ProcessObject*;

enum class ConsoleMode {
  Shared,  // the program writes to its starter's standard output and error
  None,    // no console: its standard streams lead nowhere
};

struct StartedProcess {
  ProcessHandle process;
  ProcessId processId;
  ThreadId mainThreadId;
};

// Starts the program named by the command line's first token, found in the
// folder of the calling module, then the host program's folder, then PATH;
// never in the current folder. The program never becomes a zombie of its
// starter and inherits no handles.
[[nodiscard]] bool StartProcess(const std::string& commandLine, ConsoleMode console, StartedProcess& out);

// nullptr when the process cannot be opened for termination and waiting.
[[nodiscard]] ProcessHandle OpenProcessForTermination(ProcessId process);
bool EndProcess(ProcessHandle process, std::uint32_t exitCode);
// Signalled once the process has ended.
WaitStatus WaitForProcess(ProcessHandle process, std::uint32_t timeoutMs);
void CloseProcess(ProcessHandle process);

// How long the process has been running, in milliseconds; false when the
// system cannot tell (it has ended, or is not the user's).
bool ProcessAgeMs(ProcessId process, std::uint64_t& ageMs);

struct ProcessTraits {
  using Handle = ProcessHandle;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle process) { CloseProcess(process); }
};
using UniqueProcess = UniqueHandle<ProcessTraits>;

}  // namespace vex
