#include "tests/support/simulator_process.h"

#include <sys/wait.h>

namespace vex::test {

namespace {

const char* const SIMULATOR = VEX_BIN_DIR "/terminal_simulator";
constexpr int READY_WAIT_MS = 10000;
constexpr int STOP_GRACE_MS = 5000;

// The exit status, or 128 + the signal that ended it, as a shell tells it.
int StatusOf(const ChildProcess& process) {
  const int status = process.waitStatus();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// The simulator writes its errors to the test's own output, not into its lines.
ChildOptions SimulatorOptions(const std::vector<std::string>& args, const std::string& outputFile) {
  return ChildOptions{.arguments = args, .outputFile = outputFile, .errorsWithOutput = false};
}

int EndOf(ChildProcess& process, bool ended) {
  return ended ? StatusOf(process) : -1;
}

}  // namespace

SimulatorProcess::~SimulatorProcess() { Stop(); }

bool SimulatorProcess::Start(const std::vector<std::string>& args) {
  Stop();
  // The safety limit comes first so that a test's own limit overrides it.
  std::vector<std::string> all{"--exit-after-seconds", "60"};
  all.insert(all.end(), args.begin(), args.end());
  process_ = ChildProcess(SIMULATOR, SimulatorOptions(all, ""));
  if (!process_.started()) return false;
  return WaitForLine("READY ", READY_WAIT_MS).rfind("READY ", 0) == 0;
}

std::string SimulatorProcess::WaitForLine(const std::string& text, int timeoutMs) {
  return process_.WaitForLine(text, timeoutMs);
}

int SimulatorProcess::WaitForExit(int timeoutMs) {
  if (!process_.started()) return -1;
  return EndOf(process_, process_.WaitEnded(timeoutMs));
}

int SimulatorProcess::Stop() {
  if (!process_.started()) return -1;
  return EndOf(process_, process_.Stop(STOP_GRACE_MS));
}

int RunSimulatorToEnd(const std::vector<std::string>& args, int timeoutMs) {
  ChildProcess process(SIMULATOR, SimulatorOptions(args, "/dev/null"));
  if (!process.started()) return -1;
  if (process.WaitEnded(timeoutMs)) return StatusOf(process);
  return EndOf(process, process.Stop(STOP_GRACE_MS));
}

}  // namespace vex::test
