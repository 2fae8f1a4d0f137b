#include "channel/module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace vex {

namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ProgramPath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::string();
  return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace

// Empty when the system does not tell: never ".", which would stand for the
// current folder.
std::string ProgramFolder() {
  const std::string path = ProgramPath();
  return path.empty() ? std::string() : FolderOf(path);
}

std::string CurrentModuleFolder() {
  Dl_info info{};
  link_map* module = nullptr;
  static const int anchor = 0;
  if (dladdr1(&anchor, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
      module == nullptr || module->l_name == nullptr || module->l_name[0] == '\0') {
    // The main program's entry has no name: this layer is linked into it.
    return ProgramFolder();
  }
  // Owned at once: the folder's string may fail to allocate.
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(module->l_name, nullptr),
                                                             &std::free);
  return FolderOf(resolved != nullptr ? resolved.get() : module->l_name);
}

struct ModuleObject {
  void* library;
};

ModuleHandle OpenLibrary(const std::string& name) {
  void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  return new ModuleObject{library};
}

void* LibrarySymbol(ModuleHandle module, const char* symbol) {
  return module != nullptr ? dlsym(module->library, symbol) : nullptr;
}

void CloseLibrary(ModuleHandle module) {
  if (module == nullptr) return;
  dlclose(module->library);
  delete module;
}

}  // namespace vex
