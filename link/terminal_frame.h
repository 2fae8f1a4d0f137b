// The frame that carries a payload to and from one terminal on the line:
// an 8-byte header (address twice, marker and its complement, payload length,
// checksum), then the payload. Multi-byte fields are little-endian.
#pragma once

#include <cstdint>

namespace vex {

constexpr std::int32_t FRAME_HEADER_SIZE = 8;
constexpr std::uint8_t FRAME_MARKER = 0x81;
constexpr std::uint8_t FRAME_MARKER_COMPLEMENT = 0x7E;
// The length field is 16 bits wide.
constexpr std::int32_t FRAME_LENGTH_LIMIT = 0xFFFF;

// Header byte offsets.
constexpr std::int32_t FRAME_ADDRESS_OFFSET = 0;
constexpr std::int32_t FRAME_ADDRESS_AGAIN_OFFSET = 1;
constexpr std::int32_t FRAME_MARKER_OFFSET = 2;
constexpr std::int32_t FRAME_COMPLEMENT_OFFSET = 3;
constexpr std::int32_t FRAME_LENGTH_OFFSET = 4;
constexpr std::int32_t FRAME_CHECKSUM_OFFSET = 6;

// Results of CheckFrameHeader: 0 for a valid header, otherwise the first
// check that failed, in the order they are made.
constexpr int FRAME_HEADER_VALID = 0;
constexpr int FRAME_BAD_MARKER_SUM = 1;      // bytes 2 and 3 do not add up to 255
constexpr int FRAME_BAD_MARKER = 2;          // byte 2 is not FRAME_MARKER
constexpr int FRAME_ADDRESS_MISMATCH = 3;    // bytes 0 and 1 differ
constexpr int FRAME_OTHER_ADDRESS = 4;       // byte 0 is not the given address

// Internet checksum (RFC 1071) over length bytes, pairs taken low byte first;
// stored low byte first it reads as the network-order checksum. A frame that
// carries its correct checksum sums to 0.
std::uint16_t FrameChecksum(const std::uint8_t* bytes, std::int32_t length);

// Builds the frame for deviceAddress (its low 8 bits go on the line) around
// payloadLength bytes of payload into frame, which holds frameCapacity bytes.
// Returns the frame's length, payloadLength + FRAME_HEADER_SIZE, or 0 when the
// payload length is negative, above FRAME_LENGTH_LIMIT, or the frame would
// not fit; nothing is written then. payload may be null for an empty payload.
std::int32_t BuildTerminalFrame(std::uint16_t deviceAddress, const std::uint8_t* payload,
                                std::int32_t payloadLength, std::uint8_t* frame,
                                std::int32_t frameCapacity);

// Checks FRAME_HEADER_SIZE received header bytes for deviceAddress. The
// checksum is not examined. Byte 0 is compared with the whole 16-bit address,
// so an address above 255 never accepts a header.
int CheckFrameHeader(const std::uint8_t* header, std::uint16_t deviceAddress);

// The payload length that a header announces, 0 to FRAME_LENGTH_LIMIT.
std::int32_t FramePayloadLength(const std::uint8_t* header);

}  // namespace vex
