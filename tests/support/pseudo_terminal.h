// A pseudo-terminal pair standing in for a serial line: the test holds the
// master side, the program under test opens the slave side as its port.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vex::test {

class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return master_ >= 0 && !slavePath_.empty(); }
  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }
  void CloseMaster();

  // The slave's settings, which the master's descriptor reads and writes.
  termios Settings() const;
  void SetSettings(const termios& settings) const;

  // Writes all bytes to the line.
  bool Write(const std::vector<std::uint8_t>& bytes) const;
  // Reads until count bytes came or timeoutMs passed; returns what came.
  std::vector<std::uint8_t> Read(std::size_t count, int timeoutMs) const;

 private:
  int master_ = -1;
  std::string slavePath_;
};

}  // namespace vex::test
