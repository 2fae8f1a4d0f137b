// Ports behind a serial device server: the library and the agent against a
// real ser2net on 127.0.0.1, whose serial side is a pseudo-terminal played by
// the terminal simulator. The port map entry is a link whose text is the
// server's address.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "link/terminal_frame.h"
#include "tests/link/link_rig.h"
#include "tests/network/ser2net_server.h"
#include "tests/support/child_process.h"
#include "tests/support/simulator_process.h"
#include "tests/support/test_support.h"
#include "tools/common/hex_text.h"

namespace vex::test {
namespace {

// A speed that is neither the simulator's start speed nor the server's own
// setting, so that seeing it on the line proves the far port was set.
constexpr std::int32_t ASKED_BAUD = 2400;
constexpr int AGENT_END_WAIT_MS = 10000;
// The agent gives up on a refusing or silent server after a few seconds.
constexpr std::int64_t OPEN_FAILURE_BOUND_MS = 15000;

Bytes Frame(std::uint16_t address, const Bytes& payload) {
  Bytes frame(payload.size() + FRAME_HEADER_SIZE);
  BuildTerminalFrame(address, payload.data(), static_cast<std::int32_t>(payload.size()),
                     frame.data(), static_cast<std::int32_t>(frame.size()));
  return frame;
}

class NetworkPort : public LinkRigTest {
 protected:
  std::string Line() const { return rig.folder() + "/line"; }

  void StartLine() {
    ASSERT_TRUE(simulator_.Start({"--link", Line(), "--address", "5"}));
  }

  void MapPort(const std::string& name, const std::string& linkText) {
    std::filesystem::create_directories(rig.folder() + "/ports");
    std::filesystem::remove(rig.PortLink(name));
    std::filesystem::create_symlink(linkText, rig.PortLink(name));
  }

  SimulatorProcess simulator_;
};

// Every byte value, 0xFF (Telnet's escape) above all, passes unchanged both
// ways: framed, and through the raw pass-through.
TEST_F(NetworkPort, HostScenarioOverBothModes) {
  struct Mode {
    const char* port;
    bool comPortControl;
  };
  for (const Mode mode : {Mode{"COM72", true}, Mode{"COM73", false}}) {
    SCOPED_TRACE(mode.port);
    StartLine();
    Ser2netServer server(rig.folder(), Line(), mode.comPortControl);
    ASSERT_TRUE(server.Start());
    MapPort(mode.port, server.LinkText());

    void* handle = rig.link().init(mode.port, 5, ASKED_BAUD);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(rig.Exchange(handle, BytesOf("abc")), BytesOf("abc"));
    const Bytes escapes{0xFF, 0x00, 0xFF, 0xFF, 0x7F, 0xFF, 0xFE};
    EXPECT_EQ(rig.Exchange(handle, escapes), escapes);
    EXPECT_NE(simulator_.WaitForLine("RX " + HexBytes(Frame(5, escapes))), "")
        << "the line saw other bytes";
    const Bytes raw = Frame(5, {0xFF, 'r', 0xFF});
    EXPECT_EQ(rig.link().sendToModem(handle, raw.data(), static_cast<std::int32_t>(raw.size())),
              static_cast<std::int32_t>(raw.size()));
    EXPECT_EQ(rig.ReadRaw(handle, raw.size(), 3000), raw);

    // Through RFC 2217 the agent's speed reaches the line; raw TCP leaves the
    // server's own setting.
    const std::string asked = "SPEED " + std::to_string(ASKED_BAUD);
    if (mode.comPortControl) {
      EXPECT_NE(simulator_.WaitForLine(asked, 1000), "");
    } else {
      EXPECT_EQ(simulator_.WaitForLine(asked, 300), "");
    }
    EXPECT_EQ(rig.link().close(handle), 1);
    EXPECT_TRUE(rig.WaitForAgentCount(0, AGENT_END_WAIT_MS));
    server.Stop();
    simulator_.Stop();
  }
}

// A dropped connection is a port failure: the agent ends as for a vanished
// device, and once the server is back a later call connects through a new one.
TEST_F(NetworkPort, ServerRestartEndsTheAgentAndALaterCallReconnects) {
  StartLine();
  Ser2netServer server(rig.folder(), Line(), true);
  ASSERT_TRUE(server.Start());
  MapPort("COM74", server.LinkText());
  void* handle = rig.link().init("COM74", 5, ASKED_BAUD);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(rig.Exchange(handle, BytesOf("one")), BytesOf("one"));
  const std::vector<ProcessId> first = rig.Agents();
  ASSERT_EQ(first.size(), 1u);

  server.Stop();
  // The agent finds the connection gone the next time it looks at the line.
  rig.Exchange(handle, BytesOf("lost"), 500);
  EXPECT_TRUE(rig.WaitForAgentCount(0, AGENT_END_WAIT_MS)) << "the agent outlived its connection";

  ASSERT_TRUE(server.Start());
  // A count is the next call that looks for the agent: it starts one, which
  // connects again.
  std::uint8_t buffer[64];
  EXPECT_EQ(rig.link().readFromModem(handle, buffer, 64, 3000), 0);
  EXPECT_EQ(rig.Exchange(handle, BytesOf("two")), BytesOf("two"));
  const std::vector<ProcessId> second = rig.Agents();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
  EXPECT_EQ(rig.link().close(handle), 1);
}

// A server that refuses, or that takes the connection and never answers the
// settings, is a port that did not open: exit code -1111 (169 here) with the
// system's words, within a few seconds.
TEST_F(NetworkPort, RefusingOrSilentServerIsAnOpenFailure) {
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silent, 4), 0);  // the kernel takes connections; nobody answers
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string silentPort = std::to_string(ntohs(address.sin_port));

  struct Case {
    const char* linkText;
    const char* message;
  };
  const std::string refused = "rfc2217://127.0.0.1:" + std::to_string(FreeLocalPort());
  const std::string refusedRaw = "tcp://127.0.0.1:" + std::to_string(FreeLocalPort());
  const std::string quiet = "rfc2217://127.0.0.1:" + silentPort;
  const Case cases[] = {
      {refused.c_str(), "Connection refused"},
      {refusedRaw.c_str(), "Connection refused"},
      {quiet.c_str(), "Connection timed out"},
      {"tcp://bad,host:1", "Invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linkText);
    MapPort("COM75", c.linkText);
    const std::int64_t start = NowMs();
    ChildProcess agent(rig.folder() + "/vexhub.dll", std::vector<std::string>{"COM75", "9600"});
    EXPECT_EQ(agent.WaitForExit(static_cast<int>(OPEN_FAILURE_BOUND_MS)), 169) << agent.output();
    EXPECT_LT(NowMs() - start, OPEN_FAILURE_BOUND_MS);
    EXPECT_NE(agent.output().find(std::string("Handle Exception, Message:") + c.message),
              std::string::npos)
        << agent.output();
  }
  close(silent);
}

}  // namespace
}  // namespace vex::test
