#include "text_1252.h"

#include <cstdint>

namespace vex::installer {

namespace {

constexpr char UNMAPPED = '?';

// Bytes 0x80 to 0x9F of the code page; 0 where the code page has no character.
constexpr char32_t HIGH_CONTROL_RANGE[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char ToByte(char32_t character) {
  if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) return static_cast<char>(character);
  for (int i = 0; i < 32; ++i)
    if (HIGH_CONTROL_RANGE[i] != 0 && HIGH_CONTROL_RANGE[i] == character) return static_cast<char>(0x80 + i);
  return UNMAPPED;
}

// One character from text[at...]; advances `at` past it. Malformed input gives
// a character of its own that maps to nothing, one byte at a time.
char32_t NextCharacter(const std::string& text, std::size_t& at) {
  constexpr char32_t MALFORMED = 0xFFFD;
  const auto lead = static_cast<std::uint8_t>(text[at++]);
  if (lead < 0x80) return lead;
  int length = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 2;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 3;
    value = lead & 0x07;
  } else {
    return MALFORMED;
  }
  if (text.size() - at < static_cast<std::size_t>(length)) return MALFORMED;
  for (int i = 0; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[at + static_cast<std::size_t>(i)]);
    if ((next & 0xC0) != 0x80) return MALFORMED;
    value = (value << 6) | (next & 0x3F);
  }
  at += static_cast<std::size_t>(length);
  // Overlong forms and surrogates are not characters.
  constexpr char32_t SMALLEST[4] = {0, 0x80, 0x800, 0x10000};
  if (value < SMALLEST[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return MALFORMED;
  return value;
}

}  // namespace

std::string ToWindows1252(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) out += ToByte(NextCharacter(utf8, at));
  return out;
}

}  // namespace vex::installer
