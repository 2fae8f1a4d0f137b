// A call holds a session from its claim to its release; sessionEvent is
// signalled while nobody does.
#include <chrono>

#include "link/link_session.h"

namespace vex {

bool ClaimSession(LinkSession& session, std::uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Held across the wait and the reset, so that two claimers that both see
  // the event signalled cannot both take the session.
  std::unique_lock<std::timed_mutex> claim(session.claimLock, deadline);
  if (!claim.owns_lock()) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const auto waitMs = left.count() > 0 ? static_cast<std::uint32_t>(left.count()) : 0u;
  if (WaitForEvent(session.sessionEvent, waitMs) != WaitStatus::Signalled) return false;
  ClearEvent(session.sessionEvent);
  return true;
}

void ReleaseSession(LinkSession& session) { SignalEvent(session.sessionEvent); }

bool ProbeSession(LinkSession& session, std::uint32_t timeoutMs) {
  return WaitForEvent(session.sessionEvent, timeoutMs) == WaitStatus::Signalled;
}

}  // namespace vex
