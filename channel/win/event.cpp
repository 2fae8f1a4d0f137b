/*
 * Wraps Win32 manual-reset events, with the HANDLE itself cast to serve as the event handle.
 * Nothing else is stored here, so whoever creates an event must hand it to CloseEvent.
 */
#include "channel/event.h"

#include <windows.h>

#include "channel/win/wait_status.h"

namespace vex {

namespace {

HANDLE Native(EventHandle event) { return reinterpret_cast<HANDLE>(event); }

}  // namespace

EventHandle CreateManualResetEvent(bool initiallySignalled) {
  return reinterpret_cast<EventHandle>(CreateEventA(nullptr, TRUE, initiallySignalled ? TRUE : FALSE, nullptr));
}

bool SignalEvent(EventHandle event) { return SetEvent(Native(event)) != 0; }

bool ClearEvent(EventHandle event) { return ResetEvent(Native(event)) != 0; }

WaitStatus WaitForEvent(EventHandle event, std::uint32_t timeoutMs) { return win::WaitOn(Native(event), timeoutMs); }

// Two Windows events need no shared setup to be waited on together, so the partner is only tested
// for null: a failed first creation makes the second fail too.
EventHandle CreateManualResetEventBeside(EventHandle partner, bool initiallySignalled) {
  if (partner == nullptr) return nullptr;
  return CreateManualResetEvent(initiallySignalled);
}

WaitStatus WaitForEitherEvent(EventHandle first, EventHandle second, std::uint32_t timeoutMs, int& which) {
  const HANDLE both[2] = {Native(first), Native(second)};
  // If both are signalled, the lower index is reported, so first wins. The index is written to
  // which only on Signalled.
  const DWORD result = WaitForMultipleObjects(2, both, FALSE, timeoutMs);
  if (result == WAIT_TIMEOUT) return WaitStatus::TimedOut;
  if (result != WAIT_OBJECT_0 && result != WAIT_OBJECT_0 + 1) return WaitStatus::Failed;
  which = static_cast<int>(result - WAIT_OBJECT_0);
  return WaitStatus::Signalled;
}

void CloseEvent(EventHandle event) {
  if (event != nullptr) CloseHandle(Native(event));
}

}  // namespace vex
