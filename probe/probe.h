// The test console: the locator's console variant and its three helpers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/agent_locator.h"

namespace vex::probe {

inline constexpr char PROBE_PORT_NAME[] = "COM1";
constexpr std::int32_t FIRST_BAUD = 115200;
constexpr std::int32_t SECOND_BAUD = 9600;
constexpr std::uint16_t PROBE_QUERY_ADDRESS = 0;  // the console never holds an address
constexpr std::uint32_t PROBE_REPLY_TIMEOUT_MS = 4000;
constexpr int POST_ATTEMPTS = 100;
constexpr std::uint32_t POST_RETRY_PAUSE_MS = 10;
constexpr std::uint32_t START_PAUSE_MS = 500;
constexpr std::size_t ERROR_TEXT_SIZE = 200;

// The system's text for an error code in the buffer (at most size - 1
// characters and a NUL); false, with the buffer empty, when there is none.
bool SystemErrorText(SystemErrorCode code, char* buffer, std::size_t size);
// Prints the calling thread's last system error; returns its code.
SystemErrorCode PrintLastError();
// Posts with up to 100 attempts 10 ms apart; false at once for a thread that
// does not exist.
bool PostToAgent(ThreadId target, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam);

// The locator as the console runs it: queries with address 0 posted by
// PostToAgent, 4000 ms answers, no AGENT_ADDRESS_TAKEN, agents started on our
// console and taken after a 500 ms pause, every step printed.
extern const LocatorVariant PROBE_LOCATOR;

std::int32_t QueryAgent(ProcessId process, const char* portName, std::int32_t baudRate, ThreadId& askedThread);
ThreadId LocateOrStartAgent(const char* portName, std::int32_t baudRate);

// The program: both runs for COM1, their result lines, then one line of input.
int RunProbe();

}  // namespace vex::probe
