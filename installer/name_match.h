// How the installer compares program names when it looks for stale copies.
#pragma once

#include <string>

namespace vex::installer {

// The text after the last '/', '\' or ':'; the whole name when it has none.
std::string FileNamePart(const std::string& name);

// Equal length and equal characters, with only a to z taken as A to Z: no
// other folding, so names that differ in any other letter stay different.
bool NamesEqual(const std::string& a, const std::string& b);

enum class NameMode { FileName, FullPath };

// A bare file name compares file names; anything with a folder compares full paths.
NameMode ChooseNameMode(const std::string& name);

// Whether a program with this path (or, when the system gives no path, this
// listed name) is the one looked for.
bool ProgramMatches(const std::string& name, NameMode mode, const std::string& imagePath,
                    const std::string& imageName);

}  // namespace vex::installer
