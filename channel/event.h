// Unnamed manual-reset events: a signalled event stays signalled for every
// waiter until it is cleared.
#pragma once

#include <cstdint>

#include "channel/unique_handle.h"

namespace vex {

constexpr std::uint32_t WAIT_FOREVER = 0xFFFFFFFF;

enum class WaitStatus { Signalled, TimedOut, Failed };

struct EventObject;
using EventHandle = EventObject*;

[[nodiscard]] EventHandle CreateManualResetEvent(bool initiallySignalled);
bool SignalEvent(EventHandle event);
bool ClearEvent(EventHandle event);
WaitStatus WaitForEvent(EventHandle event, std::uint32_t timeoutMs);
// A second event that can be waited for together with its partner.
[[nodiscard]] EventHandle CreateManualResetEventBeside(EventHandle partner, bool initiallySignalled);
// Waits until either event is signalled; which is then 0 for the first (also
// when both are), 1 for the second. The events must have been made beside one
// another.
WaitStatus WaitForEitherEvent(EventHandle first, EventHandle second, std::uint32_t timeoutMs,
                              int& which);
void CloseEvent(EventHandle event);

struct EventTraits {
  using Handle = EventHandle;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle event) { CloseEvent(event); }
};
using UniqueEvent = UniqueHandle<EventTraits>;

}  // namespace vex
