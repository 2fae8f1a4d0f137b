// A stand-in for the host application on Windows. It loads vexlink.dll from
// its own folder, looks up every entry point by ordinal and by name, and runs
// one of these against agents that the library starts on mapped COM ports:
//   win_test_host exports
//   win_test_host exchange FRAMED_PORT RAW_PORT
//       terminal 5 on FRAMED_PORT answers frames, RAW_PORT echoes bytes
//   win_test_host share PORT_NAME OTHER_NAME
//       terminals 5 and 8 on one port that the two names give ("COM12" and
//       "\\.\COM12"): the agent started for the first serves the second
//   win_test_host reconnect PORT
//       terminal 7 on PORT; the check ends agents and unplugs the port when
//       asked ("note await ..."), answering with a line on standard input
// One "ok"/"FAIL" line per step; the exit code is 0 when nothing failed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/win/agent_watch.h"
#include "tests/win/host_report.h"
#include "tests/win/link_table.h"

namespace vex::test {
namespace {

constexpr char LIBRARY_FILE[] = "vexlink.dll";
constexpr std::int32_t BAUD = 9600;
constexpr std::uint16_t FRAMED_TERMINAL = 5;
constexpr std::uint16_t RAW_TERMINAL = 6;
constexpr std::uint16_t RECONNECT_TERMINAL = 7;
constexpr std::uint16_t SHARING_TERMINAL = 8;
constexpr std::int32_t READ_TIMEOUT_MS = 3000;
constexpr std::int32_t COUNT_TIMEOUT_MS = 1000;
constexpr DWORD AGENT_END_TIMEOUT_MS = 10000;
constexpr std::int32_t FRAME_HEADER_BYTES = 8;
constexpr std::int32_t BUFFER_SIZE = 64;

using Bytes = std::basic_string<std::uint8_t>;

Bytes BytesOf(const char* text) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

// A framed request to the handle's terminal, and the echoed reply.
void ExchangeFrame(const LinkTable& link, void* handle, const char* text, HostReport& report) {
  const Bytes payload = BytesOf(text);
  const auto length = static_cast<std::int32_t>(payload.size());
  report.Check(link.send(handle, payload.data(), length) == length + FRAME_HEADER_BYTES,
               "EMBUDP_SEND hands the framed payload to the agent");
  std::uint8_t buffer[BUFFER_SIZE] = {};
  const std::int32_t got = link.read(handle, buffer, BUFFER_SIZE, READ_TIMEOUT_MS);
  report.Check(got == length && Bytes(buffer, static_cast<std::size_t>(length)) == payload,
               "EMBUDP_READ returns the terminal's reply payload");
}

// Raw bytes out, the line's echo back.
void ModemRoundTrip(const LinkTable& link, void* handle, HostReport& report) {
  const Bytes bytes{0x01, 0x02, 0x81, 0x7E};
  const auto length = static_cast<std::int32_t>(bytes.size());
  report.Check(link.sendToModem(handle, bytes.data(), length) == length,
               "EMBUDP_SENDTOMODEM hands the bytes to the agent");
  std::uint8_t buffer[BUFFER_SIZE] = {};
  // The buffer's capacity is the count awaited: the call returns once it is there.
  const std::int32_t got = link.readFromModem(handle, buffer, length, READ_TIMEOUT_MS);
  report.Check(got == length && Bytes(buffer, bytes.size()) == bytes,
               "EMBUDP_READFROMMODEM returns the echoed bytes");
}

// A count of unread bytes, which is where a session finds its agent gone:
// nothing arrives, so the call ends with 0 whether it reconnected or not.
void CountThroughReadFromModem(const LinkTable& link, void* handle, const char* what, HostReport& report) {
  std::uint8_t buffer[BUFFER_SIZE] = {};
  report.Check(link.readFromModem(handle, buffer, BUFFER_SIZE, COUNT_TIMEOUT_MS) == 0, what);
}

void* OpenWatched(const LinkTable& link, const char* port, std::uint16_t terminal, WatchedAgent& agent,
                  HostReport& report) {
  const std::vector<DWORD> before = AgentProcessIds();
  void* handle = link.init(port, terminal, BAUD);
  report.Check(handle != nullptr, "EMBUDP_INIT gives a handle");
  agent = WatchNewAgent(before);
  report.Check(agent.process != nullptr, "EMBUDP_INIT started an agent (vexhub.dll) for the port");
  return handle;
}

void AgentEndsAfterClose(WatchedAgent& agent, HostReport& report) {
  report.Check(AwaitAgentEnd(agent, AGENT_END_TIMEOUT_MS) == 0,
               "the agent ends by itself, exit code 0, once its last handle is closed");
  ReleaseAgent(agent);
}

int Exports(const LinkTable& link, HostReport& report) {
  CheckExportTable(link, report);
  const char* name = link.name();
  report.Check(name != nullptr && std::strcmp(name, "RS232") == 0 && link.name() == name,
               "EMBUDP_NAME gives the constant text RS232");
  return report.failures();
}

int Exchange(const LinkTable& link, const char* framedPort, const char* rawPort, HostReport& report) {
  WatchedAgent framedAgent;
  void* framed = OpenWatched(link, framedPort, FRAMED_TERMINAL, framedAgent, report);
  if (framed == nullptr) return report.failures();
  ExchangeFrame(link, framed, "abc", report);
  report.Check(std::strcmp(link.name(), "RS232") == 0, "EMBUDP_NAME gives RS232");
  report.Check(link.terminalRead(framed) != 0, "EMBUDP_TERMINALREAD on an idle handle succeeds");
  report.Check(link.preread(framed) == 0, "EMBUDP_PREREAD gives 0");

  WatchedAgent rawAgent;
  void* raw = OpenWatched(link, rawPort, RAW_TERMINAL, rawAgent, report);
  if (raw != nullptr) {
    ModemRoundTrip(link, raw, report);
    report.Check(link.close(raw) == 1, "EMBUDP_CLOSE of the raw handle gives 1");
    AgentEndsAfterClose(rawAgent, report);
  }
  report.Check(link.close(framed) == 1, "EMBUDP_CLOSE of the framed handle gives 1");
  AgentEndsAfterClose(framedAgent, report);
  return report.failures();
}

// A client that names the port the other way joins the agent of the first.
int Share(const LinkTable& link, const char* portName, const char* otherName, HostReport& report) {
  WatchedAgent agent;
  void* first = OpenWatched(link, portName, FRAMED_TERMINAL, agent, report);
  if (first == nullptr) return report.failures();
  const std::vector<DWORD> before = AgentProcessIds();
  void* second = link.init(otherName, SHARING_TERMINAL, BAUD);
  report.Check(second != nullptr, "EMBUDP_INIT with the port's other name gives a handle");
  WatchedAgent another = WatchNewAgent(before);
  report.Check(another.process == nullptr, "no second agent: the first serves the other name too");
  ReleaseAgent(another);
  ExchangeFrame(link, first, "abc", report);
  if (second != nullptr) {
    ExchangeFrame(link, second, "def", report);
    report.Check(link.close(second) == 1, "EMBUDP_CLOSE of the second handle gives 1");
  }
  report.Check(AwaitAgentEnd(agent, 0) == -1, "the agent runs on for the first handle");
  report.Check(link.close(first) == 1, "EMBUDP_CLOSE of the first handle gives 1");
  AgentEndsAfterClose(agent, report);
  return report.failures();
}

// Asks the check to do something to the agent or the line and waits for its word.
bool Await(const char* request, const WatchedAgent& agent, HostReport& report) {
  report.Note("await %s %lu", request, agent.processId);
  return report.Check(AwaitLine(), "the check answered");
}

int Reconnect(const LinkTable& link, const char* port, HostReport& report) {
  WatchedAgent agent;
  void* handle = OpenWatched(link, port, RECONNECT_TERMINAL, agent, report);
  if (handle == nullptr) return report.failures();

  // 1. The agent is killed; the next count starts a new one.
  if (!Await("kill", agent, report)) return report.failures();
  report.Check(AwaitAgentEnd(agent, AGENT_END_TIMEOUT_MS) != -1, "the killed agent is gone");
  ReleaseAgent(agent);
  std::vector<DWORD> before = AgentProcessIds();
  CountThroughReadFromModem(link, handle, "the count after the kill reconnects (nothing to read)", report);
  agent = WatchNewAgent(before);
  report.Check(agent.process != nullptr, "the count started a new agent for the port");
  ExchangeFrame(link, handle, "again", report);

  // 2. The agent is killed and the port has gone: the reconnection fails and
  // the session is left without an agent (thread id 0).
  if (!Await("kill-and-unplug", agent, report)) return report.failures();
  report.Check(AwaitAgentEnd(agent, AGENT_END_TIMEOUT_MS) != -1, "the killed agent is gone");
  ReleaseAgent(agent);
  before = AgentProcessIds();
  CountThroughReadFromModem(link, handle, "the count with no port to open ends with 0", report);
  WatchedAgent failed = WatchNewAgent(before);
  report.Check(failed.process == nullptr, "no new agent runs: the one started could not open the port");
  ReleaseAgent(failed);

  // 3. The port is back: the next count, posting to thread id 0, must see no
  // agent and reconnect again.
  if (!Await("replug", agent, report)) return report.failures();
  before = AgentProcessIds();
  CountThroughReadFromModem(link, handle, "the next count reconnects after a failed reconnection", report);
  agent = WatchNewAgent(before);
  report.Check(agent.process != nullptr, "that count started a new agent for the port");
  ExchangeFrame(link, handle, "back", report);

  report.Check(link.close(handle) == 1, "EMBUDP_CLOSE gives 1");
  AgentEndsAfterClose(agent, report);
  return report.failures();
}

int Run(int argc, char** argv) {
  HostReport report;
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool usage = !((mode == "exports" && argc == 2) || (mode == "exchange" && argc == 4) ||
                       (mode == "share" && argc == 4) || (mode == "reconnect" && argc == 3));
  if (usage) {
    std::fprintf(stderr, "usage: win_test_host exports | exchange FRAMED_PORT RAW_PORT | share PORT_NAME OTHER_NAME |\n"
                 "                     reconnect PORT\n");
    return 2;
  }
  LinkTable link;
  if (!LoadLinkTable(LIBRARY_FILE, link, report)) return 1;
  if (mode == "exports") return Exports(link, report) == 0 ? 0 : 1;
  if (mode == "exchange") return Exchange(link, argv[2], argv[3], report) == 0 ? 0 : 1;
  if (mode == "share") return Share(link, argv[2], argv[3], report) == 0 ? 0 : 1;
  return Reconnect(link, argv[2], report) == 0 ? 0 : 1;
}

}  // namespace
}  // namespace vex::test

int main(int argc, char** argv) { return vex::test::Run(argc, argv); }
