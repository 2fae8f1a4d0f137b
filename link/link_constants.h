// The library's fixed values, in one place.
#pragma once

#include <cstdint>

#include "channel/agent_channel.h"
#include "link/terminal_frame.h"

namespace vex {

// Session.
constexpr std::uint32_t WORKER_START_WAIT_MS = 4000;     // at open and after reconnecting
constexpr std::uint32_t OLD_WORKER_END_WAIT_MS = 2000;   // when reconnecting
constexpr std::uint32_t CLOSE_WORKER_END_WAIT_MS = 1000;
constexpr std::uint32_t SEND_SLOT_WAIT_STEP_MS = 50;
constexpr std::uint32_t SEND_SLOT_WAIT_LIMIT_MS = 5000;  // waited beyond this: reconnect
constexpr std::uint32_t AFTER_PACKET_SESSION_WAIT_MS = 2000;

// Framed exchange.
constexpr std::uint32_t SEND_CLAIM_WAIT_MS = 3000;
constexpr std::uint32_t READ_CLAIM_WAIT_MS = 1000;
constexpr std::int32_t MS_PER_PASS = 100;                // time-out ÷ this gives the passes
constexpr std::uint32_t PASS_PROBE_MS = 100;
constexpr std::uint32_t HEADER_PASS_SLEEP_MS = 30;
constexpr std::int32_t IDLE_POLL_INTERVAL = 15;          // passes per poll while no reply is awaited
constexpr std::int32_t MAX_FRAME_PAYLOAD = 1120;
constexpr std::int32_t FRAME_BUFFER_SIZE = MAX_FRAME_PAYLOAD + FRAME_HEADER_SIZE;  // 1128

// Modem pass-through.
constexpr std::uint32_t MODEM_CLAIM_WAIT_MS = 1000;
constexpr std::int32_t MAX_MODEM_PACKET = 100;
inline constexpr char TRANSPORT_NAME[] = "RS232";

static_assert(FRAME_BUFFER_SIZE <= static_cast<std::int32_t>(SEND_BUFFER_SIZE));
static_assert(MAX_MODEM_PACKET <= static_cast<std::int32_t>(SEND_BUFFER_SIZE));

}  // namespace vex
