// The session's side of the receive ring: its own read position, and the
// count of unread bytes that also wakes the agent and notices its end.
#include "link/agent_locator.h"
#include "link/link_session.h"

namespace vex {

void SkipToWritePos(LinkSession& session) {
  session.readPos.store(LoadWritePos(*session.region), std::memory_order_relaxed);
}

std::int32_t UnreadNow(const LinkSession& session) {
  return UnreadCount(LoadWritePos(*session.region), session.readPos.load(std::memory_order_relaxed));
}

std::int32_t AvailableBytes(LinkSession& session) {
  const ThreadId agent = session.agentThreadId.load(std::memory_order_relaxed);
  const std::uint32_t posted =
      PostAgentMessage(agent, AGENT_MSG_POLL, session.workerThreadId.load(std::memory_order_relaxed), 0);
  if (posted == AGENT_POST_NO_SUCH_THREAD) {
    if (ReconnectSession(session, agent) == 0) return -1;
    SkipToWritePos(session);
    return 0;
  }
  // Any other failure is passing: count what is there.
  return UnreadCount(LoadWritePos(*session.region), session.readPos.load(std::memory_order_relaxed));
}

std::int32_t ReadSessionRing(LinkSession& session, std::uint8_t* out, std::int32_t n) {
  std::int32_t readPos = session.readPos.load(std::memory_order_relaxed);
  const std::int32_t copied = ReadRing(*session.region, readPos, out, n);
  session.readPos.store(readPos, std::memory_order_relaxed);
  return copied;
}

}  // namespace vex
