// What differs between the installer's systems, picked by the build: this is
// the Unix side.
#pragma once

// The client library's calling convention: the C default here.
#define VEX_FB_API

namespace vex::installer {

// Tried in this order when the connection section names no VendorLib.
inline constexpr const char* DEFAULT_CLIENT_LIBRARIES[] = {"libfbclient.so.2"};

// The SDK registration script, relative to the current folder. A batch file
// cannot run here, so the package ships a shell script, run by the shell.
inline constexpr char REGISTER_SDK_SCRIPT[] = "Dlls ZEV/Register_SDK.sh";
inline constexpr char SCRIPT_SHELL[] = "/bin/sh";

}  // namespace vex::installer
