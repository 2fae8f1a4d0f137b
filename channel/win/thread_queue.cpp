#include "channel/thread_queue.h"

#include <windows.h>

namespace vex {

namespace {

// Wine answers a post to a thread that has ended (or never existed) with this
// code rather than ERROR_INVALID_THREAD_ID, also when its process was killed
// from outside; Windows does not give it for a live thread, so both codes mean
// that the thread is gone on either system.
constexpr DWORD WINE_NO_SUCH_THREAD = ERROR_INVALID_PARAMETER;

}  // namespace

ThreadId CurrentThreadId() { return GetCurrentThreadId(); }

PostResult PostToThread(ThreadId target, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
  // Windows refuses thread id 0, Wine accepts it: refuse it here on both.
  if (target == 0) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return {PostStatus::NoSuchThread, ERROR_INVALID_THREAD_ID};
  }
  if (PostThreadMessageA(target, message, wParam, static_cast<LPARAM>(lParam))) return {PostStatus::Posted, 0};
  const DWORD error = GetLastError();
  if (error == ERROR_INVALID_THREAD_ID || error == WINE_NO_SUCH_THREAD) {
    return {PostStatus::NoSuchThread, static_cast<SystemErrorCode>(error)};
  }
  return {PostStatus::Failed, static_cast<SystemErrorCode>(error)};
}

namespace {

ThreadMessage FromNative(const MSG& native) {
  return {native.message, static_cast<std::uint32_t>(native.wParam), static_cast<std::uint32_t>(native.lParam)};
}

}  // namespace

bool PeekThreadQueue(ThreadMessage& out, std::uint32_t first, std::uint32_t last, PeekMode mode) {
  MSG native{};
  if (!PeekMessageA(&native, nullptr, first, last, mode == PeekMode::Remove ? PM_REMOVE : PM_NOREMOVE)) return false;
  out = FromNative(native);
  return true;
}

GetStatus GetThreadMessage(ThreadMessage& out) {
  MSG native{};
  const BOOL result = GetMessageA(&native, nullptr, 0, 0);
  if (result == -1) return GetStatus::Error;
  out = FromNative(native);
  if (result == 0) return GetStatus::Quit;
  // Thread messages have no window; a window message still goes where it belongs.
  if (native.hwnd != nullptr) {
    TranslateMessage(&native);
    DispatchMessageA(&native);
  }
  return GetStatus::Message;
}

// The comm port's events need overlapped access, which the agent's blocking
// port does not have: here only messages wake the loop.
WakeReason WaitForMessageOrInput(ThreadMessage& out, std::intptr_t) {
  switch (GetThreadMessage(out)) {
    case GetStatus::Message:
      return WakeReason::Message;
    case GetStatus::Quit:
      return WakeReason::Quit;
    case GetStatus::Error:
      break;
  }
  return WakeReason::Error;
}

}  // namespace vex
