// Reading one section of an INI file as a list of key=value parameters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vex::installer {

struct IniEntry {
  std::string key;
  std::string value;
};

// The key=value lines of the first section of that name (names compare
// without regard to the case of a to z), in file order, keys and values
// trimmed. False when the file cannot be read; a file without the section
// gives an empty list.
bool ReadIniSection(const std::string& path, const std::string& section, std::vector<IniEntry>& out);
// The same rules over text already in memory.
void ParseIniSection(std::string_view text, const std::string& section, std::vector<IniEntry>& out);

// The value of the first entry with that key (a to z in any case); nullptr when there is none.
const std::string* FindIniValue(const std::vector<IniEntry>& entries, const std::string& key);

}  // namespace vex::installer
