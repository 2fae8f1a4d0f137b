// The per-user folder that holds the user's queues, regions and locks. Only
// the user can enter it, so other users can neither post to the user's
// threads nor read or write the user's regions.
#pragma once

#include <string>

namespace vex {

// The folder's subfolder of that name, created on first use and checked to
// belong to the user with no access for others. False (with the last system
// error set) when it cannot be made or does not pass the check.
bool UserRuntimeFolder(const char* subfolder, std::string& out);

}  // namespace vex
