/*
 * Opens a Firebird database through a client library loaded at run time and runs single statements
 * on it. ConnectionOpen checks the parameters, packs login and dialect into one buffer, loads the
 * client, attaches, and marks the connection open as its last step. ExecuteStatement needs that
 * open state and gives its statement a transaction of its own. ConnectionClose detaches before it
 * releases the library, because the detach is a call into it.
 */
#include "installer/sql_connection.h"

#include <charconv>

#include "installer/installer_constants.h"
#include "installer/name_match.h"

namespace vex::installer {

namespace {

bool DriverAccepted(const std::string& driverName) {
  for (const char* accepted : ACCEPTED_DRIVER_NAMES)
    if (NamesEqual(driverName, accepted)) return true;
  return false;
}

// A missing or empty text gives the default; otherwise the whole text must be a number from 1 to
// 3. "3" gives 3, while "3x", " 3" and "4" fail and leave out unchanged.
bool ParseDialect(const std::string* text, int& out) {
  if (text == nullptr || text->empty()) {
    out = DEFAULT_SQL_DIALECT;
    return true;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value < 1 || value > 3) return false;
  out = value;
  return true;
}

// One tag, one length byte, the value; empty values are left out.
bool AddDpbText(std::string& dpb, char tag, const std::string* value) {
  if (value == nullptr || value->empty()) return true;
  // The length has to fit the one byte written below. An overlong value fails the whole buffer;
  // cut short, it would be a different login.
  if (value->size() > FB_DPB_MAX_VALUE) return false;
  dpb += tag;
  dpb += static_cast<char>(value->size());
  dpb += *value;
  return true;
}

// On failure dpb may already hold part of the login, so the caller wipes it in that case too.
bool BuildDpb(const std::vector<IniEntry>& params, int dialect, std::string& dpb) {
  dpb.assign(1, FB_DPB_VERSION1);
  if (!AddDpbText(dpb, FB_DPB_USER_NAME, FindIniValue(params, PARAM_USER_NAME)) ||
      !AddDpbText(dpb, FB_DPB_PASSWORD, FindIniValue(params, PARAM_PASSWORD)) ||
      !AddDpbText(dpb, FB_DPB_SQL_ROLE_NAME, FindIniValue(params, PARAM_ROLE_NAME)) ||
      !AddDpbText(dpb, FB_DPB_LC_CTYPE, FindIniValue(params, PARAM_SERVER_CHARSET)))
    return false;
  // A four-byte little-endian number, as the client expects every number here.
  dpb += FB_DPB_SQL_DIALECT;
  dpb += static_cast<char>(4);
  // Lowest byte first: dialect 3 is written as 3, 0, 0, 0.
  for (int shift = 0; shift < 32; shift += 8) dpb += static_cast<char>((dialect >> shift) & 0xFF);
  // ConnectionOpen passes this length as a short, which ends at 32767.
  return dpb.size() <= 0x7FFF;
}

// The library that VendorLib names, else the first of the system's usual names that loads.
bool LoadClientFor(const std::vector<IniEntry>& params, FirebirdClient& client) {
  // A named library that does not load is a failure; the usual names are not tried after it.
  const std::string* vendorLib = FindIniValue(params, PARAM_VENDOR_LIB);
  if (vendorLib != nullptr && !vendorLib->empty()) return LoadFirebirdClient(*vendorLib, client);
  for (const char* library : DEFAULT_CLIENT_LIBRARIES)
    if (LoadFirebirdClient(library, client)) return true;
  return false;
}

// Wipes the login from memory that is about to be given back.
void Wipe(std::string& text) {
  // Clearing a string leaves its bytes in place, so they are zeroed first. Without volatile the
  // compiler could drop these writes, as nothing reads them afterwards.
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

// The password is needed for the attach only: it does not stay in the
// parameters for the rest of the program.
void WipePassword(std::vector<IniEntry>& params) {
  // The entry itself stays, with an empty value, which AddDpbText leaves out: another open without
  // reloading the parameters sends no password.
  for (IniEntry& entry : params)
    if (NamesEqual(entry.key, PARAM_PASSWORD)) Wipe(entry.value);
}

}  // namespace

void ConnectionClose(SqlConnection& connection) {
  if (connection.connected) {
    FbStatusVector status{};
    connection.client.detachDatabase(status.words, &connection.database);
  }
  connection.connected = false;
  connection.database = FbHandle{};
  ReleaseFirebirdClient(connection.client);
}

bool LoadParamsFromIniFile(SqlConnection& connection, const std::string& path) {
  // Read into a local list, so that a failed read leaves the present parameters as they were.
  std::vector<IniEntry> params;
  if (!ReadIniSection(path, connection.connectionName, params)) return false;
  connection.params = std::move(params);
  connection.paramsFile = path;
  return true;
}

bool ConnectionOpen(SqlConnection& connection) {
  if (connection.connected) return true;
  // Reading the file again also brings back a password that an earlier attempt wiped.
  if (connection.loadParamsOnConnect && !connection.paramsFile.empty() &&
      !LoadParamsFromIniFile(connection, connection.paramsFile))
    return false;
  // Taken after the reload, which replaces the list. The pointers found below lead into its
  // entries.
  const std::vector<IniEntry>& params = connection.params;
  const std::string* driverName = FindIniValue(params, PARAM_DRIVER_NAME);
  const std::string* database = FindIniValue(params, PARAM_DATABASE);
  if (driverName == nullptr || !DriverAccepted(*driverName)) return false;
  if (database == nullptr || database->empty() || database->size() > 0x7FFF) return false;
  int dialect = 0;
  if (!ParseDialect(FindIniValue(params, PARAM_SQL_DIALECT), dialect)) return false;
  std::string dpb;
  if (!BuildDpb(params, dialect, dpb)) {
    Wipe(dpb);
    WipePassword(connection.params);
    return false;
  }

  if (!LoadClientFor(params, connection.client)) {
    Wipe(dpb);
    WipePassword(connection.params);
    return false;
  }
  FbStatusVector status{};
  FbHandle handle{};
  connection.client.attachDatabase(status.words, static_cast<short>(database->size()), database->data(),
                                   &handle, static_cast<short>(dpb.size()), dpb.data());
  Wipe(dpb);
  WipePassword(connection.params);
  // The connection's own fields are still untouched here, so giving back the library leaves it
  // closed.
  if (FbFailed(status)) {
    ReleaseFirebirdClient(connection.client);
    return false;
  }
  connection.database = handle;
  connection.sqlDialect = dialect;
  connection.connected = true;
  return true;
}

bool ExecuteStatement(SqlConnection& connection, const std::string& sql) {
  if (!connection.connected || sql.size() > 0xFFFF) return false;
  // A row that another connection has changed and not committed makes the
  // statement wait, but not for as long as that transaction lives: the
  // statement fails after the lock time-out and the program goes on.
  static constexpr char tpb[] = {FB_TPB_VERSION3,     FB_TPB_WRITE,
                                 FB_TPB_READ_COMMITTED, FB_TPB_REC_VERSION,
                                 FB_TPB_WAIT,         FB_TPB_LOCK_TIMEOUT,
                                 1,                   STATEMENT_LOCK_TIMEOUT_S};
  const FirebirdClient& client = connection.client;
  FbStatusVector status{};
  FbHandle transaction{};
  client.startTransaction(status.words, &transaction, 1, &connection.database,
                          static_cast<int>(sizeof tpb), tpb);
  if (FbFailed(status)) return false;

  FbHandle statement{};
  client.allocateStatement(status.words, &connection.database, &statement);
  // Each later step runs only while ok holds, so the first failure skips straight to the clean-up.
  bool ok = !FbFailed(status);
  if (ok) {
    client.prepare(status.words, &transaction, &statement, static_cast<unsigned short>(sql.size()),
                   sql.data(), static_cast<unsigned short>(connection.sqlDialect), nullptr);
    ok = !FbFailed(status);
  }
  if (ok) {
    client.execute(status.words, &transaction, &statement, FB_SQLDA_VERSION1, nullptr);
    ok = !FbFailed(status);
  }
  // The handle stays empty if the allocation failed. The result of freeing is not checked.
  if (statement != FbHandle{}) {
    FbStatusVector freeStatus{};
    client.freeStatement(freeStatus.words, &statement, FB_DSQL_DROP);
  }
  if (ok) {
    client.commitTransaction(status.words, &transaction);
    ok = !FbFailed(status);
    if (ok) return true;
  }
  // A failed commit ends here too, as the transaction is still open then.
  FbStatusVector rollbackStatus{};
  client.rollbackTransaction(rollbackStatus.words, &transaction);
  return false;
}

}  // namespace vex::installer
