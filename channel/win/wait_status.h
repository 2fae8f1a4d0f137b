// The result of a wait on a kernel object, in the layer's words.
#pragma once

#include <windows.h>

#include "channel/event.h"

namespace vex::win {

inline WaitStatus WaitOn(HANDLE object, DWORD timeoutMs) {
  switch (WaitForSingleObject(object, timeoutMs)) {
    case WAIT_OBJECT_0:
      return WaitStatus::Signalled;
    case WAIT_TIMEOUT:
      return WaitStatus::TimedOut;
    default:
      return WaitStatus::Failed;
  }
}

}  // namespace vex::win
