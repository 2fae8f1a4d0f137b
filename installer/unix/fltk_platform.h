// The installer's platform on Unix: the window, message boxes and timer of
// the FLTK toolkit, the lock-file guard and the shell-started script.
#pragma once

#include <memory>

#include "installer/installer_platform.h"

namespace vex::installer {

std::unique_ptr<InstallerPlatform> CreateFltkPlatform();

}  // namespace vex::installer
