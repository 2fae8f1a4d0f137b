#include "installer/process_cleanup.h"

#include <exception>
#include <vector>

#include "channel/process.h"
#include "installer/name_match.h"

namespace vex::installer {

namespace {

constexpr std::uint32_t TERMINATION_EXIT_CODE = 0;

}  // namespace

int TerminateProcessesNamed(const std::string& name) {
  try {
    const NameMode mode = ChooseNameMode(name);
    std::vector<ProcessEntry> processes;
    if (!ListProcesses(processes)) return 0;
    int ended = 0;
    // Every match is ended, not only the first.
    for (const ProcessEntry& process : processes) {
      if (!ProgramMatches(name, mode, process.imagePath, process.imageName)) continue;
      const ProcessHandle handle = OpenProcessForTermination(process.processId);
      if (handle == nullptr) continue;
      if (EndProcess(handle, TERMINATION_EXIT_CODE)) ++ended;
      CloseProcess(handle);
    }
    return ended;
  } catch (const std::exception&) {
    return 0;  // the clean-up never stops start-up
  }
}

}  // namespace vex::installer
