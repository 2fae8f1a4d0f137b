// The installer's platform on Windows: a window, controls, message boxes and
// timer of the Win32 API, the named-mutex guard and the interpreter-started script.
#pragma once

#include <memory>

#include "installer/installer_platform.h"

namespace vex::installer {

std::unique_ptr<InstallerPlatform> CreateWin32Platform();

}  // namespace vex::installer
