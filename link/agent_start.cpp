#include "link/agent_start.h"

#include <cstdio>

#include "channel/timing.h"
#include "link/locator_console.h"

namespace vex {

namespace {

enum class Readiness { Ready, Ended, ZeroBaud };

// Queries the new agent until it answers. Passes without an answer from a
// living agent until the counter's limit still count as a start.
Readiness AwaitReadiness(const StartedProcess& agent, std::uint16_t queryAddress,
                         const LocatorVariant& variant) {
  for (std::int32_t counter = 0; counter < READINESS_COUNTER_LIMIT;) {
    // The agent has no queue during its first moments, and a query that could
    // not be posted gets no answer: rather than waiting a whole pass for one,
    // post again after a short step, which counts against the same limit.
    if (!variant.post(agent.mainThreadId, AGENT_MSG_QUERY, CurrentThreadId(), queryAddress)) {
      if (WaitForProcess(agent.process, READINESS_RETRY_STEP_MS) != WaitStatus::TimedOut)
        return Readiness::Ended;
      counter += static_cast<std::int32_t>(READINESS_RETRY_STEP_MS);
      continue;
    }
    std::uint32_t wParam = 0;
    std::uint32_t lParam = 0;
    if (WaitForReply(AGENT_MSG_QUERY, READINESS_REPLY_TIMEOUT_MS, variant.lines, wParam, lParam))
      return lParam != 0 ? Readiness::Ready : Readiness::ZeroBaud;
    if (WaitForProcess(agent.process, READINESS_EXIT_CHECK_MS) != WaitStatus::TimedOut)
      return Readiness::Ended;
    counter += READINESS_COUNTER_STEP;
  }
  return Readiness::Ready;
}

}  // namespace

ThreadId StartAgent(const char* portName, std::uint16_t queryAddress, std::int32_t baudRate,
                    const LocatorVariant& variant) {
  char commandLine[COMMAND_LINE_BUFFER_SIZE];
  const int length = std::snprintf(commandLine, sizeof commandLine, AGENT_COMMAND_FORMAT, portName,
                                   static_cast<int>(baudRate));
  // Only a name longer than any port name can be cut; such a name is refused
  // rather than handed to an agent cut short.
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof commandLine) return 0;

  StartedProcess agent{};
  if (!StartProcess(commandLine, variant.agentConsole, agent)) {
    LocatorLine(variant.lines, "CreateProcess failed.\n");
    return 0;
  }
  // Closed however this ends, also when a post or a wait below throws.
  const UniqueProcess started(agent.process);
  if (variant.afterStart == AfterStart::Pause) {
    LocatorLine(variant.lines, "CreateProcess success\n");
    SleepMilliseconds(variant.startPauseMs);
    return agent.mainThreadId;
  }
  const Readiness readiness = AwaitReadiness(agent, queryAddress, variant);
  // An agent that runs at a baud of 0 serves nobody, and left running it
  // would hold the port against every later start at another baud: the start
  // has failed, and the agent it made goes with it.
  if (readiness == Readiness::ZeroBaud) {
    EndProcess(agent.process, TERMINATED_AGENT_EXIT_CODE);
    WaitForProcess(agent.process, TERMINATION_WAIT_MS);
  }
  return readiness == Readiness::Ready ? agent.mainThreadId : 0;
}

}  // namespace vex
