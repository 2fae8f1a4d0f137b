/*
 * Starts, waits for and ends Windows threads behind an opaque handle type. The routine and its
 * argument reach the new thread in a small heap block, which the thread itself frees. A handle
 * from StartThread stays open until CloseThread, while the liveness check goes by thread id and
 * opens a handle of its own.
 */
#include "channel/thread.h"

#include <process.h>
#include <windows.h>

#include <new>

#include "channel/win/wait_status.h"

namespace vex {

namespace {

constexpr DWORD LIVENESS_WAIT_MS = 200;
constexpr DWORD FORCED_EXIT_CODE = 0;

HANDLE Native(ThreadHandle thread) { return reinterpret_cast<HANDLE>(thread); }

using OpenThreadEntry = HANDLE(WINAPI*)(DWORD access, BOOL inherit, DWORD threadId);

// Looked up by name at run time, as the oldest systems we serve lack it; the
// module stays loaded for the life of the process.
OpenThreadEntry OpenThreadFunction() {
  // Initialised on the first call only; later calls reuse the result, a null one included.
  static const OpenThreadEntry entry = [] {
    HMODULE kernel = LoadLibraryA("KERNEL32.DLL");
    return kernel != nullptr ? reinterpret_cast<OpenThreadEntry>(
                                   reinterpret_cast<void*>(GetProcAddress(kernel, "OpenThread")))
                             : nullptr;
  }();
  return entry;
}

}  // namespace

namespace {

struct ThreadStart {
  ThreadRoutine routine;
  void* argument;
};

// The runtime calls its threads with the callee-cleans-up convention.
unsigned __stdcall RunThread(void* start) {
  // Copied out first, so the block is freed even if the routine never returns.
  const ThreadStart what = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  return what.routine(what.argument);
}

}  // namespace

ThreadHandle StartThread(ThreadRoutine routine, void* argument) {
  auto* start = new (std::nothrow) ThreadStart{routine, argument};
  if (start == nullptr) return nullptr;
  const uintptr_t thread = _beginthreadex(nullptr, 0, RunThread, start, 0, nullptr);
  // No thread exists to free the block, so it is freed here; the 0 becomes a null handle.
  if (thread == 0) delete start;
  return reinterpret_cast<ThreadHandle>(thread);
}

WaitStatus WaitForThread(ThreadHandle thread, std::uint32_t timeoutMs) {
  return win::WaitOn(Native(thread), timeoutMs);
}

void ForceEndThread(ThreadHandle thread) {
  // The thread ends without unwinding, so locks it holds are not released.
  if (thread != nullptr) TerminateThread(Native(thread), FORCED_EXIT_CODE);
}

void CloseThread(ThreadHandle thread) {
  if (thread != nullptr) CloseHandle(Native(thread));
}

bool IsThreadAlive(ThreadId thread) {
  const OpenThreadEntry openThread = OpenThreadFunction();
  if (openThread == nullptr) return false;
  HANDLE handle = openThread(SYNCHRONIZE, FALSE, thread);
  if (handle == nullptr) return false;
  const DWORD result = WaitForSingleObject(handle, LIVENESS_WAIT_MS);
  CloseHandle(handle);
  // A thread object becomes signalled when its thread ends, so only a timeout means alive. A live
  // thread costs the caller the full 200 ms.
  return result == WAIT_TIMEOUT;
}

}  // namespace vex
