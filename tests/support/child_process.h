// A program run by a test with its standard output (and error) captured.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vex::test {

class ChildProcess {
 public:
  // Starts path with the arguments (argv[0] is the path's file name).
  ChildProcess(const std::string& path, const std::vector<std::string>& arguments);
  // Kills the program if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads output until it contains text or timeoutMs passes.
  bool WaitForOutput(const std::string& text, int timeoutMs);
  // Everything the program wrote so far.
  const std::string& output();
  // Waits for the end: the exit status (0..255), or -1 on time-out or a signal.
  int WaitForExit(int timeoutMs);
  bool Running();
  void Signal(int signal);

 private:
  void ReadAvailable(int timeoutMs);

  pid_t pid_ = -1;
  int outputFd_ = -1;
  int exitStatus_ = -2;
  std::string output_;
};

}  // namespace vex::test
