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

void CloseEvent(EventHandle event) {
  if (event != nullptr) CloseHandle(Native(event));
}

}  // namespace vex
