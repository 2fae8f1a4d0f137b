// What the terminal simulator is told on its command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vex {

struct SimulatorOptions {
  std::string linkPath;    // create a pseudo-terminal and link it here
  std::string devicePath;  // or use this serial device
  std::int32_t baudRate = 9600;
  bool lineRate = false;   // send no faster than the line's speed allows

  std::vector<std::uint16_t> addresses;  // terminals played
  bool raw = false;                      // echo bytes, no frames

  bool echo = true;                   // reply payload: the request's, or fixedPayload
  std::vector<std::uint8_t> fixedPayload;
  std::vector<std::int32_t> pieces;   // sizes of the leading pieces of a reply
  std::int32_t pauseMs = 200;         // between pieces
  std::int32_t delayMs = 0;           // before a reply
  bool badChecksum = false;
  std::int32_t answerAs = -1;         // reply address, -1: the request's
  bool silent = false;

  double exitAfterSeconds = 0;        // 0: no limit
  std::int64_t exitAfterFrames = 0;   // 0: no limit
};

// Text for --help and usage errors.
extern const char* const SIMULATOR_USAGE;

// Fills options from argv. Returns 0 when the simulator should run, 1 when
// help was asked for, or -1 with a reason in error.
int ParseSimulatorOptions(int argc, char** argv, SimulatorOptions& options, std::string& error);

}  // namespace vex
