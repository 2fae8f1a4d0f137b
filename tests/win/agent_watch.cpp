/*
 * Finds a newly started agent by comparison: the caller lists the process ids before the start,
 * and an agent listed afterwards that was not there before is opened and returned. The open handle
 * keeps the process object alive, so its exit code can be read even after it has ended. The caller
 * owns that handle until ReleaseAgent closes it.
 */
#include "tests/win/agent_watch.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstring>

namespace vex::test {

std::vector<DWORD> AgentProcessIds() {
  std::vector<DWORD> agents;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return agents;
  PROCESSENTRY32 entry{};
  // Process32First fails unless the structure's size is filled in beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    if (_stricmp(entry.szExeFile, "vexhub.dll") == 0) agents.push_back(entry.th32ProcessID);
  CloseHandle(snapshot);
  return agents;
}

WatchedAgent WatchNewAgent(const std::vector<DWORD>& before) {
  for (const DWORD id : AgentProcessIds()) {
    if (std::find(before.begin(), before.end(), id) != before.end()) continue;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id);
    // An agent that cannot be opened, for instance because it has just ended, is passed over and
    // the search goes on.
    if (process != nullptr) return {id, process};
  }
  return {};
}

long AwaitAgentEnd(const WatchedAgent& agent, DWORD timeoutMs) {
  // A missing process and a failed wait give -1 too, not only a timeout. With timeoutMs 0 this
  // just asks whether the agent still runs.
  if (agent.process == nullptr || WaitForSingleObject(agent.process, timeoutMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  if (!GetExitCodeProcess(agent.process, &code)) return -1;
  return static_cast<long>(code);
}

void ReleaseAgent(WatchedAgent& agent) {
  if (agent.process != nullptr) CloseHandle(agent.process);
  // Clearing the handle makes a second release do nothing.
  agent = {};
}

}  // namespace vex::test
