// A named lock is a named mutex. The system hands an abandoned mutex (its
// holder ended without releasing it) to the next waiter, so a holder that
// dies lets go.
#include "channel/named_lock.h"

#include <windows.h>

namespace vex {

NamedLockHandle AcquireNamedLock(const std::string& name, std::uint32_t timeoutMs) {
  if (name.empty() || name.find('\\') != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return nullptr;
  const DWORD result = WaitForSingleObject(mutex, timeoutMs);
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
    CloseHandle(mutex);
    if (result == WAIT_TIMEOUT) SetLastError(ERROR_TIMEOUT);
    return nullptr;
  }
  return reinterpret_cast<NamedLockHandle>(mutex);
}

void ReleaseNamedLock(NamedLockHandle lock) {
  if (lock == nullptr) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(lock);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

}  // namespace vex
