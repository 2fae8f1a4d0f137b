// The receive ring as the framed read and the raw read see it, with the region
// in memory and no agent: any ring bytes, any writePos, any read position,
// any buffer size. The host's buffer is exactly its size, so a byte written
// past it is a sanitizer finding.
#include <memory>
#include <vector>

#include "channel/agent_channel.h"
#include "link/terminal_frame.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using vex::fuzz::Require;

vex::AgentSharedRegion& Region() {
  static const auto region = std::make_unique<vex::AgentSharedRegion>();
  return *region;
}

// A framed read: a header at readPos, checked; a payload that fits the
// buffer, collected in pieces of at most what the ring holds unread.
void FramedRead(const vex::AgentSharedRegion& region, std::int32_t readPos, std::uint16_t address,
                std::int32_t size) {
  if (vex::UnreadCount(vex::LoadWritePos(region), readPos) < vex::FRAME_HEADER_SIZE) return;
  std::uint8_t header[vex::FRAME_HEADER_SIZE];
  Require(vex::ReadRing(region, readPos, header, vex::FRAME_HEADER_SIZE) == vex::FRAME_HEADER_SIZE);
  if (vex::CheckFrameHeader(header, address) != vex::FRAME_HEADER_VALID) return;
  const std::int32_t n = vex::FramePayloadLength(header);
  if (n > size) return;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(n));
  std::int32_t copied = 0;
  for (int pass = 0; pass < 4 && copied < n; ++pass) {
    std::int32_t k = vex::UnreadCount(vex::LoadWritePos(region), readPos);
    Require(k >= 0 && k < vex::RING_SIZE);
    if (copied + k >= n) k = n - copied;
    copied += vex::ReadRing(region, readPos, buffer.data() + copied, k);
  }
  Require(readPos >= 0 && readPos < vex::RING_SIZE);
}

// A raw read: what is unread, up to the buffer's capacity.
void RawRead(const vex::AgentSharedRegion& region, std::int32_t readPos, std::int32_t capacity) {
  const std::int32_t unread = vex::UnreadCount(vex::LoadWritePos(region), readPos);
  Require(unread >= 0 && unread < vex::RING_SIZE);
  if (unread <= 0) return;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(capacity));
  const std::int32_t n = unread < capacity ? unread : capacity;
  Require(vex::ReadRing(region, readPos, buffer.data(), n) == n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vex::fuzz::FuzzInput input(data, size);
  const auto appendAt = input.Take<std::int32_t>();   // where the agent last wrote
  const auto writePos = input.Take<std::int32_t>();   // what the region then says
  const auto readPos = input.Take<std::int32_t>();    // a read position once taken from it
  const auto address = input.Take<std::uint16_t>();
  const auto capacity = static_cast<std::int32_t>(input.Take<std::uint16_t>() % 4096);
  const auto keepWritePos = input.Take<std::uint8_t>() & 1;

  vex::AgentSharedRegion& region = Region();
  region = vex::AgentSharedRegion{};  // each input from a clean region, so that a finding replays
  region.writePos = appendAt;
  vex::AppendToRing(region, input.rest(), static_cast<std::int32_t>(input.restSize()));
  Require(vex::LoadWritePos(region) >= 0 && vex::LoadWritePos(region) < vex::RING_SIZE);
  if (!keepWritePos) region.writePos = writePos;

  FramedRead(region, readPos, address, capacity);
  RawRead(region, readPos, capacity);
  return 0;
}
