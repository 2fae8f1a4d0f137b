// Console sharing, seen through this test's own standard output.
#include <gtest/gtest.h>

#include <string>

#include "channel/process.h"

namespace vex::test {
namespace {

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

}  // namespace
}  // namespace vex::test
