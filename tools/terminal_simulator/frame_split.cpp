/*
 * Tries one position after another until a header is valid, then measures the frame it announces.
 */
#include "tools/terminal_simulator/frame_split.h"

#include "link/terminal_frame.h"

namespace vex {

FrontSplit SplitFront(const std::uint8_t* bytes, std::size_t size) {
  constexpr auto HEADER = static_cast<std::size_t>(FRAME_HEADER_SIZE);
  std::size_t junk = 0;
  // The subtraction cannot wrap: junk grows only while a whole header still fits.
  while (size - junk >= HEADER) {
    const std::uint8_t* header = bytes + junk;
    if (CheckFrameHeader(header, header[FRAME_ADDRESS_OFFSET]) != FRAME_HEADER_VALID) {
      ++junk;
      continue;
    }
    const auto frameLength = static_cast<std::size_t>(FramePayloadLength(header)) + HEADER;
    return {junk, size - junk >= frameLength ? frameLength : 0};
  }
  return {junk, 0};
}

}  // namespace vex
