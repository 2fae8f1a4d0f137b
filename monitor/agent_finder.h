// Finding the agent that serves a port without asking it anything: a monitor
// posts nothing, so it goes by the process list and the agent's command line
// ("vexhub.dll PORT BAUD").
#pragma once

#include <string>
#include <vector>

#include "channel/process.h"

namespace vex {

struct FoundAgent {
  ProcessId processId = 0;
  std::vector<std::string> arguments;  // the agent's command line, program first
};

// The first running agent whose port shares regionName's region; false when
// none runs.
bool FindAgentFor(const std::string& regionName, FoundAgent& out);

// The command line of another process of the user, split into its words
// (backend: /proc on Linux, the process's parameter block on Windows).
bool ProcessArguments(ProcessId process, std::vector<std::string>& out);

}  // namespace vex
