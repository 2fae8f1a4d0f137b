// Modules: where the running code lives, and libraries loaded by name.
#pragma once

#include <string>

namespace vex {

// Folder (no trailing separator) of the program file of this process.
std::string ProgramFolder();
// Folder of the module (program or library) that this layer is linked into.
std::string CurrentModuleFolder();

struct ModuleObject;
using ModuleHandle = ModuleObject*;

// nullptr when the library cannot be loaded.
ModuleHandle OpenLibrary(const std::string& name);
void* LibrarySymbol(ModuleHandle module, const char* symbol);
void CloseLibrary(ModuleHandle module);

}  // namespace vex
