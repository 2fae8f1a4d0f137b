// The receive pump on a real line, with the ring at the edges that matter.
#include <gtest/gtest.h>

#include <memory>

#include "agent/agent_loop.h"
#include "channel/timing.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_support.h"

namespace vex::test {
namespace {

struct PumpCase {
  std::int32_t writePos;
  std::int32_t waiting;
  std::int32_t writePosAfter;
};

class ReceivePumpTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.ok());
    agent = std::make_unique<AgentState>();
    region = std::make_unique<AgentSharedRegion>();
    agent->region = region.get();
    agent->port.Open(line.slavePath().c_str(), 9600, PARITY_NONE, 8, STOP_BITS_ONE, FLOW_CONTROL_NONE, false);
    EnsureQueue();
    // Registers the test thread itself as a client, so what ReceivePump broadcasts arrives in the
    // queue that WaitForMessage reads here.
    agent->table.rows[agent->table.clientCount++] = {CurrentThreadId(), 5};
  }

  // Puts bytes on the line and waits until the driver holds all of them.
  void Arrive(std::int32_t count) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    // Seven shares no factor with 256, so the pattern repeats only after 256 bytes (byte 37 is
    // 259, stored as 3) and a lost or shifted byte shows up.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(line.Write(bytes));
    // Gives up after 500 naps of 2 ms, about a second. The whole count must be queued before the
    // pump runs, as the test expects one trace and one broadcast for all of it.
    for (int i = 0; i < 500 && agent->port.InputQueueCount() < static_cast<std::uint32_t>(count); ++i)
      SleepMilliseconds(2);
    ASSERT_EQ(agent->port.InputQueueCount(), static_cast<std::uint32_t>(count));
  }

  PseudoTerminal line;
  std::unique_ptr<AgentState> agent;
  std::unique_ptr<AgentSharedRegion> region;
};

TEST_F(ReceivePumpTest, AppendsWithWrapTracesTheNextOffsetAndBroadcastsTheStart) {
  // The ring holds 409600 bytes: 409000 + 1000 passes the end and leaves 400, while 409000 + 600
  // lands exactly on the end and must become 0.
  const PumpCase cases[] = {{0, 100, 100}, {409000, 1000, 400}, {409000, 600, 0}, {409599, 1, 0}};
  for (const PumpCase& c : cases) {
    region->writePos = c.writePos;
    Arrive(c.waiting);
    testing::internal::CaptureStdout();
    ReceivePump(*agent);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Read: " + std::to_string(c.waiting) + " Bytes(at " + std::to_string(c.writePosAfter) + ")\n");
    EXPECT_EQ(LoadWritePos(*region), c.writePosAfter);
    std::int32_t readPos = c.writePos;
    std::vector<std::uint8_t> ring(static_cast<std::size_t>(c.waiting));
    ReadRing(*region, readPos, ring.data(), c.waiting);
    for (std::size_t i = 0; i < ring.size(); ++i) ASSERT_EQ(ring[i], static_cast<std::uint8_t>(i * 7)) << i;
    ThreadMessage notice{};
    ASSERT_TRUE(WaitForMessage(AGENT_MSG_POLL, 1000, notice));
    // The trace names the offset after the append, but the broadcast carries the one before it,
    // plus the count, so a client can find the new bytes.
    EXPECT_EQ(notice.wParam, static_cast<std::uint32_t>(c.writePos));
    EXPECT_EQ(notice.lParam, static_cast<std::uint32_t>(c.waiting));
  }
}

TEST_F(ReceivePumpTest, NothingWaitingMeansNoTraceAndNoBroadcast) {
  testing::internal::CaptureStdout();
  ReceivePump(*agent);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ThreadMessage notice{};
  EXPECT_FALSE(WaitForMessage(AGENT_MSG_POLL, 100, notice));
  EXPECT_EQ(LoadWritePos(*region), 0);
}

struct BaudCase {
  const char* text;
  std::int32_t value;
};

TEST(ParseBaudRate, ReadsASignedDecimalPrefix) {
  // Leading blanks and one sign are accepted, and digits count up to the first other character, so
  // 12ab gives 12 and --1 gives 0. Values beyond 32 bits stop at the nearest limit.
  const BaudCase cases[] = {{"9600", 9600},      {"  +115200", 115200}, {"-5", -5},       {"abc", 0},
                            {"", 0},             {"12ab", 12},          {"--1", 0},       {"\t42", 42},
                            {"99999999999", 2147483647},                {"-99999999999", -2147483647 - 1}};
  for (const BaudCase& c : cases) EXPECT_EQ(ParseBaudRate(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace vex::test
