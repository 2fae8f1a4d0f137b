// Modules: where the running code lives, and libraries loaded by name.
#pragma once

#include <string>

#include "channel/unique_handle.h"

namespace vex {

// Folder (no trailing separator) of the program file of this process.
std::string ProgramFolder();
// Folder of the module (program or library) that this layer is linked into.
std::string CurrentModuleFolder();

struct ModuleObject;
using ModuleHandle = ModuleObject*;

// nullptr when the library cannot be loaded.
[[nodiscard]] ModuleHandle OpenLibrary(const std::string& name);
[[nodiscard]] void* LibrarySymbol(ModuleHandle module, const char* symbol);
void CloseLibrary(ModuleHandle module);

struct ModuleTraits {
  using Handle = ModuleHandle;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle module) { CloseLibrary(module); }
};
using UniqueModule = UniqueHandle<ModuleTraits>;

}  // namespace vex
