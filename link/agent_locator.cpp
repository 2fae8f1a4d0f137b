#include "link/agent_locator.h"

#include <cctype>
#include <cstring>
#include <vector>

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

}  // namespace

ThreadId LocateOrStartAgent(const char* portName, std::uint16_t queryAddress, std::int32_t baudRate,
                            const LocatorVariant& variant) {
  // A name longer than any port name fits no agent: refused before anything
  // is asked, ended or started.
  if (portName == nullptr || std::strlen(portName) > MAX_PORT_NAME_LENGTH) return 0;
  // Replies come to this thread's queue: make sure it has one before any post.
  ThreadMessage ignored{};
  PeekThreadQueue(ignored, USER_MESSAGE_BASE, USER_MESSAGE_BASE, PeekMode::Keep);

  LocatorLine(variant.lines, "CreateToolhelp32Snapshot\n");
  std::vector<ProcessEntry> processes;
  if (!ListProcesses(processes)) return 0;

  std::int32_t status = AGENT_NONE;
  ThreadId agentThread = 0;
  for (const ProcessEntry& process : processes) {
    if (!IsAgentImage(process.imageName)) continue;
    LocatorLine(variant.lines, "Process: %s\n", process.imageName.c_str());
    status = QueryAgent(process.processId, portName, queryAddress, baudRate, variant, agentThread);
    if (status == AGENT_MATCH || status == AGENT_OTHER_BAUD || status == AGENT_ADDRESS_TAKEN) break;
    if (status == AGENT_SILENT) status = TerminateSilentAgent(process.processId, variant);
  }
  LocatorLine(variant.lines, "CloseHandle\n");

  switch (status) {
    case AGENT_MATCH:
      return agentThread;
    case AGENT_OTHER_BAUD:
    case AGENT_ADDRESS_TAKEN:
      return 0;  // a clash: nothing started, nothing ended
    default:
      return StartAgent(portName, queryAddress, baudRate, variant);
  }
}

ThreadId LocateOrStartAgent(const char* portName, std::uint16_t deviceAddress, std::int32_t baudRate) {
  return LocateOrStartAgent(portName, deviceAddress, baudRate, LIBRARY_LOCATOR);
}

}  // namespace vex
