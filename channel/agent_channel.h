// The contract between the agent and its clients: message numbers, the layout
// of the shared region, the port-number rule and the ring rules. Both sides
// include this header and nothing else decides these values.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "channel/thread_queue.h"

namespace vex {

// Message numbers, counted from the first user message number.
constexpr std::uint32_t AGENT_MSG_QUERY = USER_MESSAGE_BASE + 100;  // 1124
constexpr std::uint32_t AGENT_MSG_REGISTER = USER_MESSAGE_BASE + 101;
constexpr std::uint32_t AGENT_MSG_UNREGISTER = USER_MESSAGE_BASE + 102;
constexpr std::uint32_t AGENT_MSG_SEND = USER_MESSAGE_BASE + 103;
constexpr std::uint32_t AGENT_MSG_POLL = USER_MESSAGE_BASE + 104;
constexpr std::uint32_t AGENT_MSG_QUIT = USER_MESSAGE_BASE + 105;  // 1129

// A post whose loss would leave something running (a reply the other side
// waits for, an unregistration, a quit) is tried this often, this far apart,
// while it fails for a reason other than "no such thread" (a full queue).
constexpr int POST_ATTEMPTS = 100;
constexpr std::uint32_t POST_RETRY_PAUSE_MS = 10;

// Set in the query reply's wParam when a live client already holds the address.
constexpr std::uint32_t ADDRESS_TAKEN_FLAG = 0x10000;

constexpr std::size_t REGION_RESERVED_SIZE = 24;
constexpr std::size_t SEND_BUFFER_SIZE = 2048;
constexpr std::int32_t RING_SIZE = 409600;
constexpr std::size_t REGION_SIZE = 411680;

// Longest port name; the agent's and the library's buffers hold it and a NUL.
constexpr std::size_t MAX_PORT_NAME_LENGTH = 19;

// The region as both sides map it. Integers are 32-bit little-endian; the two
// shared words are plain fields accessed through std::atomic_ref so that the
// record keeps its exact layout.
struct AgentSharedRegion {
  std::uint8_t reserved[REGION_RESERVED_SIZE];
  std::int32_t sendOwner;
  std::uint8_t sendBuffer[SEND_BUFFER_SIZE];
  std::uint8_t ring[RING_SIZE];
  std::int32_t writePos;
};

static_assert(offsetof(AgentSharedRegion, sendOwner) == 24);
static_assert(offsetof(AgentSharedRegion, sendBuffer) == 28);
static_assert(offsetof(AgentSharedRegion, ring) == 2076);
static_assert(offsetof(AgentSharedRegion, writePos) == 411676);
static_assert(sizeof(AgentSharedRegion) == REGION_SIZE);
static_assert(std::atomic_ref<std::int32_t>::is_always_lock_free,
              "the shared words are used by several processes");

// The port number from the last two characters of a port name; nothing is validated.
std::int32_t PortNumberFromName(const char* portName);

// "FVEXHUB_%d_" with the port number.
std::string RegionName(std::int32_t portNumber);

// Ring rules. The agent is the only writer; every client keeps its own readPos.
// Any process of the user can write the region, so every position read from
// it is input: one outside 0 .. RING_SIZE - 1 is taken modulo the ring's size,
// and no rule below reads or writes outside the ring whatever it is given.
std::int32_t RingOffset(std::int32_t position);
std::int32_t LoadWritePos(const AgentSharedRegion& region);  // acquire; always a ring offset
std::int32_t UnreadCount(std::int32_t writePos, std::int32_t readPos);
// Copies length (at most RING_SIZE) bytes at writePos with wrap, then publishes writePos.
void AppendToRing(AgentSharedRegion& region, const std::uint8_t* data, std::int32_t length);
// Copies n (0 .. RING_SIZE) bytes at readPos with wrap and advances readPos; n bytes copied.
std::int32_t ReadRing(const AgentSharedRegion& region, std::int32_t& readPos, std::uint8_t* out,
                      std::int32_t n);

// The send slot. A client claims it by writing its mark over 0; only the agent frees it.
std::int32_t SendOwnerMark(std::uint16_t deviceAddress);
std::int32_t LoadSendOwner(const AgentSharedRegion& region);
bool TryClaimSendBuffer(AgentSharedRegion& region, std::int32_t mark);
void ForceClaimSendBuffer(AgentSharedRegion& region, std::int32_t mark);
void ReleaseSendBuffer(AgentSharedRegion& region);

}  // namespace vex
