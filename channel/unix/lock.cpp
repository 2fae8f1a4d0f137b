#include "channel/lock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace vex {

namespace {

// A timed mutex would serve the turn too, but its timed lock is a call that
// the thread sanitizer does not follow; a flag under a condition variable it
// does.
struct TurnState {
  std::mutex lock;
  std::condition_variable given;
  bool held = false;
};

static_assert(sizeof(std::mutex) <= LOCK_STORAGE_SIZE && alignof(std::mutex) <= 16);
static_assert(sizeof(TurnState) <= TURN_STORAGE_SIZE && alignof(TurnState) <= 16);

template <typename T>
T& Native(unsigned char* storage) {
  return *std::launder(reinterpret_cast<T*>(storage));
}

}  // namespace

Lock::Lock() { new (storage_) std::mutex; }
Lock::~Lock() { Native<std::mutex>(storage_).~mutex(); }
void Lock::lock() { Native<std::mutex>(storage_).lock(); }
void Lock::unlock() { Native<std::mutex>(storage_).unlock(); }

Turn::Turn() { new (storage_) TurnState; }
Turn::~Turn() { Native<TurnState>(storage_).~TurnState(); }

bool Turn::Take(std::uint32_t timeoutMs) {
  TurnState& turn = Native<TurnState>(storage_);
  std::unique_lock<std::mutex> guard(turn.lock);
  if (!turn.given.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !turn.held; }))
    return false;
  turn.held = true;
  return true;
}

void Turn::Give() {
  TurnState& turn = Native<TurnState>(storage_);
  {
    const std::lock_guard<std::mutex> guard(turn.lock);
    turn.held = false;
  }
  turn.given.notify_one();
}

}  // namespace vex
