// Starting the SDK registration script: relative to the current folder, by the
// shell, from an argument list, not waited for.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "installer_backend.h"
#include "script_start.h"
#include "tests/installer/support/installer_test_support.h"

namespace vex::installer::test {
namespace {

bool WaitForFile(const std::string& path, std::string& content) {
  for (int i = 0; i < 1000; ++i) {
    if (ReadTextFile(path, content) && !content.empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& path) {
    ok_ = getcwd(previous_, sizeof previous_) != nullptr && chdir(path.c_str()) == 0;
  }
  ~CurrentFolder() {
    if (ok_) (void)!chdir(previous_);
  }
  bool ok() const { return ok_; }

 private:
  char previous_[4096];
  bool ok_ = false;
};

TEST(StartScript, RunsTheScriptFromTheCurrentFolderAndDoesNotWaitForIt) {
  TempFolder folder;
  ASSERT_TRUE(MakeFolder(folder / "Dlls ZEV"));
  // Not executable: the shell runs it. It waits for the test to let it finish.
  ASSERT_TRUE(WriteTextFile(folder / "Dlls ZEV/Register_SDK.sh",
                            "echo \"$0|$#|$(pwd)\" > started\n"
                            "i=0; while [ ! -e release ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
                            "echo done > finished\n",
                            0644));
  {
    CurrentFolder here(folder.path());
    ASSERT_TRUE(here.ok());
    StartScript(REGISTER_SDK_SCRIPT);
  }
  std::string started;
  ASSERT_TRUE(WaitForFile(folder / "started", started));
  EXPECT_EQ(started, "Dlls ZEV/Register_SDK.sh|0|" + folder.path() + "\n");
  EXPECT_FALSE(FileExists(folder / "finished"));  // still running: nobody waited for it

  ASSERT_TRUE(WriteTextFile(folder / "release", "go"));
  std::string finished;
  EXPECT_TRUE(WaitForFile(folder / "finished", finished));
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST(StartScript, AMissingScriptStartsNothing) {
  TempFolder folder;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.path().c_str()) != 0) _exit(2);
    StartScript(REGISTER_SDK_SCRIPT);
    // No child at all: nothing was started that could complain.
    _exit(wait(nullptr) == -1 && errno == ECHILD ? 0 : 1);
  }
  ChildProcess child = ChildProcess::Adopt(pid);
  ASSERT_TRUE(child.WaitEnded());
  ASSERT_TRUE(WIFEXITED(child.waitStatus()));
  EXPECT_EQ(WEXITSTATUS(child.waitStatus()), 0);
}

}  // namespace
}  // namespace vex::installer::test
