// vexlink.dll as the host sees it: the nine entry points, each looked up by
// its export ordinal and by its export name.
#pragma once

#include <windows.h>

#include "link/vexlink.h"
#include "tests/win/host_report.h"

namespace vex::test {

struct LinkTable {
  HMODULE module = nullptr;
  EMBUDP_INIT_FUNCTION init = nullptr;
  EMBUDP_CLOSE_FUNCTION close = nullptr;
  EMBUDP_SEND_FUNCTION send = nullptr;
  EMBUDP_READ_FUNCTION read = nullptr;
  EMBUDP_TERMINALREAD_FUNCTION terminalRead = nullptr;
  EMBUDP_SENDTOMODEM_FUNCTION sendToModem = nullptr;
  EMBUDP_READFROMMODEM_FUNCTION readFromModem = nullptr;
  EMBUDP_NAME_FUNCTION name = nullptr;
  EMBUDP_PREREAD_FUNCTION preread = nullptr;
};

// Loads the library by file name (LoadLibraryA: the host program's folder
// first) and fills the table from the ordinals, checking that each name gives
// the same address. False unless all nine were found and agree.
bool LoadLinkTable(const char* fileName, LinkTable& table, HostReport& report);

// What only the export table shows: no plain-named EMBUDP_PREREAD, nothing at
// the ordinals around the nine, and every entry point leaves its arguments on
// the stack for the caller to remove (called with null or zero arguments,
// which each entry point refuses without touching anything).
void CheckExportTable(const LinkTable& table, HostReport& report);

}  // namespace vex::test
