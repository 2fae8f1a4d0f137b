// vexprobe run by a test: standard input fed from the test, standard output
// (which the agents it starts share) collected with the time each piece came.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vex::test {

class ProbeProcess {
 public:
  // Starts program with no arguments and only the environment given.
  ProbeProcess(const std::string& program, const std::vector<std::string>& environment);
  // Kills the program if it still runs.
  ~ProbeProcess();
  ProbeProcess(const ProbeProcess&) = delete;
  ProbeProcess& operator=(const ProbeProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads output until it contains text or timeoutMs passes.
  bool WaitForOutput(const std::string& text, int timeoutMs);
  // When the first occurrence of text had fully arrived (NowMs), or -1.
  std::int64_t ArrivalOf(const std::string& text) const;
  const std::string& output() const { return output_; }

  void WriteInput(const std::string& text);
  bool Running();
  // Waits for the end, then collects what is still on its way: the exit
  // code, or -1 on time-out or death by a signal.
  int WaitForExit(int timeoutMs);

 private:
  void ReadFor(int timeoutMs);

  struct Piece {
    std::size_t end;
    std::int64_t at;
  };

  pid_t pid_ = -1;
  int inputFd_ = -1;
  int outputFd_ = -1;
  int exitCode_ = -2;
  std::string output_;
  std::vector<Piece> pieces_;
};

}  // namespace vex::test
