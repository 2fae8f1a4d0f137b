// The single-copy guard on Unix: an exclusive lock on a file in the user's
// runtime folder. The system drops the lock when its holder ends, however it
// ends, so a copy started after one that died starts normally.
#pragma once

#include <string>

#include "installer/installer_platform.h"

namespace vex::installer {

// The guard of that name in the user's runtime folder "locks".
OneCopyGuard TakeOneCopyLock(const char* name);
// The guard at an explicit path. The lock is held until the process ends; it
// is never passed to programs that this process starts.
OneCopyGuard TakeOneCopyLockAt(const std::string& path);

}  // namespace vex::installer
