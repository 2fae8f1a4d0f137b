// The console's own helpers, in-process: error texts and the retrying post.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "probe/probe.h"
#include "tests/support/test_support.h"

namespace vex::probe {
namespace {

constexpr ThreadId NO_THREAD = 0x7FFFFFF0;  // above any kernel's pid limit

// The size counts the terminating zero: a buffer of 5 gets the first 4 characters of the text and
// still succeeds, while a size of 0 leaves no room even for the terminator and fails.
TEST(ProbeErrorText, CopiesTheSystemsTextCutToTheBuffer) {
  char text[ERROR_TEXT_SIZE];
  ASSERT_TRUE(SystemErrorText(ESRCH, text, sizeof text));
  EXPECT_STREQ(text, std::strerror(ESRCH));
  char small[5];
  ASSERT_TRUE(SystemErrorText(ESRCH, small, sizeof small));
  EXPECT_EQ(std::string(small), std::string(std::strerror(ESRCH)).substr(0, 4));
  EXPECT_FALSE(SystemErrorText(ESRCH, small, 0));
}

TEST(ProbeErrorText, PrintsTheLastErrorAndReturnsItsCode) {
  testing::internal::CaptureStdout();
  SetLastSystemError(ESRCH);
  const SystemErrorCode code = PrintLastError();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("-ERROR- ") + std::strerror(ESRCH) + "\n");
  EXPECT_EQ(code, ESRCH);
}

TEST(ProbePost, EndedThreadFailsAtOnceWithoutALine) {
  testing::internal::CaptureStdout();
  const std::int64_t start = test::NowMs();
  EXPECT_FALSE(PostToAgent(NO_THREAD, AGENT_MSG_QUERY, 1, 0));
  // A full round of retries would take at least 100 pauses of 10 ms, or 1000 ms, so staying under
  // 500 ms shows that an ended thread is not retried.
  EXPECT_LT(test::NowMs() - start, 500);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  test::EnsureQueue();
  EXPECT_TRUE(PostToAgent(CurrentThreadId(), AGENT_MSG_QUERY, 1, 0));
}

// A queue that is full refuses posts for the moment: each of the 100
// attempts prints its error, 10 ms apart, and the post then fails.
TEST(ProbePost, PassingFailureIsRetriedAHundredTimes) {
  test::EnsureQueue();
  const ThreadId self = CurrentThreadId();
  PostResult result{};
  // The thread fills its own queue and nothing reads it meanwhile. The loop leaves at the first
  // refusal; the bound only keeps it finite should the queue never fill.
  for (int i = 0; i < 100000; ++i) {
    result = PostToThread(self, AGENT_MSG_POLL, 0, 0);
    if (result.status != PostStatus::Posted) break;
  }
  ASSERT_EQ(result.status, PostStatus::Failed);
  testing::internal::CaptureStdout();
  const std::int64_t start = test::NowMs();
  EXPECT_FALSE(PostToAgent(self, AGENT_MSG_QUERY, 1, 0));
  const std::int64_t elapsed = test::NowMs() - start;
  std::string expected;
  // The text has no line end between attempts, and each must report the same error number that the
  // filling loop met.
  for (int i = 0; i < POST_ATTEMPTS; ++i) expected += "PostThreadMessage Error=" + std::to_string(result.error);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
  // The bound counts as many pauses as attempts, so a pause follows the last failed attempt too.
  EXPECT_GE(elapsed, POST_ATTEMPTS * POST_RETRY_PAUSE_MS);
  ThreadMessage drained{};
  // Empties the queue again, so that later posts to this thread find room.
  while (PeekThreadQueue(drained, 0, 0xFFFFFFFF, PeekMode::Remove)) {
  }
}

}  // namespace
}  // namespace vex::probe
