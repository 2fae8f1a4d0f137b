// The agents that the library starts, seen from the host: processes whose
// image is named vexhub.dll, as the system lists them.
#pragma once

#include <windows.h>

#include <vector>

namespace vex::test {

std::vector<DWORD> AgentProcessIds();

// An agent that was not among before, held open so that it can be waited for
// even after it has ended; process == nullptr when there is none.
struct WatchedAgent {
  DWORD processId = 0;
  HANDLE process = nullptr;
};
WatchedAgent WatchNewAgent(const std::vector<DWORD>& before);

// Waits up to timeoutMs for the agent to end; its exit code, or -1 while it runs.
long AwaitAgentEnd(const WatchedAgent& agent, DWORD timeoutMs);

void ReleaseAgent(WatchedAgent& agent);

}  // namespace vex::test
