/*
 * Cuts received bytes into frames and raw pieces, and turns pieces into text and per-address
 * counts. DecodeRun keeps an unfinished frame in the decoder between calls, and FlushPending gives
 * it up as raw bytes when the caller stops waiting. The send slot is decoded on its own, without
 * that state. Both ways yield the same SeenPiece, which the describing and counting functions
 * take.
 */
#include "monitor/line_decoder.h"

#include <algorithm>

#include "link/terminal_frame.h"
#include "tools/common/hex_text.h"

namespace vex {

namespace {

constexpr std::size_t HEADER = static_cast<std::size_t>(FRAME_HEADER_SIZE);

// Whether the first count bytes (fewer than a header) may still begin a frame.
bool MayStartFrame(const std::uint8_t* bytes, std::size_t count) {
  // Each test applies only once its byte has arrived, so a single byte always passes.
  if (count > FRAME_ADDRESS_AGAIN_OFFSET && bytes[FRAME_ADDRESS_AGAIN_OFFSET] != bytes[0]) {
    return false;
  }
  if (count > FRAME_MARKER_OFFSET && bytes[FRAME_MARKER_OFFSET] != FRAME_MARKER) return false;
  if (count > FRAME_COMPLEMENT_OFFSET &&
      bytes[FRAME_COMPLEMENT_OFFSET] != FRAME_MARKER_COMPLEMENT) {
    return false;
  }
  return true;
}

bool HeaderValid(const std::uint8_t* header) {
  // The header's own address is passed as the expected one, so frames for every terminal are
  // accepted.
  return CheckFrameHeader(header, header[FRAME_ADDRESS_OFFSET]) == FRAME_HEADER_VALID;
}

SeenPiece FramePiece(const std::uint8_t* bytes, std::size_t length) {
  SeenPiece piece;
  piece.isFrame = true;
  piece.address = bytes[FRAME_ADDRESS_OFFSET];
  // The sum over the whole frame, checksum included, is zero when it is intact. A bad frame is
  // still a frame, only marked.
  piece.checksumGood = FrameChecksum(bytes, static_cast<std::int32_t>(length)) == 0;
  piece.bytes.assign(bytes, bytes + length);
  return piece;
}

void FlushJunk(ByteRun& junk, std::vector<SeenPiece>& out) {
  if (junk.empty()) return;
  SeenPiece piece;
  piece.bytes.swap(junk);
  out.push_back(std::move(piece));
}

}  // namespace

// Bytes are given up one at a time, so a frame right behind noise is still found. If 72 comes
// before the first 10 bytes of an 11-byte frame, 72 is returned as raw and the 10 bytes stay
// pending.
std::vector<SeenPiece> DecodeRun(ReceiveDecoder& decoder, const ByteRun& run) {
  ByteRun& pending = decoder.pending;
  pending.insert(pending.end(), run.begin(), run.end());
  std::vector<SeenPiece> out;
  ByteRun junk;
  std::size_t at = 0;
  while (at < pending.size()) {
    const std::size_t left = pending.size() - at;
    const std::uint8_t* start = pending.data() + at;
    if (left < HEADER) {
      if (MayStartFrame(start, left)) break;
      junk.push_back(*start);
      ++at;
      continue;
    }
    if (!HeaderValid(start)) {
      junk.push_back(*start);
      ++at;
      continue;
    }
    const std::size_t length = HEADER + static_cast<std::size_t>(FramePayloadLength(start));
    if (left < length) break;
    // Raw bytes seen before this frame go out first, which keeps the pieces in order of arrival.
    FlushJunk(junk, out);
    out.push_back(FramePiece(start, length));
    at += length;
  }
  FlushJunk(junk, out);
  // Only now is pending shortened, since start points into it during the loop.
  pending.erase(pending.begin(), pending.begin() + static_cast<long>(at));
  return out;
}

std::vector<SeenPiece> FlushPending(ReceiveDecoder& decoder) {
  std::vector<SeenPiece> out;
  // The swap inside FlushJunk also leaves pending empty, so the next run starts afresh.
  FlushJunk(decoder.pending, out);
  return out;
}

SeenPiece DecodeSendSlot(const std::uint8_t* slot, std::size_t slotSize) {
  if (slotSize >= HEADER && HeaderValid(slot)) {
    const std::size_t length = HEADER + static_cast<std::size_t>(FramePayloadLength(slot));
    // A length field reaching past the slot is not believed; the bytes are then shown as raw.
    if (length <= slotSize) return FramePiece(slot, length);
  }
  SeenPiece piece;
  piece.bytes.assign(slot, slot + std::min(slotSize, RAW_SLOT_SHOWN));
  return piece;
}

std::string DescribePiece(const SeenPiece& piece, bool rawOnly) {
  const std::string hex = HexBytes(piece.bytes);
  if (rawOnly) return hex;
  if (!piece.isFrame) return "raw: " + hex;
  const std::uint8_t* payload = piece.bytes.data() + HEADER;
  const std::size_t payloadLength = piece.bytes.size() - HEADER;
  std::string text = "frame address " + std::to_string(piece.address) + ", " +
                     std::to_string(payloadLength) + " bytes, checksum " +
                     (piece.checksumGood ? "good" : "bad") + ": " +
                     HexBytes(piece.bytes.data(), HEADER);
  if (payloadLength > 0) {
    text += " | " + HexBytes(payload, payloadLength) + " \"" +
            PrintableText(payload, payloadLength) + "\"";
  }
  return text;
}

void CountPiece(LineStats& stats, const SeenPiece& piece, bool sent) {
  if (!piece.isFrame) return;
  // An address seen for the first time gets an entry of zeros here. Bad frames count in the total
  // as well.
  AddressCounts& counts = stats[piece.address];
  ++(sent ? counts.sent : counts.received);
  if (!piece.checksumGood) ++(sent ? counts.badSent : counts.badReceived);
}

std::string DescribeStats(const LineStats& stats) {
  if (stats.empty()) return "no frames yet";
  std::string text;
  for (const auto& [address, counts] : stats) {
    if (!text.empty()) text += "; ";
    text += "address " + std::to_string(address) + ": " + std::to_string(counts.received) +
            " received (" + std::to_string(counts.badReceived) + " bad), " +
            std::to_string(counts.sent) + " sent (" + std::to_string(counts.badSent) + " bad)";
  }
  return text;
}

}  // namespace vex
