// Starting the SDK registration script on Unix.
#pragma once

#include <string>

namespace vex::installer {

// Runs the script, relative to the current folder, with the shell, given as
// an argument list (never parsed by a shell). Its output goes where ours
// goes; it is not waited for. A script that is not there is not started.
void StartScript(const std::string& relativePath);

}  // namespace vex::installer
