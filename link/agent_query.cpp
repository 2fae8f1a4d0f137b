#include <vector>

#include "link/agent_locator.h"

namespace vex {

namespace {

constexpr std::uint32_t LOW_BYTE = 0xFF;

std::int32_t ClassifyReply(std::uint32_t wParam, std::uint32_t lParam, std::int32_t portNumber,
                           std::int32_t baudRate, ReplyClassification classification) {
  const auto port = static_cast<std::uint32_t>(portNumber);
  if (wParam == port)
    return static_cast<std::int32_t>(lParam) == baudRate ? AGENT_MATCH : AGENT_OTHER_BAUD;
  // The flag says a live client holds the address, whatever the agent's baud.
  if (classification == ReplyClassification::WithAddressTaken && portNumber >= 0 &&
      (wParam & LOW_BYTE) == port)
    return AGENT_ADDRESS_TAKEN;
  return AGENT_OTHER_PORT;
}

}  // namespace

std::int32_t QueryAgent(ProcessId process, const char* portName, std::uint16_t queryAddress,
                        std::int32_t baudRate, const LocatorVariant& variant, ThreadId& askedThread) {
  std::vector<ThreadId> threads;
  // Without a list there is no thread id to hand back, so this can never be a
  // match. One more try, for a failure of the moment.
  if (!ListThreads(process, threads) && !ListThreads(process, threads)) return AGENT_UNLISTED;
  if (threads.empty()) return AGENT_UNLISTED;
  askedThread = threads.front();  // the main thread, which runs the agent's loop
  variant.post(askedThread, AGENT_MSG_QUERY, CurrentThreadId(), queryAddress);
  std::uint32_t wParam = 0;
  std::uint32_t lParam = 0;
  if (!WaitForReply(AGENT_MSG_QUERY, variant.replyTimeoutMs, variant.lines, wParam, lParam))
    return AGENT_SILENT;
  return ClassifyReply(wParam, lParam, PortNumberFromName(portName), baudRate, variant.classification);
}

std::int32_t QueryAgent(ProcessId process, const char* portName, std::uint16_t deviceAddress,
                        std::int32_t baudRate, ThreadId& askedThread) {
  return QueryAgent(process, portName, deviceAddress, baudRate, LIBRARY_LOCATOR, askedThread);
}

}  // namespace vex
