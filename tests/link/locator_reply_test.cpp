// Posting channel messages and waiting for replies on the test thread's own queue.
#include <gtest/gtest.h>

#include <string>

#include "link/agent_locator.h"
#include "tests/support/test_support.h"

namespace vex {
namespace {

// A thread id that no live thread has: above any kernel's pid limit.
constexpr ThreadId NO_THREAD = 0x7FFFFFF0;

// An id that no thread has and the id 0 give the same outcome, seen through the three forms of
// posting: fixed code, status and plain bool. The thread posts to itself first, so its queue must
// exist by then.
TEST(LocatorPost, ReportsTheEndedThreadByItsFixedCode) {
  test::EnsureQueue();
  EXPECT_EQ(PostAgentMessage(CurrentThreadId(), AGENT_MSG_POLL, 1, 2), AGENT_POST_SUCCESS);
  EXPECT_EQ(PostAgentMessage(NO_THREAD, AGENT_MSG_POLL, 1, 2), AGENT_POST_NO_SUCH_THREAD);
  EXPECT_EQ(PostAgentMessage(0, AGENT_MSG_POLL, 1, 2), AGENT_POST_NO_SUCH_THREAD);
  EXPECT_EQ(PostAgentMessageResult(NO_THREAD, AGENT_MSG_POLL, 1, 2).status, PostStatus::NoSuchThread);
  EXPECT_FALSE(PostOnce(NO_THREAD, AGENT_MSG_POLL, 1, 2));
}

TEST(LocatorReplyWait, TakesTheAwaitedReplyAndDropsOthersInRange) {
  test::EnsureQueue();
  const ThreadId self = CurrentThreadId();
  ASSERT_TRUE(PostOnce(self, AGENT_MSG_REGISTER, 1, 2));
  ASSERT_TRUE(PostOnce(self, USER_MESSAGE_BASE - 1, 3, 4));  // below the range: left alone
  ASSERT_TRUE(PostOnce(self, REPLY_RANGE_LAST + 1, 5, 6));   // above the range: left alone
  // Posted last, so the wait has to get past the register message (1,2) first; that one shows up
  // in the output as 1125(1,2).
  ASSERT_TRUE(PostOnce(self, AGENT_MSG_QUERY, 7, 115200));
  // Zero at the start, so the 7 and 115200 checked below can only come from the reply.
  std::uint32_t wParam = 0;
  std::uint32_t lParam = 0;
  testing::internal::CaptureStdout();
  const bool replied = WaitForReply(AGENT_MSG_QUERY, 2000, ConsoleLines::Print, wParam, lParam);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WAIT 1124 ... MSG: 1125(1,2)\tRESPONSE: 7,115200\n");
  EXPECT_TRUE(replied);
  EXPECT_EQ(wParam, 7u);
  EXPECT_EQ(lParam, 115200u);
  ThreadMessage left{};
  // These two peeks prove that the messages outside the range survived the wait, and also take
  // them out, so that they do not stay in this thread's queue for a later test.
  EXPECT_TRUE(PeekThreadQueue(left, USER_MESSAGE_BASE - 1, USER_MESSAGE_BASE - 1, PeekMode::Remove));
  EXPECT_TRUE(PeekThreadQueue(left, REPLY_RANGE_LAST + 1, REPLY_RANGE_LAST + 1, PeekMode::Remove));
  EXPECT_FALSE(PeekThreadQueue(left, REPLY_RANGE_FIRST, REPLY_RANGE_LAST, PeekMode::Remove));
}

TEST(LocatorReplyWait, TimesOutAfterItsTimeOutAndPrintsNothingForTheLibrary) {
  test::EnsureQueue();
  std::uint32_t wParam = 0;
  std::uint32_t lParam = 0;
  testing::internal::CaptureStdout();
  const std::int64_t start = test::NowMs();
  EXPECT_FALSE(WaitForReply(AGENT_MSG_QUERY, 300, wParam, lParam));
  // Taken before the captured text is fetched, so that only the wait is measured.
  const std::int64_t elapsed = test::NowMs() - start;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Accepts a wait that measures up to 10 ms short of its 300; the upper bound leaves room for a
  // busy machine.
  EXPECT_GE(elapsed, 290);
  EXPECT_LT(elapsed, 3000);

  testing::internal::CaptureStdout();
  EXPECT_FALSE(WaitForReply(AGENT_MSG_QUERY, 100, ConsoleLines::Print, wParam, lParam));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WAIT 1124 ... Timeout.\n");
}

// Every message taken counts as a 50 ms step: 40 strangers use up 2000 ms.
TEST(LocatorReplyWait, ABurstOfOtherMessagesShortensTheWait) {
  test::EnsureQueue();
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(PostOnce(CurrentThreadId(), AGENT_MSG_POLL, 0, 0));
  ASSERT_TRUE(PostOnce(CurrentThreadId(), AGENT_MSG_QUERY, 1, 9600));  // behind the burst: too late
  std::uint32_t wParam = 0;
  std::uint32_t lParam = 0;
  const std::int64_t start = test::NowMs();
  EXPECT_FALSE(WaitForReply(AGENT_MSG_QUERY, 2000, wParam, lParam));
  // The time-out is counted in steps, not read from a clock: 40 messages of 50 ms make 2000 ms on
  // paper, while the real time must stay well below that.
  EXPECT_LT(test::NowMs() - start, 1500);
  ThreadMessage left{};
  // The reply is still queued because the wait gave up before reaching it. Removing it keeps a
  // later wait on this thread from taking it as its own.
  EXPECT_TRUE(PeekThreadQueue(left, AGENT_MSG_QUERY, AGENT_MSG_QUERY, PeekMode::Remove));
}

TEST(LocatorCommandLine, HoldsTheLongestPortNameAndBaud) {
  // The lowest 32-bit value has the longest decimal text. The parts are 11 characters for the
  // image name and its space, the port name, and 12 for the space, sign and ten digits; the
  // terminating zero makes it MAX_PORT_NAME_LENGTH + 24.
  const std::string longest = std::string("vexhub.dll ") + std::string(MAX_PORT_NAME_LENGTH, 'X') + " -2147483648";
  EXPECT_EQ(COMMAND_LINE_BUFFER_SIZE, longest.size() + 1);
}

}  // namespace
}  // namespace vex
