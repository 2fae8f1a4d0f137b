/*
 * Compares names with ASCII case folded, and builds on that to decide whether a running program is
 * the one looked for. The form of the wanted name selects the mode, which ProgramMatches then
 * applies.
 */
#include "installer/name_match.h"

namespace vex::installer {

namespace {

char FoldAsciiLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string FileNamePart(const std::string& name) {
  // For example, "C:setup.exe" gives "setup.exe", and a name ending in a separator gives an empty
  // string.
  const std::size_t last = name.find_last_of("/\\:");
  return last == std::string::npos ? name : name.substr(last + 1);
}

bool NamesEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAsciiLetter(a[i]) != FoldAsciiLetter(b[i])) return false;
  return true;
}

NameMode ChooseNameMode(const std::string& name) {
  return FileNamePart(name) == name ? NameMode::FileName : NameMode::FullPath;
}

bool ProgramMatches(const std::string& name, NameMode mode, const std::string& imagePath,
                    const std::string& imageName) {
  // Without a path there is no match: a listed name cannot confirm the folder.
  if (mode == NameMode::FullPath) return !imagePath.empty() && NamesEqual(imagePath, name);
  const std::string listed = imagePath.empty() ? imageName : FileNamePart(imagePath);
  return !listed.empty() && NamesEqual(listed, name);
}

}  // namespace vex::installer
