// Handles, agents and the host's arguments: sharing one agent per port,
// refusals, the agent's end with its last handle, and calls that must fail
// without touching anything.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "tests/link/link_rig.h"

namespace vex::test {
namespace {

class LinkSessions : public LinkRigTest {};

// Two handles on one port: one agent, one region, and every received byte
// seen by both, each at its own read position.
TEST_F(LinkSessions, TwoHandlesShareOneAgentAndEachSeesEveryByte) {
  ASSERT_TRUE(rig.StartTerminals("COM47", {"--raw"}));
  void* first = rig.link().init("COM47", 1, BAUD);
  void* second = rig.link().init("COM47", 2, BAUD);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(rig.Agents().size(), 1u);

  ASSERT_EQ(rig.link().sendToModem(first, BytesOf("ping").data(), 4), 4);
  EXPECT_EQ(rig.ReadRaw(first, 4, 3000), BytesOf("ping"));
  EXPECT_EQ(rig.ReadRaw(second, 4, 3000), BytesOf("ping"));
  rig.link().close(second);
  rig.link().close(first);
}

struct OpenCase {
  const char* name;
  std::uint16_t address;
  std::int32_t baud;
  bool opens;
};

// With a handle for address 5 at 9600 open on the port.
TEST_F(LinkSessions, OpeningBesideALiveHandle) {
  ASSERT_TRUE(rig.StartTerminals("COM48", {"--address", "5"}));
  void* live = rig.link().init("COM48", 5, BAUD);
  ASSERT_NE(live, nullptr);
  const OpenCase cases[] = {
      {"the same address", 5, BAUD, false},
      {"another baud rate", 7, 19200, false},
      {"another address", 6, BAUD, true},
  };
  for (const OpenCase& c : cases) {
    void* handle = rig.link().init("COM48", c.address, c.baud);
    EXPECT_EQ(handle != nullptr, c.opens) << c.name;
    if (handle != nullptr) rig.link().close(handle);
  }
  // Refusals leave the running agent alone.
  EXPECT_EQ(rig.Agents().size(), 1u);
  EXPECT_EQ(rig.Exchange(live, BytesOf("still here")), BytesOf("still here"));
  rig.link().close(live);
}

TEST_F(LinkSessions, ClosingTheLastHandleEndsTheAgentClosingOneOfTwoDoesNot) {
  ASSERT_TRUE(rig.StartTerminals("COM49", {"--address", "1,2"}));
  void* first = rig.link().init("COM49", 1, BAUD);
  void* second = rig.link().init("COM49", 2, BAUD);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(rig.Agents().size(), 1u);

  EXPECT_EQ(rig.link().close(first), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(rig.Agents().size(), 1u);
  EXPECT_EQ(rig.Exchange(second, BytesOf("alone")), BytesOf("alone"));

  EXPECT_EQ(rig.link().close(second), 1);
  EXPECT_TRUE(rig.WaitForAgentCount(0, 5000));
}

// A port name of 19 characters, the most a session holds, works end to end.
TEST_F(LinkSessions, PortNameOfNineteenCharacters) {
  const char* port = "LINKTEST_PORTNAME50";
  ASSERT_EQ(std::strlen(port), 19u);
  ASSERT_TRUE(rig.StartTerminals(port, {"--address", "3"}));
  void* handle = rig.link().init(port, 3, BAUD);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(rig.Exchange(handle, BytesOf("long name")), BytesOf("long name"));
  rig.link().close(handle);
}

// Address 0 cannot mark the send slot with itself (0 means free); its
// packets go out all the same, one after the other.
TEST_F(LinkSessions, AddressZeroSendsAndReceives) {
  ASSERT_TRUE(rig.StartTerminals("COM56", {"--address", "0"}));
  void* handle = rig.link().init("COM56", 0, BAUD);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(rig.Exchange(handle, BytesOf("first")), BytesOf("first"));
  EXPECT_EQ(rig.Exchange(handle, BytesOf("second")), BytesOf("second"));
  rig.link().close(handle);
}

// Arguments the library refuses: 0 (or null), nothing sent, no agent started.
TEST_F(LinkSessions, RefusedArgumentsChangeNothing) {
  ASSERT_TRUE(rig.StartTerminals("COM51", {"--address", "5"}));
  const auto& link = rig.link();
  EXPECT_EQ(link.init("LINKTEST_PORTNAME_51", 5, BAUD), nullptr);  // 20 characters
  EXPECT_EQ(link.init(nullptr, 5, BAUD), nullptr);
  EXPECT_TRUE(rig.Agents().empty());

  void* handle = link.init("COM51", 5, BAUD);
  ASSERT_NE(handle, nullptr);
  Bytes big(2048, 0x55);
  std::uint8_t buffer[16];
  EXPECT_EQ(link.send(handle, big.data(), 1121), 0);
  EXPECT_EQ(link.send(handle, big.data(), -1), 0);
  EXPECT_EQ(link.send(handle, nullptr, 3), 0);
  EXPECT_EQ(link.sendToModem(handle, big.data(), 101), 0);
  EXPECT_EQ(link.sendToModem(handle, big.data(), -1), 0);
  EXPECT_EQ(link.sendToModem(handle, nullptr, 3), 0);
  EXPECT_EQ(link.read(handle, nullptr, 16, 500), 0);
  EXPECT_EQ(link.read(handle, buffer, -1, 500), 0);
  EXPECT_EQ(link.readFromModem(handle, nullptr, 16, 500), 0);
  EXPECT_EQ(link.readFromModem(handle, buffer, -1, 500), 0);
  // The empty raw send is within range: it sends nothing.
  EXPECT_EQ(link.sendToModem(handle, big.data(), 0), 0);
  EXPECT_EQ(link.send(nullptr, big.data(), 3), 0);
  EXPECT_EQ(link.read(nullptr, buffer, 16, 500), 0);
  EXPECT_EQ(link.terminalRead(nullptr), 0);
  EXPECT_EQ(link.preread(nullptr), 0);
  EXPECT_EQ(link.sendToModem(nullptr, big.data(), 3), 0);
  EXPECT_EQ(link.readFromModem(nullptr, buffer, 16, 500), 0);
  EXPECT_EQ(link.close(nullptr), 1);
  EXPECT_EQ(rig.simulator().WaitForLine(" RX", 500), "");

  // A payload of the largest size goes out whole.
  EXPECT_EQ(link.send(handle, big.data(), 1120), 1128);
  EXPECT_NE(rig.simulator().WaitForLine("RX 05 05 81 7E 60 04 "), "");
  link.close(handle);
}

// An open at a baud of 0 fails, and the agent it started goes with it: left
// running, it would refuse every later open of the port at another baud.
TEST_F(LinkSessions, AFailedOpenLeavesNoAgentOfItsOwnBehind) {
  ASSERT_TRUE(rig.StartTerminals("COM46", {"--address", "5"}));
  EXPECT_EQ(rig.link().init("COM46", 5, 0), nullptr);
  EXPECT_TRUE(rig.WaitForAgentCount(0, 15000));
  void* handle = rig.link().init("COM46", 5, BAUD);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(rig.Exchange(handle, BytesOf("after")), BytesOf("after"));
  rig.link().close(handle);
}

}  // namespace
}  // namespace vex::test
