/*
 * Polls the thread's queue for one message within the reply range and hands back its two
 * parameters; replies with another number are taken out and lost. The overload without lines runs
 * the same wait silently.
 */
#include <cstdint>

#include "channel/timing.h"
#include "link/agent_locator.h"
#include "link/locator_console.h"

namespace vex {

bool WaitForReply(std::uint32_t message, std::uint32_t timeoutMs, ConsoleLines lines,
                  std::uint32_t& wParam, std::uint32_t& lParam) {
  LocatorLine(lines, "WAIT %d ... ", static_cast<int>(message));
  std::int64_t remaining = timeoutMs;
  // Tested at the end, so a timeoutMs of 0 still looks once.
  do {
    ThreadMessage taken{};
    if (!PeekThreadQueue(taken, REPLY_RANGE_FIRST, REPLY_RANGE_LAST, PeekMode::Remove)) {
      SleepMilliseconds(REPLY_WAIT_STEP_MS);
    } else if (taken.message == message) {
      wParam = taken.wParam;
      lParam = taken.lParam;
      LocatorLine(lines, "RESPONSE: %d,%d\n", static_cast<int>(wParam), static_cast<int>(lParam));
      return true;
    } else {
      // Not ours: dropped, and counted as a step so that a stream of them
      // cannot keep the wait going.
      LocatorLine(lines, "MSG: %d(%d,%d)\t", static_cast<int>(taken.message),
                  static_cast<int>(taken.wParam), static_cast<int>(taken.lParam));
    }
    // Steps are counted, not clock time: each pass costs REPLY_WAIT_STEP_MS, slept or not.
    remaining -= REPLY_WAIT_STEP_MS;
  } while (remaining > 0);
  LocatorLine(lines, "Timeout.\n");
  // wParam and lParam keep the caller's values.
  return false;
}

bool WaitForReply(std::uint32_t message, std::uint32_t timeoutMs, std::uint32_t& wParam,
                  std::uint32_t& lParam) {
  return WaitForReply(message, timeoutMs, ConsoleLines::None, wParam, lParam);
}

}  // namespace vex
