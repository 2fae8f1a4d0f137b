// Byte strings as the tools show and take them on their command lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vex {

// "05 05 81 7E": two upper-case digits per byte, one space between bytes.
std::string HexBytes(const std::uint8_t* bytes, std::size_t count);
std::string HexBytes(const std::vector<std::uint8_t>& bytes);

// Parses pairs of hex digits; spaces, ':' , ',' and '-' between pairs are
// ignored. False (out left empty) on any other character or an odd digit.
bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>& out);

// The bytes as text, with every byte outside printable ASCII (and '"', '\\')
// written as \xHH, for showing payloads beside their hex form.
std::string PrintableText(const std::uint8_t* bytes, std::size_t count);

}  // namespace vex
