// Walking the system's process list to end chosen processes: the part of the
// stale-process clean-up that each system does its own way.
#pragma once

#include <functional>
#include <string>

namespace vex::installer {

// Given a listed process's program path (empty when the system does not tell
// it) and its listed name, says whether the process is to be ended.
using ProcessChooser = std::function<bool(const std::string& imagePath, const std::string& imageName)>;

// Ends every listed process that the chooser picks, with exit code 0. A
// process that cannot be opened, read or ended is left alone; no list at all
// ends nothing. Returns how many were ended.
int EndProcessesChosen(const ProcessChooser& chooser);

}  // namespace vex::installer
