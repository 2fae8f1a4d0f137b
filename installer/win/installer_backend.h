// What differs between the installer's systems, picked by the build: this is
// the Win32 side.
#pragma once

// The client library's functions clean up their own arguments on 32-bit
// Windows (those with a variable argument list excepted).
#define VEX_FB_API __stdcall

namespace vex::installer {

// Tried in this order when the connection section names no VendorLib: the
// host's own client name, then the one that newer clients ship under.
inline constexpr const char* DEFAULT_CLIENT_LIBRARIES[] = {"gds32.dll", "fbclient.dll"};

// The SDK registration script, relative to the current folder; a batch file,
// run by the system's command interpreter.
inline constexpr char REGISTER_SDK_SCRIPT[] = "Dlls ZEV\\Register_SDK.bat";

}  // namespace vex::installer
