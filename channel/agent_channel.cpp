/*
 * Passes bytes from one writer to its readers through a mapped ring, and guards a single send slot
 * with an owner word. Appending copies first and publishes the write position last; a reader loads
 * that position, works out the unread count, then copies out and moves only its own position.
 * Positions are folded into the ring before they index it.
 */
#include "channel/agent_channel.h"

#include <algorithm>
#include <cstring>

namespace vex {

namespace {

// A mark for address 0, outside the 16-bit range of real addresses: 0 must
// keep meaning "free".
constexpr std::int32_t ZERO_ADDRESS_MARK = 0x10000;

// The const is cast off to form the atomic_ref; functions here that take a const region only load
// through it.
std::atomic_ref<std::int32_t> Shared(const std::int32_t& word) {
  return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(word));
}

// memcpy must not see a null pointer, even for no bytes.
void CopyBytes(std::uint8_t* to, const std::uint8_t* from, std::int32_t count) {
  if (count > 0) std::memcpy(to, from, static_cast<std::size_t>(count));
}

}  // namespace

std::int32_t PortNumberFromName(const char* portName) {
  const std::size_t n = std::strlen(portName);
  const auto at = [&](std::size_t fromEnd) -> std::int32_t {
    // A character missing from a short name counts as 0, and the signed cast gives bytes above 127
    // the same value whatever the sign of char.
    return fromEnd <= n ? static_cast<std::int8_t>(portName[n - fromEnd]) : 0;
  };
  const std::int32_t c1 = at(1);
  const std::int32_t c2 = at(2);
  // "COM12" gives 1 * 10 + 2 = 12; in "COM7" the 'M' sorts above '9', so only the 7 counts.
  if (c2 <= '9') return (c2 - '0') * 10 + (c1 - '0');
  return c1 - '0';
}

std::string RegionName(std::int32_t portNumber) {
  return "FVEXHUB_" + std::to_string(portNumber) + "_";
}

std::int32_t RingOffset(std::int32_t position) {
  if (position >= 0 && position < RING_SIZE) return position;
  // The remainder takes the sign of the position: -1 stays -1 and becomes 409599 below.
  const std::int32_t rest = position % RING_SIZE;
  return rest >= 0 ? rest : rest + RING_SIZE;
}

std::int32_t LoadWritePos(const AgentSharedRegion& region) {
  return RingOffset(Shared(region.writePos).load(std::memory_order_acquire));
}

std::int32_t UnreadCount(std::int32_t writePos, std::int32_t readPos) {
  const std::int32_t difference = RingOffset(writePos) - RingOffset(readPos);
  // Write position 10 and read position 409590 give -409580 + 409600 = 20. Equal positions mean 0,
  // so the count never reaches RING_SIZE.
  return difference >= 0 ? difference : difference + RING_SIZE;
}

void AppendToRing(AgentSharedRegion& region, const std::uint8_t* data, std::int32_t length) {
  length = std::clamp(length, 0, RING_SIZE);
  const std::int32_t writePos = RingOffset(Shared(region.writePos).load(std::memory_order_relaxed));
  const std::int32_t end = writePos + length;
  std::int32_t next = end;
  // Ending exactly at the edge also wraps, so RING_SIZE itself is never stored. From 409590, 30
  // bytes split into 10 and 20, and next is 20.
  if (end >= RING_SIZE) {
    const std::int32_t first = RING_SIZE - writePos;
    CopyBytes(region.ring + writePos, data, first);
    CopyBytes(region.ring, data + first, end - RING_SIZE);
    next = end - RING_SIZE;
  } else {
    CopyBytes(region.ring + writePos, data, length);
  }
  // Release pairs with the acquire in LoadWritePos: a reader that sees this position also sees the
  // bytes before it.
  Shared(region.writePos).store(next, std::memory_order_release);
}

std::int32_t ReadRing(const AgentSharedRegion& region, std::int32_t& readPos, std::uint8_t* out,
                      std::int32_t n) {
  n = std::clamp(n, 0, RING_SIZE);
  readPos = RingOffset(readPos);
  // Nothing here looks at writePos, so the caller must keep n within UnreadCount.
  const std::int32_t first = std::min(n, RING_SIZE - readPos);
  CopyBytes(out, region.ring + readPos, first);
  CopyBytes(out + first, region.ring, n - first);
  readPos += n;
  if (readPos >= RING_SIZE) readPos -= RING_SIZE;
  return n;
}

std::int32_t SendOwnerMark(std::uint16_t deviceAddress) {
  return deviceAddress != 0 ? deviceAddress : ZERO_ADDRESS_MARK;
}

std::int32_t LoadSendOwner(const AgentSharedRegion& region) {
  return Shared(region.sendOwner).load(std::memory_order_acquire);
}

bool TryClaimSendBuffer(AgentSharedRegion& region, std::int32_t mark) {
  std::int32_t expected = 0;
  // Succeeds only while the word is 0; acquire pairs with the release in ReleaseSendBuffer.
  return Shared(region.sendOwner)
      .compare_exchange_strong(expected, mark, std::memory_order_acquire, std::memory_order_relaxed);
}

void ForceClaimSendBuffer(AgentSharedRegion& region, std::int32_t mark) {
  Shared(region.sendOwner).store(mark, std::memory_order_seq_cst);
}

void ReleaseSendBuffer(AgentSharedRegion& region) {
  Shared(region.sendOwner).store(0, std::memory_order_release);
}

}  // namespace vex
