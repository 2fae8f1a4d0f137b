// The raw calls use the session, send slot and ring like the framed ones but
// leave the process-wide reading state alone.
#include "link/modem.h"

#include <algorithm>
#include <cstring>

#include "link/link_constants.h"
#include "link/pass_wait.h"

namespace vex {

std::int32_t SendToModem(LinkSession& session, const std::uint8_t* bytes, std::int32_t n) {
  if (n < 0 || n > MAX_MODEM_PACKET) return 0;
  if (!ClaimSession(session, MODEM_CLAIM_WAIT_MS)) return 0;
  std::uint8_t packet[MAX_MODEM_PACKET] = {};
  if (n > 0) std::memcpy(packet, bytes, static_cast<std::size_t>(n));
  // Unread input goes, so that a following read sees only what answers these bytes.
  return HandOverPacket(session, packet, n);
}

std::int32_t ReadFromModem(LinkSession& session, std::uint8_t* buffer, std::int32_t capacity,
                           std::int32_t timeoutMs) {
  if (!ClaimSession(session, MODEM_CLAIM_WAIT_MS)) return 0;
  const auto passes = static_cast<std::uint32_t>(timeoutMs / MS_PER_PASS);
  if (passes == 0) {
    ReleaseSession(session);
    return 0;
  }
  std::int32_t unread = 0;
  // Bytes told of between the polls end the wait as soon as they fill the
  // buffer; short of that, the count stays the last poll's.
  const auto bufferFull = [&unread, capacity](std::int32_t now) {
    if (now < capacity) return false;
    unread = now;
    return true;
  };
  for (std::uint32_t pass = 1;; ++pass) {
    unread = AvailableBytes(session);
    // A full buffer ends the wait early; so does -1, no agent.
    if (unread < 0 || unread >= capacity) break;
    const PassWait probe = WaitWithinPass(session, PASS_PROBE_MS, true, bufferFull);
    if (probe == PassWait::Stopped) {
      ReleaseSession(session);
      return 0;
    }
    if (probe == PassWait::Done || pass >= passes) break;
  }
  if (unread <= 0) {
    ReleaseSession(session);
    return 0;
  }
  const std::int32_t copied = ReadSessionRing(session, buffer, std::min(unread, capacity));
  // Bytes that came after the count go too, unless some did not fit: those
  // stay for the next call, and so does whatever follows them.
  if (copied == unread) SkipToWritePos(session);
  ReleaseSession(session);
  return copied;
}

const char* TransportName() { return TRANSPORT_NAME; }

}  // namespace vex
