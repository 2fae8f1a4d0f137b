// The platform that the installer program runs on here.
#pragma once

#include "win32_platform.h"

namespace vex::installer {

inline std::unique_ptr<InstallerPlatform> CreateSystemPlatform() { return CreateWin32Platform(); }

}  // namespace vex::installer
