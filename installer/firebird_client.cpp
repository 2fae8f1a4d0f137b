#include "installer/firebird_client.h"

namespace vex::installer {

namespace {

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
    CloseLibrary(client.module);
    return false;
  }
  out = client;
  return true;
}

void FreeFirebirdClient(FirebirdClient& client) {
  if (client.module != nullptr) CloseLibrary(client.module);
  client = FirebirdClient{};
}

}  // namespace vex::installer
