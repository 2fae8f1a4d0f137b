// The library's nine entry points as a host sees them: function pointers
// looked up by their exported names in a library loaded by name.
#pragma once

#include <cstdint>
#include <string>

namespace vex {

// Caller-cleans-up (the platform's C convention); the handle is opaque.
using EmbudpInitFn = void* (*)(const char* portName, unsigned short deviceAddress,
                               std::int32_t baudRate);
using EmbudpCloseFn = std::int32_t (*)(void* handle);
using EmbudpSendFn = std::int32_t (*)(void* handle, const void* payload, std::int32_t length);
using EmbudpReadFn = std::int32_t (*)(void* handle, void* buffer, std::int32_t size,
                                      std::int32_t timeoutMs);
using EmbudpTerminalReadFn = std::int32_t (*)(void* handle);
using EmbudpSendToModemFn = std::int32_t (*)(void* handle, const void* bytes,
                                             std::int32_t length);
using EmbudpReadFromModemFn = std::int32_t (*)(void* handle, void* buffer, std::int32_t count,
                                               std::int32_t timeoutMs);
using EmbudpNameFn = const char* (*)();
using EmbudpPrereadFn = std::int32_t (*)(void* handle);

constexpr const char* LINK_LIBRARY_FILE = "libvexlink.so";
// EMBUDP_PREREAD is exported only under the name that encodes its declaration.
constexpr const char* PREREAD_EXPORT_NAME = "?EMBUDP_PREREAD@@YAHPAX@Z";

struct LinkEntryPoints {
  void* library = nullptr;
  std::string loadedFrom;  // the file the loader actually used
  EmbudpInitFn init = nullptr;
  EmbudpCloseFn close = nullptr;
  EmbudpSendFn send = nullptr;
  EmbudpReadFn read = nullptr;
  EmbudpTerminalReadFn terminalRead = nullptr;
  EmbudpSendToModemFn sendToModem = nullptr;
  EmbudpReadFromModemFn readFromModem = nullptr;
  EmbudpNameFn name = nullptr;
  EmbudpPrereadFn preread = nullptr;
};

// Loads the library as a host finds it: explicitPath if given, otherwise
// LINK_LIBRARY_FILE from this program's own folder first, then by name
// through the system's search. Looks up every entry point (missing ones
// stay null). False with the loader's reason in error.
bool LoadLinkLibrary(const std::string& explicitPath, LinkEntryPoints& entry, std::string& error);

// Whether the loaded library exports a symbol of this name.
bool HasExport(const LinkEntryPoints& entry, const char* name);

}  // namespace vex
