// A critical section for the lock; an auto-reset event for the turn, since a
// critical section cannot be waited for with a time-out and Windows 2000 has
// no condition variables.
#include "channel/lock.h"

#include <windows.h>

#include <new>

namespace vex {

namespace {

static_assert(sizeof(CRITICAL_SECTION) <= LOCK_STORAGE_SIZE && alignof(CRITICAL_SECTION) <= 16);
static_assert(sizeof(HANDLE) <= TURN_STORAGE_SIZE);

CRITICAL_SECTION& Section(unsigned char* storage) {
  return *std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}

HANDLE& TurnEvent(unsigned char* storage) { return *std::launder(reinterpret_cast<HANDLE*>(storage)); }

}  // namespace

Lock::Lock() { InitializeCriticalSection(new (storage_) CRITICAL_SECTION); }
Lock::~Lock() { DeleteCriticalSection(&Section(storage_)); }
void Lock::lock() { EnterCriticalSection(&Section(storage_)); }
void Lock::unlock() { LeaveCriticalSection(&Section(storage_)); }

// Signalled while nobody holds the turn. Without an event nobody ever gets it:
// every Take fails at once, which the callers handle as a time-out.
Turn::Turn() { new (storage_) HANDLE(CreateEventA(nullptr, FALSE, TRUE, nullptr)); }

Turn::~Turn() {
  if (TurnEvent(storage_) != nullptr) CloseHandle(TurnEvent(storage_));
}

bool Turn::Take(std::uint32_t timeoutMs) {
  const HANDLE event = TurnEvent(storage_);
  return event != nullptr && WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0;
}

void Turn::Give() { SetEvent(TurnEvent(storage_)); }

}  // namespace vex
