// A terminal simulator started for one test: its output lines, its link, and
// an end that never leaves it running.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace vex::test {

class SimulatorProcess {
 public:
  SimulatorProcess() = default;
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;
  ~SimulatorProcess();

  // Starts the simulator with args (a safety limit of 60 s is added) and
  // waits up to 10 s for its READY line. False if it did not come. A
  // simulator started before by this object is ended first.
  bool Start(const std::vector<std::string>& args);
  // Waits up to timeoutMs for an output line containing text; returns it, or
  // an empty string.
  std::string WaitForLine(const std::string& text, int timeoutMs = 5000);
  // Every line read so far.
  const std::vector<std::string>& Lines() const { return process_.lines(); }
  // Waits up to timeoutMs for the process to end by itself; its exit status,
  // or -1 if it is still running (it is then ended by Stop or the destructor).
  int WaitForExit(int timeoutMs);
  // Sends SIGTERM and waits for the end (SIGKILL after 5 s). Exit status.
  int Stop();

 private:
  ChildProcess process_;
};

// Runs the simulator with args to its end (killed after timeoutMs); exit status.
int RunSimulatorToEnd(const std::vector<std::string>& args, int timeoutMs);

}  // namespace vex::test
