#include "installer/ini_section.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "installer/name_match.h"

namespace vex::installer {

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Wipes text that may hold a password before its memory is given back.
void Wipe(char* bytes, std::size_t size) {
  volatile char* wiped = bytes;
  for (std::size_t i = 0; i < size; ++i) wiped[i] = 0;
}

// Appends to text that may hold a password; when it must grow, the old room
// is wiped before it is given back, so that no copy stays behind.
void AppendWiping(std::string& out, const char* bytes, std::size_t count) {
  if (out.size() + count > out.capacity()) {
    std::string bigger;
    bigger.reserve(std::max(2 * out.capacity(), out.size() + count));
    bigger.append(out);
    Wipe(out.data(), out.size());
    out.swap(bigger);
  }
  out.append(bytes, count);
}

// The C library's streams, not the C++ file streams: those need functions
// that the runtime of the Windows 95 family lacks.
bool ReadWholeFile(const std::string& path, std::string& out) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (file == nullptr) return false;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) AppendWiping(out, buffer, got);
  Wipe(buffer, sizeof buffer);
  // Some systems open a folder as if it were a file; its read fails.
  return std::ferror(file.get()) == 0;
}

}  // namespace

void ParseIniSection(std::string_view text, const std::string& section, std::vector<IniEntry>& out) {
  out.clear();
  if (text.substr(0, UTF8_BOM.size()) == UTF8_BOM) text.remove_prefix(UTF8_BOM.size());

  enum class Place { Before, Inside, After } place = Place::Before;
  while (place != Place::After && !text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      const bool ours = NamesEqual(std::string(Trim(line.substr(1, line.size() - 2))), section);
      if (place == Place::Inside) place = Place::After;
      else if (ours) place = Place::Inside;
      continue;
    }
    if (place != Place::Inside) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;  // not a parameter
    out.push_back({std::string(Trim(line.substr(0, equals))), std::string(Trim(line.substr(equals + 1)))});
  }
}

bool ReadIniSection(const std::string& path, const std::string& section, std::vector<IniEntry>& out) {
  out.clear();
  std::string text;
  const bool read = ReadWholeFile(path, text);
  if (read) ParseIniSection(text, section, out);
  // The file may hold the login: only the entries keep it, and the password
  // entry is wiped once it has served.
  Wipe(text.data(), text.size());
  return read;
}

const std::string* FindIniValue(const std::vector<IniEntry>& entries, const std::string& key) {
  for (const IniEntry& entry : entries)
    if (NamesEqual(entry.key, key)) return &entry.value;
  return nullptr;
}

}  // namespace vex::installer
