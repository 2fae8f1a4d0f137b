// The installer from start to end.
#pragma once

#include <string>

#include "installer/installer_platform.h"

namespace vex::installer {

// The single-copy guard, the data module, the main window and the event loop.
// programFolder is where the connections file is looked for. Returns the
// program's exit code.
int RunInstaller(InstallerPlatform& platform, const std::string& programFolder);

}  // namespace vex::installer
