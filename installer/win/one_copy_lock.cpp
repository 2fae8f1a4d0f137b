#include "one_copy_lock.h"

#include <windows.h>

namespace vex::installer {

OneCopyGuard TakeOneCopyLock(const char* name) {
  // Default security, not owned at creation: ownership comes from the wait.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr) return OneCopyGuard::Failed;
  switch (WaitForSingleObject(mutex, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // a copy that died left it: ours now
      return OneCopyGuard::Acquired;
    case WAIT_TIMEOUT:
      CloseHandle(mutex);  // another copy owns it; this one ends without it
      return OneCopyGuard::OtherCopyRuns;
    default:
      return OneCopyGuard::Failed;
  }
}

}  // namespace vex::installer
