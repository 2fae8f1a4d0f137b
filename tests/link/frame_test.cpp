/*
 * Checks the terminal frame functions on bytes in memory, with no line or agent involved. Build
 * makes frames through BuildTerminalFrame, and the tests compare them with literal bytes or hand
 * them to FrameChecksum, FramePayloadLength and CheckFrameHeader. The layout they hold to is an
 * eight-byte header, then the payload: the address twice, 0x81 0x7E, the length and the checksum,
 * both low byte first.
 */
#include "link/terminal_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vex {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Build(std::uint16_t address, const Bytes& payload) {
  // Four spare bytes make the returned length, not the buffer's size, decide where the frame ends;
  // a refusal, which returns 0, gives an empty vector.
  Bytes frame(payload.size() + FRAME_HEADER_SIZE + 4, 0xEE);
  const std::int32_t length =
      BuildTerminalFrame(address, payload.data(), static_cast<std::int32_t>(payload.size()),
                         frame.data(), static_cast<std::int32_t>(frame.size()));
  frame.resize(static_cast<std::size_t>(length));
  return frame;
}

TEST(TerminalFrame, WorkedExamplesByteForByte) {
  EXPECT_EQ(Build(5, {'a', 'b', 'c'}),
            (Bytes{0x05, 0x05, 0x81, 0x7E, 0x03, 0x00, 0xB2, 0x19, 0x61, 0x62, 0x63}));
  // 0x0101 + 0x7E81 + 0x0000 = 0x7F82, complement 0x807D, stored as 7D 80.
  EXPECT_EQ(Build(1, {}), (Bytes{0x01, 0x01, 0x81, 0x7E, 0x00, 0x00, 0x7D, 0x80}));
}

TEST(TerminalFrame, EmptyPayloadAcceptsNullPointer) {
  std::array<std::uint8_t, FRAME_HEADER_SIZE> frame{};
  // Null is accepted only because the length is 0; with length 3 it is refused further down. A
  // capacity of just the header is enough here.
  EXPECT_EQ(BuildTerminalFrame(1, nullptr, 0, frame.data(), FRAME_HEADER_SIZE), FRAME_HEADER_SIZE);
  EXPECT_EQ(frame, (std::array<std::uint8_t, 8>{0x01, 0x01, 0x81, 0x7E, 0x00, 0x00, 0x7D, 0x80}));
}

// Odd lengths add the last byte as a low byte; the sum over a complete frame,
// checksum included, is 0 whatever the length.
TEST(TerminalFrame, ChecksumOfCompleteFramesIsZeroForEveryLength) {
  for (std::size_t n : {0u, 1u, 2u, 3u, 7u, 254u, 255u, 1119u, 1120u}) {
    Bytes payload(n);
    for (std::size_t i = 0; i < n; ++i) payload[i] = static_cast<std::uint8_t>(0xF0 + i * 37);
    const Bytes frame = Build(9, payload);
    ASSERT_EQ(frame.size(), n + 8) << n;
    // The stored checksum is the complement of the sum of everything else, so the whole frame adds
    // up to 0xFFFF, whose complement is 0.
    EXPECT_EQ(FrameChecksum(frame.data(), static_cast<std::int32_t>(frame.size())), 0) << n;
    EXPECT_EQ(FramePayloadLength(frame.data()), static_cast<std::int32_t>(n));
  }
}

TEST(TerminalFrame, OddLengthTakesLastByteAsLowByte) {
  // 0x0201 + 0x0003 = 0x0204, complement 0xFDFB.
  const Bytes odd{0x01, 0x02, 0x03};
  EXPECT_EQ(FrameChecksum(odd.data(), 3), 0xFDFB);
  // A single byte: 0x00FF, complement 0xFF00.
  const Bytes one{0xFF};
  EXPECT_EQ(FrameChecksum(one.data(), 1), 0xFF00);
}

TEST(TerminalFrame, ChecksumFoldsCarries) {
  // 0xFFFF + 0xFFFF + 0x0002 = 0x20000 -> folds to 0x0002, complement 0xFFFD.
  const Bytes carry{0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00};
  EXPECT_EQ(FrameChecksum(carry.data(), 6), 0xFFFD);
  // Enough 0xFFFF pairs to set the top bit of a 32-bit sum many times over.
  const Bytes many(200000, 0xFF);
  // 100000 words of 0xFFFF add up to 6553500000, more than 32 bits hold. With carries folded back
  // in the sum stays 0xFFFF, complement 0.
  EXPECT_EQ(FrameChecksum(many.data(), static_cast<std::int32_t>(many.size())), 0x0000);
}

TEST(TerminalFrame, AddressAbove255SendsLowByte) {
  const Bytes frame = Build(261, {'x'});
  ASSERT_EQ(frame.size(), 9u);
  EXPECT_EQ(frame[0], 5);
  EXPECT_EQ(frame[1], 5);
  // The header carries only the low byte (261 = 0x105 gives 5), but the check compares it with the
  // full 16-bit address, so 261 does not match its own frame.
  EXPECT_EQ(CheckFrameHeader(frame.data(), 261), FRAME_OTHER_ADDRESS);
  EXPECT_EQ(CheckFrameHeader(frame.data(), 5), FRAME_HEADER_VALID);
}

TEST(TerminalFrame, PayloadLengthIsLittleEndian) {
  const Bytes header{5, 5, 0x81, 0x7E, 0x60, 0x04, 0, 0};
  // 0x60 + 0x04 * 256 = 1120.
  EXPECT_EQ(FramePayloadLength(header.data()), 1120);
  const Bytes largest{5, 5, 0x81, 0x7E, 0xFF, 0xFF, 0, 0};
  EXPECT_EQ(FramePayloadLength(largest.data()), 65535);
}

TEST(TerminalFrame, RefusesWhatCannotBeFramed) {
  std::array<std::uint8_t, 16> frame{};
  // The pattern shows that a refused call writes nothing, not even part of a header.
  frame.fill(0xAA);
  const std::uint8_t payload[9] = {};
  struct Case {
    const char* what;
    const std::uint8_t* payload;
    std::int32_t length;
    std::int32_t capacity;
  };
  const Case cases[] = {
      {"negative length", payload, -1, 16},
      {"length beyond the 16-bit field", payload, 65536, 16},
      {"frame larger than the buffer", payload, 9, 16},
      {"payload missing", nullptr, 3, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildTerminalFrame(5, c.payload, c.length, frame.data(), c.capacity), 0) << c.what;
    for (std::uint8_t b : frame) ASSERT_EQ(b, 0xAA) << c.what << ": buffer touched";
  }
  // 8 header bytes + 8 of payload fill the 16 exactly, so the limit is inclusive; 9 would need 17.
  EXPECT_EQ(BuildTerminalFrame(5, payload, 8, frame.data(), 16), 16);
}

TEST(TerminalFrame, HeaderChecksInOrder) {
  struct Case {
    const char* what;
    std::array<std::uint8_t, 8> header;
    std::uint16_t address;
    int expected;
  };
  // Headers with two faults fix the order: marker sum, marker bytes, address pair, then the
  // caller's address. 0x81 + 0x7F = 256 fails the sum, while the swapped 0x7E 0x81 still gives 255
  // and fails as a marker.
  const Case cases[] = {
      {"valid", {5, 5, 0x81, 0x7E, 3, 0, 0xB2, 0x19}, 5, FRAME_HEADER_VALID},
      {"bad checksum is not examined", {5, 5, 0x81, 0x7E, 3, 0, 0x00, 0x00}, 5, FRAME_HEADER_VALID},
      {"empty payload", {1, 1, 0x81, 0x7E, 0, 0, 0x7D, 0x80}, 1, FRAME_HEADER_VALID},
      {"0x80 0x7F sums to 255 but is no marker", {5, 5, 0x80, 0x7F, 3, 0, 0, 0}, 5, FRAME_BAD_MARKER},
      {"0x81 0x7F", {5, 5, 0x81, 0x7F, 3, 0, 0, 0}, 5, FRAME_BAD_MARKER_SUM},
      {"marker sum checked before addresses", {5, 6, 0x81, 0x7F, 3, 0, 0, 0}, 7, FRAME_BAD_MARKER_SUM},
      {"marker checked before addresses", {5, 6, 0x7E, 0x81, 3, 0, 0, 0}, 7, FRAME_BAD_MARKER},
      {"bytes 0 and 1 differ", {5, 6, 0x81, 0x7E, 3, 0, 0, 0}, 5, FRAME_ADDRESS_MISMATCH},
      {"pair checked before the address", {6, 5, 0x81, 0x7E, 3, 0, 0, 0}, 7, FRAME_ADDRESS_MISMATCH},
      {"another terminal", {6, 6, 0x81, 0x7E, 3, 0, 0, 0}, 5, FRAME_OTHER_ADDRESS},
      {"address above 255", {5, 5, 0x81, 0x7E, 3, 0, 0, 0}, 0x105, FRAME_OTHER_ADDRESS},
      {"all zero", {0, 0, 0, 0, 0, 0, 0, 0}, 0, FRAME_BAD_MARKER_SUM},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckFrameHeader(c.header.data(), c.address), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vex
