/*
 * Sorts the running Windows into a family by the platform identifier that GetVersionExA reports; a
 * failed query and an unknown identifier both give Other.
 */
#include "system_version.h"

#include <windows.h>

namespace vex::installer {

SystemFamily CurrentSystemFamily() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return SystemFamily::Other;
  switch (version.dwPlatformId) {
    case VER_PLATFORM_WIN32_WINDOWS: return SystemFamily::Windows95;
    case VER_PLATFORM_WIN32_NT: return SystemFamily::WindowsNT;
    default: return SystemFamily::Other;
  }
}

}  // namespace vex::installer
