// Raw bytes through the library to a simulator that echoes them.
#include <gtest/gtest.h>

#include "tests/link/link_rig.h"

namespace vex::test {
namespace {

class LinkModem : public LinkRigTest {};

TEST_F(LinkModem, BytesPassUnchangedBothWays) {
  ASSERT_TRUE(rig.StartTerminals("COM52", {"--raw"}));
  void* handle = rig.link().init("COM52", 5, BAUD);
  ASSERT_NE(handle, nullptr);
  const Bytes bytes{0x01, 0x02, 0x81, 0x7E};
  EXPECT_EQ(rig.link().sendToModem(handle, bytes.data(), 4), 4);
  // On the line exactly those bytes, with no header.
  EXPECT_NE(rig.simulator().WaitForLine("RX 01 02 81 7E"), "");
  Bytes buffer(64, 0);
  EXPECT_EQ(rig.link().readFromModem(handle, buffer.data(), 64, 1000), 4);
  buffer.resize(4);
  EXPECT_EQ(buffer, bytes);
  rig.link().close(handle);
}

TEST_F(LinkModem, BytesReceivedBeforeASendAreNotReturned) {
  ASSERT_TRUE(rig.StartTerminals("COM53", {"--raw"}));
  void* mine = rig.link().init("COM53", 5, BAUD);
  void* other = rig.link().init("COM53", 6, BAUD);
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(rig.link().sendToModem(other, BytesOf("old").data(), 3), 3);
  // Pumped into the ring by the other handle's read; unread by mine.
  ASSERT_EQ(rig.ReadRaw(other, 3, 3000), BytesOf("old"));
  ASSERT_EQ(rig.link().sendToModem(mine, BytesOf("new").data(), 3), 3);
  Bytes buffer(64, 0);
  const std::int32_t got = rig.link().readFromModem(mine, buffer.data(), 64, 1000);
  buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  EXPECT_EQ(buffer, BytesOf("new"));
  rig.link().close(other);
  rig.link().close(mine);
}

// The count is the buffer's capacity: the wait ends once that many bytes are
// there, that many are copied, and the rest stays for the next call.
TEST_F(LinkModem, ReadStopsAtTheBuffersCapacityAndKeepsTheRest) {
  ASSERT_TRUE(rig.StartTerminals("COM54", {"--raw"}));
  void* handle = rig.link().init("COM54", 5, BAUD);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(rig.link().sendToModem(handle, BytesOf("0123456789").data(), 10), 10);
  ASSERT_NE(rig.simulator().WaitForLine("TX 30 31"), "");
  Bytes first(4, 0xEE);
  const std::int64_t start = NowMs();
  EXPECT_EQ(rig.link().readFromModem(handle, first.data(), 4, 8000), 4);
  EXPECT_LT(NowMs() - start, 4000);  // well before the time-out
  EXPECT_EQ(first, BytesOf("0123"));
  Bytes rest(64, 0);
  EXPECT_EQ(rig.link().readFromModem(handle, rest.data(), 64, 500), 6);
  rest.resize(6);
  EXPECT_EQ(rest, BytesOf("456789"));
  // Below one pass: 0 at once.
  EXPECT_EQ(rig.link().readFromModem(handle, rest.data(), 64, 50), 0);
  rig.link().close(handle);
}

// A pre-read resets the reading state only: what is unread stays unread.
TEST_F(LinkModem, PrereadLeavesTheRingAsItWas) {
  ASSERT_TRUE(rig.StartTerminals("COM55", {"--raw"}));
  void* mine = rig.link().init("COM55", 5, BAUD);
  void* other = rig.link().init("COM55", 6, BAUD);
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(rig.link().sendToModem(mine, BytesOf("keep").data(), 4), 4);
  ASSERT_EQ(rig.ReadRaw(other, 4, 3000), BytesOf("keep"));  // now in the ring
  EXPECT_EQ(rig.link().preread(mine), 0);
  Bytes buffer(64, 0);
  EXPECT_EQ(rig.link().readFromModem(mine, buffer.data(), 64, 500), 4);
  buffer.resize(4);
  EXPECT_EQ(buffer, BytesOf("keep"));
  rig.link().close(other);
  rig.link().close(mine);
}

}  // namespace
}  // namespace vex::test
