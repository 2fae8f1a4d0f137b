#include "channel/agent_channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace vex {
namespace {

struct PortCase {
  const char* name;
  std::int32_t number;
};

TEST(PortNumberFromName, UsesTheLastTwoCharacters) {
  const PortCase cases[] = {
      {"COM1", 1},       {"COM7", 7},         {"COM12", 12}, {"\\\\.\\COM10", 10},
      {"\\\\.\\COM1", 1}, {"COM99", 99},       {"COM0", 0},   {"/dev/ttyS3", 3},
      {"ttyUSB12", 12},  {"X", 'X' - 48 - 480}};
  for (const PortCase& c : cases) EXPECT_EQ(PortNumberFromName(c.name), c.number) << c.name;
}

TEST(RegionName, IsFormedFromThePortNumber) {
  EXPECT_EQ(RegionName(3), "FVEXHUB_3_");
  EXPECT_EQ(RegionName(PortNumberFromName("\\\\.\\COM1")), RegionName(PortNumberFromName("COM1")));
  EXPECT_NE(RegionName(PortNumberFromName("COM10")), RegionName(PortNumberFromName("COM1")));
}

TEST(UnreadCount, WrapsAroundTheRing) {
  EXPECT_EQ(UnreadCount(100, 100), 0);
  EXPECT_EQ(UnreadCount(5, 409599), 6);
  EXPECT_EQ(UnreadCount(409599, 0), 409599);
  EXPECT_EQ(UnreadCount(0, 1), RING_SIZE - 1);
}

class RingTest : public testing::Test {
 protected:
  std::unique_ptr<AgentSharedRegion> region = std::make_unique<AgentSharedRegion>();

  static std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
  }
};

struct AppendCase {
  std::int32_t writePos;
  std::int32_t length;
  std::int32_t expectedWritePos;
};

TEST_F(RingTest, AppendWrapsAndPublishesTheNextOffset) {
  const AppendCase cases[] = {
      {0, 10, 10}, {409000, 1000, 400}, {409000, 600, 0}, {409599, 1, 0}, {409599, 2, 1}, {7, 0, 7}};
  for (const AppendCase& c : cases) {
    *region = AgentSharedRegion{};
    region->writePos = c.writePos;
    const auto data = Bytes(static_cast<std::size_t>(c.length), 1);
    AppendToRing(*region, data.data(), c.length);
    EXPECT_EQ(LoadWritePos(*region), c.expectedWritePos) << c.writePos << "+" << c.length;
    std::int32_t readPos = c.writePos;
    std::vector<std::uint8_t> back(data.size());
    ReadRing(*region, readPos, back.data(), c.length);
    EXPECT_EQ(back, data);
    EXPECT_EQ(readPos, c.expectedWritePos);
  }
}

TEST_F(RingTest, AppendTouchesOnlyTheRing) {
  region->writePos = RING_SIZE - 3;
  const auto data = Bytes(6, 0x10);
  AppendToRing(*region, data.data(), 6);
  for (std::uint8_t b : region->reserved) EXPECT_EQ(b, 0);
  EXPECT_EQ(region->sendOwner, 0);
  EXPECT_EQ(region->ring[RING_SIZE - 3], 0x10);
  EXPECT_EQ(region->ring[2], 0x15);
  EXPECT_EQ(region->ring[3], 0);
}

TEST_F(RingTest, ReadAcrossTheEndCopiesBothPieces) {
  for (std::int32_t i = 0; i < 5; ++i) {
    region->ring[RING_SIZE - 5 + i] = static_cast<std::uint8_t>(i + 1);
    region->ring[i] = static_cast<std::uint8_t>(i + 6);
  }
  std::int32_t readPos = 409595;
  std::uint8_t out[10] = {};
  EXPECT_EQ(ReadRing(*region, readPos, out, 10), 10);
  EXPECT_EQ(readPos, 5);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], i + 1);
}

TEST_F(RingTest, SendSlotIsClaimedOnceUntilReleased) {
  EXPECT_TRUE(TryClaimSendBuffer(*region, SendOwnerMark(5)));
  EXPECT_EQ(LoadSendOwner(*region), 5);
  EXPECT_FALSE(TryClaimSendBuffer(*region, SendOwnerMark(6)));
  ReleaseSendBuffer(*region);
  EXPECT_EQ(LoadSendOwner(*region), 0);
  // Address 0 must still mark the slot as taken.
  EXPECT_TRUE(TryClaimSendBuffer(*region, SendOwnerMark(0)));
  EXPECT_NE(LoadSendOwner(*region), 0);
  EXPECT_FALSE(TryClaimSendBuffer(*region, SendOwnerMark(7)));
  ForceClaimSendBuffer(*region, SendOwnerMark(7));
  EXPECT_EQ(LoadSendOwner(*region), 7);
}

}  // namespace
}  // namespace vex
