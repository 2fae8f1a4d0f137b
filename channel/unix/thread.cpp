#include "channel/thread.h"

#include <pthread.h>

#include <atomic>
#include <new>

#include "channel/timing.h"
#include "channel/unix/proc_fs.h"

namespace vex {

namespace {

// A liveness test waits this long: a thread alive before and after it counts as running.
constexpr std::uint32_t LIVENESS_WAIT_MS = 200;

}  // namespace

// Shared by the handle and the running thread; whichever lets go last frees it.
struct ThreadObject {
  ThreadRoutine routine;
  void* argument;
  pthread_t thread;
  EventHandle ended;
  std::atomic<int> holders;
};

namespace {

void Release(ThreadObject* thread) {
  if (thread->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    CloseEvent(thread->ended);
    delete thread;
  }
}

// Signals the end once everything else of the thread has gone: thread-locals
// are destroyed in reverse order of construction, and this one is the first
// a thread constructs, so its queue is closed before waiters wake. It runs on
// a forced end as well, since cancellation unwinds the thread too.
struct EndMark {
  ThreadObject* thread = nullptr;
  ~EndMark() {
    if (thread == nullptr) return;
    SignalEvent(thread->ended);
    Release(thread);
  }
};

thread_local EndMark endMark;

void* RunThread(void* argument) {
  auto* self = static_cast<ThreadObject*>(argument);
  endMark.thread = self;
  self->routine(self->argument);
  return nullptr;
}

}  // namespace

ThreadHandle StartThread(ThreadRoutine routine, void* argument) {
  auto* thread = new (std::nothrow) ThreadObject{routine, argument, {}, nullptr, {2}};
  if (thread == nullptr) return nullptr;
  thread->ended = CreateManualResetEvent(false);
  if (thread->ended == nullptr) {
    delete thread;
    return nullptr;
  }
  const int error = pthread_create(&thread->thread, nullptr, RunThread, thread);
  if (error != 0) {
    CloseEvent(thread->ended);
    delete thread;
    errno = error;
    return nullptr;
  }
  pthread_detach(thread->thread);
  return thread;
}

WaitStatus WaitForThread(ThreadHandle thread, std::uint32_t timeoutMs) {
  if (thread == nullptr) return WaitStatus::Failed;
  return WaitForEvent(thread->ended, timeoutMs);
}

void ForceEndThread(ThreadHandle thread) {
  if (thread == nullptr) return;
  // A thread that has ended already holds no id worth cancelling.
  if (WaitForEvent(thread->ended, 0) != WaitStatus::Signalled) pthread_cancel(thread->thread);
}

void CloseThread(ThreadHandle thread) {
  if (thread != nullptr) Release(thread);
}

bool IsThreadAlive(ThreadId thread) {
  if (thread == 0) return false;
  unix::TaskStatus before{};
  if (!unix::ReadTaskStatus(static_cast<pid_t>(thread), before) || unix::HasEnded(before))
    return false;
  SleepMilliseconds(LIVENESS_WAIT_MS);
  unix::TaskStatus after{};
  return unix::ReadTaskStatus(static_cast<pid_t>(thread), after) && !unix::HasEnded(after) &&
         after.startTime == before.startTime;
}

}  // namespace vex
