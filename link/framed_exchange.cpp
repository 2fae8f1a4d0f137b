// Frames out, replies in. A read first waits for a header at the session's
// read position, then collects the payload pass by pass; how often it polls
// the agent follows the process-wide reading state.
#include "link/framed_exchange.h"

#include "channel/timing.h"
#include "link/link_constants.h"
#include "link/pass_wait.h"
#include "link/reading_state.h"
#include "link/terminal_frame.h"

namespace vex {

namespace {

// Every read that finds nothing ends here: no reply is awaited any more and
// idle reads listen again.
std::int32_t FailureEnd(LinkSession& session) {
  ReleaseSession(session);
  StoreRelaxed(listenEnabled, 1);
  StoreRelaxed(awaitingReply, 0);
  return 0;
}

// Time-out ÷ 100, compared as unsigned: a negative time-out waits practically
// for ever.
std::uint32_t PassesFor(std::int32_t timeoutMs) {
  return static_cast<std::uint32_t>(timeoutMs / MS_PER_PASS);
}

enum class HeaderWait { Stopped, Ended };

// Waits for a header's worth of unread bytes. Stopped: the session was asked
// to stop (and has been released). Ended: count holds the last poll's result,
// or the count that new bytes brought to a header's worth between polls.
HeaderWait WaitForHeader(LinkSession& session, std::uint32_t passes, std::int32_t& count) {
  count = 0;
  // A read that is to end after one pass takes nothing on the way.
  const auto headerThere = [&count](std::int32_t unread) {
    if (LoadRelaxed(awaitingReply) == 0 && LoadRelaxed(listenEnabled) == 0) return false;
    if (unread < FRAME_HEADER_SIZE) return false;
    count = unread;
    return true;
  };
  for (std::uint32_t pass = 1;; ++pass) {
    const PassWait probe = WaitWithinPass(session, PASS_PROBE_MS, true, headerThere);
    if (probe == PassWait::Stopped) {
      ReleaseSession(session);
      return HeaderWait::Stopped;
    }
    if (probe == PassWait::Done) return HeaderWait::Ended;
    if (LoadRelaxed(awaitingReply) == 0 && LoadRelaxed(listenEnabled) == 0) return HeaderWait::Ended;
    if (WaitWithinPass(session, HEADER_PASS_SLEEP_MS, false, headerThere) == PassWait::Done)
      return HeaderWait::Ended;
    bool poll = true;
    if (LoadRelaxed(awaitingReply) == 0) {
      const std::int32_t skipped = idlePollCount.fetch_add(1, std::memory_order_relaxed) + 1;
      poll = skipped >= IDLE_POLL_INTERVAL;
    }
    if (poll) {
      StoreRelaxed(idlePollCount, 0);
      count = AvailableBytes(session);
      // -1 (no agent) ends the wait too.
      if (count < 0 || count >= FRAME_HEADER_SIZE) return HeaderWait::Ended;
    }
    if (pass >= passes) return HeaderWait::Ended;
  }
}

// Collects n payload bytes into buffer, pass by pass, and in between as the
// bytes are told of.
std::int32_t CollectPayload(LinkSession& session, std::uint8_t* buffer, std::int32_t n,
                            std::uint32_t passes) {
  std::int32_t copied = 0;
  const auto take = [&](std::int32_t k) {
    if (k > 0) {
      if (copied + k >= n) k = n - copied;
      copied += ReadSessionRing(session, buffer + copied, k);
    }
    return copied >= n;
  };
  for (std::uint32_t pass = 1;; ++pass) {
    const std::int32_t k = AvailableBytes(session);
    // No agent could be had: nothing more will come (a header found between
    // polls may be followed by this), and waiting on would only retry the
    // reconnection pass after pass. The failure end, as in the header phase.
    if (k < 0) return FailureEnd(session);
    if (take(k)) break;
    const PassWait probe = WaitWithinPass(session, PASS_PROBE_MS, true, take);
    if (probe == PassWait::Done) break;
    if (probe == PassWait::Stopped || pass >= passes) {
      ReleaseSession(session);
      return 0;
    }
  }
  ReleaseSession(session);
  return n;
}

}  // namespace

std::int32_t SendFrame(LinkSession& session, const std::uint8_t* payload, std::int32_t n) {
  if (n < 0 || n > MAX_FRAME_PAYLOAD) return 0;
  if (!ClaimSession(session, SEND_CLAIM_WAIT_MS)) return 0;
  StoreRelaxed(awaitingReply, 1);
  std::uint8_t frame[FRAME_BUFFER_SIZE];
  const std::int32_t length = BuildTerminalFrame(session.deviceAddress, payload, n, frame,
                                                 FRAME_BUFFER_SIZE);
  return HandOverPacket(session, frame, length);
}

std::int32_t ReadFrame(LinkSession& session, std::uint8_t* buffer, std::int32_t size,
                       std::int32_t timeoutMs) {
  if (!ClaimSession(session, READ_CLAIM_WAIT_MS)) return 0;
  const std::uint32_t passes = PassesFor(timeoutMs);
  if (passes == 0) return FailureEnd(session);

  std::int32_t count = 0;
  if (WaitForHeader(session, passes, count) == HeaderWait::Stopped) return 0;
  // Fewer bytes than a header, or no agent: the header is never read past
  // writePos, and what is there stays for the next read.
  if (count < FRAME_HEADER_SIZE) return FailureEnd(session);

  std::uint8_t header[FRAME_HEADER_SIZE];
  ReadSessionRing(session, header, FRAME_HEADER_SIZE);
  if (CheckFrameHeader(header, session.deviceAddress) != FRAME_HEADER_VALID) {
    SkipToWritePos(session);
    return FailureEnd(session);
  }
  const std::int32_t n = FramePayloadLength(header);
  if (n > size) {
    // Too big for the buffer: discarded whole, and 0, since the size would
    // read as a complete payload.
    SkipToWritePos(session);
    ReleaseSession(session);
    return 0;
  }
  return CollectPayload(session, buffer, n, passes);
}

std::int32_t PreRead(LinkSession& session) {
  if (!ClaimSession(session, READ_CLAIM_WAIT_MS)) return 0;
  return FailureEnd(session);
}

std::int32_t TerminalRead(LinkSession& session) {
  StoreRelaxed(listenEnabled, 0);
  // Without claiming: the holder of the session sees it at its next probe.
  return SignalEvent(session.sessionEvent.get()) ? 1 : 0;
}

}  // namespace vex
