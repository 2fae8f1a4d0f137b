/*
 * Matches running processes to a region by image name and command line: the port argument is
 * turned into a region name and compared with the one wanted. Processes whose arguments cannot be
 * read are passed over.
 */
#include "monitor/agent_finder.h"

#include <cctype>

#include "channel/agent_channel.h"
#include "link/agent_locator.h"

namespace vex {

namespace {

bool IsAgentImage(const std::string& name) {
  const std::string expected = AGENT_IMAGE_NAME;
  if (name.size() != expected.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Only the process's name is lowered, so AGENT_IMAGE_NAME must be lower case to match.
    if (std::tolower(static_cast<unsigned char>(name[i])) != expected[i]) return false;
  }
  return true;
}

}  // namespace

bool FindAgentFor(const std::string& regionName, FoundAgent& out) {
  std::vector<ProcessEntry> processes;
  if (!ListProcesses(processes)) return false;
  for (const ProcessEntry& process : processes) {
    if (!IsAgentImage(process.imageName)) continue;
    std::vector<std::string> arguments;
    // The port is the agent's first argument; the region follows from it.
    if (!ProcessArguments(process.processId, arguments) || arguments.size() < 2) continue;
    if (RegionName(PortNumberFromName(arguments[1].c_str())) != regionName) continue;
    out.processId = process.processId;
    // Filled only on a match; otherwise out stays untouched.
    out.arguments = std::move(arguments);
    return true;
  }
  return false;
}

}  // namespace vex
