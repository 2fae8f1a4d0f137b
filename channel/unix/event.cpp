#include "channel/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace vex {

struct EventObject {
  std::mutex lock;
  std::condition_variable changed;
  bool signalled;
};

EventHandle CreateManualResetEvent(bool initiallySignalled) {
  auto* event = new (std::nothrow) EventObject();
  if (event != nullptr) event->signalled = initiallySignalled;
  return event;
}

bool SignalEvent(EventHandle event) {
  if (event == nullptr) return false;
  {
    std::lock_guard<std::mutex> guard(event->lock);
    event->signalled = true;
  }
  event->changed.notify_all();
  return true;
}

bool ClearEvent(EventHandle event) {
  if (event == nullptr) return false;
  std::lock_guard<std::mutex> guard(event->lock);
  event->signalled = false;
  return true;
}

WaitStatus WaitForEvent(EventHandle event, std::uint32_t timeoutMs) {
  if (event == nullptr) return WaitStatus::Failed;
  std::unique_lock<std::mutex> guard(event->lock);
  const auto isSignalled = [event] { return event->signalled; };
  if (timeoutMs == WAIT_FOREVER) {
    event->changed.wait(guard, isSignalled);
    return WaitStatus::Signalled;
  }
  return event->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), isSignalled)
             ? WaitStatus::Signalled
             : WaitStatus::TimedOut;
}

void CloseEvent(EventHandle event) { delete event; }

}  // namespace vex
