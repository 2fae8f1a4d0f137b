// Threads: start, wait with a time-out, forcible end, and the liveness test of
// a thread id of any process.
#pragma once

#include <cstdint>

#include "channel/event.h"
#include "channel/thread_queue.h"
#include "channel/unique_handle.h"

namespace vex {

using ThreadRoutine = unsigned (*)(void* argument);

struct ThreadObject;
using ThreadHandle = ThreadObject*;

// nullptr when the thread cannot be started.
[[nodiscard]] ThreadHandle StartThread(ThreadRoutine routine, void* argument);
// Signalled once the thread has ended.
WaitStatus WaitForThread(ThreadHandle thread, std::uint32_t timeoutMs);

// Ends a thread that would not end by itself; its queue goes with it.
//
// What a forced end guarantees: the thread runs none of its own code after it
// next takes a message from its queue, peeks at it or waits in it (a thread
// blocked in its queue is woken for this); where the system can stop a thread
// where it stands, it may end sooner, anywhere. It does not guarantee that the
// thread has ended when this returns: until WaitForThread says so it may still
// run, so anything it can touch must stay alive (let the thread co-own it).
// On a system that stops a thread where it stands nothing of it is unwound:
// what it co-owned stays held for the rest of the process. The handle alone
// names the thread; an ended thread's id, which the system may give to
// another, is never used for this.
void ForceEndThread(ThreadHandle thread);
void CloseThread(ThreadHandle thread);

struct ThreadTraits {
  using Handle = ThreadHandle;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle thread) { CloseThread(thread); }
};
using UniqueThread = UniqueHandle<ThreadTraits>;

// Alive exactly when the thread exists now and still runs 200 ms later; a
// thread that does not exist costs no wait.
bool IsThreadAlive(ThreadId thread);

}  // namespace vex
