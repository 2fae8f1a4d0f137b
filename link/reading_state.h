// The reading state shared by every handle of the host process, unlocked:
// relaxed atomics keep each access whole without ordering anything.
#pragma once

#include <atomic>
#include <cstdint>

namespace vex {

// 1 once a frame has been sent, until a read fails.
extern std::atomic<std::int32_t> awaitingReply;
// 0 after a terminal-read: the next idle read gives up after one pass.
extern std::atomic<std::int32_t> listenEnabled;
// Passes since the last poll while no reply was awaited.
extern std::atomic<std::int32_t> idlePollCount;

inline std::int32_t LoadRelaxed(const std::atomic<std::int32_t>& variable) {
  return variable.load(std::memory_order_relaxed);
}

inline void StoreRelaxed(std::atomic<std::int32_t>& variable, std::int32_t value) {
  variable.store(value, std::memory_order_relaxed);
}

}  // namespace vex
