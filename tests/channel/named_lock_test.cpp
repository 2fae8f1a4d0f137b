// Named locks: one holder at a time across processes and threads, a bounded
// wait, and a lock that dies with its holder however the holder ends.
#include "channel/named_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "channel/process.h"
#include "channel/timing.h"
#include "tests/channel/peer.h"
#include "tests/support/test_thread.h"

namespace vex::test {
namespace {

std::string LockName(const char* what) { return std::string("vex-test-lock-") + what + "-" + std::to_string(CurrentThreadId()); }

TEST(NamedLock, AHolderInAnotherProcessKeepsItUntilItIsKilled) {
  const std::string name = LockName("process");
  Peer holder("lock " + name);
  ASSERT_TRUE(holder.ready());
  ASSERT_EQ(holder.detail(), 1u);
  const std::int64_t before = NowMs();
  EXPECT_EQ(AcquireNamedLock(name, 200), nullptr);
  const std::int64_t waited = NowMs() - before;
  EXPECT_GE(waited, 150);
  EXPECT_LT(waited, 5000);
  // Killed, so no release of its own runs: the system lets go for it.
  holder.Kill();
  const NamedLockHandle lock = AcquireNamedLock(name, 5000);
  EXPECT_NE(lock, nullptr);
  ReleaseNamedLock(lock);
}

TEST(NamedLock, AWaiterGetsItOnceTheHolderReleasesIt) {
  const std::string name = LockName("handover");
  NamedLockHandle held = AcquireNamedLock(name, 0);
  ASSERT_NE(held, nullptr);
  std::atomic<bool> got{false};
  TestThread waiter([&] {
    const NamedLockHandle lock = AcquireNamedLock(name, 10000);
    got = lock != nullptr;
    ReleaseNamedLock(lock);
  });
  SleepMilliseconds(100);
  EXPECT_FALSE(got);  // threads of one process exclude each other too
  ReleaseNamedLock(held);
  waiter.join();
  EXPECT_TRUE(got);
}

TEST(Process, AgeOfARunningProcessGrowsAndAnEndedOneHasNone) {
  Peer peer("queue");
  ASSERT_TRUE(peer.ready());
  std::uint64_t first = 0;
  ASSERT_TRUE(ProcessAgeMs(peer.process().processId, first));
  EXPECT_LT(first, 10000u);
  SleepMilliseconds(300);
  std::uint64_t later = 0;
  ASSERT_TRUE(ProcessAgeMs(peer.process().processId, later));
  EXPECT_GE(later, first + 200);
  EXPECT_LT(later, first + 10000);
  peer.Kill();
  EXPECT_FALSE(ProcessAgeMs(peer.process().processId, later));
}

}  // namespace
}  // namespace vex::test
