// Ending stale installer processes: real processes, listed and ended by the system.
#include <gtest/gtest.h>

#include "installer/installer_constants.h"
#include "installer/process_cleanup.h"
#include "tests/installer/support/installer_test_support.h"

namespace vex::installer::test {
namespace {

TEST(TerminateProcessesNamed, EndsEveryMatchInAnyFolderAndCaseAndNothingElse) {
  TempFolder folder;
  ChildProcess first = StartSleeperNamed(folder / "one", STALE_PROCESS_NAME);
  ChildProcess second = StartSleeperNamed(folder / "two", "PONTO_corvidal_PACOTE_zev.TMP");
  // One character added before or after the name makes it another name, so neither of these two
  // processes may be ended.
  ChildProcess prefixed = StartSleeperNamed(folder / "three", std::string("x") + STALE_PROCESS_NAME);
  ChildProcess suffixed = StartSleeperNamed(folder / "four", std::string(STALE_PROCESS_NAME) + "2");
  // The É is not folded to E: only the letters a to z compare without regard to case.
  ChildProcess accented = StartSleeperNamed(folder / "five", "Ponto_Corvidal_Pacote_ZÉV.tmp");
  for (ChildProcess* child : {&first, &second, &prefixed, &suffixed, &accented})
    ASSERT_TRUE(child->started());

  // The return value counts the ended processes: here the exact name and its other-case spelling,
  // each in its own folder.
  EXPECT_EQ(TerminateProcessesNamed(STALE_PROCESS_NAME), 2);

  EXPECT_TRUE(first.WaitEnded());
  EXPECT_TRUE(second.WaitEnded());
  EXPECT_TRUE(prefixed.Running());
  EXPECT_TRUE(suffixed.Running());
  EXPECT_TRUE(accented.Running());
}

TEST(TerminateProcessesNamed, AFullPathEndsOnlyTheProgramAtThatPath) {
  TempFolder folder;
  // Both programs have the same file name, so only the folder part can tell them apart once a full
  // path is given.
  ChildProcess here = StartSleeperNamed(folder / "here", STALE_PROCESS_NAME);
  ChildProcess elsewhere = StartSleeperNamed(folder / "elsewhere", STALE_PROCESS_NAME);
  ASSERT_TRUE(here.started());
  ASSERT_TRUE(elsewhere.started());

  // The whole path compares with a to z folded, the folders too.
  EXPECT_EQ(TerminateProcessesNamed(folder / "HERE/" + STALE_PROCESS_NAME), 1);

  EXPECT_TRUE(here.WaitEnded());
  EXPECT_TRUE(elsewhere.Running());
}

TEST(TerminateProcessesNamed, NoMatchIsNoFailure) {
  EXPECT_EQ(TerminateProcessesNamed("no-such-program-name-anywhere.tmp"), 0);
  // An empty name matches no process, rather than every one.
  EXPECT_EQ(TerminateProcessesNamed(""), 0);
}

}  // namespace
}  // namespace vex::installer::test
