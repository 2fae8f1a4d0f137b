// Which port map link texts name network ports, and which are refused.
#include "agent/unix/network_port.h"

#include <gtest/gtest.h>

namespace vex {
namespace {

TEST(NetworkTarget, LinkTextsAsTable) {
  struct Case {
    const char* text;
    NetworkTargetKind kind;
    bool comPortControl;
    const char* host;
    std::uint16_t port;
  };
  // The port rows sit on the edges of the range: 65535 passes, 0 and 65536 do not. 02001 would be
  // in range by value but is refused for its leading zero, and 20x1 shows that digits at the start
  // are not enough.
  const Case cases[] = {
      {"rfc2217://127.0.0.1:2001", NetworkTargetKind::Valid, true, "127.0.0.1", 2001},
      {"tcp://device-server.local:4001", NetworkTargetKind::Valid, false, "device-server.local", 4001},
      {"tcp://h:65535", NetworkTargetKind::Valid, false, "h", 65535},
      {"/dev/ttyUSB0", NetworkTargetKind::NotNetwork, false, "", 0},
      {"/dev/pts/3", NetworkTargetKind::NotNetwork, false, "", 0},
      {"telnet://host:23", NetworkTargetKind::NotNetwork, false, "", 0},
      {"tcp://host", NetworkTargetKind::Invalid, false, "", 0},
      {"tcp://:2001", NetworkTargetKind::Invalid, false, "", 0},
      {"tcp://host:0", NetworkTargetKind::Invalid, false, "", 0},
      {"tcp://host:65536", NetworkTargetKind::Invalid, false, "", 0},
      {"tcp://host:02001", NetworkTargetKind::Invalid, false, "", 0},
      {"tcp://host:20x1", NetworkTargetKind::Invalid, false, "", 0},
      // The host goes into the stream library's own syntax: nothing of it passes.
      {"tcp://host,4000,extra:2001", NetworkTargetKind::Invalid, false, "", 0},
      {"rfc2217://ssl(x),tcp,h:1", NetworkTargetKind::Invalid, false, "", 0},
      {"tcp://a b:1", NetworkTargetKind::Invalid, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NetworkPortAddress address;
    ASSERT_EQ(ParseNetworkTarget(c.text, address), c.kind);
    // In refused rows the host, port and flag are fillers, so nothing is checked about what the
    // parser leaves in address after a refusal.
    if (c.kind != NetworkTargetKind::Valid) continue;
    EXPECT_EQ(address.comPortControl, c.comPortControl);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
  }
}

}  // namespace
}  // namespace vex
