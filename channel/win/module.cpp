#include "channel/module.h"

#include <windows.h>

namespace vex {

namespace {

std::string FolderOf(HMODULE module) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return std::string();
  std::string text(path, length);
  const auto separator = text.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : text.substr(0, separator);
}

}  // namespace

std::string ProgramFolder() { return FolderOf(nullptr); }

std::string CurrentModuleFolder() {
  // The allocation base of this code's memory is the module it was loaded
  // with, program or library; Windows 2000 has no lookup by address.
  static const int anchor = 0;
  MEMORY_BASIC_INFORMATION memory{};
  if (VirtualQuery(&anchor, &memory, sizeof memory) == 0 || memory.AllocationBase == nullptr)
    return ProgramFolder();
  return FolderOf(static_cast<HMODULE>(memory.AllocationBase));
}

ModuleHandle OpenLibrary(const std::string& name) { return reinterpret_cast<ModuleHandle>(LoadLibraryA(name.c_str())); }

void* LibrarySymbol(ModuleHandle module, const char* symbol) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(module), symbol));
}

void CloseLibrary(ModuleHandle module) {
  if (module != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(module));
}

}  // namespace vex
