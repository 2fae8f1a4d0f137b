// Bytes seen as they arrive: the agent takes them off the line at once and
// tells its clients, and a reading call looks when told, while its passes,
// polls and results stay what they were. The test plays the terminal itself
// on a pseudo-terminal linked into the rig's port map.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "channel/timing.h"
#include "tests/link/link_rig.h"
#include "tests/support/pseudo_terminal.h"

namespace vex::test {
namespace {

// Terminal 5's reply "abc", as the frame format's worked example.
const Bytes REPLY_ABC{0x05, 0x05, 0x81, 0x7E, 0x03, 0x00, 0xB2, 0x19, 0x61, 0x62, 0x63};

class LinkArrival : public LinkRigTest {
 protected:
  void SetUp() override {
    LinkRigTest::SetUp();
    ASSERT_TRUE(line.ok());
    termios settings = line.Settings();
    cfmakeraw(&settings);
    line.SetSettings(settings);
  }
  void* Open(const char* port, std::uint16_t address) {
    const std::string link = rig.PortLink(port);
    if (access(link.c_str(), F_OK) != 0) {
      std::system(("mkdir -p '" + rig.folder() + "/ports'").c_str());
      EXPECT_EQ(symlink(line.slavePath().c_str(), link.c_str()), 0);
    }
    return rig.link().init(port, address, BAUD);
  }
  PseudoTerminal line;
};

// With no reply awaited a read polls only every 15th pass, so within ten
// passes it would never look; the frame a terminal sends on its own reaches
// it all the same, since the agent pumps when the bytes arrive.
TEST_F(LinkArrival, AFrameSentUnaskedReachesAListeningRead) {
  void* handle = Open("COM65", 5);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(rig.link().preread(handle), 0);  // no reply awaited, listening
  std::thread terminal([this] {
    SleepMilliseconds(300);
    line.Write(REPLY_ABC);
  });
  std::uint8_t buffer[64];
  const std::int32_t got = rig.link().read(handle, buffer, sizeof buffer, 1000);
  terminal.join();
  ASSERT_EQ(got, 3);
  EXPECT_EQ(Bytes(buffer, buffer + 3), BytesOf("abc"));
  rig.link().close(handle);
}

// A reply that trickles in many pieces makes many early looks; none of them
// uses up a pass or ends the read, and none is taken for a request to stop:
// the whole payload comes back within three passes' time-out.
TEST_F(LinkArrival, ManyPiecesWithinAShortTimeOutAreReturnedWhole) {
  void* handle = Open("COM66", 5);
  ASSERT_NE(handle, nullptr);
  Bytes reply{0x05, 0x05, 0x81, 0x7E, 24, 0x00, 0x00, 0x00};
  for (std::uint8_t i = 0; i < 24; ++i) reply.push_back(static_cast<std::uint8_t>('A' + i));
  ASSERT_EQ(rig.link().send(handle, BytesOf("go").data(), 2), 10);
  std::thread terminal([&] {
    for (std::uint8_t byte : reply) {
      line.Write({byte});
      SleepMilliseconds(6);
    }
  });
  std::uint8_t buffer[64];
  const std::int32_t got = rig.link().read(handle, buffer, sizeof buffer, 300);
  terminal.join();
  ASSERT_EQ(got, 24);
  EXPECT_EQ(Bytes(buffer, buffer + 24), Bytes(reply.begin() + 8, reply.end()));
  rig.link().close(handle);
}

// Raw reads too: a buffer's worth arriving unasked ends the wait at once;
// fewer bytes, though told of, neither end the wait nor stop the read: they
// are returned when the time-out ends.
TEST_F(LinkArrival, RawReadEndsWhenItsBufferIsFullAndOtherwiseAtItsTimeOut) {
  void* handle = Open("COM67", 5);
  ASSERT_NE(handle, nullptr);
  std::thread terminal([this] {
    SleepMilliseconds(200);
    line.Write(BytesOf("0123456789"));
  });
  std::uint8_t buffer[10];
  EXPECT_EQ(rig.link().readFromModem(handle, buffer, sizeof buffer, 60000), 10);
  terminal.join();
  EXPECT_EQ(Bytes(buffer, buffer + 10), BytesOf("0123456789"));

  std::thread shortOne([this] {
    SleepMilliseconds(100);
    line.Write(BytesOf("xy"));
  });
  EXPECT_EQ(rig.link().readFromModem(handle, buffer, sizeof buffer, 600), 2);
  shortOne.join();
  EXPECT_EQ(Bytes(buffer, buffer + 2), BytesOf("xy"));
  rig.link().close(handle);
}

// A terminal that keeps the line full at 115200 baud for ten seconds while
// the host only listens: a line driver holds about 4 kB, so bytes left there
// until the next poll (about every 2 s) would overflow it. Every byte the
// sender could not hand to the line counts as lost; none may be, and the
// ring holds them all in order.
TEST_F(LinkArrival, NoByteIsLostWhileTheHostOnlyListensToAFullLine) {
  constexpr double BYTES_PER_SECOND = 115200 / 10.0;
  constexpr double SECONDS = 10;
  constexpr auto TOTAL = static_cast<std::size_t>(BYTES_PER_SECOND * SECONDS);
  void* listener = Open("COM68", 5);
  void* keeper = Open("COM68", 6);  // reads nothing until the end
  ASSERT_NE(listener, nullptr);
  ASSERT_NE(keeper, nullptr);
  EXPECT_EQ(rig.link().preread(listener), 0);

  std::atomic<bool> sending{true};
  std::thread host([&] {
    std::uint8_t buffer[64];
    while (sending) rig.link().read(listener, buffer, sizeof buffer, 2000);
  });
  const int master = line.master();
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  std::size_t offered = 0;
  std::size_t lost = 0;
  const auto start = std::chrono::steady_clock::now();
  while (offered < TOTAL) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto due = std::min(TOTAL, static_cast<std::size_t>(elapsed * BYTES_PER_SECOND));
    while (offered < due) {
      std::uint8_t chunk[256];
      const std::size_t n = std::min(sizeof chunk, due - offered);
      for (std::size_t i = 0; i < n; ++i) chunk[i] = static_cast<std::uint8_t>((offered + i) % 251);
      const ssize_t written = write(master, chunk, n);
      // A line without flow control drops what its driver cannot take.
      const std::size_t taken = written > 0 ? static_cast<std::size_t>(written) : 0;
      lost += n - taken;
      offered += n;
    }
    SleepMilliseconds(5);
  }
  sending = false;
  host.join();
  EXPECT_EQ(lost, 0u) << "of " << TOTAL << " bytes";

  std::vector<std::uint8_t> received(TOTAL - lost);
  const auto capacity = static_cast<std::int32_t>(received.size());
  EXPECT_EQ(rig.link().readFromModem(keeper, received.data(), capacity, 5000), capacity);
  if (lost == 0) {
    std::size_t mismatch = 0;
    while (mismatch < TOTAL && received[mismatch] == mismatch % 251) ++mismatch;
    EXPECT_EQ(mismatch, TOTAL) << "first wrong byte";
  }
  rig.link().close(keeper);
  rig.link().close(listener);
}

}  // namespace
}  // namespace vex::test
