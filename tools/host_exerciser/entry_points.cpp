/*
 * Finds and opens the link library, then fills a table of function pointers from its exported
 * names. A failed load leaves the caller's table untouched; a successful one resets it before the
 * lookups.
 */
#include "tools/host_exerciser/entry_points.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace vex {

namespace {

std::string OwnFolder() {
  char path[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  // readlink writes no terminating zero, so the string is built from the returned length.
  std::string folder(path, static_cast<std::size_t>(n));
  const std::size_t slash = folder.rfind('/');
  return slash == std::string::npos ? "" : folder.substr(0, slash);
}

template <typename Fn>
void Look(void* library, const char* name, Fn& fn) {
  void* symbol = dlsym(library, name);
  static_assert(sizeof symbol == sizeof fn);
  // The pointer's bits are copied because standard C++ does not guarantee a cast from an object
  // pointer to a function pointer.
  std::memcpy(&fn, &symbol, sizeof fn);
}

}  // namespace

bool LoadLinkLibrary(const std::string& explicitPath, LinkEntryPoints& entry, std::string& error) {
  void* library = nullptr;
  if (!explicitPath.empty()) {
    library = dlopen(explicitPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  } else {
    const std::string besideUs = OwnFolder() + "/" + LINK_LIBRARY_FILE;
    // Once a file is found beside the program, a failure to load it is final; the system's search
    // is not tried as well.
    if (access(besideUs.c_str(), F_OK) == 0) {
      library = dlopen(besideUs.c_str(), RTLD_NOW | RTLD_LOCAL);
    } else {
      library = dlopen(LINK_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    }
  }
  if (library == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "cannot load the library";
    return false;
  }
  entry = LinkEntryPoints{};
  entry.library = library;
  link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
    entry.loadedFrom = map->l_name;
  }
  Look(library, "EMBUDP_INIT", entry.init);
  Look(library, "EMBUDP_CLOSE", entry.close);
  Look(library, "EMBUDP_SEND", entry.send);
  Look(library, "EMBUDP_READ", entry.read);
  Look(library, "EMBUDP_TERMINALREAD", entry.terminalRead);
  Look(library, "EMBUDP_SENDTOMODEM", entry.sendToModem);
  Look(library, "EMBUDP_READFROMMODEM", entry.readFromModem);
  Look(library, "EMBUDP_NAME", entry.name);
  Look(library, PREREAD_EXPORT_NAME, entry.preread);
  return true;
}

bool HasExport(const LinkEntryPoints& entry, const char* name) {
  // The null test matters because dlsym takes a null handle on Linux as a request to search the
  // whole process.
  return entry.library != nullptr && dlsym(entry.library, name) != nullptr;
}

}  // namespace vex
