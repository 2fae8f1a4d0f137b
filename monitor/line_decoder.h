// What vexmon makes of the bytes it sees: runs of received bytes cut into
// frames where they are frames and raw bytes otherwise, and the packets that
// clients leave in the send slot. Plain functions over plain records, so that
// they can be tried without an agent.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vex {

using ByteRun = std::vector<std::uint8_t>;

// One piece of what was seen: a whole frame, or bytes that start none.
struct SeenPiece {
  bool isFrame = false;
  bool checksumGood = false;
  std::uint8_t address = 0;
  ByteRun bytes;  // the whole frame, header included, or the raw bytes
};

// Received bytes as they come off the ring. A frame may arrive in several
// runs, so the start of one is kept until the rest comes or it goes stale.
struct ReceiveDecoder {
  ByteRun pending;
};

// Adds a run and returns the pieces it completes, in order: complete frames,
// and raw bytes that cannot start a frame. A prefix that may still become a
// frame stays pending.
std::vector<SeenPiece> DecodeRun(ReceiveDecoder& decoder, const ByteRun& run);
// The pending bytes as a raw piece (when no more came for a while); none when
// nothing is pending.
std::vector<SeenPiece> FlushPending(ReceiveDecoder& decoder);

// The packet in the send slot: a frame when it starts with a valid header
// whose frame fits the slot, otherwise the first RAW_SLOT_SHOWN bytes (the
// slot does not tell a raw packet's length).
SeenPiece DecodeSendSlot(const std::uint8_t* slot, std::size_t slotSize);
constexpr std::size_t RAW_SLOT_SHOWN = 16;

// "frame address 5, 3 bytes, checksum good: 05 05 81 7E 03 00 B2 19 | 61 62 63 "abc""
// or "raw: 72 61 77"; rawOnly gives the hex of the bytes alone.
std::string DescribePiece(const SeenPiece& piece, bool rawOnly);

// Per-address counts for --stats.
struct AddressCounts {
  std::uint64_t received = 0;
  std::uint64_t badReceived = 0;
  std::uint64_t sent = 0;
  std::uint64_t badSent = 0;
};
using LineStats = std::map<std::uint8_t, AddressCounts>;

void CountPiece(LineStats& stats, const SeenPiece& piece, bool sent);
// "address 5: 1 received (0 bad), 1 sent (0 bad); ..." or "no frames yet".
std::string DescribeStats(const LineStats& stats);

}  // namespace vex
