// vexprobe end to end: the real agent on a pseudo-terminal mapped as COM1 in
// a folder of the test's own, standard input fed by the test. vexprobe always
// uses COM1 and ends agents that do not answer, so each case runs in a scope
// of its own, where the only agents are its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel/agent_channel.h"
#include "channel/process.h"
#include "channel/timing.h"
#include "tests/support/child_process.h"
#include "tests/support/process_list.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_support.h"

namespace vex {
namespace {

constexpr int RUN_TIMEOUT_MS = 30000;
constexpr std::uint32_t READY_TIMEOUT_MS = 5000;
constexpr std::uint32_t END_WAIT_MS = 5000;
constexpr std::uint32_t WATCH_STEP_MS = 10;
// Nothing outside the test's folder may be found as "vexhub.dll". Standard
// output (which the agents it starts share) is collected, errors are not.
const test::ChildOptions PROBE_OPTIONS{.environment = {"PATH=/usr/bin:/bin"},
                                       .inheritEnvironment = false,
                                       .feedInput = true,
                                       .errorsWithOutput = false};

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// Takes one occurrence of each of the agent's own lines out of the shared
// console's text; what remains is vexprobe's alone. Each line is written in
// one piece by either program, so an agent line can only fall between two of
// vexprobe's writes, never inside one.
std::string WithoutAgentLines(std::string output, const std::vector<std::string>& agentLines) {
  for (const std::string& line : agentLines) {
    const std::size_t at = output.find(line);
    EXPECT_NE(at, std::string::npos) << "agent line missing: " << line;
    if (at != std::string::npos) output.erase(at, line.size());
  }
  return output;
}

// The end of the run of characters from at that are in set.
std::size_t RunEnd(const std::string& text, std::size_t at, const char* set) {
  const std::size_t end = text.find_first_not_of(set, at);
  return end == std::string::npos ? text.size() : end;
}

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
constexpr char DIGITS[] = "0123456789";

// What other agents of this user add to the shared console and to
// vexprobe's walk (other test runs on the same machine): queries from other
// clients that our agent traces, and the blocks of agents serving other ports.
// Plain scans rather than std::regex, whose code GCC 12 warns about under the
// address sanitizer.
std::string WithoutOtherClients(const std::string& output, pid_t probe) {
  // "QUERY: CLIENT=<hex>,<hex>\n"
  static const std::string QUERY = "QUERY: CLIENT=";
  const std::string ours = Hex(static_cast<std::uint32_t>(probe));
  std::string kept;
  std::size_t from = 0;
  for (std::size_t at = output.find(QUERY); at != std::string::npos; at = output.find(QUERY, at + 1)) {
    const std::size_t client = at + QUERY.size();
    const std::size_t clientEnd = RunEnd(output, client, HEX_DIGITS);
    if (clientEnd == client || clientEnd >= output.size() || output[clientEnd] != ',') continue;
    const std::size_t secondEnd = RunEnd(output, clientEnd + 1, HEX_DIGITS);
    if (secondEnd == clientEnd + 1 || secondEnd >= output.size() || output[secondEnd] != '\n') continue;
    kept += output.substr(from, at - from);
    if (output.compare(client, clientEnd - client, ours) == 0) kept += output.substr(at, secondEnd + 1 - at);
    from = secondEnd + 1;
    at = secondEnd;
  }
  return kept + output.substr(from);
}

// The length of the block at at of an agent that serves a port other than
// COM1, or 0: "Process: vexhub.dll\nWAIT 1124 ... ", any "MSG: ...\t", then
// "RESPONSE: <port>,<baud>\n" with a port other than 1.
std::size_t OtherPortAgentBlock(const std::string& text, std::size_t at) {
  static const std::string HEAD = "Process: vexhub.dll\nWAIT 1124 ... ";
  static const std::string MSG = "MSG: ";
  static const std::string RESPONSE = "RESPONSE: ";
  if (text.compare(at, HEAD.size(), HEAD) != 0) return 0;
  std::size_t i = at + HEAD.size();
  while (text.compare(i, MSG.size(), MSG) == 0) {
    const std::size_t tab = text.find('\t', i);
    if (tab == std::string::npos) return 0;
    i = tab + 1;
  }
  if (text.compare(i, RESPONSE.size(), RESPONSE) != 0) return 0;
  i += RESPONSE.size();
  const std::size_t portEnd = RunEnd(text, i, DIGITS);
  if (portEnd == i || (portEnd == i + 1 && text[i] == '1')) return 0;
  if (portEnd >= text.size() || text[portEnd] != ',') return 0;
  i = portEnd + 1;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t baudEnd = RunEnd(text, i, DIGITS);
  if (baudEnd == i || baudEnd >= text.size() || text[baudEnd] != '\n') return 0;
  return baudEnd + 1 - at;
}

std::string WithoutOtherPortAgents(const std::string& output) {
  std::string kept;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t block = OtherPortAgentBlock(output, at);
    if (block > 0) {
      at += block;
    } else {
      kept += output[at];
      ++at;
    }
  }
  return kept;
}

// Our agent's trace of vexprobe's query (address 0), on the shared console.
std::string ProbeQueryLine(const test::ChildProcess& probe) {
  return "QUERY: CLIENT=" + Hex(static_cast<std::uint32_t>(probe.pid())) + ",0\n";
}

// The agent's two start lines: two writes, so a line of vexprobe's may fall between them.
constexpr char AGENT_OPEN_LINE[] = "hCom->Open success\n";
std::string AgentPortLine(int baud) {
  return "Open ComPort=COM1,BaudRate=" + std::to_string(baud) + " ... ...\r\n";
}

class Probe : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(terminal_.ok());
    namespace fs = std::filesystem;
    fs::create_directory(fs::path(folder_.path()) / "ports");
    fs::create_symlink(terminal_.slavePath(), fs::path(folder_.path()) / "ports" / "COM1");
    test::CopyFile(std::string(VEX_BIN_DIR) + "/vexprobe", folder_.path(), "vexprobe");
  }

  void TearDown() override {
    OtherAgentsSeen();
    for (const ProcessId agent : Agents()) test::EndProcessById(agent, END_WAIT_MS);
  }

  void InstallAgent() { test::CopyFile(std::string(VEX_BIN_DIR) + "/vexhub.dll", folder_.path(), "vexhub.dll"); }

  // An agent for COM1 started by the test itself, on no console, once it answers.
  ProcessId StartOwnAgent(int baud) {
    StartedProcess agent{};
    if (!StartProcess(folder_.path() + "/vexhub.dll COM1 " + std::to_string(baud), ConsoleMode::None, agent))
      return 0;
    CloseProcess(agent.process);
    test::EnsureQueue();
    const std::int64_t deadline = test::NowMs() + READY_TIMEOUT_MS;
    while (test::NowMs() < deadline) {
      PostToThread(agent.mainThreadId, AGENT_MSG_QUERY, CurrentThreadId(), 0);
      ThreadMessage reply{};
      if (test::WaitForMessage(AGENT_MSG_QUERY, 200, reply)) return agent.processId;
    }
    return 0;
  }

  // The folder's agents now running.
  std::vector<ProcessId> Agents() const { return test::ProcessesOfImage(folder_.path() + "/vexhub.dll"); }

  std::unique_ptr<test::ChildProcess> StartProbe() {
    StartWatching();
    return std::make_unique<test::ChildProcess>(folder_.path() + "/vexprobe", PROBE_OPTIONS);
  }

  // vexprobe sees every agent of the user. Agents from elsewhere that come
  // and go while it runs (another test run on this machine) change its walk
  // in ways no test can foresee; they are watched for, so that a mismatch
  // they caused is told apart from a fault of ours.
  void StartWatching() {
    watching_ = true;
    watcher_ = std::thread([this] {
      while (watching_) {
        std::vector<ProcessEntry> processes;
        if (ListProcesses(processes))
          for (const ProcessEntry& process : processes)
            if (IsAgentName(process.imageName) && process.imagePath.rfind(folder_.path() + "/", 0) != 0)
              othersSeen_ = true;
        SleepMilliseconds(WATCH_STEP_MS);
      }
    });
  }

  bool OtherAgentsSeen() {
    watching_ = false;
    if (watcher_.joinable()) watcher_.join();
    return othersSeen_;
  }

  static bool IsAgentName(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "vexhub.dll";
  }

  // Runs vexprobe with its line of input given at once; its exit code must be 0.
  std::string RunProbe() {
    auto probe = StartProbe();
    EXPECT_TRUE(probe->started());
    probe->WriteInput("\n");
    EXPECT_EQ(probe->WaitForExit(RUN_TIMEOUT_MS), 0);
    return probe->output();
  }

  test::TempFolder folder_;
  test::PseudoTerminal terminal_;
  std::thread watcher_;
  std::atomic<bool> watching_{false};
  std::atomic<bool> othersSeen_{false};
};

// Compares vexprobe's own text with what it should be. A mismatch while other
// agents of this user were about is not ours to judge: the test is skipped.
#define EXPECT_PROBE_OUTPUT(actual, expected)                                                     \
  do {                                                                                            \
    const std::string actualText = (actual);                                                      \
    const std::string expectedText = (expected);                                                  \
    if (actualText != expectedText && OtherAgentsSeen())                                          \
      GTEST_SKIP() << "other agents of this user ran meanwhile; vexprobe's walk saw them:\n"     \
                   << actualText;                                                                 \
    EXPECT_EQ(actualText, expectedText);                                                          \
  } while (false)

TEST_F(Probe, NoAgentRunningStartsOneAndFindsItAtTheOtherBaud) {
  InstallAgent();
  auto probe = StartProbe();
  ASSERT_TRUE(probe->started());
  ASSERT_TRUE(probe->WaitForOutput("Agent(COM1, 9600) Thread ID: ", RUN_TIMEOUT_MS)) << probe->output();
  // It waits for its line of input, and ends with 0 once it has it.
  EXPECT_EQ(probe->WaitForExit(300), -1);
  probe->WriteInput("any text\n");
  ASSERT_EQ(probe->WaitForExit(RUN_TIMEOUT_MS), 0);

  const std::vector<ProcessId> agents = Agents();
  ASSERT_FALSE(agents.empty());
  const std::string agent = Hex(agents.front());  // its main thread's id is its process id
  const std::string own = WithoutAgentLines(WithoutOtherClients(probe->output(), probe->pid()),
                                            {AGENT_OPEN_LINE, AgentPortLine(115200), ProbeQueryLine(*probe)});
  EXPECT_PROBE_OUTPUT(WithoutOtherPortAgents(own),
                      "CreateToolhelp32Snapshot\n"
                      "CloseHandle\n"
                      "CreateProcess success\n"
                      "Agent(COM1, 115200) Thread ID: 0x" + agent + "\n\n"
                      "CreateToolhelp32Snapshot\n"
                      "Process: vexhub.dll\n"
                      "WAIT 1124 ... RESPONSE: 1,115200\n"
                      "CloseHandle\n"
                      "Agent(COM1, 9600) Thread ID: 0x0\n\n");
  EXPECT_EQ(agents.size(), 1u) << "no second agent is started";
}

TEST_F(Probe, AgentAlreadyRunningAt9600IsAClashFirstAndTheAnswerSecond) {
  InstallAgent();
  const ProcessId agent = StartOwnAgent(9600);
  ASSERT_NE(agent, 0u);
  const std::string output = RunProbe();
  EXPECT_PROBE_OUTPUT(WithoutOtherPortAgents(output),
                      "CreateToolhelp32Snapshot\n"
                      "Process: vexhub.dll\n"
                      "WAIT 1124 ... RESPONSE: 1,9600\n"
                      "CloseHandle\n"
                      "Agent(COM1, 115200) Thread ID: 0x0\n\n"
                      "CreateToolhelp32Snapshot\n"
                      "Process: vexhub.dll\n"
                      "WAIT 1124 ... RESPONSE: 1,9600\n"
                      "CloseHandle\n"
                      "Agent(COM1, 9600) Thread ID: 0x" + Hex(agent) + "\n\n");
  EXPECT_EQ(Agents(), std::vector<ProcessId>{agent}) << "the agent is left running, nothing started";
}

// A stopped agent answers nothing: after 4000 ms it is ended and replaced.
// A stray message during the wait is printed and dropped, and the wait goes on.
TEST_F(Probe, AgentThatDoesNotAnswerIsEndedAndReplaced) {
  InstallAgent();
  const ProcessId stopped = StartOwnAgent(9600);
  ASSERT_NE(stopped, 0u);
  ASSERT_EQ(kill(static_cast<pid_t>(stopped), SIGSTOP), 0);
  auto probe = StartProbe();
  ASSERT_TRUE(probe->started());
  ASSERT_TRUE(probe->WaitForOutput("WAIT 1124 ... ", RUN_TIMEOUT_MS)) << probe->output();
  PostToThread(static_cast<ThreadId>(probe->pid()), AGENT_MSG_REGISTER, 1, 2);
  ASSERT_TRUE(probe->WaitForOutput("Agent(COM1, 9600) Thread ID: ", RUN_TIMEOUT_MS)) << probe->output();
  probe->WriteInput("\n");
  ASSERT_EQ(probe->WaitForExit(RUN_TIMEOUT_MS), 0);

  const std::vector<ProcessId> agents = Agents();
  ASSERT_FALSE(agents.empty());
  const std::string own = WithoutAgentLines(WithoutOtherClients(probe->output(), probe->pid()),
                                            {AGENT_OPEN_LINE, AgentPortLine(115200), ProbeQueryLine(*probe)});
  EXPECT_PROBE_OUTPUT(WithoutOtherPortAgents(own),
                      "CreateToolhelp32Snapshot\n"
                      "Process: vexhub.dll\n"
                      "WAIT 1124 ... MSG: 1125(1,2)\tTimeout.\n"
                      "CloseHandle\n"
                      "CreateProcess success\n"
                      "Agent(COM1, 115200) Thread ID: 0x" + Hex(agents.front()) + "\n\n"
                      "CreateToolhelp32Snapshot\n"
                      "Process: vexhub.dll\n"
                      "WAIT 1124 ... RESPONSE: 1,115200\n"
                      "CloseHandle\n"
                      "Agent(COM1, 9600) Thread ID: 0x0\n\n");
  EXPECT_EQ(agents.size(), 1u);
  EXPECT_NE(agents.front(), stopped) << "the stopped agent is ended";
  const std::int64_t waited = probe->ArrivalOf("Timeout.\n") - probe->ArrivalOf("WAIT 1124 ... ");
  EXPECT_GE(waited, 3800);  // the stray message took one 50 ms step of the 4000
  EXPECT_LE(waited, 4000 + 2000);
}

TEST_F(Probe, MissingAgentProgramFailsBothStarts) {
  const std::string output = RunProbe();
  EXPECT_PROBE_OUTPUT(WithoutOtherPortAgents(output),
                      "CreateToolhelp32Snapshot\n"
                      "CloseHandle\n"
                      "CreateProcess failed.\n"
                      "Agent(COM1, 115200) Thread ID: 0x0\n\n"
                      "CreateToolhelp32Snapshot\n"
                      "CloseHandle\n"
                      "CreateProcess failed.\n"
                      "Agent(COM1, 9600) Thread ID: 0x0\n\n");
  EXPECT_TRUE(Agents().empty());
}

}  // namespace
}  // namespace vex
