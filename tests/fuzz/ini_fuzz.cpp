// The connections file's section reader over any text.
#include <string_view>
#include <vector>

#include "installer/ini_section.h"
#include "tests/fuzz/fuzz_input.h"

using vex::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<vex::installer::IniEntry> entries;
  vex::installer::ParseIniSection(text, "CorvidalConnection", entries);
  for (const auto& entry : entries) {
    // The bound is strict because the '=' between key and value belongs to neither: the line "A=1"
    // gives 1 + 1 bytes out of 3, and the section's header needs more.
    Require(entry.key.size() + entry.value.size() < size);
    Require(entry.key.find('\n') == std::string::npos && entry.value.find('\n') == std::string::npos);
  }
  // The result is dropped; only the lookup over arbitrary keys is exercised.
  vex::installer::FindIniValue(entries, "Password");
  return 0;
}
