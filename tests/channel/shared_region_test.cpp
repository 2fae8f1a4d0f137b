/*
 * Checks shared memory regions from creation to the moment their name disappears, within this
 * process and against a peer. The peer creates the region, reads its last byte, overwrites it with
 * PEER_REGION_MARK and only then posts PEER_READY with the byte it read, so the mark is in place
 * once ready() is true. Sharing is shown by writing through one view and reading through another.
 * A name lasts only while somebody holds the region, so the order of unmapping and closing matters
 * here.
 */
#include "channel/shared_region.h"

#include <gtest/gtest.h>

#include "channel/agent_channel.h"
#include "tests/channel/peer.h"

namespace vex::test {
namespace {

// Names unique to this test process, so that parallel runs do not meet.
std::string UniqueName(const char* what) {
  // On thread 4242, "zeros" becomes "conformance_zeros_4242".
  return std::string("conformance_") + what + "_" + std::to_string(CurrentThreadId());
}

TEST(SharedRegion, NewRegionReadsAsZeros) {
  const RegionHandle region = CreateRegion(UniqueName("zeros"), REGION_SIZE);
  ASSERT_NE(region, INVALID_REGION);
  auto* view = static_cast<std::uint8_t*>(MapRegion(region, REGION_SIZE));
  ASSERT_NE(view, nullptr);
  // ASSERT stops at the first byte that is not zero, instead of reporting up to REGION_SIZE
  // failures.
  for (std::size_t i = 0; i < REGION_SIZE; ++i) ASSERT_EQ(view[i], 0) << i;
  UnmapRegion(view, REGION_SIZE);
  CloseRegion(region);
}

TEST(SharedRegion, OpenExistingFailsWhenNobodyHoldsTheName) {
  EXPECT_EQ(OpenRegion(UniqueName("never")), INVALID_REGION);
  const std::string name = UniqueName("released");
  const RegionHandle region = CreateRegion(name, REGION_SIZE);
  ASSERT_NE(region, INVALID_REGION);
  CloseRegion(region);
  EXPECT_EQ(OpenRegion(name), INVALID_REGION);
}

TEST(SharedRegion, LiveHoldersShareTheMemoryAcrossProcesses) {
  const std::string name = UniqueName("shared");
  Peer peer("region " + name);
  ASSERT_TRUE(peer.ready());
  // The detail is the last byte as the peer found it, before it wrote its mark.
  EXPECT_EQ(peer.detail(), 0u) << "the peer's fresh region was not zero";

  const RegionHandle opened = OpenRegion(name);
  ASSERT_NE(opened, INVALID_REGION);
  auto* view = static_cast<std::uint8_t*>(MapRegion(opened, REGION_SIZE));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[REGION_SIZE - 1], PEER_REGION_MARK);

  // A create that finds live holders gets the same memory, not fresh zeros.
  const RegionHandle created = CreateRegion(name, REGION_SIZE);
  ASSERT_NE(created, INVALID_REGION);
  auto* second = static_cast<std::uint8_t*>(MapRegion(created, REGION_SIZE));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second[REGION_SIZE - 1], PEER_REGION_MARK);
  // Byte 0 is far from the peer's mark in the last byte, so this write leaves the mark alone.
  second[0] = 7;
  EXPECT_EQ(view[0], 7);
  UnmapRegion(second, REGION_SIZE);
  CloseRegion(created);
  UnmapRegion(view, REGION_SIZE);
  CloseRegion(opened);
}

// A watcher's read-only open: only of a held region, it sees the holder's
// writes, and while it holds the region a create finds the same memory.
TEST(SharedRegion, ReadOnlyOpenSeesTheHoldersMemory) {
  const std::string name = UniqueName("watched");
  // Nobody has created the name yet, and this attempt must not create it either.
  EXPECT_EQ(OpenRegionReadOnly(name), INVALID_REGION);
  Peer peer("region " + name);
  ASSERT_TRUE(peer.ready());

  const RegionHandle watched = OpenRegionReadOnly(name);
  ASSERT_NE(watched, INVALID_REGION);
  const auto* view = static_cast<const std::uint8_t*>(MapRegionReadOnly(watched, REGION_SIZE));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[REGION_SIZE - 1], PEER_REGION_MARK);

  const RegionHandle created = CreateRegion(name, REGION_SIZE);
  ASSERT_NE(created, INVALID_REGION);
  auto* writable = static_cast<std::uint8_t*>(MapRegion(created, REGION_SIZE));
  ASSERT_NE(writable, nullptr);
  writable[1] = 9;
  EXPECT_EQ(view[1], 9);
  UnmapRegion(writable, REGION_SIZE);
  CloseRegion(created);
  // UnmapRegion is given a pointer to non-const here; the cast only serves that call and nothing
  // is written through it.
  UnmapRegion(const_cast<std::uint8_t*>(view), REGION_SIZE);
  CloseRegion(watched);
}

TEST(SharedRegion, AKilledLastHolderLeavesNothingBehind) {
  const std::string name = UniqueName("killed");
  {
    // The inner scope runs Peer's destructor, which kills the process and waits for its end before
    // the name is tried again.
    Peer peer("region " + name);
    ASSERT_TRUE(peer.ready());
  }  // killed here
  EXPECT_EQ(OpenRegion(name), INVALID_REGION);
  const RegionHandle region = CreateRegion(name, REGION_SIZE);
  ASSERT_NE(region, INVALID_REGION);
  auto* view = static_cast<std::uint8_t*>(MapRegion(region, REGION_SIZE));
  ASSERT_NE(view, nullptr);
  // The killed peer had written 0xA5 here, so a zero shows new memory and not the old region.
  EXPECT_EQ(view[REGION_SIZE - 1], 0);
  UnmapRegion(view, REGION_SIZE);
  CloseRegion(region);
}

TEST(SharedRegion, AViewStaysSharedAfterItsHandleIsClosed) {
  const std::string name = UniqueName("view");
  const RegionHandle first = CreateRegion(name, REGION_SIZE);
  ASSERT_NE(first, INVALID_REGION);
  auto* firstView = static_cast<std::uint8_t*>(MapRegion(first, REGION_SIZE));
  ASSERT_NE(firstView, nullptr);
  const RegionHandle second = OpenRegion(name);
  ASSERT_NE(second, INVALID_REGION);
  auto* secondView = static_cast<std::uint8_t*>(MapRegion(second, REGION_SIZE));
  ASSERT_NE(secondView, nullptr);
  // Only the handle goes; firstView stays mapped and must still exchange writes with secondView in
  // both directions.
  CloseRegion(first);
  secondView[5] = 9;
  EXPECT_EQ(firstView[5], 9);
  firstView[6] = 4;
  EXPECT_EQ(secondView[6], 4);
  UnmapRegion(firstView, REGION_SIZE);
  UnmapRegion(secondView, REGION_SIZE);
  CloseRegion(second);
  // Both views and both handles are gone by now, so nothing keeps the name.
  EXPECT_EQ(OpenRegion(name), INVALID_REGION);
}

}  // namespace
}  // namespace vex::test
