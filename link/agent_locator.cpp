#include "link/agent_locator.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "channel/named_lock.h"
#include "channel/timing.h"
#include "link/agent_start.h"
#include "link/locator_console.h"

namespace vex {

const LocatorVariant LIBRARY_LOCATOR{
    PostOnce,
    SEARCH_REPLY_TIMEOUT_MS,
    ReplyClassification::WithAddressTaken,
    ConsoleMode::None,
    AfterStart::ReadinessLoop,
    0,
    ConsoleLines::None,
    nullptr,
    YoungSilentAgent::AwaitReadiness,
};

namespace {

// The system lists image names in whatever case the file has.
bool IsAgentImage(const std::string& imageName) {
  const char* expected = AGENT_IMAGE_NAME;
  for (const char c : imageName) {
    if (*expected == '\0') return false;
    if (std::tolower(static_cast<unsigned char>(c)) != std::tolower(static_cast<unsigned char>(*expected)))
      return false;
    ++expected;
  }
  return *expected == '\0';
}

// Ends an agent that does not answer. AGENT_NONE once it could be opened
// (whether or not it ended within the wait), AGENT_SILENT if it could not.
std::int32_t TerminateSilentAgent(ProcessId process, const LocatorVariant& variant) {
  const ProcessHandle handle = OpenProcessForTermination(process);
  if (handle == nullptr) {
    if (variant.reportOpenFailure != nullptr) variant.reportOpenFailure();
    return AGENT_SILENT;
  }
  EndProcess(handle, TERMINATED_AGENT_EXIT_CODE);
  WaitForProcess(handle, TERMINATION_WAIT_MS);
  CloseProcess(handle);
  return AGENT_NONE;
}

// A silent agent younger than a readiness loop may be one that another
// locator has just started and still awaits: it gets the same time to answer
// before it counts as silent.
std::int32_t AwaitYoungAgent(ProcessId process, const char* portName, std::uint16_t queryAddress,
                             std::int32_t baudRate, const LocatorVariant& variant,
                             ThreadId& askedThread) {
  LocatorVariant patient = variant;
  patient.replyTimeoutMs = READINESS_REPLY_TIMEOUT_MS;
  std::int32_t status = AGENT_SILENT;
  std::uint64_t ageMs = 0;
  while (status == AGENT_SILENT && ProcessAgeMs(process, ageMs) && ageMs < READINESS_LOOP_MS) {
    status = QueryAgent(process, portName, queryAddress, baudRate, patient, askedThread);
    // As the readiness loop's exit check, also a pause should no thread be listed yet.
    if (status == AGENT_SILENT) SleepMilliseconds(READINESS_EXIT_CHECK_MS);
  }
  return status;
}

NamedLockHandle TakeStartLock(const char* portName) {
  return AcquireNamedLock(AGENT_START_LOCK_PREFIX + std::to_string(PortNumberFromName(portName)),
                          START_LOCK_WAIT_MS);
}

ThreadId SearchOrStart(const char* portName, std::uint16_t queryAddress, std::int32_t baudRate,
                       const LocatorVariant& variant, bool& started) {
  LocatorLine(variant.lines, "CreateToolhelp32Snapshot\n");
  std::vector<ProcessEntry> processes;
  if (!ListProcesses(processes)) return 0;

  std::int32_t status = AGENT_NONE;
  ThreadId agentThread = 0;
  for (const ProcessEntry& process : processes) {
    if (!IsAgentImage(process.imageName)) continue;
    LocatorLine(variant.lines, "Process: %s\n", process.imageName.c_str());
    status = QueryAgent(process.processId, portName, queryAddress, baudRate, variant, agentThread);
    if (status == AGENT_SILENT && variant.youngSilentAgent == YoungSilentAgent::AwaitReadiness)
      status = AwaitYoungAgent(process.processId, portName, queryAddress, baudRate, variant, agentThread);
    if (status == AGENT_MATCH || status == AGENT_OTHER_BAUD || status == AGENT_ADDRESS_TAKEN) break;
    if (status == AGENT_SILENT) status = TerminateSilentAgent(process.processId, variant);
    // Passed over: for this search it is as if it were not there.
    if (status == AGENT_UNLISTED) status = AGENT_NONE;
  }
  LocatorLine(variant.lines, "CloseHandle\n");

  switch (status) {
    case AGENT_MATCH:
      return agentThread;
    case AGENT_OTHER_BAUD:
    case AGENT_ADDRESS_TAKEN:
      return 0;  // a clash: nothing started, nothing ended
    default: {
      const ThreadId agent = StartAgent(portName, queryAddress, baudRate, variant);
      started = agent != 0;
      return agent;
    }
  }
}

}  // namespace

ThreadId LocateOrStartAgent(const char* portName, std::uint16_t queryAddress, std::int32_t baudRate,
                            const LocatorVariant& variant, bool& started) {
  started = false;
  // A name longer than any port name fits no agent: refused before anything
  // is asked, ended or started.
  if (portName == nullptr || std::strlen(portName) > MAX_PORT_NAME_LENGTH) return 0;
  // Replies come to this thread's queue: make sure it has one before any post.
  ThreadMessage ignored{};
  PeekThreadQueue(ignored, USER_MESSAGE_BASE, USER_MESSAGE_BASE, PeekMode::Keep);

  // Without the lock (a holder that has gone on for longer than any start
  // takes, or no runtime folder) the search runs uncoordinated.
  // Let go however the search ends, also when it throws.
  const UniqueNamedLock startLock(TakeStartLock(portName));
  return SearchOrStart(portName, queryAddress, baudRate, variant, started);
}

ThreadId LocateOrStartAgent(const char* portName, std::uint16_t queryAddress, std::int32_t baudRate,
                            const LocatorVariant& variant) {
  bool started = false;
  return LocateOrStartAgent(portName, queryAddress, baudRate, variant, started);
}

ThreadId LocateOrStartAgent(const char* portName, std::uint16_t deviceAddress, std::int32_t baudRate,
                            bool& started) {
  return LocateOrStartAgent(portName, deviceAddress, baudRate, LIBRARY_LOCATOR, started);
}

ThreadId LocateOrStartAgent(const char* portName, std::uint16_t deviceAddress, std::int32_t baudRate) {
  return LocateOrStartAgent(portName, deviceAddress, baudRate, LIBRARY_LOCATOR);
}

}  // namespace vex
