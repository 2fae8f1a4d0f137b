// Locator cases with agents that do not answer at once. Another test's locator
// would take such an agent for a silent one and end it: each case runs in a
// scope of its own, where no other test's locator walks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "channel/timing.h"
#include "link/agent_locator.h"
#include "link/link_session.h"
#include "tests/link/locator_fixture.h"

namespace vex {
namespace {

// The library gives a young agent its readiness time (below); the rule for
// the silent agent itself, without that wait.
TEST(LocatorSerial, SilentAgentIsEndedAndReplaced) {
  test::FakeAgentFolder folder;
  const ThreadId silent = folder.StartAgent("COM87", 9600, "silent");
  ASSERT_NE(silent, 0u);
  LocatorVariant noYoungWait = LIBRARY_LOCATOR;
  noYoungWait.youngSilentAgent = YoungSilentAgent::Terminate;
  const std::int64_t start = test::NowMs();
  const ThreadId result = LocateOrStartAgent("COM87", 0, 9600, noYoungWait);
  EXPECT_GE(test::NowMs() - start, SEARCH_REPLY_TIMEOUT_MS);
  EXPECT_NE(result, 0u);
  EXPECT_NE(result, silent);
  EXPECT_FALSE(folder.IsRunning(silent));
  EXPECT_TRUE(folder.IsRunning(result));
  ASSERT_EQ(folder.Starts().size(), 2u);
  EXPECT_EQ(folder.Starts().back(), "start COM87 9600");
}

// An agent that another locator has just started may not answer yet: it is
// neither ended nor replaced, but asked again until it answers.
TEST(LocatorSerial, AYoungAgentThatAnswersLateIsGivenItsStartAndUsed) {
  test::FakeAgentFolder folder;
  constexpr int ANSWER_AFTER_MS = 3500;  // past the search's own 2000 ms wait
  const ThreadId late = folder.StartAgent("COM84", 9600, "answerafter=" + std::to_string(ANSWER_AFTER_MS));
  ASSERT_NE(late, 0u);
  const std::int64_t start = test::NowMs();
  EXPECT_EQ(LocateOrStartAgent("COM84", 0, 9600), late);
  const std::int64_t elapsed = test::NowMs() - start;
  EXPECT_TRUE(folder.IsRunning(late));
  EXPECT_EQ(folder.Starts().size(), 1u);
  // Within a reply wait of its first answer.
  EXPECT_LT(elapsed, ANSWER_AFTER_MS + 3000);
  std::printf("young agent answering after %d ms: found after %lld ms\n", ANSWER_AFTER_MS,
              static_cast<long long>(elapsed));
}

// One that stays silent is ended once it is older than a readiness loop:
// about 20.6 s, run with VEX_SLOW_TESTS=1.
TEST(LocatorSerial, AYoungAgentThatStaysSilentIsEndedOnceOlderThanAReadinessLoop) {
  if (std::getenv("VEX_SLOW_TESTS") == nullptr) GTEST_SKIP() << "slow; set VEX_SLOW_TESTS=1";
  test::FakeAgentFolder folder;
  const ThreadId silent = folder.StartAgent("COM90", 9600, "silent");
  ASSERT_NE(silent, 0u);
  const std::int64_t start = test::NowMs();
  const ThreadId result = LocateOrStartAgent("COM90", 0, 9600);
  const std::int64_t elapsed = test::NowMs() - start;
  EXPECT_NE(result, 0u);
  EXPECT_NE(result, silent);
  EXPECT_FALSE(folder.IsRunning(silent));
  EXPECT_GE(elapsed, READINESS_LOOP_MS - 1000);
  EXPECT_LT(elapsed, READINESS_LOOP_MS + SEARCH_REPLY_TIMEOUT_MS + 5000);
}

std::size_t LogCount(const test::FakeAgentFolder& folder, const std::string& text) {
  const std::string log = test::ReadFile(folder.path() + "/fake_agent.log");
  std::size_t count = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

// An open that fails after its locator started the agent (the stand-in
// answers but makes no region) ends that agent, which nobody else joined;
// an agent that the open only found is left alone.
TEST(LocatorSerial, AnOpenThatFailsAfterStartingItsAgentEndsItAndLeavesAFoundOneAlone) {
  test::FakeAgentFolder folder;
  EXPECT_EQ(OpenSession("COM78", 4, 9600), nullptr);
  ASSERT_EQ(folder.Starts().size(), 1u);
  const std::int64_t deadline = test::NowMs() + 10000;
  while (!folder.Running().empty() && test::NowMs() < deadline) SleepMilliseconds(20);
  EXPECT_TRUE(folder.Running().empty());
  EXPECT_EQ(LogCount(folder, "unregister "), 1u);

  const ThreadId found = folder.StartAgent("COM77", 9600);
  ASSERT_NE(found, 0u);
  EXPECT_EQ(OpenSession("COM77", 4, 9600), nullptr);
  SleepMilliseconds(500);
  EXPECT_TRUE(folder.IsRunning(found));
  EXPECT_EQ(LogCount(folder, "unregister "), 1u);  // none for the found one
}

TEST(LocatorSerial, QueryOfASilentAgentWaitsItsTimeOut) {
  test::FakeAgentFolder folder;
  const ThreadId silent = folder.StartAgent("COM88", 9600, "silent");
  ASSERT_NE(silent, 0u);
  ThreadId asked = 0;
  const std::int64_t start = test::NowMs();
  EXPECT_EQ(QueryAgent(silent, "COM88", 0, 9600, asked), AGENT_SILENT);
  const std::int64_t elapsed = test::NowMs() - start;
  EXPECT_EQ(asked, silent);
  EXPECT_GE(elapsed, SEARCH_REPLY_TIMEOUT_MS);
  EXPECT_LT(elapsed, SEARCH_REPLY_TIMEOUT_MS + 3000);
  EXPECT_TRUE(folder.IsRunning(silent));  // a query alone ends nothing
}

// The readiness loop posts again on every pass until the queue exists.
TEST(LocatorSerial, NewAgentWithoutAQueueYetIsAskedAgain) {
  test::FakeAgentFolder folder;
  folder.Configure("queuedelay=1500");
  const ThreadId result = LocateOrStartAgent("COM89", 0, 9600);
  EXPECT_NE(result, 0u);
  EXPECT_TRUE(folder.IsRunning(result));
}

// About 20.6 s: run with VEX_SLOW_TESTS=1.
TEST(LocatorSerial, NewAgentThatNeverAnswersIsReturnedAfterTwentyPasses) {
  if (std::getenv("VEX_SLOW_TESTS") == nullptr) GTEST_SKIP() << "slow; set VEX_SLOW_TESTS=1";
  test::FakeAgentFolder folder;
  folder.Configure("noqueue");
  const std::int64_t start = test::NowMs();
  const ThreadId result = LocateOrStartAgent("COM89", 0, 9600);
  const std::int64_t elapsed = test::NowMs() - start;
  EXPECT_NE(result, 0u);
  EXPECT_TRUE(folder.IsRunning(result));
  EXPECT_GE(elapsed, 20 * (READINESS_REPLY_TIMEOUT_MS + READINESS_EXIT_CHECK_MS) - 100);
  EXPECT_LT(elapsed, 40000);
}

}  // namespace
}  // namespace vex
