/*
 * Posts messages to threads of this process and of a peer, and checks order, filtering, blocking
 * and the failures a sender sees. A thread can be posted to only once it has a queue, so receiving
 * threads call EnsureQueue before they publish their id. Peer does the same for the test's own
 * thread, which must be able to receive PEER_READY.
 */
#include "channel/thread_queue.h"

#include <gtest/gtest.h>

#include <atomic>

#include "channel/thread.h"
#include "channel/timing.h"
#include "tests/channel/peer.h"
#include "tests/support/test_thread.h"

namespace vex::test {
namespace {

TEST(ThreadQueue, PostReachesAThreadOfAnotherProcessInOrder) {
  Peer peer("queue");
  ASSERT_TRUE(peer.ready());
  EXPECT_EQ(peer.thread(), peer.process().mainThreadId);
  constexpr std::uint32_t COUNT = 500;
  // The two values run in opposite directions, 0 with 0xFFFFFFFF, then 1 with 0xFFFFFFFE, so
  // swapped or truncated parameters would show.
  for (std::uint32_t i = 0; i < COUNT; ++i) {
    // The peer echoes each message; pace the posts so its queue never fills.
    ASSERT_EQ(PostToThread(peer.thread(), PEER_ECHO, i, 0xFFFFFFFF - i).status, PostStatus::Posted);
    ThreadMessage echoed{};
    ASSERT_TRUE(WaitForMessage(PEER_ECHOED, 5000, echoed));
    ASSERT_EQ(echoed.wParam, i);
    ASSERT_EQ(echoed.lParam, 0xFFFFFFFF - i);
  }
}

TEST(ThreadQueue, OrderHoldsForABurstToOneThread) {
  EnsureQueue();
  // All 200 are posted before the first is read, so the order checked is the one the queue itself
  // kept.
  for (std::uint32_t i = 0; i < 200; ++i)
    ASSERT_EQ(PostToThread(CurrentThreadId(), USER_MESSAGE_BASE + 1, i, 0).status, PostStatus::Posted);
  for (std::uint32_t i = 0; i < 200; ++i) {
    ThreadMessage message{};
    ASSERT_EQ(GetThreadMessage(message), GetStatus::Message);
    EXPECT_EQ(message.wParam, i);
  }
}

TEST(ThreadQueue, NoSuchThreadForIdZeroEndedThreadsAndThreadsWithoutQueue) {
  EXPECT_EQ(PostToThread(0, USER_MESSAGE_BASE, 0, 0).status, PostStatus::NoSuchThread);

  ThreadId ended = 0;
  TestThread([&] {
    EnsureQueue();
    ended = CurrentThreadId();
  }).join();
  EXPECT_EQ(PostToThread(ended, USER_MESSAGE_BASE, 0, 0).status, PostStatus::NoSuchThread);

  // Atomic because it is read while the thread still runs; ended above is read only after the
  // join.
  std::atomic<ThreadId> withoutQueue{0};
  std::atomic<bool> done{false};
  TestThread idle([&] {
    withoutQueue = CurrentThreadId();
    while (!done) SleepMilliseconds(5);
  });
  while (withoutQueue == 0) SleepMilliseconds(1);
  // This thread is alive but has never made a queue, and the sender gets the same answer as for an
  // ended one.
  EXPECT_EQ(PostToThread(withoutQueue, USER_MESSAGE_BASE, 0, 0).status, PostStatus::NoSuchThread);
  done = true;
  idle.join();
}

TEST(ThreadQueue, QueueDiesWithAKilledProcess) {
  Peer peer("queue");
  ASSERT_TRUE(peer.ready());
  ASSERT_EQ(PostToThread(peer.thread(), PEER_ECHO, 1, 1).status, PostStatus::Posted);
  peer.Kill();
  // Peer keeps its ready message after Kill, so thread() still gives the old id.
  EXPECT_EQ(PostToThread(peer.thread(), PEER_ECHO, 1, 1).status, PostStatus::NoSuchThread);
}

TEST(ThreadQueue, AFullQueueIsATransientFailureAndPostingNeverBlocks) {
  Peer peer("queue");
  ASSERT_TRUE(peer.ready());
  // After this message the peer only sleeps and reads nothing more, so the posts below pile up. It
  // would not see a quit either; Peer's destructor kills it.
  ASSERT_EQ(PostToThread(peer.thread(), PEER_STALL, 0, 0).status, PostStatus::Posted);
  PostResult result{PostStatus::Posted, 0};
  for (int i = 0; i < 100000 && result.status == PostStatus::Posted; ++i)
    result = PostToThread(peer.thread(), USER_MESSAGE_BASE, 0, 0);
  if (result.status == PostStatus::Posted) GTEST_SKIP() << "this system queued 100000 posts without a limit";
  EXPECT_EQ(result.status, PostStatus::Failed);
  EXPECT_NE(result.error, 0);
}

TEST(ThreadQueue, PeekFiltersByRangeAndKeepsOrRemoves) {
  // A thread of its own starts with an empty queue, so leftovers of other tests cannot match.
  TestThread([] {
    EnsureQueue();
    const ThreadId self = CurrentThreadId();
    PostToThread(self, 1500, 1, 0);
    PostToThread(self, 1100, 2, 0);
    PostToThread(self, 1101, 3, 0);
    ThreadMessage message{};
    // Three messages are queued, 1500, 1100 and 1101, but none lies in 1200 to 1400, so the peek
    // returns false.
    EXPECT_FALSE(PeekThreadQueue(message, 1200, 1400, PeekMode::Remove));
    ASSERT_TRUE(PeekThreadQueue(message, 1100, 1200, PeekMode::Keep));
    EXPECT_EQ(message.wParam, 2u);
    // Keep left message 1100 in place, so the same wParam 2 comes back; only after this removal
    // does 1101 with wParam 3 follow.
    ASSERT_TRUE(PeekThreadQueue(message, 1100, 1200, PeekMode::Remove));
    EXPECT_EQ(message.wParam, 2u);
    ASSERT_TRUE(PeekThreadQueue(message, 1100, 1200, PeekMode::Remove));
    EXPECT_EQ(message.wParam, 3u);
    // The first message, outside the range, is still first in line.
    ASSERT_EQ(GetThreadMessage(message), GetStatus::Message);
    EXPECT_EQ(message.message, 1500u);
  }).join();
}

TEST(ThreadQueue, BlockingGetWakesForAPostAndReportsQuit) {
  std::atomic<ThreadId> receiver{0};
  std::atomic<int> messages{0};
  std::atomic<bool> quit{false};
  TestThread waiter([&] {
    EnsureQueue();
    receiver = CurrentThreadId();
    ThreadMessage message{};
    GetStatus status;
    while ((status = GetThreadMessage(message)) == GetStatus::Message) ++messages;
    quit = status == GetStatus::Quit && message.message == QUIT_MESSAGE;
  });
  while (receiver == 0) SleepMilliseconds(1);
  // Gives the receiver time to block in GetThreadMessage, so that the post has to wake it.
  SleepMilliseconds(50);
  PostToThread(receiver, USER_MESSAGE_BASE + 7, 0, 0);
  // Posted second, so the receiver counts one message before the quit ends its loop.
  PostToThread(receiver, QUIT_MESSAGE, 0, 0);
  waiter.join();
  EXPECT_EQ(messages, 1);
  EXPECT_TRUE(quit);
  EXPECT_EQ(PostToThread(receiver, USER_MESSAGE_BASE, 0, 0).status, PostStatus::NoSuchThread);
}

}  // namespace
}  // namespace vex::test
