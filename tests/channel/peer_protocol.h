// Messages between the conformance tests and their peer program.
#pragma once

#include <cstdint>

#include "channel/thread_queue.h"

namespace vex::test {

constexpr std::uint32_t PEER_READY = USER_MESSAGE_BASE + 900;   // (thread id, detail)
constexpr std::uint32_t PEER_ECHO = USER_MESSAGE_BASE + 901;    // echoed to the reporter
constexpr std::uint32_t PEER_STALL = USER_MESSAGE_BASE + 902;   // stop reading the queue
constexpr std::uint32_t PEER_ECHOED = USER_MESSAGE_BASE + 903;

constexpr std::uint8_t PEER_REGION_MARK = 0xA5;

}  // namespace vex::test
