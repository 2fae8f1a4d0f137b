#include "channel/thread.h"

#include <pthread.h>

#include <atomic>
#include <new>

#include "channel/timing.h"
#include "channel/unix/forced_end.h"
#include "channel/unix/proc_fs.h"

namespace vex {

namespace {

// A liveness test waits this long: a thread alive before and after it counts as running.
constexpr std::uint32_t LIVENESS_WAIT_MS = 200;

}  // namespace

// Shared by the handle and the running thread; whichever lets go last frees it.
// A forced end never cancels the thread: cancelling inside a blocking call
// leaves the sanitizers' view of the thread wrong, and a detached thread's id
// may already belong to another. The thread ends itself at its next queue call.
struct ThreadObject {
  ThreadRoutine routine;
  void* argument;
  pthread_t thread;
  EventHandle ended;
  std::atomic<int> holders;
  std::atomic<ThreadId> id;   // set by the thread before its routine runs
  std::atomic<bool> forced;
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
// a forced end as well, since that unwinds the thread too.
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
  // A forced end that came before the id was known had no thread to wake: the
  // thread sees the mark at its first queue call instead, once its routine
  // holds what it needs to let go of.
  self->id.store(CurrentThreadId());
  self->routine(self->argument);
  return nullptr;
}

}  // namespace

void unix::EndThreadIfForced() {
  const ThreadObject* self = endMark.thread;
  // pthread_exit unwinds the thread, so the routine's owners let go and the
  // end mark signals the end.
  if (self != nullptr && self->forced.load()) pthread_exit(nullptr);
}

ThreadHandle StartThread(ThreadRoutine routine, void* argument) {
  auto* thread = new (std::nothrow) ThreadObject{routine, argument, {}, nullptr, {2}, {0}, {false}};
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
  thread->forced.store(true);
  if (WaitForEvent(thread->ended, 0) == WaitStatus::Signalled) return;
  // Wakes a thread blocked in its queue. An id is published before the thread
  // runs its routine, and the thread checks again after making its queue, so
  // a thread that this post misses still sees the mark before it blocks. The
  // id is the live thread's: its end has not been signalled and the record
  // holds it.
  const ThreadId id = thread->id.load();
  if (id != 0) PostToThread(id, QUIT_MESSAGE, 0, 0);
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
