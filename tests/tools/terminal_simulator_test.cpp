// The terminal simulator as a real process on a pseudo-terminal: the test
// opens the link as its serial line, writes frames and reads the replies back
// byte for byte.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "link/terminal_frame.h"
#include "tests/support/simulator_process.h"
#include "tests/support/test_support.h"
#include "tools/common/hex_text.h"

namespace vex {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::RunSimulatorToEnd;
using test::SimulatorProcess;
using Clock = std::chrono::steady_clock;

// The limit for one byte, not for a whole reply. A passing read returns as soon as its bytes are
// there, so the long wait costs time only in a failing test.
constexpr int REPLY_WAIT_MS = 5000;

// The buffer gets its full size first because the builder writes through a bare pointer: "abc"
// needs 8 + 3 = 11 bytes, an empty payload just the 8-byte header.
Bytes Frame(std::uint16_t address, const std::string& payload) {
  Bytes frame(payload.size() + FRAME_HEADER_SIZE);
  BuildTerminalFrame(address, reinterpret_cast<const std::uint8_t*>(payload.data()),
                     static_cast<std::int32_t>(payload.size()), frame.data(),
                     static_cast<std::int32_t>(frame.size()));
  return frame;
}

// Frame "abc" for terminal 5, spelled out so that the expected bytes do not depend on
// BuildTerminalFrame. Bytes 4 and 5 hold the payload length, low byte first (03 00 = 3), and bytes
// 6 and 7 the checksum.
const Bytes WORKED_EXAMPLE{0x05, 0x05, 0x81, 0x7E, 0x03, 0x00, 0xB2, 0x19, 0x61, 0x62, 0x63};

class TerminalSimulator : public ::testing::Test {
 protected:
  void TearDown() override { CloseAndStop(); }

  // Can run twice, since tests call it or Stop themselves and TearDown calls it again: line_ goes
  // back to -1 so that a descriptor is closed once.
  void CloseAndStop() {
    if (line_ >= 0) close(line_);
    line_ = -1;
    simulator_.Stop();
  }

  // Starts the simulator on the link and opens the link as a serial line.
  void StartAndOpen(std::vector<std::string> args) {
    // The link goes in front here, so callers list only the options that their test is about.
    args.insert(args.begin(), {"--link", link_});
    ASSERT_TRUE(simulator_.Start(args));
    // There is no retry, so the link must exist by the time Start returns. O_NOCTTY keeps the line
    // from becoming the test's controlling terminal, and O_NONBLOCK leaves all waiting to poll.
    line_ = open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(line_, 0);
    termios settings{};
    ASSERT_EQ(tcgetattr(line_, &settings), 0);
    // Without raw mode the terminal layer would hold input back until a newline, echo it to the
    // simulator and take the length byte 0x03 for Ctrl-C.
    cfmakeraw(&settings);
    ASSERT_EQ(tcsetattr(line_, TCSANOW, &settings), 0);
  }

  void Write(const Bytes& bytes) {
    ASSERT_EQ(write(line_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads up to count bytes one at a time, each waited for at most waitMs.
  Bytes ReadBytes(std::size_t count, int waitMs = REPLY_WAIT_MS) {
    Bytes bytes;
    // Taking single bytes leaves any surplus on the line for NothingArrives to find. A timeout
    // ends the loop with what has come so far, so a failed comparison shows the partial reply.
    while (bytes.size() < count) {
      pollfd p{line_, POLLIN, 0};
      if (poll(&p, 1, waitMs) <= 0) break;
      std::uint8_t b = 0;
      if (read(line_, &b, 1) != 1) break;
      bytes.push_back(b);
    }
    return bytes;
  }

  bool NothingArrives(int ms) {
    pollfd p{line_, POLLIN, 0};
    // Zero means that the whole time passed quietly. Data, a hang-up or a poll error gives another
    // value and so counts as something arriving.
    return poll(&p, 1, ms) == 0;
  }

  std::size_t CountLines(const std::string& text) const {
    std::size_t n = 0;
    for (const std::string& line : simulator_.Lines()) n += line.find(text) != std::string::npos;
    return n;
  }

  // Declaration order matters: folder_ and link_ are initialised from temp_, and simulator_,
  // declared later, is destroyed before the folder object.
  test::TempFolder temp_;
  const std::string folder_ = temp_.path();
  const std::string link_ = folder_ + "/ports/COM3";
  SimulatorProcess simulator_;
  int line_ = -1;
};

struct ReplyCase {
  const char* name;
  std::vector<std::string> args;
  Bytes request;
  Bytes reply;
};

// Works on a copy. Flipping all bits guarantees a different checksum: B2 19 becomes 4D E6, as the
// "bad checksum" row expects.
Bytes WithInvertedChecksum(Bytes frame) {
  frame[FRAME_CHECKSUM_OFFSET] ^= 0xFF;
  frame[FRAME_CHECKSUM_OFFSET + 1] ^= 0xFF;
  return frame;
}

TEST_F(TerminalSimulator, RepliesAsTold) {
  // The terminal rows show that --address takes a list and may be repeated. In the last row a
  // request with a wrong checksum is still answered, and with a correct checksum, so the echo is
  // not a plain copy of the request.
  const ReplyCase cases[] = {
      {"echo", {"--address", "5"}, WORKED_EXAMPLE, WORKED_EXAMPLE},
      {"fixed empty payload",
       {"--address", "1", "--fixed-hex", ""},
       Frame(1, "zz"),
       {0x01, 0x01, 0x81, 0x7E, 0x00, 0x00, 0x7D, 0x80}},
      {"fixed hex", {"--address", "5", "--fixed-hex", "4F 4B"}, WORKED_EXAMPLE, Frame(5, "OK")},
      {"fixed text", {"--address", "5", "--fixed-text", "hello"}, Frame(5, ""), Frame(5, "hello")},
      {"bad checksum",
       {"--address", "5", "--bad-checksum"},
       WORKED_EXAMPLE,
       {0x05, 0x05, 0x81, 0x7E, 0x03, 0x00, 0x4D, 0xE6, 0x61, 0x62, 0x63}},
      {"other address", {"--address", "5", "--answer-as", "6"}, WORKED_EXAMPLE, Frame(6, "abc")},
      {"second terminal", {"--address", "5,7", "--address", "9"}, Frame(7, "hi"), Frame(7, "hi")},
      {"third terminal", {"--address", "5,7", "--address", "9"}, Frame(9, "x"), Frame(9, "x")},
      {"request with bad checksum", {"--address", "5"}, WithInvertedChecksum(Frame(5, "q")),
       Frame(5, "q")},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartAndOpen(c.args);
    Write(c.request);
    EXPECT_EQ(ReadBytes(c.reply.size()), c.reply);
    EXPECT_TRUE(NothingArrives(100)) << "bytes after the reply";
    EXPECT_NE(simulator_.WaitForLine("RX " + HexBytes(c.request)), "");
    EXPECT_NE(simulator_.WaitForLine("TX " + HexBytes(c.reply)), "");
    // Each case starts a new process on the same link, so the previous one has to be gone first.
    CloseAndStop();
  }
}

TEST_F(TerminalSimulator, SendsReplyInPiecesWithPauses) {
  constexpr int pauseMs = 300;
  // Two sizes make three pieces: 3 and 4 bytes as given, then the 4 that remain of the 11.
  StartAndOpen({"--address", "5", "--pieces", "3,4", "--pause", std::to_string(pauseMs)});
  const auto start = Clock::now();
  Write(WORKED_EXAMPLE);
  EXPECT_EQ(ReadBytes(WORKED_EXAMPLE.size()), WORKED_EXAMPLE);
  // Two pauses lie between the three pieces: the reply cannot be complete sooner.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2 * pauseMs));
  EXPECT_NE(simulator_.WaitForLine("TX 05 05 81 (reply as 5, piece 1 of 3)"), "");
  EXPECT_NE(simulator_.WaitForLine("TX 7E 03 00 B2 (reply as 5, piece 2 of 3)"), "");
  EXPECT_NE(simulator_.WaitForLine("TX 19 61 62 63 (reply as 5, piece 3 of 3)"), "");
}

TEST_F(TerminalSimulator, SilentTerminalSeesButDoesNotAnswer) {
  StartAndOpen({"--address", "5", "--silent"});
  Write(WORKED_EXAMPLE);
  // Waiting for the log line first proves that the request was seen. The silence checked next is
  // then a refusal to answer, not a frame still on its way.
  EXPECT_NE(simulator_.WaitForLine("RX " + HexBytes(WORKED_EXAMPLE)), "");
  EXPECT_TRUE(NothingArrives(300));
  EXPECT_EQ(CountLines(" TX "), 0u);
}

TEST_F(TerminalSimulator, IgnoresOtherTerminalsAndJunkThenAnswersItsOwn) {
  StartAndOpen({"--address", "5"});
  Write(Frame(6, "abc"));
  EXPECT_NE(simulator_.WaitForLine("RX-OTHER " + HexBytes(Frame(6, "abc"))), "");
  EXPECT_TRUE(NothingArrives(200));

  // The junk's 05 could begin a frame for terminal 5, but 06 follows where the second 05 belongs.
  // The simulator must drop that false start and still catch the real frame right behind it.
  Bytes noisy{0xAA, 0x05, 0x06};
  noisy.insert(noisy.end(), WORKED_EXAMPLE.begin(), WORKED_EXAMPLE.end());
  Write(noisy);
  EXPECT_EQ(ReadBytes(WORKED_EXAMPLE.size()), WORKED_EXAMPLE);
  EXPECT_NE(simulator_.WaitForLine("RX-JUNK AA 05 06"), "");
}

TEST_F(TerminalSimulator, FrameSplitAcrossWritesIsAnsweredOnce) {
  StartAndOpen({"--address", "5"});
  // The cut falls inside the length field: 03 goes out now, its high byte 00 with the second
  // write, so the first part does not even tell how long the frame is.
  Write(Bytes(WORKED_EXAMPLE.begin(), WORKED_EXAMPLE.begin() + 5));
  EXPECT_TRUE(NothingArrives(200));
  Write(Bytes(WORKED_EXAMPLE.begin() + 5, WORKED_EXAMPLE.end()));
  EXPECT_EQ(ReadBytes(WORKED_EXAMPLE.size()), WORKED_EXAMPLE);
  EXPECT_TRUE(NothingArrives(100));
}

TEST_F(TerminalSimulator, RawModeEchoesBytes) {
  StartAndOpen({"--raw"});
  const Bytes bytes{0x01, 'h', 'e', 'l', 'l', 'o', 0xFF, 0x81, 0x00};
  Write(bytes);
  EXPECT_EQ(ReadBytes(bytes.size()), bytes);
  EXPECT_TRUE(NothingArrives(100));
}

TEST_F(TerminalSimulator, EndsAfterFramesOnceReplyIsTaken) {
  StartAndOpen({"--address", "5", "--exit-after-frames", "1"});
  Write(WORKED_EXAMPLE);
  EXPECT_EQ(ReadBytes(WORKED_EXAMPLE.size()), WORKED_EXAMPLE);
  EXPECT_EQ(simulator_.WaitForExit(5000), 0);
  EXPECT_NE(simulator_.WaitForLine("END frames", 1000), "");
  // is_symlink looks at the link itself. exists would follow it and report false for a leftover
  // link whose pseudo-terminal is gone.
  EXPECT_FALSE(std::filesystem::is_symlink(link_));
}

TEST_F(TerminalSimulator, EndsOnSignalAndRemovesLink) {
  StartAndOpen({"--address", "5"});
  // Shows that the link was there, so that its absence at the end means it was removed.
  ASSERT_TRUE(std::filesystem::is_symlink(link_));
  EXPECT_EQ(simulator_.Stop(), 0);
  EXPECT_NE(simulator_.WaitForLine("END signal", 1000), "");
  EXPECT_FALSE(std::filesystem::is_symlink(link_));
}

TEST_F(TerminalSimulator, EndsAfterSeconds) {
  StartAndOpen({"--raw", "--exit-after-seconds", "0.3"});
  EXPECT_EQ(simulator_.WaitForExit(5000), 0);
  EXPECT_NE(simulator_.WaitForLine("END seconds", 1000), "");
  EXPECT_FALSE(std::filesystem::is_symlink(link_));
}

TEST_F(TerminalSimulator, ReplacesStaleLinkButNoOtherFile) {
  std::filesystem::create_directories(folder_ + "/ports");
  std::filesystem::create_symlink("/nonexistent/pts", link_);
  StartAndOpen({"--address", "5"});
  Write(WORKED_EXAMPLE);
  EXPECT_EQ(ReadBytes(WORKED_EXAMPLE.size()), WORKED_EXAMPLE);

  const std::string plainFile = folder_ + "/ports/COM4";
  { std::FILE* f = std::fopen(plainFile.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  // The options are valid, so the refusal is exit code 1, not the 2 of a bad command line. The
  // one-second limit ends the run should the file be accepted after all.
  EXPECT_EQ(RunSimulatorToEnd({"--link", plainFile, "--raw", "--exit-after-seconds", "1"}, 5000), 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(plainFile));
}

// A given device: here the far side of a pseudo-terminal pair that the test
// made, whose near side it reads and writes itself.
TEST_F(TerminalSimulator, AnswersOnAGivenDevice) {
  const int near = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(near, 0);
  char far[128] = {};
  // grantpt and unlockpt must come before the far side is opened, which the simulator does by the
  // name fetched below.
  ASSERT_EQ(grantpt(near), 0);
  ASSERT_EQ(unlockpt(near), 0);
  ASSERT_EQ(ptsname_r(near, far, sizeof far), 0);
  // Lets Write and ReadBytes use the near side, and hands it to CloseAndStop for closing. No raw
  // mode is set here, so the exact echo also depends on the simulator setting it.
  line_ = near;
  ASSERT_TRUE(simulator_.Start({"--device", far, "--baud", "19200", "--address", "5"}));
  Write(WORKED_EXAMPLE);
  EXPECT_EQ(ReadBytes(WORKED_EXAMPLE.size()), WORKED_EXAMPLE);
  EXPECT_EQ(simulator_.Stop(), 0);
}

// Paced at the line's speed, a reply of n bytes cannot spread over less than
// n - 1 byte times between its first and last byte; the speed is the one the
// port's opener (here the test) set, and a faster line gives a shorter spread.
TEST_F(TerminalSimulator, LineRatePacesRepliesAtTheOpenersSpeed) {
  const std::string payload(100, 'p');
  const Bytes request = Frame(5, payload);
  struct Spread {
    speed_t code;
    int baud;
    Clock::duration span;
  };
  Spread spreads[] = {{B1200, 1200, {}}, {B4800, 4800, {}}};
  for (Spread& s : spreads) {
    SCOPED_TRACE(s.baud);
    StartAndOpen({"--address", "5", "--line-rate"});
    // Reads the current settings back so that only the speed changes and raw mode stays. This must
    // precede the request, whose reply is paced by it.
    termios settings{};
    ASSERT_EQ(tcgetattr(line_, &settings), 0);
    cfsetispeed(&settings, s.code);
    cfsetospeed(&settings, s.code);
    ASSERT_EQ(tcsetattr(line_, TCSANOW, &settings), 0);
    // From the write: a late reader (a busy system) can only lengthen the span.
    const auto writtenAt = Clock::now();
    Write(request);
    const Bytes first = ReadBytes(1);
    const Bytes rest = ReadBytes(request.size() - 1);
    s.span = Clock::now() - writtenAt;
    ASSERT_EQ(first.size() + rest.size(), request.size());
    // Ten bits per byte, counting start and stop bit: 8333 microseconds at 1200 baud, 2083 at
    // 4800.
    const auto byteTime = std::chrono::microseconds(10 * 1000000 / s.baud);
    // The request has 108 bytes, so the bound is 106 byte times, one fewer than the theoretical
    // 107: about 883 ms at 1200 baud and 221 ms at 4800.
    EXPECT_GE(s.span, (static_cast<int>(request.size()) - 2) * byteTime);
    CloseAndStop();
  }
  // The ideal ratio is 4. Asking for more than 2 leaves room for delays on a busy system.
  EXPECT_GT(spreads[0].span, 2 * spreads[1].span) << "the pace follows the line's speed";
}

TEST_F(TerminalSimulator, RefusesBadCommandLines) {
  const std::string link = folder_ + "/bad";
  // Each list breaks one rule, so exit code 2 can be traced to it. Among them are an address past
  // 255, a trailing comma, half a hex byte and an option without its value.
  const std::vector<std::vector<std::string>> cases = {
      {"--link", link},                                      // no address
      {"--address", "5"},                                    // no line
      {"--link", link, "--device", "/dev/null", "--raw"},    // two lines
      {"--link", link, "--address", "256"},
      {"--link", link, "--address", "5,"},
      {"--link", link, "--raw", "--pieces", "3"},
      {"--link", link, "--raw", "--exit-after-frames", "1"},
      {"--link", link, "--address", "5", "--fixed-hex", "4"},
      {"--link", link, "--address", "5", "--pause"},
      {"--link", link, "--address", "5", "--unknown"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(RunSimulatorToEnd(args, 5000), 2) << args.back();
  }
  EXPECT_FALSE(std::filesystem::exists(link));
}

}  // namespace
}  // namespace vex
