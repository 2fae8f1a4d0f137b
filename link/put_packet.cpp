// Handing a packet to the agent through the port's single send slot.
#include <cstring>

#include "channel/timing.h"
#include "link/agent_locator.h"
#include "link/link_constants.h"
#include "link/link_session.h"

namespace vex {

namespace {

// Waits while the slot is taken. False once the wait has gone beyond its
// limit; waitedMs carries over between calls of one PutPacket.
bool WaitForFreeSlot(const AgentSharedRegion& region, std::uint32_t& waitedMs) {
  while (LoadSendOwner(region) != 0) {
    SleepMilliseconds(SEND_SLOT_WAIT_STEP_MS);
    waitedMs += SEND_SLOT_WAIT_STEP_MS;
    if (waitedMs > SEND_SLOT_WAIT_LIMIT_MS) return false;
  }
  return true;
}

}  // namespace

std::int32_t PutPacket(LinkSession& session, const std::uint8_t* bytes, std::int32_t n) {
  if (n <= 0 || n > static_cast<std::int32_t>(SEND_BUFFER_SIZE)) return 0;
  AgentSharedRegion& region = *session.region;
  // Address 0 cannot mark the slot with itself: 0 means free.
  const std::int32_t mark = SendOwnerMark(session.deviceAddress);
  std::uint32_t waitedMs = 0;
  for (;;) {
    const ThreadId agent = session.agentThreadId.load(std::memory_order_relaxed);
    const bool seenFree = WaitForFreeSlot(region, waitedMs);
    // A stuck agent or a client that died holding the slot: a fresh agent,
    // then the slot is taken over.
    if (!seenFree) ReconnectSession(session, agent);
    // Checked before claiming, so that a session without an agent never
    // leaves the slot taken.
    if (session.agentThreadId.load(std::memory_order_relaxed) == 0) return 0;
    if (!seenFree) {
      ForceClaimSendBuffer(region, mark);
      break;
    }
    if (TryClaimSendBuffer(region, mark)) break;
    // Lost the race to another client: busy, with the wait counted on.
  }
  std::memcpy(region.sendBuffer, bytes, static_cast<std::size_t>(n));
  PostAgentMessage(session.agentThreadId.load(std::memory_order_relaxed), AGENT_MSG_SEND,
                   session.workerThreadId.load(std::memory_order_relaxed),
                   static_cast<std::uint32_t>(n));
  // Callers release the session before handing over, so this is normally at once.
  WaitForEvent(session.sessionEvent.get(), AFTER_PACKET_SESSION_WAIT_MS);
  return n;
}

std::int32_t HandOverPacket(LinkSession& session, const std::uint8_t* bytes, std::int32_t n) {
  SkipToWritePos(session);
  ReleaseSession(session);
  return PutPacket(session, bytes, n);
}

}  // namespace vex
