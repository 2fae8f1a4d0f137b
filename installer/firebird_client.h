// The few functions, types and constants of the database client library's C
// interface that the connection calls, bound by name at run time.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "channel/module.h"
#include "installer_backend.h"

namespace vex::installer {

using FbStatus = std::intptr_t;
// Handles are 32-bit numbers on 64-bit systems and pointers elsewhere.
using FbHandle = std::conditional_t<sizeof(void*) == 8, std::uint32_t, void*>;

inline constexpr int FB_STATUS_LENGTH = 20;
struct FbStatusVector {
  FbStatus words[FB_STATUS_LENGTH];
};
// The client reports an error as 1 followed by a non-zero code.
inline bool FbFailed(const FbStatusVector& status) { return status.words[0] == 1 && status.words[1] != 0; }

// Database parameter block tags.
inline constexpr char FB_DPB_VERSION1 = 1;
inline constexpr char FB_DPB_USER_NAME = 28;
inline constexpr char FB_DPB_PASSWORD = 29;
inline constexpr char FB_DPB_LC_CTYPE = 48;
inline constexpr char FB_DPB_SQL_ROLE_NAME = 60;
inline constexpr char FB_DPB_SQL_DIALECT = 63;
inline constexpr std::size_t FB_DPB_MAX_VALUE = 255;

// Transaction parameter block: read-committed writes that wait on locks, for
// a bounded time (a length byte, then the seconds as a little-endian number).
inline constexpr char FB_TPB_VERSION3 = 3;
inline constexpr char FB_TPB_WAIT = 6;
inline constexpr char FB_TPB_WRITE = 9;
inline constexpr char FB_TPB_READ_COMMITTED = 15;
inline constexpr char FB_TPB_REC_VERSION = 17;
inline constexpr char FB_TPB_LOCK_TIMEOUT = 21;

inline constexpr unsigned short FB_DSQL_DROP = 2;
inline constexpr unsigned short FB_SQLDA_VERSION1 = 1;

using FbAttachDatabase = FbStatus VEX_FB_API (*)(FbStatus*, short, const char*, FbHandle*, short,
                                                 const char*);
using FbDetachDatabase = FbStatus VEX_FB_API (*)(FbStatus*, FbHandle*);
// Takes a variable argument list, so it keeps the C convention everywhere.
using FbStartTransaction = FbStatus (*)(FbStatus*, FbHandle*, short, ...);
using FbCommitTransaction = FbStatus VEX_FB_API (*)(FbStatus*, FbHandle*);
using FbRollbackTransaction = FbStatus VEX_FB_API (*)(FbStatus*, FbHandle*);
using FbAllocateStatement = FbStatus VEX_FB_API (*)(FbStatus*, FbHandle*, FbHandle*);
using FbPrepare = FbStatus VEX_FB_API (*)(FbStatus*, FbHandle*, FbHandle*, unsigned short, const char*,
                                          unsigned short, void*);
using FbExecute = FbStatus VEX_FB_API (*)(FbStatus*, FbHandle*, FbHandle*, unsigned short, const void*);
using FbFreeStatement = FbStatus VEX_FB_API (*)(FbStatus*, FbHandle*, unsigned short);

struct FirebirdClient {
  ModuleHandle module = nullptr;
  FbAttachDatabase attachDatabase = nullptr;
  FbDetachDatabase detachDatabase = nullptr;
  FbStartTransaction startTransaction = nullptr;
  FbCommitTransaction commitTransaction = nullptr;
  FbRollbackTransaction rollbackTransaction = nullptr;
  FbAllocateStatement allocateStatement = nullptr;
  FbPrepare prepare = nullptr;
  FbExecute execute = nullptr;
  FbFreeStatement freeStatement = nullptr;
};

// Loads the library and binds every function; false when the library cannot
// be loaded or lacks one of them. A client library that was bound stays
// loaded for the life of the process and is shared by later loads.
bool LoadFirebirdClient(const std::string& libraryName, FirebirdClient& out);
// The connection lets go of the functions; the library itself stays loaded.
void ReleaseFirebirdClient(FirebirdClient& client);

}  // namespace vex::installer
