// The waits inside a reading call's passes. A wait lasts as long as the pass
// says, but looks at the ring each time the worker hears of new bytes, and
// ends early only when what is there finishes the call's step: an early look
// never uses up a pass, and the polls stay where the passes put them.
#pragma once

#include <chrono>
#include <cstdint>

#include "channel/timing.h"
#include "link/link_session.h"

namespace vex {

enum class PassWait { Stopped, Done, TimedOut };

// Waits up to waitMs. With watchStop, a signalled sessionEvent ends the wait
// as Stopped (a probe); without it, only time or done ends it (a sleep).
// done(unread) is asked with the unread count whenever new bytes are told of;
// true ends the wait as Done.
template <typename DoneTest>
PassWait WaitWithinPass(LinkSession& session, std::uint32_t waitMs, bool watchStop, DoneTest&& done) {
  using Clock = std::chrono::steady_clock;
  if (!session.arrivalEvent) {
    if (!watchStop) {
      SleepMilliseconds(waitMs);
      return PassWait::TimedOut;
    }
    return ProbeSession(session, waitMs) ? PassWait::Stopped : PassWait::TimedOut;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const auto leftMs = left.count() > 0 ? static_cast<std::uint32_t>(left.count()) : 0u;
    int which = 1;
    const WaitStatus status = watchStop
                                  ? WaitForEitherEvent(session.sessionEvent.get(), session.arrivalEvent.get(), leftMs, which)
                                  : WaitForEvent(session.arrivalEvent.get(), leftMs);
    if (status == WaitStatus::TimedOut) return PassWait::TimedOut;
    if (status == WaitStatus::Failed) {
      SleepMilliseconds(leftMs);
      return PassWait::TimedOut;
    }
    if (which == 0) return PassWait::Stopped;
    // Cleared before counting: a notice that comes after the count wakes
    // the wait again.
    ClearEvent(session.arrivalEvent.get());
    if (done(UnreadNow(session))) return PassWait::Done;
    if (Clock::now() >= deadline) return PassWait::TimedOut;
  }
}

}  // namespace vex
