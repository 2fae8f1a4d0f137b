// Raw bytes to and from the line, with no frame; and the transport's name.
#pragma once

#include <cstdint>

#include "link/link_session.h"

namespace vex {

// n (1 .. 100) once the bytes are handed to the agent, else 0.
std::int32_t SendToModem(LinkSession& session, const std::uint8_t* bytes, std::int32_t n);
// Waits up to timeoutMs or until capacity bytes are unread; copies at most
// capacity of them. The number copied, or 0.
std::int32_t ReadFromModem(LinkSession& session, std::uint8_t* buffer, std::int32_t capacity,
                           std::int32_t timeoutMs);
const char* TransportName();

}  // namespace vex
