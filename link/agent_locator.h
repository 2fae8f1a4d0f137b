// Finding, replacing or starting the agent that serves a port.
//
// One procedure serves the library and the test console; the ways the console
// differs (what it posts and how, how long it waits, how it classifies a reply,
// how it starts an agent and what it prints) are the fields of a
// LocatorVariant. The library uses LIBRARY_LOCATOR through the three-argument
// LocateOrStartAgent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "channel/agent_channel.h"
#include "channel/process.h"
#include "channel/thread_queue.h"

namespace vex {

// What QueryAgent makes of one agent process; AGENT_NONE is the locator's
// start value and what a terminated silent agent leaves behind.
constexpr std::int32_t AGENT_NONE = -1;
constexpr std::int32_t AGENT_MATCH = 0;          // port and baud as asked
constexpr std::int32_t AGENT_SILENT = 1;         // no thread listed, or no answer in time
constexpr std::int32_t AGENT_OTHER_BAUD = 2;     // our port at another baud: a clash
constexpr std::int32_t AGENT_OTHER_PORT = 3;     // another port: not ours to touch
constexpr std::int32_t AGENT_ADDRESS_TAKEN = 4;  // our port, the address held by a live client
constexpr std::int32_t AGENT_UNLISTED = 5;        // its threads could not be listed: passed over

// Fixed values of the locator.
inline constexpr char AGENT_IMAGE_NAME[] = "vexhub.dll";  // compared ignoring case
inline constexpr char AGENT_COMMAND_FORMAT[] = "vexhub.dll %s %d";
constexpr std::uint32_t SEARCH_REPLY_TIMEOUT_MS = 2000;
constexpr std::uint32_t TERMINATED_AGENT_EXIT_CODE = 10;
constexpr std::uint32_t TERMINATION_WAIT_MS = 10000;
// The command line's buffer holds the longest port name and the longest
// decimal baud ("-2147483648"), so no name the library accepts is refused
// for the length of its command line.
constexpr std::size_t LONGEST_BAUD_TEXT = 11;
constexpr std::size_t COMMAND_LINE_BUFFER_SIZE =
    (sizeof AGENT_COMMAND_FORMAT - 1 - 4) + MAX_PORT_NAME_LENGTH + LONGEST_BAUD_TEXT + 1;
// Readiness loop after a start: a counter from 0 in steps of 1030 while below
// 20000, i.e. 20 passes of a query, a reply wait and an exit check when every
// query is posted.
constexpr std::int32_t READINESS_COUNTER_STEP = 1030;
constexpr std::int32_t READINESS_COUNTER_LIMIT = 20000;
constexpr std::uint32_t READINESS_REPLY_TIMEOUT_MS = 1000;
constexpr std::uint32_t READINESS_EXIT_CHECK_MS = 30;
// Pause before a query that could not be posted is made again (the agent has
// no queue yet); each counts this much against the readiness limit.
constexpr std::uint32_t READINESS_RETRY_STEP_MS = 5;
// The whole readiness loop: the time a new agent is given to answer.
constexpr std::uint32_t READINESS_LOOP_MS =
    ((READINESS_COUNTER_LIMIT + READINESS_COUNTER_STEP - 1) / READINESS_COUNTER_STEP) *
    READINESS_COUNTER_STEP;
// Searches and starts for one port run one at a time across the user's
// processes, under a lock named by this and the port number: otherwise two
// locators both start an agent, and the later one cannot open the port.
inline constexpr char AGENT_START_LOCK_PREFIX[] = "vexhub-start-";
// The longest a holder takes for one start: a silent agent asked and ended,
// then a new one awaited. A waiter that has waited this long goes on without
// the lock, as locators did before there was one.
constexpr std::uint32_t START_LOCK_WAIT_MS =
    SEARCH_REPLY_TIMEOUT_MS + TERMINATION_WAIT_MS + READINESS_LOOP_MS;
// WaitForReply polls the calling thread's queue in these steps, over this range.
constexpr std::uint32_t REPLY_WAIT_STEP_MS = 50;
constexpr std::uint32_t REPLY_RANGE_FIRST = 1024;
constexpr std::uint32_t REPLY_RANGE_LAST = 2024;

// Results of PostAgentMessage. The "no such thread" code is the same number on
// every system, so that callers can test for an ended agent without knowing
// the system's own error codes. Any other failure is the system's error code;
// one that would read as success (0 or 1) is reported as AGENT_POST_FAILED.
constexpr std::uint32_t AGENT_POST_SUCCESS = 1;
constexpr std::uint32_t AGENT_POST_NO_SUCH_THREAD = 1444;
constexpr std::uint32_t AGENT_POST_FAILED = 0xFFFFFFFF;

// One attempt to post a channel message: AGENT_POST_SUCCESS, else an error code
// as above (AGENT_POST_NO_SUCH_THREAD: the thread has ended, or never had a queue).
std::uint32_t PostAgentMessage(ThreadId target, std::uint32_t message, std::uint32_t wParam,
                               std::uint32_t lParam);
// Posts whose loss would leave something running: tried again, as the agent
// retries its replies, while they fail for a reason other than "no such
// thread". The last attempt's result, in the words of PostAgentMessage.
std::uint32_t PostAgentMessageWithRetry(ThreadId target, std::uint32_t message, std::uint32_t wParam,
                                        std::uint32_t lParam);
// The same single attempt with the platform layer's typed result.
PostResult PostAgentMessageResult(ThreadId target, std::uint32_t message, std::uint32_t wParam,
                                  std::uint32_t lParam);

enum class ConsoleLines {
  None,   // the library: nothing is written anywhere
  Print,  // the console: every step to standard output, flushed at once
};

// Waits up to timeoutMs for a message numbered message in the calling thread's
// queue, taking (and dropping) every other message of 1024..2024 on the way;
// each message taken counts as one 50 ms step. True with the reply's words.
bool WaitForReply(std::uint32_t message, std::uint32_t timeoutMs, std::uint32_t& wParam,
                  std::uint32_t& lParam);
bool WaitForReply(std::uint32_t message, std::uint32_t timeoutMs, ConsoleLines lines,
                  std::uint32_t& wParam, std::uint32_t& lParam);

// How a query is posted. The locator never looks at the result.
using QueryPost = bool (*)(ThreadId target, std::uint32_t message, std::uint32_t wParam,
                           std::uint32_t lParam);
// Called when a silent agent cannot be opened for termination.
using OpenFailureReport = void (*)();

enum class ReplyClassification {
  WithAddressTaken,  // our port with the taken flag is AGENT_ADDRESS_TAKEN
  WholeWordOnly,     // anything but our exact port number is AGENT_OTHER_PORT
};

// What the search does with an agent that does not answer while it is
// younger than a readiness loop (another locator may still be waiting for it
// to make its queue, another port's locator included).
enum class YoungSilentAgent {
  AwaitReadiness,  // ask it again, as a readiness loop would, until it answers or is that old
  Terminate,       // like any silent agent
};

enum class AfterStart {
  ReadinessLoop,  // query the new agent until it answers, ends, or 20 passes go by
  Pause,          // sleep startPauseMs and take the new agent as it is
};

struct LocatorVariant {
  QueryPost post;                       // one attempt (PostOnce) or the caller's retrying post
  std::uint32_t replyTimeoutMs;         // wait for an agent's answer while searching
  ReplyClassification classification;
  ConsoleMode agentConsole;             // None: no console; Shared: the agent writes to ours
  AfterStart afterStart;
  std::uint32_t startPauseMs;           // AfterStart::Pause only
  ConsoleLines lines;
  OpenFailureReport reportOpenFailure;  // nullptr: nothing to report
  YoungSilentAgent youngSilentAgent;
};

// A single attempt, its result reported but ignored by the locator.
bool PostOnce(ThreadId target, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam);

// The library's locator: one-attempt posts, 2000 ms answers, the taken flag
// counted, young agents given their readiness time, agents started without a
// console and awaited by the readiness loop, silent.
extern const LocatorVariant LIBRARY_LOCATOR;

// Classifies one agent process. The asked thread (the process's first listed
// thread) is written to askedThread. A process whose threads cannot be
// listed, even on a second try, or that has none, is AGENT_UNLISTED, never
// AGENT_MATCH: the failure is the locator's own and says nothing about the
// agent, which may be serving others well, so it is not ended for it.
std::int32_t QueryAgent(ProcessId process, const char* portName, std::uint16_t deviceAddress,
                        std::int32_t baudRate, ThreadId& askedThread);
std::int32_t QueryAgent(ProcessId process, const char* portName, std::uint16_t queryAddress,
                        std::int32_t baudRate, const LocatorVariant& variant, ThreadId& askedThread);

// The main-thread id of the agent serving portName at baudRate for
// deviceAddress, found or started, or 0 when none can be used (a clash, a
// failed start, no process list). Blocks the calling thread; replies arrive in
// its own queue, which the call creates if need be.
ThreadId LocateOrStartAgent(const char* portName, std::uint16_t deviceAddress, std::int32_t baudRate);
// The same; started tells whether this call started the agent it returns.
ThreadId LocateOrStartAgent(const char* portName, std::uint16_t deviceAddress, std::int32_t baudRate,
                            bool& started);
ThreadId LocateOrStartAgent(const char* portName, std::uint16_t queryAddress, std::int32_t baudRate,
                            const LocatorVariant& variant);
ThreadId LocateOrStartAgent(const char* portName, std::uint16_t queryAddress, std::int32_t baudRate,
                            const LocatorVariant& variant, bool& started);

}  // namespace vex
