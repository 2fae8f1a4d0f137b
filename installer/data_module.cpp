#include "installer/data_module.h"

#include <exception>

#include "installer/installer_constants.h"

namespace vex::installer {

namespace {

bool OpenConnection(SqlConnection& connection, const std::string& programFolder) {
  ConnectionClose(connection);
  connection.loadParamsOnConnect = true;
  connection.params.clear();
  connection.connectionName = CONNECTION_NAME;
  // Beside the program, never in the current folder: without the program's
  // own folder there is no connection file.
  if (programFolder.empty()) return false;
  const std::string path = programFolder + "/" + CONNECTIONS_FILE_NAME;
  if (!LoadParamsFromIniFile(connection, path)) return false;
  return ConnectionOpen(connection);
}

}  // namespace

void DataModuleCreate(TDM& DM, InstallerPlatform& platform, const std::string& programFolder) {
  bool opened = false;
  try {
    opened = OpenConnection(DM.SQLConnection1, programFolder);
  } catch (const std::exception&) {
    opened = false;
  }
  if (opened) return;
  // Every kind of failure gives the same message; the system's own text is not shown.
  platform.Beep();
  platform.ShowMessage(DATABASE_ERROR_MESSAGE);
  platform.RequestEnd();
}

void DataModuleDestroy(TDM& DM) { ConnectionClose(DM.SQLConnection1); }

}  // namespace vex::installer
