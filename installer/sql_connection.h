// The installer's database connection (SQLConnection1): its parameters are
// the key=value lines of one INI section, and it speaks to the database
// through the client library that the parameters name.
#pragma once

#include <string>
#include <vector>

#include "installer/firebird_client.h"
#include "installer/ini_section.h"

namespace vex::installer {

struct SqlConnection {
  std::string connectionName;
  bool loadParamsOnConnect = false;
  std::string paramsFile;  // the INI file the parameters came from
  std::vector<IniEntry> params;
  FirebirdClient client;
  FbHandle database{};
  int sqlDialect = 0;
  bool connected = false;
};

// Nothing happens when it is closed.
void ConnectionClose(SqlConnection& connection);
// The section named by the connection name replaces the parameters; false
// when the file cannot be read.
bool LoadParamsFromIniFile(SqlConnection& connection, const std::string& path);
// Opens the database that DriverName and Database name, with the login of
// User_Name and Password; false on any failure, with nothing left open.
bool ConnectionOpen(SqlConnection& connection);
// Prepares and executes one statement that returns no rows, in a transaction
// of its own that is committed at once; rolled back when it fails.
bool ExecuteStatement(SqlConnection& connection, const std::string& sql);

}  // namespace vex::installer
