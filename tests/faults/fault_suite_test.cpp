// Faults as users meet them, end to end: the real agent on a pseudo-terminal
// played by the terminal simulator, hosts in this process and in processes of
// their own (fault_host), everything as the user the suite runs as (an
// ordinary user in the test command: root is exempt from some of the
// kernel's rules). Each case prints its figure on a "FIGURE" line.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "channel/agent_channel.h"
#include "channel/timing.h"
#include "link/agent_locator.h"
#include "link/link_constants.h"
#include "tests/link/link_rig.h"
#include "tests/support/child_process.h"

namespace vex::test {
namespace {

// Generous margins over the system's own time-outs: the machine may be loaded.
constexpr int MARGIN_MS = 5000;
// A host's whole open: the locator's worst start and the worker's wait.
constexpr int OPEN_BOUND_MS = static_cast<int>(READINESS_LOOP_MS + WORKER_START_WAIT_MS) + MARGIN_MS;
constexpr int HOST_READY_WAIT_MS = 120000;

void Figure(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Figure(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::printf("FIGURE ");
  std::vprintf(format, args);
  std::printf("\n");
  std::fflush(stdout);
  va_end(args);
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Kilobytes of the process's own (anonymous) memory, leaving out the shared region.
long AnonymousKb(ProcessId process) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("RssAnon:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
  }
  return -1;
}

class Faults : public LinkRigTest {
 protected:
  void SetUp() override {
    LinkRigTest::SetUp();
    hostPath_ = CopyFile(std::string(VEX_TEST_BIN_DIR) + "/fault_host", rig.folder(), "fault_host");
  }

  // A host process of the folder, its standard input held open by the test.
  std::unique_ptr<ChildProcess> StartHost(const std::vector<std::string>& arguments) {
    ChildOptions options;
    options.arguments = arguments;
    options.feedInput = true;
    return std::make_unique<ChildProcess>(hostPath_, options);
  }

  // Waits for an exchange that works, making up to attempts; the exchanges it
  // took. A send on a session that has lost its agent fails at once; the
  // count of a read is what seeks the agent again, as a host's next read would.
  int ExchangeUntilItWorks(void* handle, int attempts) {
    for (int call = 1; call <= attempts; ++call) {
      if (rig.Exchange(handle, BytesOf("again")) == BytesOf("again")) return call;
      std::uint8_t ignored[16];
      rig.link().read(handle, ignored, sizeof ignored, 300);
    }
    return 0;
  }

  ProcessId OnlyAgent() {
    const std::vector<ProcessId> agents = rig.Agents();
    return agents.size() == 1 ? agents.front() : 0;
  }

  // Stops the port's only agent where it stands (0 when there is not exactly one).
  ProcessId FreezeOnlyAgent() {
    const ProcessId agent = OnlyAgent();
    if (agent != 0) kill(static_cast<pid_t>(agent), SIGSTOP);
    return agent;
  }

  std::string hostPath_;
};

// The agent killed while a handle is open: the next calls on the handle start
// a new agent on the same line (a killed agent must not leave it locked), and
// the handle goes on working.
TEST_F(Faults, AgentKilledMidSessionIsReplacedOnTheSameLine) {
  ASSERT_TRUE(rig.StartTerminals("COM91", {"--address", "1"}));
  void* handle = rig.link().init("COM91", 1, BAUD);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(rig.Exchange(handle, BytesOf("before")), BytesOf("before"));
  for (int round = 1; round <= 2; ++round) {
    const ProcessId killed = OnlyAgent();
    ASSERT_NE(killed, 0u);
    kill(static_cast<pid_t>(killed), SIGKILL);
    const std::int64_t start = NowMs();
    const int calls = ExchangeUntilItWorks(handle, 4);
    const std::int64_t took = NowMs() - start;
    ASSERT_GT(calls, 0) << "round " << round;
    const ProcessId replacement = OnlyAgent();
    EXPECT_NE(replacement, 0u);
    EXPECT_NE(replacement, killed);
    Figure("agent killed mid-session (round %d): working again at exchange %d, %lld ms after the kill",
           round, calls, static_cast<long long>(took));
  }
  rig.link().close(handle);
  EXPECT_TRUE(rig.WaitForAgentCount(0, 10000));
}

// The agent frozen: a new open finds it silent, ends it and starts a new one
// on the same line, within the locator's bound; the old handle reconnects.
TEST_F(Faults, FrozenAgentIsEndedAndReplacedByTheNextOpen) {
  ASSERT_TRUE(rig.StartTerminals("COM92", {"--address", "1,2"}));
  void* first = rig.link().init("COM92", 1, BAUD);
  ASSERT_NE(first, nullptr);
  const ProcessId frozen = FreezeOnlyAgent();
  ASSERT_NE(frozen, 0u);
  const std::int64_t start = NowMs();
  void* second = rig.link().init("COM92", 2, BAUD);
  const std::int64_t took = NowMs() - start;
  ASSERT_NE(second, nullptr);
  // Silent after its query's wait, given at most a readiness loop from its
  // start in case it were still starting, ended, and a new agent awaited.
  EXPECT_LT(took, SEARCH_REPLY_TIMEOUT_MS + READINESS_LOOP_MS + TERMINATION_WAIT_MS + OPEN_BOUND_MS);
  const ProcessId replacement = OnlyAgent();
  EXPECT_NE(replacement, 0u);
  EXPECT_NE(replacement, frozen);
  EXPECT_EQ(rig.Exchange(second, BytesOf("new agent")), BytesOf("new agent"));
  const int calls = ExchangeUntilItWorks(first, 4);
  EXPECT_GT(calls, 0);
  Figure("frozen agent: the next open took %lld ms (ended it, started another); the old handle worked again at exchange %d",
         static_cast<long long>(took), calls);
  rig.link().close(second);
  rig.link().close(first);
}

// A client killed while it holds the send slot: the others wait the give-up
// time, take the slot over and send again; nothing hangs.
TEST_F(Faults, ClientKilledHoldingTheSendSlotHoldsNobodyUpBeyondTheGiveUpTime) {
  ASSERT_TRUE(rig.StartTerminals("COM93", {"--address", "1,2"}));
  void* handles[2] = {rig.link().init("COM93", 1, BAUD), rig.link().init("COM93", 2, BAUD)};
  ASSERT_NE(handles[0], nullptr);
  ASSERT_NE(handles[1], nullptr);
  const auto holder = StartHost({"claim-slot", "COM93"});
  ASSERT_FALSE(holder->WaitForLine("claimed", 10000).empty()) << holder->output();
  holder->Kill();

  std::int64_t sendMs[2] = {0, 0};
  std::int32_t sent[2] = {0, 0};
  std::vector<std::thread> senders;
  for (int i = 0; i < 2; ++i) {
    senders.emplace_back([&, i] {
      const std::int64_t start = NowMs();
      sent[i] = rig.link().send(handles[i], BytesOf("after").data(), 5);
      sendMs[i] = NowMs() - start;
    });
  }
  for (std::thread& sender : senders) sender.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(sent[i], 13) << i;
    EXPECT_GE(sendMs[i], SEND_SLOT_WAIT_LIMIT_MS) << i;
    EXPECT_LT(sendMs[i], SEND_SLOT_WAIT_LIMIT_MS + OLD_WORKER_END_WAIT_MS + OPEN_BOUND_MS +
                             AFTER_PACKET_SESSION_WAIT_MS)
        << i;
  }
  // Both go on exchanging.
  EXPECT_GT(ExchangeUntilItWorks(handles[0], 3), 0);
  EXPECT_GT(ExchangeUntilItWorks(handles[1], 3), 0);
  Figure("client killed holding the send slot: the others' sends returned after %lld and %lld ms (give-up %u ms)",
         static_cast<long long>(sendMs[0]), static_cast<long long>(sendMs[1]), SEND_SLOT_WAIT_LIMIT_MS);
  rig.link().close(handles[1]);
  rig.link().close(handles[0]);
}

// The device goes away mid-session: the agent leaves its loop and ends; once
// the device is back, the same handle gets a working agent again.
TEST_F(Faults, DeviceThatVanishesAndComesBackGetsAWorkingAgentAgain) {
  ASSERT_TRUE(rig.StartTerminals("COM94", {"--address", "1"}));
  void* handle = rig.link().init("COM94", 1, BAUD);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(rig.Exchange(handle, BytesOf("present")), BytesOf("present"));
  const std::int64_t vanished = NowMs();
  rig.simulator().Stop();
  // The agent finds out at its next port operation and leaves its loop; the
  // read's count then fails to start another on a line that is not there.
  EXPECT_TRUE(rig.Exchange(handle, BytesOf("gone"), 500).empty());
  EXPECT_TRUE(rig.WaitForAgentCount(0, 10000));
  const std::int64_t agentEnded = NowMs() - vanished;
  // Calls while the device is missing fail, each within its bound.
  const std::int64_t start = NowMs();
  std::uint8_t buffer[16];
  EXPECT_EQ(rig.link().read(handle, buffer, sizeof buffer, 500), 0);
  const std::int64_t missingMs = NowMs() - start;
  EXPECT_LT(missingMs, OPEN_BOUND_MS + MARGIN_MS);
  EXPECT_TRUE(rig.Agents().empty());
  ASSERT_TRUE(rig.StartTerminals("COM94", {"--address", "1"}));
  const std::int64_t back = NowMs();
  const int calls = ExchangeUntilItWorks(handle, 4);
  EXPECT_GT(calls, 0);
  Figure("device vanished: agent gone %lld ms after the device; a read while missing took %lld ms; "
         "working again at exchange %d, %lld ms after the device came back",
         static_cast<long long>(agentEnded), static_cast<long long>(missingMs), calls,
         static_cast<long long>(NowMs() - back));
  rig.link().close(handle);
}

// 255 rows from several host processes fill the agent's table: the next
// registration is refused with (1125, 0, 0), the agent and its clients go on,
// and a row freed is taken again.
TEST_F(Faults, FullClientTableRefusesTheNextRegistrationCleanly) {
  ASSERT_TRUE(rig.StartTerminals("COM95", {"--address", "1"}));
  constexpr int HOSTS = 5;
  constexpr int PER_HOST = 51;
  const std::int64_t start = NowMs();
  std::vector<std::unique_ptr<ChildProcess>> hosts;
  for (int h = 0; h < HOSTS; ++h)
    hosts.push_back(StartHost({"open", "COM95", std::to_string(BAUD), std::to_string(1 + h * PER_HOST),
                               std::to_string(PER_HOST)}));
  for (auto& host : hosts) {
    const std::string ready = host->WaitForLine("ready ", HOST_READY_WAIT_MS);
    ASSERT_EQ(ready, "ready " + std::to_string(PER_HOST)) << host->output();
  }
  const std::int64_t filled = NowMs() - start;
  const ProcessId agent = OnlyAgent();
  ASSERT_NE(agent, 0u);

  EnsureQueue();
  ThreadMessage reply{};
  ASSERT_EQ(PostToThread(agent, AGENT_MSG_REGISTER, CurrentThreadId(), 0).status, PostStatus::Posted);
  ASSERT_TRUE(WaitForMessage(AGENT_MSG_REGISTER, 10000, reply));
  EXPECT_EQ(reply.wParam, 0u);
  EXPECT_EQ(reply.lParam, 0u);

  // One host leaves: its rows go, and a registration is accepted again.
  hosts.back()->CloseInput();
  ASSERT_FALSE(hosts.back()->WaitForLine("closed", 30000).empty());
  ASSERT_EQ(PostToThread(agent, AGENT_MSG_REGISTER, CurrentThreadId(), 0).status, PostStatus::Posted);
  ASSERT_TRUE(WaitForMessage(AGENT_MSG_REGISTER, 10000, reply));
  EXPECT_EQ(reply.wParam, 95u);
  EXPECT_EQ(reply.lParam, static_cast<std::uint32_t>(BAUD));
  ASSERT_EQ(PostToThread(agent, AGENT_MSG_UNREGISTER, CurrentThreadId(), 0).status, PostStatus::Posted);
  ASSERT_TRUE(WaitForMessage(AGENT_MSG_UNREGISTER, 10000, reply));
  EXPECT_EQ(OnlyAgent(), agent);
  Figure("client table: 255 rows from %d processes in %lld ms; registration 256 refused (1125, 0, 0); "
         "accepted again once a host left", HOSTS, static_cast<long long>(filled));
  for (auto& host : hosts) host->CloseInput();
  for (auto& host : hosts) host->WaitForLine("closed", 30000);
  EXPECT_TRUE(rig.WaitForAgentCount(0, 10000));
}

// An open that fails after it started the agent (the host's descriptors run
// out at some point of the open) leaves no agent behind: nobody could use it,
// and it would hold the port. The limit falls at every point in turn.
TEST_F(Faults, AnOpenThatFailsAfterStartingTheAgentLeavesNoAgentBehind) {
  ASSERT_TRUE(rig.StartTerminals("COM89", {"--address", "1"}));
  constexpr int MOST_SPARE = 24;
  std::string results;
  for (int spare = 0; spare < MOST_SPARE; ++spare) {
    const auto host = StartHost({"open-spare", "COM89", std::to_string(BAUD), "1", std::to_string(spare)});
    const std::vector<std::string> words = Words(host->WaitForLine("open ", HOST_READY_WAIT_MS));
    ASSERT_EQ(words.size(), 4u) << host->output();
    const bool opened = words[2] == "ok";
    results += opened ? '+' : '-';
    // A failed open leaves nothing running, while its host lives on.
    if (!opened) {
      EXPECT_TRUE(rig.WaitForAgentCount(0, 15000)) << "spare " << spare;
    }
    host->CloseInput();
    EXPECT_FALSE(host->WaitForLine("closed", 30000).empty()) << host->output();
    EXPECT_TRUE(rig.WaitForAgentCount(0, 15000)) << "spare " << spare;
  }
  EXPECT_NE(results.find('+'), std::string::npos);
  Figure("opens with 0..%d descriptors to spare, no agent running before: %s (+ handle, - null); "
         "no agent left after any", MOST_SPARE - 1, results.c_str());
}

// A close while the agent's queue is full (a flood of another client's posts,
// the agent busy): the unregistration is tried again until there is room,
// rather than lost, so the agent still ends with its last client.
TEST_F(Faults, AnUnregistrationBehindAFullAgentQueueIsNotLost) {
  ASSERT_TRUE(rig.StartTerminals("COM90", {"--address", "1"}));
  void* handle = rig.link().init("COM90", 1, BAUD);
  ASSERT_NE(handle, nullptr);
  const ProcessId agent = FreezeOnlyAgent();
  ASSERT_NE(agent, 0u);
  std::size_t posted = 0;
  constexpr std::size_t MOST_POSTS = 1000000;
  while (posted < MOST_POSTS && PostToThread(agent, AGENT_MSG_POLL, 0, 0).status == PostStatus::Posted) ++posted;
  ASSERT_EQ(PostToThread(agent, AGENT_MSG_POLL, 0, 0).status, PostStatus::Failed) << "the queue never filled";
  std::thread closer([&] { rig.link().close(handle); });
  // Resumed within the unregistration's retries.
  SleepMilliseconds(POST_ATTEMPTS * POST_RETRY_PAUSE_MS / 4);
  kill(static_cast<pid_t>(agent), SIGCONT);
  closer.join();
  const std::int64_t start = NowMs();
  EXPECT_TRUE(rig.WaitForAgentCount(0, 30000));
  Figure("unregistration behind a full agent queue (%zu messages queued): the agent ended %lld ms after the close",
         posted, static_cast<long long>(NowMs() - start));
}

// A full table's worth of handles in one host process fits well inside the
// usual limit of 1024 descriptors: every open gives a handle.
TEST_F(Faults, AFullTableOfHandlesInOneProcessFitsTheUsualDescriptorLimit) {
  ASSERT_TRUE(rig.StartTerminals("COM99", {"--address", "1"}));
  constexpr int USUAL_DESCRIPTOR_LIMIT = 1024;
  const auto host = StartHost({"open", "COM99", std::to_string(BAUD), "1", "255",
                               std::to_string(USUAL_DESCRIPTOR_LIMIT)});
  const std::string ready = host->WaitForLine("ready ", HOST_READY_WAIT_MS);
  EXPECT_EQ(ready, "ready 255") << host->output();
  const ProcessId agent = OnlyAgent();
  ASSERT_NE(agent, 0u);
  // The host's descriptors, counted from outside.
  std::size_t open = 0;
  if (DIR* folder = opendir(("/proc/" + std::to_string(host->pid()) + "/fd").c_str())) {
    while (const dirent* entry = readdir(folder)) open += entry->d_name[0] != '.' ? 1 : 0;
    closedir(folder);
  }
  EXPECT_LT(open, static_cast<std::size_t>(USUAL_DESCRIPTOR_LIMIT) * 3 / 4);
  Figure("255 handles in one process: %s, %zu descriptors open (limit %d)", ready.c_str(), open,
         USUAL_DESCRIPTOR_LIMIT);
  host->CloseInput();
  EXPECT_FALSE(host->WaitForLine("closed", 60000).empty());
  EXPECT_TRUE(rig.WaitForAgentCount(0, 10000));
}

// Twenty host processes open the same port at once: every one gets a handle,
// from one agent, each open within its bound. Several rounds, since a lost
// race shows only now and then.
TEST_F(Faults, TwentyProcessesOpeningOnePortAtOnceAllGetAHandleFromOneAgent) {
  ASSERT_TRUE(rig.StartTerminals("COM96", {"--address", "1"}));
  constexpr int HOSTS = 20;
  constexpr int ROUNDS = 3;
  for (int round = 1; round <= ROUNDS; ++round) {
    std::vector<std::unique_ptr<ChildProcess>> hosts;
    for (int h = 0; h < HOSTS; ++h)
      hosts.push_back(StartHost({"open", "COM96", std::to_string(BAUD), std::to_string(1 + h), "1"}));
    int opened = 0;
    long long slowest = 0;
    for (auto& host : hosts) {
      const std::vector<std::string> words = Words(host->WaitForLine("open ", HOST_READY_WAIT_MS));
      ASSERT_EQ(words.size(), 4u) << host->output();
      opened += words[2] == "ok" ? 1 : 0;
      slowest = std::max(slowest, std::atoll(words[3].c_str()));
      EXPECT_LT(std::atoll(words[3].c_str()), OPEN_BOUND_MS) << host->output();
    }
    EXPECT_EQ(opened, HOSTS) << "round " << round;
    EXPECT_EQ(rig.Agents().size(), 1u) << "round " << round;
    Figure("20 processes opening one port at once (round %d): %d of %d got a handle, %zu agent(s), slowest open %lld ms",
           round, opened, HOSTS, rig.Agents().size(), slowest);
    for (auto& host : hosts) host->CloseInput();
    for (auto& host : hosts) EXPECT_FALSE(host->WaitForLine("closed", 30000).empty());
    EXPECT_TRUE(rig.WaitForAgentCount(0, 10000)) << "round " << round;
  }
}

// A few minutes of exchanges from four host processes with the terminals
// replying: every call returns within its bound, and the agent's own memory
// does not grow.
TEST_F(Faults, SoakFromFourProcessesStaysWithinBoundsAndTheAgentDoesNotGrow) {
  const char* asked = std::getenv("VEX_SOAK_SECONDS");
  const int seconds = asked != nullptr ? std::atoi(asked) : VEX_SOAK_SECONDS;
  constexpr int HOSTS = 4;
  constexpr int READ_TIMEOUT_MS = 2000;
  ASSERT_TRUE(rig.StartTerminals("COM97", {"--address", "1,2,3,4", "--exit-after-seconds",
                                           std::to_string(seconds + 120)}));
  std::vector<std::unique_ptr<ChildProcess>> hosts;
  for (int h = 0; h < HOSTS; ++h)
    hosts.push_back(StartHost({"exchanges", "COM97", std::to_string(BAUD), std::to_string(1 + h),
                               std::to_string(seconds), std::to_string(READ_TIMEOUT_MS)}));
  for (auto& host : hosts) ASSERT_FALSE(host->WaitForLine("open ", HOST_READY_WAIT_MS).empty());
  const ProcessId agent = OnlyAgent();
  ASSERT_NE(agent, 0u);
  // Measured once the agent has settled (a tenth of the way in), and again at the end.
  long settledKb = -1;
  long lastKb = -1;
  const std::int64_t settled = NowMs() + seconds * 100LL;
  const std::int64_t end = NowMs() + (seconds + 60) * 1000LL;
  std::size_t done = 0;
  while (done < hosts.size() && NowMs() < end) {
    // Drains the simulator's trace so that its output never blocks it.
    rig.simulator().WaitForLine("\x01", 200);
    done = 0;
    for (auto& host : hosts) done += host->WaitForLine("summary ", 50).empty() ? 0 : 1;
    const long kb = AnonymousKb(agent);
    if (kb >= 0 && settledKb < 0 && NowMs() > settled) settledKb = kb;
    if (kb >= 0) lastKb = kb;
  }
  ASSERT_EQ(done, hosts.size());
  long long total = 0, ok = 0, slowestSend = 0, slowestRead = 0;
  for (auto& host : hosts) {
    for (const std::string& line : host->lines()) {
      const std::vector<std::string> words = Words(line);
      if (words.size() == 7 && words[0] == "x") {
        const long long sendMs = std::atoll(words[3].c_str());
        const long long readMs = std::atoll(words[5].c_str());
        EXPECT_LT(sendMs, SEND_CLAIM_WAIT_MS + SEND_SLOT_WAIT_LIMIT_MS + AFTER_PACKET_SESSION_WAIT_MS + MARGIN_MS)
            << line;
        EXPECT_LT(readMs, READ_TIMEOUT_MS + READ_CLAIM_WAIT_MS + MARGIN_MS) << line;
      }
      if (words.size() == 5 && words[0] == "summary") {
        const long long hostTotal = std::atoll(words[1].c_str());
        const long long hostOk = std::atoll(words[2].c_str());
        total += hostTotal;
        ok += hostOk;
        EXPECT_GT(hostOk, 0) << line;
        slowestSend = std::max(slowestSend, std::atoll(words[3].c_str()));
        slowestRead = std::max(slowestRead, std::atoll(words[4].c_str()));
      }
    }
  }
  EXPECT_GE(settledKb, 0);
  // Under the sanitizers, whose own bookkeeping grows with the work done, the
  // figure is only shown.
  if (VEX_SOAK_MEMORY_HOLDS) {
    EXPECT_LE(lastKb, settledKb + 256) << "the agent's own memory grew";
  }
  Figure("soak: %d processes for %d s: %lld exchanges, %lld succeeded, %lld failed within bounds; "
         "slowest send %lld ms, slowest read %lld ms; agent's own memory %ld kB settled, %ld kB at the end",
         HOSTS, seconds, total, ok, total - ok, slowestSend, slowestRead, settledKb, lastKb);
  EXPECT_TRUE(rig.WaitForAgentCount(0, 10000));
}

// Processes whose descriptors run out while they open handles, with the
// limit falling at every point of an open: every open either gives a working
// handle or fails cleanly and leaves no worker behind (a worker without a
// queue would spin on its failing wait).
TEST_F(Faults, AnOpenWithoutDescriptorsForTheWorkerFailsCleanly) {
  ASSERT_TRUE(rig.StartTerminals("COM98", {"--address", "1"}));
  constexpr int MOST_SPARE = 8;
  std::vector<std::unique_ptr<ChildProcess>> hosts;
  for (int spare = 0; spare < MOST_SPARE; ++spare)
    hosts.push_back(StartHost({"descriptor-limit", "COM98", std::to_string(BAUD),
                               std::to_string(1 + spare * 70), std::to_string(spare)}));
  std::string figures;
  for (int spare = 0; spare < MOST_SPARE; ++spare) {
    ChildProcess& host = *hosts[static_cast<std::size_t>(spare)];
    const std::string closedLine = host.WaitForLine("threads-after-close ", HOST_READY_WAIT_MS);
    ASSERT_FALSE(closedLine.empty()) << host.output();
    int opened = -1;
    long long idleCpuMs = -1;
    int threads = -1;
    for (const std::string& line : host.lines()) {
      const std::vector<std::string> words = Words(line);
      if (words.size() != 2) continue;
      if (words[0] == "opened") opened = std::atoi(words[1].c_str());
      if (words[0] == "idle-cpu-ms") idleCpuMs = std::atoll(words[1].c_str());
      if (words[0] == "threads") threads = std::atoi(words[1].c_str());
    }
    EXPECT_GE(opened, 1) << host.output();
    EXPECT_LT(idleCpuMs, 300) << "spare " << spare << "\n" << host.output();
    // One worker per handle, nothing more, and none once they are closed.
    EXPECT_EQ(threads, opened) << "spare " << spare << "\n" << host.output();
    EXPECT_EQ(Words(closedLine).back(), "0") << "spare " << spare << "\n" << host.output();
    // Appended piece by piece: GCC 12 at -O3 takes a literal put in front of a
    // temporary string for an overlapping copy (-Wrestrict).
    figures += ' ';
    figures += std::to_string(spare);
    figures += ':';
    figures += std::to_string(opened);
    figures += '/';
    figures += std::to_string(idleCpuMs);
    figures += "ms";
  }
  Figure("descriptors running out (descriptors to spare: handles had / processor time over an idle second):%s",
         figures.c_str());
}

}  // namespace
}  // namespace vex::test
