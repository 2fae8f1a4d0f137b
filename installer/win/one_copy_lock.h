// The single-copy guard on Windows: a named mutex. The system marks it
// abandoned when its holder ends, however it ends, so a copy started after
// one that died takes it and starts normally.
#pragma once

#include "installer/installer_platform.h"

namespace vex::installer {

// The mutex of that name in the session's namespace, taken by a wait of 0 ms
// and held (never released, never closed) until the process ends.
OneCopyGuard TakeOneCopyLock(const char* name);

}  // namespace vex::installer
