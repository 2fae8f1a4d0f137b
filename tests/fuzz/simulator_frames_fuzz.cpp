// The terminal simulator's frame finder over any received bytes: every frame
// it hands on lies inside what was received.
#include <vector>

#include "link/terminal_frame.h"
#include "tests/fuzz/fuzz_input.h"
#include "tools/terminal_simulator/frame_split.h"

using vex::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly what was received, as the simulator keeps it.
  std::vector<std::uint8_t> pending(data, data + size);
  for (;;) {
    const vex::FrontSplit split = vex::SplitFront(pending.data(), pending.size());
    Require(split.junk <= pending.size());
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(split.junk));
    if (split.frameLength == 0) break;
    Require(split.frameLength >= static_cast<std::size_t>(vex::FRAME_HEADER_SIZE));
    Require(split.frameLength <= pending.size());
    const std::vector<std::uint8_t> frame(pending.begin(),
                                          pending.begin() + static_cast<long>(split.frameLength));
    vex::FrameChecksum(frame.data(), static_cast<std::int32_t>(frame.size()));
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(split.frameLength));
  }
  Require(pending.size() < static_cast<std::size_t>(vex::FRAME_HEADER_SIZE) ||
          vex::CheckFrameHeader(pending.data(), pending[0]) == vex::FRAME_HEADER_VALID);
  return 0;
}
