// Threads: start, wait with a time-out, forcible end, and the liveness test of
// a thread id of any process.
#pragma once

#include <cstdint>

#include "channel/event.h"
#include "channel/thread_queue.h"

namespace vex {

using ThreadRoutine = unsigned (*)(void* argument);

struct ThreadObject;
using ThreadHandle = ThreadObject*;

// nullptr when the thread cannot be started.
ThreadHandle StartThread(ThreadRoutine routine, void* argument);
// Signalled once the thread has ended.
WaitStatus WaitForThread(ThreadHandle thread, std::uint32_t timeoutMs);
// Ends a thread that would not end by itself; its queue goes with it.
void ForceEndThread(ThreadHandle thread);
void CloseThread(ThreadHandle thread);

// Alive exactly when the thread exists now and still runs 200 ms later; a
// thread that does not exist costs no wait.
bool IsThreadAlive(ThreadId thread);

}  // namespace vex
