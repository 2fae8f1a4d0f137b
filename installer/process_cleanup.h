// Ending stale installer processes left over from an earlier installation.
#pragma once

#include <string>

namespace vex::installer {

// Ends every process of the user whose program matches the name (a bare file
// name, or a full path). Silent: a process that cannot be opened or ended is
// left running, and no failure reaches the caller. Returns how many were ended.
int TerminateProcessesNamed(const std::string& name);

}  // namespace vex::installer
