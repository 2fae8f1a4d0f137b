// An agent that vanishes under an open handle. These tests end agents, so
// each runs in a scope of its own: no other test's agent can be hit or be
// seen half gone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "tests/link/link_rig.h"

namespace vex::test {
namespace {

class LinkReconnect : public LinkRigTest {};

// The next count after the agent's death starts a new agent for the same
// port and baud rate, with a new worker registered there: the handle's
// frames go out again, and its close ends the new agent.
TEST_F(LinkReconnect, KilledAgentIsReplacedOnTheNextCount) {
  ASSERT_TRUE(rig.StartTerminals("COM60", {"--address", "5"}));
  void* handle = rig.link().init("COM60", 5, BAUD);
  ASSERT_NE(handle, nullptr);
  const std::vector<ProcessId> before = rig.Agents();
  ASSERT_EQ(before.size(), 1u);
  LinkRig::KillAgent(before[0]);
  ASSERT_TRUE(rig.WaitForAgentCount(0, 5000));

  // The count reconnects and is 0; the new worker's signal ends the read.
  std::uint8_t buffer[64];
  EXPECT_EQ(rig.link().readFromModem(handle, buffer, 64, 3000), 0);
  const std::vector<ProcessId> after = rig.Agents();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], before[0]);
  // An unregistered thread's frame would not be written.
  EXPECT_EQ(rig.Exchange(handle, BytesOf("again")), BytesOf("again"));

  rig.link().close(handle);
  EXPECT_TRUE(rig.WaitForAgentCount(0, 5000));
}

// No agent can be started any more (the port has gone from the map): the
// read ends at once with 0 instead of waiting out its time-out, and a later
// count tries again and succeeds once the port is back.
TEST_F(LinkReconnect, LostAgentEndsTheReadAndIsSoughtAgainLater) {
  ASSERT_TRUE(rig.StartTerminals("COM61", {"--address", "5"}));
  void* handle = rig.link().init("COM61", 5, BAUD);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(rig.link().send(handle, BytesOf("x").data(), 1), 9);

  const std::string link = rig.PortLink("COM61");
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  ASSERT_EQ(unlink(link.c_str()), 0);
  for (const ProcessId agent : rig.Agents()) LinkRig::KillAgent(agent);
  ASSERT_TRUE(rig.WaitForAgentCount(0, 5000));

  std::uint8_t buffer[64];
  const std::int64_t start = NowMs();
  EXPECT_EQ(rig.link().read(handle, buffer, 64, 20000), 0);
  // One failed start (its agent ends within a readiness pass or two).
  EXPECT_LT(NowMs() - start, 10000);
  EXPECT_TRUE(rig.Agents().empty());

  ASSERT_EQ(symlink(target, link.c_str()), 0);
  EXPECT_EQ(rig.link().readFromModem(handle, buffer, 64, 3000), 0);
  ASSERT_EQ(rig.Agents().size(), 1u);
  EXPECT_EQ(rig.Exchange(handle, BytesOf("back")), BytesOf("back"));
  rig.link().close(handle);
  EXPECT_TRUE(rig.WaitForAgentCount(0, 5000));
}

}  // namespace
}  // namespace vex::test
