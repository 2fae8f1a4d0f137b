// The data module DM: the owner of the database connection SQLConnection1.
#pragma once

#include <string>

#include "installer/installer_platform.h"
#include "installer/sql_connection.h"

namespace vex::installer {

struct TDM {
  SqlConnection SQLConnection1;
};

// Opens the connection from the connections file in programFolder; on any
// failure beeps, shows the error message and requests the end.
void DataModuleCreate(TDM& DM, InstallerPlatform& platform, const std::string& programFolder);
// The module's end: the connection is closed.
void DataModuleDestroy(TDM& DM);

}  // namespace vex::installer
