// Unnamed manual-reset events: a signalled event stays signalled for every
// waiter until it is cleared.
#pragma once

#include <cstdint>

namespace vex {

constexpr std::uint32_t WAIT_FOREVER = 0xFFFFFFFF;

enum class WaitStatus { Signalled, TimedOut, Failed };

struct EventObject;
using EventHandle = EventObject*;

EventHandle CreateManualResetEvent(bool initiallySignalled);
bool SignalEvent(EventHandle event);
bool ClearEvent(EventHandle event);
WaitStatus WaitForEvent(EventHandle event, std::uint32_t timeoutMs);
void CloseEvent(EventHandle event);

}  // namespace vex
