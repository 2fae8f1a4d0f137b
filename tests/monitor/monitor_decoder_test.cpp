// How vexmon cuts what it sees into frames and raw bytes.
#include "monitor/line_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vex {
namespace {

// An 8-byte header and its payload. Bytes 4 and 5 give the payload length, low byte first (03 00
// is 3), and bytes 6 and 7 the checksum; the tests below change these by index.
const ByteRun REQUEST{0x05, 0x05, 0x81, 0x7E, 0x03, 0x00, 0xB2, 0x19, 0x61, 0x62, 0x63};

// Passing false asks for the worded description; true would give bare hex bytes, as the send slot
// test shows.
std::vector<std::string> Described(const std::vector<SeenPiece>& pieces) {
  std::vector<std::string> out;
  for (const SeenPiece& piece : pieces) out.push_back(DescribePiece(piece, false));
  return out;
}

// Joins the parts into one run, so that several frames reach the decoder in a single call.
ByteRun Cat(std::initializer_list<ByteRun> parts) {
  ByteRun out;
  for (const ByteRun& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::string REQUEST_TEXT =
    "frame address 5, 3 bytes, checksum good: 05 05 81 7E 03 00 B2 19 | 61 62 63 \"abc\"";

TEST(MonitorDecoder, CutsRunsIntoFramesAndRawBytes) {
  ByteRun badChecksum = REQUEST;
  // B2 becomes 4D, as the expected text shows. The length is untouched, so the piece is still cut
  // as a frame of 11 bytes and only marked bad.
  badChecksum[6] ^= 0xFF;
  struct Case {
    const char* name;
    std::vector<ByteRun> runs;
    std::vector<std::string> expected;  // over all runs
    // Bytes that the decoder still holds back after the last run. With the full header and one
    // payload byte of three, that is 8 + 1 = 9.
    std::size_t pendingAfter;
  };
  const Case cases[] = {
      {"one frame", {REQUEST}, {REQUEST_TEXT}, 0},
      {"frame in three runs",
       {ByteRun(REQUEST.begin(), REQUEST.begin() + 3), ByteRun(REQUEST.begin() + 3, REQUEST.begin() + 9),
        ByteRun(REQUEST.begin() + 9, REQUEST.end())},
       {REQUEST_TEXT},
       0},
      {"junk before and between frames",
       {Cat({{0x72, 0x61, 0x77}, REQUEST, {0xFF}, REQUEST})},
       {"raw: 72 61 77", REQUEST_TEXT, "raw: FF", REQUEST_TEXT},
       0},
      {"bad checksum",
       {badChecksum},
       {"frame address 5, 3 bytes, checksum bad: 05 05 81 7E 03 00 4D 19 | 61 62 63 \"abc\""},
       0},
      {"empty payload", {{0x01, 0x01, 0x81, 0x7E, 0x00, 0x00, 0x7D, 0x80}},
       {"frame address 1, 0 bytes, checksum good: 01 01 81 7E 00 00 7D 80"}, 0},
      {"a header waiting for its payload", {ByteRun(REQUEST.begin(), REQUEST.begin() + 9)}, {}, 9},
      {"a prefix that may still be a frame", {{0x05, 0x05, 0x81}}, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new decoder for each case, but one for all runs of a case: the pending bytes in it are
    // what joins a frame split over runs, here 3, 6 and 2 bytes.
    ReceiveDecoder decoder;
    std::vector<std::string> seen;
    for (const ByteRun& run : c.runs) {
      for (const std::string& text : Described(DecodeRun(decoder, run))) seen.push_back(text);
    }
    EXPECT_EQ(seen, c.expected);
    EXPECT_EQ(decoder.pending.size(), c.pendingAfter);
  }
}

TEST(MonitorDecoder, AStalePrefixIsShownRaw) {
  ReceiveDecoder decoder;
  // Nothing is shown yet, since these bytes may still begin a frame. Flushing gives up on that and
  // empties the decoder, so the second flush finds nothing.
  EXPECT_TRUE(DecodeRun(decoder, {0x05, 0x05, 0x81}).empty());
  EXPECT_EQ(Described(FlushPending(decoder)), std::vector<std::string>{"raw: 05 05 81"});
  EXPECT_TRUE(FlushPending(decoder).empty());
}

TEST(MonitorDecoder, SendSlotShowsAFrameOrTheFirstBytes) {
  // The filler after the 11 frame bytes must not appear in the text: the length in the header
  // decides where the frame ends.
  std::vector<std::uint8_t> slot(2048, 0xEE);
  std::copy(REQUEST.begin(), REQUEST.end(), slot.begin());
  EXPECT_EQ(DescribePiece(DecodeSendSlot(slot.data(), slot.size()), false), REQUEST_TEXT);
  EXPECT_EQ(DescribePiece(DecodeSendSlot(slot.data(), slot.size()), true),
            "05 05 81 7E 03 00 B2 19 61 62 63");

  // A header that announces more than the slot holds is no frame.
  slot[4] = 0xFF;
  slot[5] = 0xFF;
  // The length now reads FF FF, 65535 bytes against a slot of 2048, so only the first
  // RAW_SLOT_SHOWN bytes come back, as raw.
  const SeenPiece tooLong = DecodeSendSlot(slot.data(), slot.size());
  EXPECT_FALSE(tooLong.isFrame);
  EXPECT_EQ(tooLong.bytes.size(), RAW_SLOT_SHOWN);
}

TEST(MonitorDecoder, StatsCountFramesPerAddress) {
  LineStats stats;
  EXPECT_EQ(DescribeStats(stats), "no frames yet");
  ReceiveDecoder decoder;
  ByteRun bad = REQUEST;
  bad[7] ^= 0x01;
  // Two frames for address 5, the second with a damaged checksum; the received count includes the
  // bad one, and the lone 00 adds nothing.
  for (const SeenPiece& piece : DecodeRun(decoder, Cat({REQUEST, bad, {0x00}}))) {
    CountPiece(stats, piece, false);
  }
  // The slot is exactly as long as the frame, which must still be accepted. The last argument
  // counts it as sent.
  CountPiece(stats, DecodeSendSlot(REQUEST.data(), REQUEST.size()), true);
  EXPECT_EQ(DescribeStats(stats), "address 5: 2 received (1 bad), 1 sent (0 bad)");
}

}  // namespace
}  // namespace vex
