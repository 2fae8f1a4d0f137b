// Locks among the threads of one process, over what every system we run on
// has: a plain lock (for std::lock_guard), and a turn that a thread waits for
// with a bound. Both live inside their owner, so making one cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vex {

// Room for the backend's objects inside their owners; each backend checks that
// its objects fit.
constexpr std::size_t LOCK_STORAGE_SIZE = 64;
constexpr std::size_t TURN_STORAGE_SIZE = 128;

class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock();
  void unlock();

 private:
  alignas(16) unsigned char storage_[LOCK_STORAGE_SIZE];
};

// One holder at a time; a waiter gives up when its time-out passes. Given back
// by the thread that took it.
class Turn {
 public:
  Turn();
  ~Turn();
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  // False when the time-out passed first.
  [[nodiscard]] bool Take(std::uint32_t timeoutMs);
  void Give();

 private:
  alignas(16) unsigned char storage_[TURN_STORAGE_SIZE];
};

}  // namespace vex
