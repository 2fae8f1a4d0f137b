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
  static const int anchor = 0;
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&anchor), &module))
    return ProgramFolder();
  return FolderOf(module);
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
