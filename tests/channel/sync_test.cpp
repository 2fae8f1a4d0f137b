// Events, threads and the liveness test.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "channel/event.h"
#include "channel/lock.h"
#include "channel/thread.h"
#include "channel/timing.h"
#include "tests/support/test_support.h"
#include "tests/support/test_thread.h"

namespace vex::test {
namespace {

TEST(Event, ManualResetStaysSignalledForEveryWaiterUntilCleared) {
  EventHandle event = CreateManualResetEvent(false);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForEvent(event, 0), WaitStatus::TimedOut);
  std::atomic<int> woken{0};
  TestThread a([&] { woken += WaitForEvent(event, 10000) == WaitStatus::Signalled; });
  TestThread b([&] { woken += WaitForEvent(event, 10000) == WaitStatus::Signalled; });
  SleepMilliseconds(50);
  EXPECT_TRUE(SignalEvent(event));
  a.join();
  b.join();
  EXPECT_EQ(woken, 2);
  EXPECT_EQ(WaitForEvent(event, 0), WaitStatus::Signalled);
  EXPECT_TRUE(ClearEvent(event));
  const std::int64_t before = NowMs();
  EXPECT_EQ(WaitForEvent(event, 100), WaitStatus::TimedOut);
  EXPECT_GE(NowMs() - before, 90);
  CloseEvent(event);
}

TEST(Lock, KeepsOutEveryOtherThreadWhileHeld) {
  Lock lock;
  int count = 0;  // guarded by lock only
  auto add = [&] {
    for (int i = 0; i < 20000; ++i) {
      const std::lock_guard<Lock> guard(lock);
      ++count;
    }
  };
  {
    TestThread a(add);
    TestThread b(add);
  }
  EXPECT_EQ(count, 40000);
}

TEST(Turn, OneHolderAtATimeAndAWaiterGivesUpAfterItsTimeOut) {
  Turn turn;
  ASSERT_TRUE(turn.Take(0));
  std::atomic<bool> took{true};
  std::int64_t waited = 0;
  TestThread([&] {
    const std::int64_t before = NowMs();
    took = turn.Take(100);
    waited = NowMs() - before;
  }).join();
  EXPECT_FALSE(took);
  EXPECT_GE(waited, 90);

  // Given back, it goes to the thread that waits for it.
  std::atomic<bool> waiting{false};
  TestThread waiter([&] {
    waiting = true;
    took = turn.Take(10000);
    if (took) turn.Give();
  });
  while (!waiting) SleepMilliseconds(1);
  SleepMilliseconds(50);
  turn.Give();
  waiter.join();
  EXPECT_TRUE(took);
  EXPECT_TRUE(turn.Take(0));
  turn.Give();
}

unsigned SetFlag(void* flag) {
  static_cast<std::atomic<bool>*>(flag)->store(true);
  return 0;
}

unsigned WaitForMessages(void* id) {
  EnsureQueue();
  static_cast<std::atomic<ThreadId>*>(id)->store(CurrentThreadId());
  ThreadMessage message{};
  for (;;) GetThreadMessage(message);  // never ends by itself: not even on quit
}

TEST(Thread, StartsWithItsArgumentAndSignalsItsEnd) {
  std::atomic<bool> ran{false};
  ThreadHandle thread = StartThread(SetFlag, &ran);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForThread(thread, 10000), WaitStatus::Signalled);
  EXPECT_TRUE(ran);
  CloseThread(thread);
}

TEST(Thread, ForcedEndStopsABlockedThreadAndItsQueue) {
  std::atomic<ThreadId> id{0};
  ThreadHandle thread = StartThread(WaitForMessages, &id);
  ASSERT_NE(thread, nullptr);
  while (id == 0) SleepMilliseconds(1);
  EXPECT_EQ(WaitForThread(thread, 100), WaitStatus::TimedOut);
  ForceEndThread(thread);
  EXPECT_EQ(WaitForThread(thread, 10000), WaitStatus::Signalled);
  CloseThread(thread);
  EXPECT_EQ(PostToThread(id, USER_MESSAGE_BASE, 0, 0).status, PostStatus::NoSuchThread);
}

struct BusyThread {
  std::atomic<bool> release{false};
  std::atomic<bool> pastQueue{false};
  std::atomic<ThreadId> id{0};
};

// Busy outside the layer until released, then looks at its queue.
unsigned SpinThenPeek(void* argument) {
  auto& busy = *static_cast<BusyThread*>(argument);
  busy.id = CurrentThreadId();
  while (!busy.release) {
  }
  ThreadMessage message{};
  PeekThreadQueue(message, 0, 0xFFFFFFFF, PeekMode::Keep);
  busy.pastQueue = true;
  return 0;
}

// A thread busy with its own code when it is ended forcibly runs nothing of
// it past its next queue call (a system that stops threads where they stand
// ends it sooner).
TEST(Thread, ForcedEndTakesEffectAtTheThreadsNextQueueCallAtTheLatest) {
  auto busy = std::make_unique<BusyThread>();
  ThreadHandle thread = StartThread(SpinThenPeek, busy.get());
  ASSERT_NE(thread, nullptr);
  while (busy->id == 0) SleepMilliseconds(1);
  ForceEndThread(thread);
  SleepMilliseconds(100);
  busy->release = true;
  EXPECT_EQ(WaitForThread(thread, 10000), WaitStatus::Signalled);
  EXPECT_FALSE(busy->pastQueue);
  CloseThread(thread);
}

TEST(IsThreadAlive, RunningThreadsAreAliveAfterTheWait) {
  std::atomic<ThreadId> id{0};
  std::atomic<bool> done{false};
  TestThread running([&] {
    id = CurrentThreadId();
    while (!done) SleepMilliseconds(5);
  });
  while (id == 0) SleepMilliseconds(1);
  const std::int64_t before = NowMs();
  EXPECT_TRUE(IsThreadAlive(id));
  EXPECT_GE(NowMs() - before, 150);  // the 200 ms wait, with a margin
  done = true;
  running.join();
}

TEST(IsThreadAlive, EndedAndInvalidThreadsAreNotAliveAndCostNoWait) {
  std::atomic<ThreadId> id{0};
  TestThread([&] { id = CurrentThreadId(); }).join();
  // A platform thread may still be leaving the system when its end is
  // signalled: the first test may still see it and wait.
  EXPECT_FALSE(IsThreadAlive(id));
  const std::int64_t before = NowMs();
  EXPECT_FALSE(IsThreadAlive(id));
  EXPECT_FALSE(IsThreadAlive(0));
  EXPECT_LT(NowMs() - before, 150);
}

TEST(IsThreadAlive, AThreadThatEndsDuringTheWaitIsNotAlive) {
  std::atomic<ThreadId> id{0};
  TestThread ending([&] {
    id = CurrentThreadId();
    SleepMilliseconds(50);
  });
  while (id == 0) SleepMilliseconds(1);
  EXPECT_FALSE(IsThreadAlive(id));
  ending.join();
}

}  // namespace
}  // namespace vex::test
