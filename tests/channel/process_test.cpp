/*
 * Starts the channel_peer program as a child process and checks how it is listed, waited for,
 * opened by id and ended. Tests that need a child that answers use Peer, which waits for the ready
 * message and kills the child when it goes out of scope; the others call StartProcess themselves
 * and close the handle they get. Listed is polled after an end because a process may stay visible
 * for a moment longer.
 */
#include "channel/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "channel/module.h"
#include "channel/system_error.h"
#include "channel/timing.h"
#include "tests/channel/peer.h"

namespace vex::test {
namespace {

// imageName is written only on a match, so the caller's string keeps its old value when the
// process is not found.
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
  std::string imageName;
  ASSERT_TRUE(Listed(peer.process().processId, &imageName));
  EXPECT_EQ(imageName, std::string("channel_peer") + VEX_EXE_SUFFIX);
  std::vector<ThreadId> threads;
  // The peer starts two threads before it posts PEER_READY, so its main thread and those two make
  // at least 3 by now.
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
  std::vector<ThreadId> threads;
  // A process that is gone gives success with an empty list, not a failed call.
  EXPECT_TRUE(ListThreads(started.processId, threads));
  EXPECT_TRUE(threads.empty());
}

TEST(Process, WaitTimesOutWhileRunningAndEndProcessEndsIt) {
  StartedProcess started{};
  ASSERT_TRUE(StartProcess("channel_peer sleep 60000", ConsoleMode::None, started));
  EXPECT_EQ(WaitForProcess(started.process, 30), WaitStatus::TimedOut);
  ProcessHandle opened = OpenProcessForTermination(started.processId);
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(EndProcess(opened, 10));
  EXPECT_EQ(WaitForProcess(opened, 10000), WaitStatus::Signalled);
  // The end was requested through the other handle; a wait of 0 ms suffices here because the
  // process has already been seen to end.
  EXPECT_EQ(WaitForProcess(started.process, 0), WaitStatus::Signalled);
  CloseProcess(opened);
  CloseProcess(started.process);
}

TEST(Process, AProcessThatIsGoneIsNeverTakenForARunningOne) {
  EXPECT_EQ(OpenProcessForTermination(0), nullptr);
  StartedProcess started{};
  ASSERT_TRUE(StartProcess("channel_peer sleep 0", ConsoleMode::None, started));
  WaitForProcess(started.process, 10000);
  CloseProcess(started.process);
  for (int i = 0; i < 100 && Listed(started.processId); ++i) SleepMilliseconds(20);
  // Either it cannot be opened at all, or the handle shows it ended.
  ProcessHandle opened = OpenProcessForTermination(started.processId);
  if (opened != nullptr) {
    EXPECT_EQ(WaitForProcess(opened, 0), WaitStatus::Signalled);
    CloseProcess(opened);
  }
}

TEST(Process, AMissingProgramFailsToStart) {
  StartedProcess started{};
  EXPECT_FALSE(StartProcess("no_such_program_here arg", ConsoleMode::None, started));
  EXPECT_FALSE(StartProcess("", ConsoleMode::None, started));
}

TEST(Process, TheCurrentFolderIsNeverSearched) {
  TempFolder folder;
  const std::string suffix = VEX_EXE_SUFFIX;
  // The copy's name is one that only this folder should hold, so a start that succeeds would mean
  // the current folder was searched.
  CopyFile(CurrentModuleFolder() + "/channel_peer" + suffix, folder.path(), "peer_in_cwd_only" + suffix);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  StartedProcess started{};
  const bool ok = StartProcess("peer_in_cwd_only sleep 0", ConsoleMode::None, started);
  // The current folder belongs to the whole process, so it is put back before the checks and
  // before folder is destroyed.
  std::filesystem::current_path(previous);
  EXPECT_FALSE(ok);
  if (ok) CloseProcess(started.process);
}

TEST(SystemError, TheLastErrorAndItsTextComeFromTheSystem) {
  SetLastSystemError(2);
  EXPECT_EQ(LastSystemError(), 2);
  EXPECT_FALSE(SystemErrorText(2).empty());
  StartedProcess started{};
  EXPECT_FALSE(StartProcess("no_such_program_here", ConsoleMode::None, started));
  EXPECT_NE(LastSystemError(), 0);
}

}  // namespace
}  // namespace vex::test
