// A process's command line as the kernel keeps it: NUL-separated words.
#include <fstream>
#include <iterator>

#include "monitor/agent_finder.h"

namespace vex {

bool ProcessArguments(ProcessId process, std::vector<std::string>& out) {
  std::ifstream file("/proc/" + std::to_string(process) + "/cmdline", std::ios::binary);
  if (!file) return false;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  out.clear();
  std::string word;
  for (char c : text) {
    if (c != '\0') {
      word += c;
    } else {
      out.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(word);
  return !out.empty();
}

}  // namespace vex
