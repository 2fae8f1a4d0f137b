// Frame building and the header check: any address, payload and room; any
// eight received bytes.
#include <vector>

#include "link/terminal_frame.h"
#include "tests/fuzz/fuzz_input.h"

using vex::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vex::fuzz::FuzzInput input(data, size);
  const auto address = input.Take<std::uint16_t>();
  const auto capacity = static_cast<std::int32_t>(input.Take<std::uint16_t>());
  const std::uint8_t* payload = input.rest();
  const auto payloadLength = static_cast<std::int32_t>(input.restSize());

  // Exactly the room given: a byte written past it is a sanitizer finding.
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(capacity));
  const std::int32_t length =
      vex::BuildTerminalFrame(address, payload, payloadLength, frame.data(), capacity);
  if (payloadLength + vex::FRAME_HEADER_SIZE <= capacity && payloadLength <= vex::FRAME_LENGTH_LIMIT) {
    Require(length == payloadLength + vex::FRAME_HEADER_SIZE);
    Require(vex::FramePayloadLength(frame.data()) == payloadLength);
    Require(vex::FrameChecksum(frame.data(), length) == 0);
    const int check = vex::CheckFrameHeader(frame.data(), address);
    Require(address > 0xFF ? check == vex::FRAME_OTHER_ADDRESS : check == vex::FRAME_HEADER_VALID);
  } else {
    Require(length == 0);
  }

  // The input's first bytes as a received header, in a buffer of just its size.
  if (size >= static_cast<std::size_t>(vex::FRAME_HEADER_SIZE)) {
    const std::vector<std::uint8_t> header(data, data + vex::FRAME_HEADER_SIZE);
    const int check = vex::CheckFrameHeader(header.data(), address);
    Require(check >= vex::FRAME_HEADER_VALID && check <= vex::FRAME_OTHER_ADDRESS);
    const std::int32_t n = vex::FramePayloadLength(header.data());
    Require(n >= 0 && n <= vex::FRAME_LENGTH_LIMIT);
  }
  return 0;
}
