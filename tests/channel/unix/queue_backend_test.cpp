// How this system's thread queues are kept: their capacity, their cost in
// descriptors, and the files that ended threads leave behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "channel/thread_queue.h"
#include "channel/user_runtime.h"
#include "tests/channel/peer.h"

namespace vex::test {
namespace {

int OpenDescriptors() {
  int count = 0;
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return -1;
  while (const dirent* entry = readdir(listing))
    if (entry->d_name[0] != '.') ++count;
  closedir(listing);
  return count - 1;  // the listing's own
}

std::string QueueFile(ThreadId thread) {
  std::string folder;
  EXPECT_TRUE(UserRuntimeFolder("queues", folder));
  return folder + "/" + std::to_string(thread);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// A Windows thread queue holds 10000 messages; a queue here holds as many.
TEST(QueueBackend, HoldsTenThousandMessagesInOrder) {
  constexpr std::uint32_t COUNT = 10000;
  std::thread([] {
    EnsureQueue();
    const ThreadId self = CurrentThreadId();
    for (std::uint32_t i = 0; i < COUNT; ++i)
      ASSERT_EQ(PostToThread(self, USER_MESSAGE_BASE + 1, i, ~i).status, PostStatus::Posted) << "post " << i;
    for (std::uint32_t i = 0; i < COUNT; ++i) {
      ThreadMessage message{};
      ASSERT_EQ(GetThreadMessage(message), GetStatus::Message);
      ASSERT_EQ(message.wParam, i);
      ASSERT_EQ(message.lParam, ~i);
    }
  }).join();
}

TEST(QueueBackend, AQueueCostsOneDescriptor) {
  std::thread([] {
    const int before = OpenDescriptors();
    EnsureQueue();
    EXPECT_EQ(OpenDescriptors() - before, 1);
  }).join();
}

TEST(QueueBackend, AThreadThatEndsTakesItsFileAndItsDescriptorAlong) {
  const int before = OpenDescriptors();
  ThreadId ended = 0;
  std::thread([&ended] {
    EnsureQueue();
    ended = CurrentThreadId();
  }).join();
  EXPECT_FALSE(Exists(QueueFile(ended)));
  EXPECT_EQ(OpenDescriptors(), before);
}

// A killed process removes nothing; the next process that makes a queue
// removes what threads that no longer exist have left.
TEST(QueueBackend, FilesOfThreadsThatNoLongerExistGoWhenAProcessMakesItsFirstQueue) {
  ThreadId killed = 0;
  {
    Peer peer("queue");
    ASSERT_TRUE(peer.ready());
    killed = peer.thread();
    peer.Kill();
  }
  ASSERT_TRUE(Exists(QueueFile(killed))) << "a killed process was expected to leave its queue file";
  Peer next("queue");
  ASSERT_TRUE(next.ready());
  EXPECT_FALSE(Exists(QueueFile(killed)));
  EXPECT_TRUE(Exists(QueueFile(next.thread())));
  // A live queue of this process is left alone by the other one's sweep.
  EXPECT_TRUE(Exists(QueueFile(CurrentThreadId())));
}

}  // namespace
}  // namespace vex::test
