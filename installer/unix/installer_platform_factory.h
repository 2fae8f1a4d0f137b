// The platform that the installer program runs on here.
#pragma once

#include "fltk_platform.h"

namespace vex::installer {

inline std::unique_ptr<InstallerPlatform> CreateSystemPlatform() { return CreateFltkPlatform(); }

}  // namespace vex::installer
