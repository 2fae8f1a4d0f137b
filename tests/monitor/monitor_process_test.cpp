// The real vexmon beside a real agent: the library starts the agent for a host
// exerciser, a terminal simulator plays the terminals on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "channel/agent_channel.h"
#include "channel/shared_region.h"
#include "tests/link/link_rig.h"
#include "tests/support/child_process.h"
#include "tests/support/process_list.h"
#include "tests/support/simulator_process.h"
#include "tests/support/test_support.h"

namespace vex::test {
namespace {

// The text without the exerciser's call times (" [N ms]"), which vary.
std::string WithoutTimes(const std::string& text) {
  std::string kept;
  std::size_t from = 0;
  for (std::size_t at = text.find(" ["); at != std::string::npos; at = text.find(" [", at + 1)) {
    const std::size_t digits = text.find_first_not_of("0123456789", at + 2);
    if (digits == at + 2 || digits == std::string::npos || text.compare(digits, 4, " ms]") != 0) continue;
    kept += text.substr(from, at - from);
    from = digits + 4;
    at = from - 1;
  }
  return kept + text.substr(from);
}

constexpr int HOST_END_WAIT_MS = 30000;
constexpr int MONITOR_LINE_WAIT_MS = 10000;

// The two frames of the format's worked example.
const std::string ABC_FRAME = "05 05 81 7E 03 00 B2 19 | 61 62 63 \"abc\"";
const std::string EMPTY_FRAME = "01 01 81 7E 00 00 7D 80";

class Monitor : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"vexhub.dll", "libvexlink.so", "host_exerciser", "vexmon"}) {
      CopyFile(std::string(VEX_BIN_DIR) + "/" + program, temp_.path(), program);
    }
  }

  void StartTerminals(const std::string& port) {
    ASSERT_TRUE(simulator_.Start({"--link", temp_ / ("ports/" + port), "--address", "5,1"}));
  }

  // Starts vexmon once no agent runs (an earlier host's agent ends a little
  // after its client has left), and waits until it says it waits for one: an
  // agent that starts after that is shown from its start.
  ChildProcess StartMonitor(const std::string& port) {
    for (const std::int64_t until = NowMs() + MONITOR_LINE_WAIT_MS;
         !ProcessesOfImage(temp_ / "vexhub.dll").empty() && NowMs() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ProcessesOfImage(temp_ / "vexhub.dll").empty()) << "an earlier agent still runs";
    ChildProcess monitor(temp_ / "vexmon", std::vector<std::string>{port});
    EXPECT_NE(monitor.WaitForLine("AGENT none running for " + port + ", waiting", MONITOR_LINE_WAIT_MS), "")
        << monitor.output();
    return monitor;
  }

  // Runs the exerciser to its end; its output with the times taken out.
  std::string RunHost(const std::vector<std::string>& script) {
    ChildProcess host(temp_ / "host_exerciser", script);
    EXPECT_EQ(host.WaitForExit(HOST_END_WAIT_MS), 0) << host.output();
    return WithoutTimes(host.output());
  }

  // Waits for a line with text at index from or later; its index, or the
  // line count at the time-out.
  static std::size_t WaitForLineFrom(ChildProcess& monitor, const std::string& text,
                                     std::size_t from) {
    for (const std::int64_t until = NowMs() + MONITOR_LINE_WAIT_MS;;) {
      const std::size_t at = LineWith(monitor.lines(), {text}, from);
      if (at < monitor.lines().size() || NowMs() >= until) return at;
      monitor.WaitForOutput("\x01 not in any line", 50);  // reads what came meanwhile
    }
  }

  // The index of the first line at or after from that holds all the parts.
  static std::size_t LineWith(const std::vector<std::string>& lines,
                              const std::vector<std::string>& parts, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i) {
      bool all = true;
      for (const std::string& part : parts) all = all && lines[i].find(part) != std::string::npos;
      if (all) return i;
    }
    return lines.size();
  }

  TempFolder temp_;
  SimulatorProcess simulator_;
};

std::vector<std::string> Scenario(const std::string& port) {
  // The pauses give the monitor time to find the agent that the init starts
  // before the first packet goes out, and to look at the line between the
  // exchanges, which take less than one of its looks.
  return {"init",     port, "5",  "9600", "sleep", "300", "send", "text:abc", "read", "64", "2000",
          "sleep",    "50", "modemsend", "hex:" + std::string("01 01 81 7E 00 00 7D 80"), "modemread", "8", "2000",
          "close"};
}

TEST_F(Monitor, ShowsTheWorkedFramesInOrderAndChangesNothingForClients) {
  StartTerminals("COM70");
  const std::string unwatched = RunHost(Scenario("COM70"));
  ChildProcess monitor = StartMonitor("COM70");
  const std::string watched = RunHost(Scenario("COM70"));
  EXPECT_EQ(watched, unwatched);
  EXPECT_NE(watched.find("= 3 data 61 62 63"), std::string::npos) << watched;

  ASSERT_NE(monitor.WaitForLine("RX frame address 1, 0 bytes", MONITOR_LINE_WAIT_MS), "");
  monitor.Stop(CHILD_END_WAIT_MS);
  const std::vector<std::string>& lines = monitor.lines();
  // Each request before its reply, and the two exchanges in their order. (A
  // look that finds the first reply and the second request at once cannot
  // tell their order; the request is shown first then.)
  const std::size_t sentAbc = LineWith(lines, {" TX frame address 5", ABC_FRAME, "checksum good"});
  const std::size_t gotAbc = LineWith(lines, {" RX frame address 5", ABC_FRAME}, sentAbc);
  const std::size_t sentEmpty = LineWith(lines, {" TX frame address 1", EMPTY_FRAME}, sentAbc);
  const std::size_t gotEmpty = LineWith(lines, {" RX frame address 1", EMPTY_FRAME}, sentEmpty);
  EXPECT_LT(gotAbc, lines.size()) << monitor.output();
  EXPECT_LT(gotEmpty, lines.size()) << monitor.output();
  EXPECT_LT(gotAbc, gotEmpty) << monitor.output();
  EXPECT_EQ(LineWith(lines, {"raw:"}), lines.size()) << "every byte was part of a frame";
}

TEST_F(Monitor, LetsAnEndedAgentGoAndFollowsTheNext) {
  StartTerminals("COM71");
  ChildProcess monitor = StartMonitor("COM71");
  const std::string region = RegionName(PortNumberFromName("COM71"));
  for (const char* payload : {"one", "two"}) {
    SCOPED_TRACE(payload);
    const std::size_t before = monitor.lines().size();
    // The pause lets the monitor find the agent before its short life is over.
    RunHost({"init", "COM71", "5", "9600", "sleep", "300", "send", std::string("text:") + payload,
             "read", "64", "2000", "close"});
    // The agent ends once its last client has left; the monitor then lets go
    // of the region, so nobody holds it any more.
    const std::size_t ended = WaitForLineFrom(monitor, "ended, region let go", before);
    ASSERT_LT(ended, monitor.lines().size()) << monitor.output();
    const RegionHandle left = OpenRegion(region);
    EXPECT_EQ(left, INVALID_REGION) << "the ended agent's region is still held";
    if (left != INVALID_REGION) CloseRegion(left);
    const std::size_t found = LineWith(monitor.lines(), {"found, following its region"}, before);
    const std::size_t sent =
        LineWith(monitor.lines(), {" TX frame address 5", std::string("\"") + payload + "\""}, found);
    EXPECT_LT(LineWith(monitor.lines(), {" RX frame address 5", std::string("\"") + payload + "\""}, sent),
              monitor.lines().size())
        << monitor.output();
  }
}

// An agent killed while its client still holds the region: the library's
// next agent gets the same memory, and the monitor goes on from where the
// killed one stopped instead of showing its bytes again.
TEST(MonitorAcrossAgents, AReplacedAgentWithTheSameMemoryIsFollowedOn) {
  LinkRig rig;
  ASSERT_TRUE(rig.loaded());
  ASSERT_TRUE(rig.StartTerminals("COM72", {"--address", "5"}));
  void* handle = rig.link().init("COM72", 5, BAUD);
  ASSERT_NE(handle, nullptr);
  ChildProcess monitor(std::string(VEX_BIN_DIR) + "/vexmon", std::vector<std::string>{"COM72"});
  ASSERT_NE(monitor.WaitForLine("found, following its region", MONITOR_LINE_WAIT_MS), "");
  ASSERT_EQ(rig.Exchange(handle, BytesOf("one")), BytesOf("one"));
  ASSERT_NE(monitor.WaitForLine("RX frame address 5, 3 bytes", MONITOR_LINE_WAIT_MS), "") << monitor.output();

  const std::vector<ProcessId> agents = rig.Agents();
  ASSERT_EQ(agents.size(), 1u);
  LinkRig::KillAgent(agents[0]);
  ASSERT_NE(monitor.WaitForLine("ended, region let go", MONITOR_LINE_WAIT_MS), "");
  std::uint8_t buffer[64];
  rig.link().readFromModem(handle, buffer, 64, 500);  // the count that starts the next agent
  // The exchange waits until the monitor follows the new agent: it would
  // otherwise be over, and the agent gone, between two of its searches.
  const auto followed = [&monitor] {
    std::size_t n = 0;
    for (const std::string& line : monitor.lines()) n += line.find("found, following") != std::string::npos;
    return n;
  };
  for (const std::int64_t until = NowMs() + MONITOR_LINE_WAIT_MS; followed() < 2 && NowMs() < until;) {
    monitor.WaitForOutput("\x01 not in any line", 50);
  }
  ASSERT_EQ(followed(), 2u) << monitor.output();
  ASSERT_EQ(rig.Exchange(handle, BytesOf("two")), BytesOf("two"));
  EXPECT_EQ(rig.link().close(handle), 1);
  EXPECT_TRUE(rig.WaitForAgentCount(0, 10000));
  monitor.WaitForLine("\x01 not in any line", 1000);  // what it shows meanwhile
  monitor.Stop(CHILD_END_WAIT_MS);

  std::size_t ones = 0, twos = 0, found = 0;
  for (const std::string& line : monitor.lines()) {
    ones += line.find(" RX ") != std::string::npos && line.find("\"one\"") != std::string::npos;
    twos += line.find(" RX ") != std::string::npos && line.find("\"two\"") != std::string::npos;
    found += line.find("found, following its region") != std::string::npos;
  }
  EXPECT_EQ(found, 2u) << monitor.output();
  EXPECT_EQ(ones, 1u) << monitor.output();
  EXPECT_EQ(twos, 1u) << monitor.output();
}

}  // namespace
}  // namespace vex::test
