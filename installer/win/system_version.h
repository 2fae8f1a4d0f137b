// Which family of Windows runs the installer.
#pragma once

namespace vex::installer {

enum class SystemFamily {
  Windows95,  // platform identifier 1
  WindowsNT,  // platform identifier 2
  Other,      // any other identifier, or the version could not be had
};

SystemFamily CurrentSystemFamily();

}  // namespace vex::installer
