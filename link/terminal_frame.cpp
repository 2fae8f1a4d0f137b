/*
 * Builds and checks the frames exchanged with a terminal. Building writes the header with a zero
 * checksum field, copies the payload behind it, then sums the whole frame and stores the result.
 * For a received frame, the header check and the length reading work from the header bytes alone;
 * FrameChecksum over the complete frame is a separate step.
 */
#include "link/terminal_frame.h"

#include <cstring>

namespace vex {

namespace {

constexpr std::uint32_t SUM_TOP_BIT = 0x80000000u;
constexpr std::uint32_t LOW_16_BITS = 0xFFFFu;
constexpr std::uint8_t LOW_8_BITS = 0xFFu;
constexpr unsigned MARKER_SUM = 255;

// Adds the carries above bit 15 back in. One pass can carry again, which is why the final folding
// loops: 0x1FFFF becomes 0x10000, then 1.
std::uint32_t Fold(std::uint32_t sum) { return (sum & LOW_16_BITS) + (sum >> 16); }

void StoreLittleEndian16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value & LOW_8_BITS);
  at[1] = static_cast<std::uint8_t>((value >> 8) & LOW_8_BITS);
}

}  // namespace

std::uint16_t FrameChecksum(const std::uint8_t* bytes, std::int32_t length) {
  std::uint32_t sum = 0;
  std::int32_t i = 0;
  for (; i + 1 < length; i += 2) {
    sum += static_cast<std::uint32_t>(bytes[i]) | (static_cast<std::uint32_t>(bytes[i + 1]) << 8);
    // Folding once bit 31 is set leaves room for the next pair, so the sum cannot wrap.
    if (sum & SUM_TOP_BIT) sum = Fold(sum);
  }
  // An odd last byte counts as a low byte with zero above it: 01 02 03 sums to 0x0204, giving
  // 0xFDFB.
  if (i < length) sum += bytes[i];
  while (sum >> 16) sum = Fold(sum);
  return static_cast<std::uint16_t>(~sum & LOW_16_BITS);
}

std::int32_t BuildTerminalFrame(std::uint16_t deviceAddress, const std::uint8_t* payload,
                                std::int32_t payloadLength, std::uint8_t* frame,
                                std::int32_t frameCapacity) {
  if (payloadLength < 0 || payloadLength > FRAME_LENGTH_LIMIT) return 0;
  if (payloadLength > 0 && payload == nullptr) return 0;
  const std::int32_t frameLength = payloadLength + FRAME_HEADER_SIZE;
  if (frame == nullptr || frameCapacity < frameLength) return 0;

  const auto addressByte = static_cast<std::uint8_t>(deviceAddress & LOW_8_BITS);
  frame[FRAME_ADDRESS_OFFSET] = addressByte;
  frame[FRAME_ADDRESS_AGAIN_OFFSET] = addressByte;
  frame[FRAME_MARKER_OFFSET] = FRAME_MARKER;
  frame[FRAME_COMPLEMENT_OFFSET] = FRAME_MARKER_COMPLEMENT;
  StoreLittleEndian16(frame + FRAME_LENGTH_OFFSET, static_cast<std::uint32_t>(payloadLength));
  // The field lies inside the summed range, so it must be zero until the sum is taken.
  StoreLittleEndian16(frame + FRAME_CHECKSUM_OFFSET, 0);
  if (payloadLength > 0) {
    std::memcpy(frame + FRAME_HEADER_SIZE, payload, static_cast<std::size_t>(payloadLength));
  }
  StoreLittleEndian16(frame + FRAME_CHECKSUM_OFFSET, FrameChecksum(frame, frameLength));
  return frameLength;
}

int CheckFrameHeader(const std::uint8_t* header, std::uint16_t deviceAddress) {
  const unsigned marker = header[FRAME_MARKER_OFFSET];
  const unsigned complement = header[FRAME_COMPLEMENT_OFFSET];
  if (marker + complement != MARKER_SUM) return FRAME_BAD_MARKER_SUM;
  if (marker != FRAME_MARKER) return FRAME_BAD_MARKER;
  if (header[FRAME_ADDRESS_OFFSET] != header[FRAME_ADDRESS_AGAIN_OFFSET]) {
    return FRAME_ADDRESS_MISMATCH;
  }
  if (header[FRAME_ADDRESS_OFFSET] != deviceAddress) return FRAME_OTHER_ADDRESS;
  return FRAME_HEADER_VALID;
}

std::int32_t FramePayloadLength(const std::uint8_t* header) {
  // Low byte first: 0x2C, 0x01 gives 300.
  return static_cast<std::int32_t>(header[FRAME_LENGTH_OFFSET]) |
         (static_cast<std::int32_t>(header[FRAME_LENGTH_OFFSET + 1]) << 8);
}

}  // namespace vex
