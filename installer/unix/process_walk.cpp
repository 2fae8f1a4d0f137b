#include "installer/process_walk.h"

#include <cstdint>
#include <vector>

#include "channel/process.h"

namespace vex::installer {

namespace {

constexpr std::uint32_t TERMINATION_EXIT_CODE = 0;

}  // namespace

// One process list for every kind of system here: the platform layer's.
int EndProcessesChosen(const ProcessChooser& chooser) {
  std::vector<ProcessEntry> processes;
  if (!ListProcesses(processes)) return 0;
  int ended = 0;
  // Every match is ended, not only the first.
  for (const ProcessEntry& process : processes) {
    if (!chooser(process.imagePath, process.imageName)) continue;
    const ProcessHandle handle = OpenProcessForTermination(process.processId);
    if (handle == nullptr) continue;
    if (EndProcess(handle, TERMINATION_EXIT_CODE)) ++ended;
    CloseProcess(handle);
  }
  return ended;
}

}  // namespace vex::installer
