/*
 * Converts bytes to display text and hex text back to bytes, one character or byte at a time, with
 * no shared state.
 */
#include "tools/common/hex_text.h"

namespace vex {

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
constexpr std::uint8_t FIRST_PRINTABLE = 0x20;
constexpr std::uint8_t LAST_PRINTABLE = 0x7E;

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSeparator(char c) { return c == ' ' || c == ':' || c == ',' || c == '-'; }

void AppendHexByte(std::string& text, std::uint8_t byte) {
  text += HEX_DIGITS[byte >> 4];
  text += HEX_DIGITS[byte & 0x0F];
}

}  // namespace

std::string HexBytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  // Two digits and a space per byte are enough: 3 bytes need 8 characters of the 9 reserved.
  text.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    AppendHexByte(text, bytes[i]);
  }
  return text;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  return HexBytes(bytes.data(), bytes.size());
}

bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& out) {
  out.clear();
  int high = -1;
  for (char c : text) {
    // A separator is skipped only while no first digit is waiting. "61:62" gives 0x61 and 0x62,
    // but in "6 1" the space reaches DigitValue, which returns -1, and the parse fails. Empty text
    // succeeds with no bytes.
    if (IsSeparator(c) && high < 0) continue;
    const int value = DigitValue(c);
    if (value < 0) {
      out.clear();
      return false;
    }
    if (high < 0) {
      high = value;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + value));
      high = -1;
    }
  }
  if (high >= 0) {
    out.clear();
    return false;
  }
  return true;
}

std::string PrintableText(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = bytes[i];
    // Quote and backslash are escaped too, so a caller can put the result in quotes and a
    // backslash always starts an escape.
    if (b >= FIRST_PRINTABLE && b <= LAST_PRINTABLE && b != '"' && b != '\\') {
      text += static_cast<char>(b);
    } else {
      text += "\\x";
      AppendHexByte(text, b);
    }
  }
  return text;
}

}  // namespace vex
