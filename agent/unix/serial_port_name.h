// How the agent's port names become device paths on this system. Windows names
// its ports COM1, COM2 ... (also as \\.\COM1); here a folder of links, the port
// map, says which device each name stands for.
#pragma once

#include <functional>
#include <string>

namespace vex {

// Folder name of the port map, beside the agent's executable.
inline constexpr const char* PORT_MAP_FOLDER = "ports";
// Device of COMn when the map has no entry for it: SERIAL_DEVICE_PREFIX (n-1).
inline constexpr const char* SERIAL_DEVICE_PREFIX = "/dev/ttyS";

// The path that opening portName opens. A name that contains '/' is a device
// path and is used as it stands. Otherwise a leading \\.\ is removed and the
// name is looked up in portMapFolder: when mapHolds(entry path) says the map has
// an entry, that entry is opened (the open follows the link, so a dangling link
// fails as a missing device); else a name of the form COMn (n >= 1, no leading
// zero) opens /dev/ttyS(n-1); any other name resolves to its absent map entry,
// whose open fails as a missing device.
std::string PortDevicePath(const std::string& portName, const std::string& portMapFolder,
                           const std::function<bool(const std::string&)>& mapHolds);

// PortDevicePath with the map beside this program and the file system asked.
std::string PortDevicePath(const std::string& portName);

}  // namespace vex
