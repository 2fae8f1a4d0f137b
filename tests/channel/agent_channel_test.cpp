/*
 * Checks the shared region through which received bytes and the send slot pass, along with the
 * port number that goes into its name. Bytes go in at the region's own write position, while a
 * reader keeps its position outside and has it advanced by each read; both wrap at RING_SIZE. The
 * tests set positions directly to reach the wrap quickly, then append, read back and compare.
 * Another process may leave any value in the write position, so corrupt ones are tried too,
 * between guard bytes.
 */
#include "channel/agent_channel.h"

#include <gtest/gtest.h>

#include <cstring>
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
  // A letter in the tens place is ignored, so COM1 gives 1. A one-character name has no tens
  // character, which counts as code 0 and adds (0 - 48) * 10 = -480: X gives 88 - 48 - 480 = -440.
  const PortCase cases[] = {
      {"COM1", 1},       {"COM7", 7},         {"COM12", 12}, {"\\\\.\\COM10", 10},
      {"\\\\.\\COM1", 1}, {"COM99", 99},       {"COM0", 0},   {"/dev/ttyS3", 3},
      {"ttyUSB12", 12},  {"X", 'X' - 48 - 480}};
  for (const PortCase& c : cases) EXPECT_EQ(PortNumberFromName(c.name), c.number) << c.name;
}

TEST(RegionName, IsFormedFromThePortNumber) {
  EXPECT_EQ(RegionName(3), "FVEXHUB_3_");
  // Both spellings of one port must lead to the same region, or two programs naming it differently
  // would not meet.
  EXPECT_EQ(RegionName(PortNumberFromName("\\\\.\\COM1")), RegionName(PortNumberFromName("COM1")));
  EXPECT_NE(RegionName(PortNumberFromName("COM10")), RegionName(PortNumberFromName("COM1")));
}

TEST(UnreadCount, WrapsAroundTheRing) {
  // The write position comes first. Equal positions mean nothing unread, so at most RING_SIZE - 1
  // bytes can be told apart from an empty ring; 5 - 409599 + 409600 gives 6.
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
    // ReadRing moves readPos itself, so after reading the same length it must stand where the
    // append left the write position.
    ReadRing(*region, readPos, back.data(), c.length);
    EXPECT_EQ(back, data);
    EXPECT_EQ(readPos, c.expectedWritePos);
  }
}

TEST_F(RingTest, AppendTouchesOnlyTheRing) {
  // Three bytes fit before the end, 0x10 to 0x12, and 0x13 to 0x15 go to offsets 0 to 2, so offset
  // 3 must stay zero.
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

// A region with guard bytes on both sides, as another process could leave it:
// writePos anything at all.
struct GuardedRegion {
  std::uint8_t before[4096];
  AgentSharedRegion region;
  std::uint8_t after[4096];
};

constexpr std::uint8_t GUARD = 0xA5;

bool GuardsIntact(const GuardedRegion& guarded) {
  for (std::uint8_t b : guarded.before)
    if (b != GUARD) return false;
  for (std::uint8_t b : guarded.after)
    if (b != GUARD) return false;
  // The send buffer lies inside the region, so this catches a stray write that leaves the ring
  // without reaching the outer guards.
  for (std::uint8_t b : guarded.region.sendBuffer)
    if (b != GUARD) return false;
  return true;
}

TEST(CorruptWritePos, NeverLeadsOutsideTheRing) {
  const std::int32_t positions[] = {-1, -409600, -409601, RING_SIZE, RING_SIZE + 5, 2 * RING_SIZE,
                                    INT32_MAX, INT32_MIN, 409599};
  auto guarded = std::make_unique<GuardedRegion>();
  std::vector<std::uint8_t> data(1000, 0x3C);
  for (const std::int32_t position : positions) {
    std::memset(guarded.get(), GUARD, sizeof(GuardedRegion));
    AgentSharedRegion& region = guarded->region;
    region.writePos = position;
    const std::int32_t seen = LoadWritePos(region);
    EXPECT_GE(seen, 0) << position;
    EXPECT_LT(seen, RING_SIZE) << position;
    const std::int32_t count = UnreadCount(position, 17);
    EXPECT_GE(count, 0) << position;
    EXPECT_LT(count, RING_SIZE) << position;

    // Puts the corrupt value back, so the append meets it whatever the load above did.
    region.writePos = position;
    AppendToRing(region, data.data(), static_cast<std::int32_t>(data.size()));
    const std::int32_t next = LoadWritePos(region);
    // Holds only if the append and LoadWritePos bring the corrupt position to the same offset in
    // the ring.
    EXPECT_EQ(UnreadCount(next, seen), 1000) << position;

    std::int32_t readPos = position;  // a read position once taken from the region
    // The 64 extra bytes reveal a read that copies more than the 1000 asked for.
    std::vector<std::uint8_t> out(1000 + 64, GUARD);
    EXPECT_EQ(ReadRing(region, readPos, out.data(), 1000), 1000) << position;
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 1000), data) << position;
    EXPECT_GE(readPos, 0);
    EXPECT_LT(readPos, RING_SIZE);
    for (std::size_t i = 1000; i < out.size(); ++i) ASSERT_EQ(out[i], GUARD) << position;
    // Lengths outside 0 .. RING_SIZE are cut to it.
    AppendToRing(region, data.data(), -5);
    EXPECT_EQ(LoadWritePos(region), next);
    EXPECT_TRUE(GuardsIntact(*guarded)) << position;
  }
}

TEST_F(RingTest, SendSlotIsClaimedOnceUntilReleased) {
  // An owner of 0 means the slot is free. A second claim fails until the release, whereas
  // ForceClaimSendBuffer replaces the current owner without one.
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
