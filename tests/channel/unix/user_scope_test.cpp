// The user's queues and regions are the user's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "channel/agent_channel.h"
#include "channel/shared_region.h"
#include "channel/user_runtime.h"
#include "tests/support/test_support.h"

namespace vex::test {
namespace {

constexpr uid_t OTHER_USER = 65534;  // nobody

// Region names become file names in the user's folder: a name must not reach outside it.
TEST(UserScope, RegionNamesThatAreNotASingleComponentAreRefused) {
  for (const char* name : {"", "a/b", "..", "../regions/x"})
    EXPECT_EQ(CreateRegion(name, REGION_SIZE), INVALID_REGION) << name;
}

TEST(UserScope, RuntimeFolderIsPrivateToTheUser) {
  std::string folder;
  ASSERT_TRUE(UserRuntimeFolder("queues", folder));
  struct stat info {};
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, geteuid());
  // 077 covers the group and other bits: mode 0700 leaves 0, while 0750 would leave 050 and fail.
  EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST(UserScope, AnotherUserCanNeitherPostNorOpenRegions) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  EnsureQueue();
  const std::string name = "scope_" + std::to_string(CurrentThreadId());
  // Held by the parent until the child has ended, so the child's open cannot fail merely because
  // the name is gone.
  const RegionHandle region = CreateRegion(name, REGION_SIZE);
  ASSERT_NE(region, INVALID_REGION);
  std::string ourQueues;
  ASSERT_TRUE(UserRuntimeFolder("queues", ourQueues));
  const ThreadId target = CurrentThreadId();

  // A child takes the other identity because a process that gives up root this way cannot take it
  // back.
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first: after setuid the process would no longer have the right to change it.
    if (setgid(OTHER_USER) != 0 || setuid(OTHER_USER) != 0) _exit(10);
    int failures = 0;
    // Each check sets its own bit, so an exit status of 3 means both the post and the open
    // succeeded.
    if (PostToThread(target, USER_MESSAGE_BASE, 0, 0).status == PostStatus::Posted) failures |= 1;
    if (OpenRegion(name) != INVALID_REGION) failures |= 2;
    const std::string ourQueue = ourQueues + "/" + std::to_string(target);
    if (access(ourQueue.c_str(), F_OK) == 0 || errno != EACCES) failures |= 4;
    // _exit skips the exit handlers and buffered output the child inherited from the test program.
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bit 1: posted, bit 2: opened the region, bit 4: reached our folder";
  ThreadMessage message{};
  EXPECT_FALSE(PeekThreadQueue(message, USER_MESSAGE_BASE, USER_MESSAGE_BASE, PeekMode::Remove));
  CloseRegion(region);
}

}  // namespace
}  // namespace vex::test
