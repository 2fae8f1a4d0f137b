// Thread message queues: any thread posts a message number and two 32-bit
// words to any thread of the same user, in any process, without blocking.
#pragma once

#include <cstdint>

#include "channel/system_error.h"

namespace vex {

using ThreadId = std::uint32_t;

constexpr std::uint32_t QUIT_MESSAGE = 18;         // ends a blocking get
constexpr std::uint32_t USER_MESSAGE_BASE = 1024;  // first number free for programs

struct ThreadMessage {
  std::uint32_t message;
  std::uint32_t wParam;
  std::uint32_t lParam;
};

enum class PostStatus {
  Posted,
  NoSuchThread,  // the thread does not exist or has no queue: it is gone for good
  Failed,        // transient (a full queue, for example); error says why
};

struct PostResult {
  PostStatus status;
  SystemErrorCode error;  // 0 when posted
};

PostResult PostToThread(ThreadId target, std::uint32_t message, std::uint32_t wParam,
                        std::uint32_t lParam);

enum class PeekMode { Keep, Remove };

// The first queued message numbered first .. last (inclusive). The first peek
// of a thread gives it its queue; the queue lives as long as the thread.
bool PeekThreadQueue(ThreadMessage& out, std::uint32_t first, std::uint32_t last, PeekMode mode);

enum class GetStatus { Message, Quit, Error };

// Blocks until a message arrives. QUIT_MESSAGE gives Quit (out still filled in).
GetStatus GetThreadMessage(ThreadMessage& out);

// Input: the input has something to read. InputGone: it has hung up or
// failed, and waiting on it again would wake at once.
enum class WakeReason { Message, Quit, Error, Input, InputGone };

// Like GetThreadMessage, but also wakes when the input handle (a descriptor
// or handle of this system, or -1 for none) has something to read or has
// gone. Messages come first. Where the system cannot wait on both, only
// messages wake it.
WakeReason WaitForMessageOrInput(ThreadMessage& out, std::intptr_t input);

ThreadId CurrentThreadId();

}  // namespace vex
