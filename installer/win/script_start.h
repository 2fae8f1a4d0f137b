// Starting the SDK registration script on Windows.
#pragma once

#include <string>

namespace vex::installer {

// Runs the batch script, relative to the current folder, with the system's
// command interpreter in a normal window; not waited for, not checked. A
// script that is not there is not started.
void StartScript(const std::string& relativePath);

}  // namespace vex::installer
