/*
 * Fixes the shared locator's settings for the console. Both wrappers pass query address 0 and
 * PROBE_LOCATOR to their namesakes in vex, and the variant in turn brings in this namespace's
 * PostToAgent and error printing.
 */
#include "probe/probe.h"

namespace vex::probe {

namespace {

void ReportOpenFailure() { PrintLastError(); }

}  // namespace

// Initialized by position, so the order here must follow LocatorVariant's own members.
const LocatorVariant PROBE_LOCATOR{
    PostToAgent,
    PROBE_REPLY_TIMEOUT_MS,
    ReplyClassification::WholeWordOnly,
    ConsoleMode::Shared,
    AfterStart::Pause,
    START_PAUSE_MS,
    ConsoleLines::Print,
    ReportOpenFailure,
    YoungSilentAgent::Terminate,
};

std::int32_t QueryAgent(ProcessId process, const char* portName, std::int32_t baudRate, ThreadId& askedThread) {
  return vex::QueryAgent(process, portName, PROBE_QUERY_ADDRESS, baudRate, PROBE_LOCATOR, askedThread);
}

ThreadId LocateOrStartAgent(const char* portName, std::int32_t baudRate) {
  return vex::LocateOrStartAgent(portName, PROBE_QUERY_ADDRESS, baudRate, PROBE_LOCATOR);
}

}  // namespace vex::probe
