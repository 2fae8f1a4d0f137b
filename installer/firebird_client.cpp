#include "installer/firebird_client.h"

#include <mutex>
#include <utility>
#include <vector>

#include "channel/lock.h"

namespace vex::installer {

namespace {

// A client library, once bound, stays loaded to the end of the process: its
// own threads (and those of the embedded engine that it loads) outlive the
// last detach, and unloading code under running threads is not safe.
struct LoadedClients {
  Lock guard;
  std::vector<std::pair<std::string, FirebirdClient>> clients;
};

// Never destroyed: the libraries it holds are in use until the process is gone.
LoadedClients& Loaded() {
  static LoadedClients* const loaded = new LoadedClients;
  return *loaded;
}

template <typename Function>
bool Bind(ModuleHandle module, const char* name, Function& out) {
  void* symbol = LibrarySymbol(module, name);
  // Function and object pointers share a size on every system we build for.
  out = reinterpret_cast<Function>(symbol);
  return symbol != nullptr;
}

}  // namespace

bool LoadFirebirdClient(const std::string& libraryName, FirebirdClient& out) {
  out = FirebirdClient{};
  LoadedClients& loaded = Loaded();
  const std::lock_guard<Lock> lock(loaded.guard);
  for (const auto& [name, client] : loaded.clients) {
    if (name == libraryName) {
      out = client;
      return true;
    }
  }
  FirebirdClient client;
  client.module = OpenLibrary(libraryName);
  if (client.module == nullptr) return false;
  const bool bound = Bind(client.module, "isc_attach_database", client.attachDatabase) &&
                     Bind(client.module, "isc_detach_database", client.detachDatabase) &&
                     Bind(client.module, "isc_start_transaction", client.startTransaction) &&
                     Bind(client.module, "isc_commit_transaction", client.commitTransaction) &&
                     Bind(client.module, "isc_rollback_transaction", client.rollbackTransaction) &&
                     Bind(client.module, "isc_dsql_allocate_statement", client.allocateStatement) &&
                     Bind(client.module, "isc_dsql_prepare", client.prepare) &&
                     Bind(client.module, "isc_dsql_execute", client.execute) &&
                     Bind(client.module, "isc_dsql_free_statement", client.freeStatement);
  if (!bound) {
    CloseLibrary(client.module);  // no client library: nothing of it has run
    return false;
  }
  loaded.clients.emplace_back(libraryName, client);
  out = client;
  return true;
}

void ReleaseFirebirdClient(FirebirdClient& client) { client = FirebirdClient{}; }

}  // namespace vex::installer
