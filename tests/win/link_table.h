// vexlink.dll as the host sees it: the nine entry points, each looked up by
// its export ordinal and by its export name.
#pragma once

#include <windows.h>

#include "tests/support/link_entry_points.h"
#include "tests/win/host_report.h"

namespace vex::test {

struct LinkTable : LinkEntryPoints {
  HMODULE module = nullptr;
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
