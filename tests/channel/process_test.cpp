#include "channel/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "channel/module.h"
#include "channel/system_error.h"
#include "channel/timing.h"
#include "tests/channel/peer.h"

namespace vex::test {
namespace {

bool Listed(ProcessId process, std::string* imageName = nullptr) {
  std::vector<ProcessEntry> processes;
  EXPECT_TRUE(ListProcesses(processes));
  for (const ProcessEntry& entry : processes) {
    if (entry.processId != process) continue;
    if (imageName != nullptr) *imageName = entry.imageName;
    return true;
  }
  return false;
}

TEST(Process, StartedProgramIsListedByImageNameWithItsMainThreadFirst) {
  Peer peer("threads");
  ASSERT_TRUE(peer.ready());
  EXPECT_EQ(peer.process().mainThreadId, peer.process().processId);
  std::string imageName;
  ASSERT_TRUE(Listed(peer.process().processId, &imageName));
  EXPECT_EQ(imageName, "channel_peer");
  std::vector<ThreadId> threads;
  ASSERT_TRUE(ListThreads(peer.process().processId, threads));
  ASSERT_GE(threads.size(), 3u);  // a sanitizer may add a thread of its own
  EXPECT_EQ(threads.front(), peer.thread());
}

TEST(Process, EndedProcessIsNotListedAndNeverAZombieOfItsStarter) {
  StartedProcess started{};
  ASSERT_TRUE(StartProcess("channel_peer sleep 0", ConsoleMode::None, started));
  EXPECT_EQ(WaitForProcess(started.process, 10000), WaitStatus::Signalled);
  CloseProcess(started.process);
  // Give the system a moment to reap the orphan.
  for (int i = 0; i < 100 && Listed(started.processId); ++i) SleepMilliseconds(20);
  EXPECT_FALSE(Listed(started.processId));
}

TEST(Process, WaitTimesOutWhileRunningAndEndProcessEndsIt) {
  StartedProcess started{};
  ASSERT_TRUE(StartProcess("channel_peer sleep 60000", ConsoleMode::None, started));
  EXPECT_EQ(WaitForProcess(started.process, 30), WaitStatus::TimedOut);
  ProcessHandle opened = OpenProcessForTermination(started.processId);
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(EndProcess(opened, 10));
  EXPECT_EQ(WaitForProcess(opened, 10000), WaitStatus::Signalled);
  EXPECT_EQ(WaitForProcess(started.process, 0), WaitStatus::Signalled);
  CloseProcess(opened);
  CloseProcess(started.process);
}

TEST(Process, OpeningAProcessThatIsGoneFails) {
  EXPECT_EQ(OpenProcessForTermination(0), nullptr);
  StartedProcess started{};
  ASSERT_TRUE(StartProcess("channel_peer sleep 0", ConsoleMode::None, started));
  WaitForProcess(started.process, 10000);
  CloseProcess(started.process);
  for (int i = 0; i < 100 && Listed(started.processId); ++i) SleepMilliseconds(20);
  EXPECT_EQ(OpenProcessForTermination(started.processId), nullptr);
}

TEST(Process, AMissingProgramFailsToStart) {
  StartedProcess started{};
  EXPECT_FALSE(StartProcess("no_such_program_here arg", ConsoleMode::None, started));
  EXPECT_FALSE(StartProcess("", ConsoleMode::None, started));
}

TEST(Process, TheCurrentFolderIsNeverSearched) {
  TempFolder folder;
  CopyFile(CurrentModuleFolder() + "/channel_peer", folder.path(), "peer_in_cwd_only");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  StartedProcess started{};
  const bool ok = StartProcess("peer_in_cwd_only sleep 0", ConsoleMode::None, started);
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_FALSE(ok);
  if (ok) CloseProcess(started.process);
}

// Runs the peer's print command in the given console mode and returns what
// reached our standard output.
std::string OutputOfPeerPrint(ConsoleMode console) {
  testing::internal::CaptureStdout();
  StartedProcess started{};
  const bool ok = StartProcess("channel_peer print \"shared text\"", console, started);
  if (ok) {
    WaitForProcess(started.process, 10000);
    CloseProcess(started.process);
  }
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
  return output;
}

TEST(Process, SharedConsoleCarriesTheProgramsOutputAndNoConsoleDropsIt) {
  EXPECT_EQ(OutputOfPeerPrint(ConsoleMode::Shared), "shared text");
  EXPECT_EQ(OutputOfPeerPrint(ConsoleMode::None), "");
}

TEST(SystemError, TextsAreTheSystemsOwn) {
  SetLastSystemError(2);
  EXPECT_EQ(LastSystemError(), 2);
  EXPECT_EQ(SystemErrorText(2), "No such file or directory");
}

}  // namespace
}  // namespace vex::test
