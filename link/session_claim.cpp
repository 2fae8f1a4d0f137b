// A call holds a session from its claim to its release; sessionEvent is
// signalled while nobody does.
#include <chrono>

#include "link/link_session.h"

namespace vex {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until no other claim is between its wait and its reset, then takes
// that turn. False when the deadline passes first.
bool TakeClaimTurn(LinkSession& session, Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(session.claimLock);
  if (!session.claimEnded.wait_until(lock, deadline, [&] { return !session.claimInProgress; }))
    return false;
  session.claimInProgress = true;
  return true;
}

void EndClaimTurn(LinkSession& session) {
  {
    std::lock_guard<std::mutex> lock(session.claimLock);
    session.claimInProgress = false;
  }
  session.claimEnded.notify_one();
}

}  // namespace

bool ClaimSession(LinkSession& session, std::uint32_t timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Two claimers that both saw the event signalled cannot both take the
  // session: only the one whose turn it is waits and resets.
  if (!TakeClaimTurn(session, deadline)) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  const auto waitMs = left.count() > 0 ? static_cast<std::uint32_t>(left.count()) : 0u;
  const bool claimed = WaitForEvent(session.sessionEvent, waitMs) == WaitStatus::Signalled;
  if (claimed) ClearEvent(session.sessionEvent);
  EndClaimTurn(session);
  return claimed;
}

void ReleaseSession(LinkSession& session) { SignalEvent(session.sessionEvent); }

bool ProbeSession(LinkSession& session, std::uint32_t timeoutMs) {
  return WaitForEvent(session.sessionEvent, timeoutMs) == WaitStatus::Signalled;
}

}  // namespace vex
