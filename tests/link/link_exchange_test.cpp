// Framed exchanges through the library, a real agent and a simulated
// terminal on a pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/link/link_rig.h"

namespace vex::test {
namespace {

class LinkExchange : public LinkRigTest {};

// Both frames of the format's worked examples, byte for byte on the line.
TEST_F(LinkExchange, FramesOnTheWireAreTheWorkedExamples) {
  ASSERT_TRUE(rig.StartTerminals("COM40", {"--address", "5,1"}));
  void* five = rig.link().init("COM40", 5, BAUD);
  ASSERT_NE(five, nullptr);
  void* one = rig.link().init("COM40", 1, BAUD);
  ASSERT_NE(one, nullptr);

  EXPECT_EQ(rig.Exchange(five, BytesOf("abc")), BytesOf("abc"));
  EXPECT_NE(rig.simulator().WaitForLine("RX 05 05 81 7E 03 00 B2 19 61 62 63 "), "");

  EXPECT_EQ(rig.link().send(one, nullptr, 0), 8);
  EXPECT_NE(rig.simulator().WaitForLine("RX 01 01 81 7E 00 00 7D 80 "), "");
  // The echoed empty reply is a valid frame with nothing to return.
  std::uint8_t buffer[16];
  EXPECT_EQ(rig.link().read(one, buffer, sizeof buffer, 2000), 0);

  EXPECT_EQ(rig.link().close(one), 1);
  EXPECT_EQ(rig.link().close(five), 1);
}

struct ReplyCase {
  const char* name;
  const char* port;
  std::vector<std::string> simulatorOptions;
};

void PrintTo(const ReplyCase& replyCase, std::ostream* out) { *out << replyCase.name; }

class LinkReplies : public LinkExchange, public ::testing::WithParamInterface<ReplyCase> {};

// Replies that the read must take as they come: in pieces over several
// passes, or with a checksum that is wrong (it is not examined).
TEST_P(LinkReplies, PayloadReturnedWhole) {
  std::vector<std::string> options{"--address", "9"};
  options.insert(options.end(), GetParam().simulatorOptions.begin(),
                 GetParam().simulatorOptions.end());
  ASSERT_TRUE(rig.StartTerminals(GetParam().port, options));
  void* handle = rig.link().init(GetParam().port, 9, BAUD);
  ASSERT_NE(handle, nullptr);
  const Bytes payload = BytesOf("twenty payload bytes");
  EXPECT_EQ(rig.Exchange(handle, payload, 5000), payload);
  rig.link().close(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LinkReplies,
    ::testing::Values(ReplyCase{"InPieces", "COM41", {"--pieces", "3,4,6", "--pause", "250"}},
                      ReplyCase{"BadChecksum", "COM42", {"--bad-checksum"}}),
    [](const ::testing::TestParamInfo<ReplyCase>& replyCase) { return replyCase.param.name; });

// What arrived before a send is skipped: the read finds the reply to its own
// frame, not an older frame for another terminal still unread in the ring.
TEST_F(LinkExchange, BytesReceivedBeforeASendAreNeverRead) {
  ASSERT_TRUE(rig.StartTerminals("COM43", {"--address", "5,6"}));
  void* five = rig.link().init("COM43", 5, BAUD);
  void* six = rig.link().init("COM43", 6, BAUD);
  ASSERT_NE(five, nullptr);
  ASSERT_NE(six, nullptr);
  // Terminal 6's reply is now in the ring, unread by handle 5.
  EXPECT_EQ(rig.Exchange(six, BytesOf("for six")), BytesOf("for six"));
  EXPECT_EQ(rig.Exchange(five, BytesOf("for five")), BytesOf("for five"));
  rig.link().close(six);
  rig.link().close(five);
}

// A reply longer than the buffer: 0, nothing copied, and the frame gone.
TEST_F(LinkExchange, ReplyLargerThanTheBufferIsDiscarded) {
  ASSERT_TRUE(rig.StartTerminals("COM44", {"--address", "5"}));
  void* handle = rig.link().init("COM44", 5, BAUD);
  ASSERT_NE(handle, nullptr);
  const Bytes payload = BytesOf("0123456789");
  ASSERT_EQ(rig.link().send(handle, payload.data(), 10), 18);
  ASSERT_NE(rig.simulator().WaitForLine("TX 05 05 81 7E 0A 00"), "");
  Bytes buffer(9, 0xEE);
  EXPECT_EQ(rig.link().read(handle, buffer.data(), 9, 2000), 0);
  EXPECT_EQ(buffer, Bytes(9, 0xEE));
  Bytes next(64, 0);
  EXPECT_EQ(rig.link().read(handle, next.data(), 64, 500), 0);
  // The handle goes on working.
  EXPECT_EQ(rig.Exchange(handle, BytesOf("ok")), BytesOf("ok"));
  rig.link().close(handle);
}

// A terminal-read from another thread ends a read that waits for a reply
// that never comes, at its next probe, long before its time-out.
TEST_F(LinkExchange, TerminalReadFromAnotherThreadEndsAWaitingRead) {
  ASSERT_TRUE(rig.StartTerminals("COM45", {"--address", "5", "--silent"}));
  void* handle = rig.link().init("COM45", 5, BAUD);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(rig.link().send(handle, BytesOf("hello").data(), 5), 13);

  std::atomic<std::int64_t> endedAt{0};
  std::int32_t result = -1;
  std::thread reader([&] {
    std::uint8_t buffer[64];
    result = rig.link().read(handle, buffer, sizeof buffer, 10000);
    endedAt = NowMs();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const std::int64_t stoppedAt = NowMs();
  EXPECT_NE(rig.link().terminalRead(handle), 0);
  reader.join();
  EXPECT_EQ(result, 0);
  // About 100 ms; the margin is for loaded machines.
  EXPECT_LT(endedAt - stoppedAt, 1000);
  rig.link().close(handle);
}

}  // namespace
}  // namespace vex::test
