// A call holds a session from its claim to its release; sessionEvent is
// signalled while nobody does.
#include <chrono>

#include "link/link_session.h"

namespace vex {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

bool ClaimSession(LinkSession& session, std::uint32_t timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Two claimers that both saw the event signalled cannot both take the
  // session: only the one whose turn it is waits and resets.
  if (!session.claimTurn.Take(timeoutMs)) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const auto waitMs = left.count() > 0 ? static_cast<std::uint32_t>(left.count()) : 0u;
  const bool claimed = WaitForEvent(session.sessionEvent.get(), waitMs) == WaitStatus::Signalled;
  if (claimed) ClearEvent(session.sessionEvent.get());
  session.claimTurn.Give();
  return claimed;
}

void ReleaseSession(LinkSession& session) { SignalEvent(session.sessionEvent.get()); }

bool ProbeSession(LinkSession& session, std::uint32_t timeoutMs) {
  return WaitForEvent(session.sessionEvent.get(), timeoutMs) == WaitStatus::Signalled;
}

}  // namespace vex
