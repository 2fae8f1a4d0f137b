// The single-copy guard: a lock that the system drops when its holder dies.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "channel/user_runtime.h"
#include "one_copy_lock.h"
#include "script_start.h"
#include "tests/installer/support/installer_test_support.h"

namespace vex::installer::test {
namespace {

constexpr int CHILD_ANSWER_TIMEOUT_MS = 10000;

// A child process that takes the guard at `path`, tells how that went, and
// then does `afterwards` (by default: holds the guard until it is killed).
ChildProcess ChildTakingGuard(const std::string& path, OneCopyGuard& answer, void (*afterwards)() = nullptr) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return ChildProcess();
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    const char result = static_cast<char>(TakeOneCopyLockAt(path));
    (void)!write(pipeFds[1], &result, 1);
    if (afterwards != nullptr) afterwards();
    else pause();
    _exit(0);
  }
  close(pipeFds[1]);
  ChildProcess child = ChildProcess::Adopt(pid);
  pollfd wait{pipeFds[0], POLLIN, 0};
  char result = -1;
  if (pid > 0 && poll(&wait, 1, CHILD_ANSWER_TIMEOUT_MS) == 1 && read(pipeFds[0], &result, 1) == 1)
    answer = static_cast<OneCopyGuard>(result);
  close(pipeFds[0]);
  return child;
}

TEST(OneCopyLock, IsHeldWhileItsHolderLivesAndFreeOnceItDies) {
  TempFolder folder;
  const std::string path = folder / "OneCopyMutex";
  OneCopyGuard childAnswer = OneCopyGuard::Failed;
  ChildProcess holder = ChildTakingGuard(path, childAnswer);
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(childAnswer, OneCopyGuard::Acquired);

  EXPECT_EQ(TakeOneCopyLockAt(path), OneCopyGuard::OtherCopyRuns);

  holder.Kill();  // dies without any clean-up of its own
  EXPECT_EQ(TakeOneCopyLockAt(path), OneCopyGuard::Acquired);
  // Held by this process now: any further taker is another copy.
  EXPECT_EQ(TakeOneCopyLockAt(path), OneCopyGuard::OtherCopyRuns);
}

TEST(OneCopyLock, AnUnusableFolderIsAFailureNotAnotherCopy) {
  EXPECT_EQ(TakeOneCopyLockAt("/nonexistent-folder-of-the-test/OneCopyMutex"), OneCopyGuard::Failed);
}

// Starts a script that records its process id and sleeps, then ends at once.
void StartLingeringScriptAndEnd() {
  StartScript("Dlls ZEV/Register_SDK.sh");
  _exit(0);
}

TEST(OneCopyLock, IsNotKeptByTheScriptThatItsHolderStarted) {
  TempFolder folder;
  ASSERT_TRUE(MakeFolder(folder / "Dlls ZEV"));
  ASSERT_TRUE(WriteTextFile(folder / "Dlls ZEV/Register_SDK.sh", "echo $$ > script.pid.new\n"
                                                                  "mv script.pid.new script.pid\n"
                                                                  "exec sleep 30\n"));
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  OneCopyGuard childAnswer = OneCopyGuard::Failed;
  ChildProcess holder = ChildTakingGuard(folder / "OneCopyMutex", childAnswer, StartLingeringScriptAndEnd);
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_EQ(childAnswer, OneCopyGuard::Acquired);
  ASSERT_TRUE(holder.WaitEnded());

  std::string pidText;
  for (int i = 0; i < 1000 && !ReadTextFile(folder / "script.pid", pidText); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const pid_t script = static_cast<pid_t>(std::atoi(pidText.c_str()));
  ASSERT_GT(script, 0);
  EXPECT_EQ(kill(script, 0), 0) << "the script is still running";

  EXPECT_EQ(TakeOneCopyLockAt(folder / "OneCopyMutex"), OneCopyGuard::Acquired);
  kill(script, SIGKILL);
}

TEST(OneCopyLock, TheNamedGuardLivesInTheUsersRuntimeFolder) {
  const std::string name = "OneCopyMutex-test-" + std::to_string(getpid());
  std::string locks;
  ASSERT_TRUE(UserRuntimeFolder("locks", locks));
  EXPECT_EQ(TakeOneCopyLock(name.c_str()), OneCopyGuard::Acquired);
  EXPECT_TRUE(FileExists(locks + "/" + name));
  EXPECT_EQ(TakeOneCopyLockAt(locks + "/" + name), OneCopyGuard::OtherCopyRuns);
  std::remove((locks + "/" + name).c_str());
}

}  // namespace
}  // namespace vex::installer::test
