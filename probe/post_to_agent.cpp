#include "channel/timing.h"
#include "link/locator_console.h"
#include "probe/probe.h"

namespace vex::probe {

bool PostToAgent(ThreadId target, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
  for (int attempt = 1; attempt <= POST_ATTEMPTS; ++attempt) {
    const PostResult result = PostAgentMessageResult(target, message, wParam, lParam);
    if (result.status == PostStatus::Posted) return true;
    // The thread is gone for good: retrying cannot help. The layer's
    // NoSuchThread is the "invalid thread id" error; the layer has no
    // counterpart of the "message needs a synchronous send" error, which
    // cannot arise for posts that carry only two words.
    if (result.status == PostStatus::NoSuchThread) return false;
    LocatorLine(ConsoleLines::Print, "PostThreadMessage Error=%d", static_cast<int>(result.error));
    SleepMilliseconds(POST_RETRY_PAUSE_MS);
  }
  return false;
}

}  // namespace vex::probe
