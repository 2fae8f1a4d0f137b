#include "installer/ini_section.h"

#include <cstdio>
#include <memory>
#include <sstream>

#include "installer/name_match.h"

namespace vex::installer {

namespace {

constexpr char UTF8_BOM[] = "\xEF\xBB\xBF";

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The C library's streams, not the C++ file streams: those need functions
// that the runtime of the Windows 95 family lacks.
bool ReadWholeFile(const std::string& path, std::string& out) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (file == nullptr) return false;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) out.append(buffer, got);
  // Some systems open a folder as if it were a file; its read fails.
  return std::ferror(file.get()) == 0;
}

}  // namespace

bool ReadIniSection(const std::string& path, const std::string& section, std::vector<IniEntry>& out) {
  out.clear();
  std::string text;
  if (!ReadWholeFile(path, text)) return false;
  if (text.compare(0, sizeof UTF8_BOM - 1, UTF8_BOM) == 0) text.erase(0, sizeof UTF8_BOM - 1);

  enum class Place { Before, Inside, After } place = Place::Before;
  std::istringstream lines(text);
  std::string raw;
  while (place != Place::After && std::getline(lines, raw)) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      const bool ours = NamesEqual(Trim(line.substr(1, line.size() - 2)), section);
      if (place == Place::Inside) place = Place::After;
      else if (ours) place = Place::Inside;
      continue;
    }
    if (place != Place::Inside) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;  // not a parameter
    out.push_back({Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))});
  }
  return true;
}

const std::string* FindIniValue(const std::vector<IniEntry>& entries, const std::string& key) {
  for (const IniEntry& entry : entries)
    if (NamesEqual(entry.key, key)) return &entry.value;
  return nullptr;
}

}  // namespace vex::installer
