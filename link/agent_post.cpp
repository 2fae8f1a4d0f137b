/*
 * Maps the platform layer's post to a thread's queue onto the result codes callers test.
 * PostAgentMessage does the mapping, and the retrying and yes-or-no posts build on it; the typed
 * post bypasses it.
 */
#include "channel/timing.h"
#include "link/agent_locator.h"

namespace vex {

PostResult PostAgentMessageResult(ThreadId target, std::uint32_t message, std::uint32_t wParam,
                                  std::uint32_t lParam) {
  return PostToThread(target, message, wParam, lParam);
}

std::uint32_t PostAgentMessage(ThreadId target, std::uint32_t message, std::uint32_t wParam,
                               std::uint32_t lParam) {
  const PostResult result = PostToThread(target, message, wParam, lParam);
  switch (result.status) {
    case PostStatus::Posted:
      return AGENT_POST_SUCCESS;
    case PostStatus::NoSuchThread:
      return AGENT_POST_NO_SUCH_THREAD;
    case PostStatus::Failed:
      break;
  }
  // An error of 5 is returned as 5, while an error of 1 becomes 0xFFFFFFFF.
  const auto code = static_cast<std::uint32_t>(result.error);
  // A failure must never read as success, nor as the ended-thread code.
  if (code == 0 || code == AGENT_POST_SUCCESS || code == AGENT_POST_NO_SUCH_THREAD)
    return AGENT_POST_FAILED;
  return code;
}

std::uint32_t PostAgentMessageWithRetry(ThreadId target, std::uint32_t message, std::uint32_t wParam,
                                        std::uint32_t lParam) {
  std::uint32_t result = AGENT_POST_FAILED;
  for (int attempt = 0; attempt < POST_ATTEMPTS; ++attempt) {
    // Pausing only between attempts lets a first success or the last failure return without delay.
    if (attempt > 0) SleepMilliseconds(POST_RETRY_PAUSE_MS);
    result = PostAgentMessage(target, message, wParam, lParam);
    // A thread that has no queue yet also ends the loop, so a just-started agent gets no retries
    // here.
    if (result == AGENT_POST_SUCCESS || result == AGENT_POST_NO_SUCH_THREAD) break;
  }
  return result;
}

bool PostOnce(ThreadId target, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
  // On false, the readiness loop checks that the agent still runs, then posts again.
  return PostAgentMessage(target, message, wParam, lParam) == AGENT_POST_SUCCESS;
}

}  // namespace vex
