// How the simulator finds frames in what it has received: bytes that cannot
// start a frame are junk, a valid header starts a frame of the length it
// announces. The checksum is the frame handler's business.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vex {

struct FrontSplit {
  std::size_t junk;         // leading bytes at which no valid header starts
  std::size_t frameLength;  // the complete frame after them; 0 while it is incomplete
};

// Looks at the front of size received bytes. Junk stops where fewer than a
// header's bytes are left: those may still begin a frame.
FrontSplit SplitFront(const std::uint8_t* bytes, std::size_t size);

}  // namespace vex
