/*
 * Implements manual-reset events as a flag guarded by a mutex and a condition variable. Each event
 * holds a shared reference to its core, so events made beside a partner use the same lock and
 * condition, and one wait can watch both flags. Signalling sets the flag under the lock and wakes
 * the waiters; the flag stays set until it is cleared.
 */
#include "channel/event.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

namespace vex {

// Events made beside one another share one lock and one condition, so that
// a thread can wait for either of them.
struct EventCore {
  std::mutex lock;
  std::condition_variable changed;
};

struct EventObject {
  std::shared_ptr<EventCore> core;
  // Guarded by core->lock once the event has been handed out.
  bool signalled;
};

namespace {

EventHandle MakeEvent(std::shared_ptr<EventCore> core, bool initiallySignalled) {
  if (core == nullptr) return nullptr;
  auto* event = new (std::nothrow) EventObject();
  if (event == nullptr) return nullptr;
  event->core = std::move(core);
  event->signalled = initiallySignalled;
  return event;
}

}  // namespace

EventHandle CreateManualResetEvent(bool initiallySignalled) {
  std::shared_ptr<EventCore> core(new (std::nothrow) EventCore());
  return MakeEvent(std::move(core), initiallySignalled);
}

// The new event co-owns the partner's core, so either may be closed first.
EventHandle CreateManualResetEventBeside(EventHandle partner, bool initiallySignalled) {
  if (partner == nullptr) return nullptr;
  return MakeEvent(partner->core, initiallySignalled);
}

bool SignalEvent(EventHandle event) {
  if (event == nullptr) return false;
  {
    std::lock_guard<std::mutex> guard(event->core->lock);
    event->signalled = true;
  }
  // Waiters for different events can sleep on this condition; waking just one might pick a thread
  // whose flag is still clear.
  event->core->changed.notify_all();
  return true;
}

bool ClearEvent(EventHandle event) {
  if (event == nullptr) return false;
  std::lock_guard<std::mutex> guard(event->core->lock);
  event->signalled = false;
  return true;
}

WaitStatus WaitForEvent(EventHandle event, std::uint32_t timeoutMs) {
  if (event == nullptr) return WaitStatus::Failed;
  std::unique_lock<std::mutex> guard(event->core->lock);
  const auto isSignalled = [event] { return event->signalled; };
  if (timeoutMs == WAIT_FOREVER) {
    event->core->changed.wait(guard, isSignalled);
    return WaitStatus::Signalled;
  }
  // The predicate is tested before sleeping, so a timeout of 0 simply polls the flag.
  return event->core->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), isSignalled)
             ? WaitStatus::Signalled
             : WaitStatus::TimedOut;
}

WaitStatus WaitForEitherEvent(EventHandle first, EventHandle second, std::uint32_t timeoutMs,
                              int& which) {
  // A condition wait releases one mutex, so both flags must be under the same core.
  if (first == nullptr || second == nullptr || first->core != second->core) return WaitStatus::Failed;
  std::unique_lock<std::mutex> guard(first->core->lock);
  const auto either = [first, second] { return first->signalled || second->signalled; };
  bool signalled = true;
  if (timeoutMs == WAIT_FOREVER)
    first->core->changed.wait(guard, either);
  else
    signalled = first->core->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), either);
  if (!signalled) return WaitStatus::TimedOut;
  // When both are signalled, first wins and which is 0; a timeout leaves which untouched.
  which = first->signalled ? 0 : 1;
  return WaitStatus::Signalled;
}

void CloseEvent(EventHandle event) { delete event; }

}  // namespace vex
