// The framed calls: a payload to the session's terminal, its reply back, and
// the two calls that steer the process-wide reading state.
#pragma once

#include <cstdint>

#include "link/link_session.h"

namespace vex {

// n + 8 once the frame is handed to the agent, else 0; 0 .. 1120 payload bytes.
std::int32_t SendFrame(LinkSession& session, const std::uint8_t* payload, std::int32_t n);
// The reply's payload length with the payload in buffer, else 0.
std::int32_t ReadFrame(LinkSession& session, std::uint8_t* buffer, std::int32_t size,
                       std::int32_t timeoutMs);
// Always 0: reading state back to "listening", nothing read.
std::int32_t PreRead(LinkSession& session);
// Stops a waiting read on the session; non-zero when the event was set.
std::int32_t TerminalRead(LinkSession& session);

}  // namespace vex
