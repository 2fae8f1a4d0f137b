// This backend never stops a thread where it stands: a forced end takes
// effect at the thread's next queue call, so it may come at any moment, even
// before the thread has run (where stopping a thread mid-way would leave the
// runtime's own locks held).
#include <gtest/gtest.h>

#include <atomic>

#include "channel/thread.h"
#include "channel/timing.h"

namespace vex::test {
namespace {

unsigned WaitForMessagesForever(void* started) {
  static_cast<std::atomic<int>*>(started)->fetch_add(1);
  ThreadMessage message{};
  for (;;) GetThreadMessage(message);  // not even a quit ends it
}

TEST(ForcedEnd, ComingBeforeTheThreadRunsItStillEndsIt) {
  std::atomic<int> started{0};
  for (int attempt = 0; attempt < 20; ++attempt) {
    ThreadHandle thread = StartThread(WaitForMessagesForever, &started);
    ASSERT_NE(thread, nullptr);
    ForceEndThread(thread);
    EXPECT_EQ(WaitForThread(thread, 10000), WaitStatus::Signalled) << attempt;
    CloseThread(thread);
  }
}

}  // namespace
}  // namespace vex::test
