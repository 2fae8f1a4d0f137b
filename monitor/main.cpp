// vexmon: a line monitor for one port's agent. See MONITOR_USAGE.
#include <csignal>
#include <cstdio>
#include <string>

#include "monitor/line_monitor.h"
#include "vex_version.h"

namespace {

// The handler only sets a volatile sig_atomic_t, which the language lets a signal handler write;
// closing down is left to the watch itself.
extern "C" void OnStopSignal(int) { vex::monitorStopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (vex::AnswerVersionRequest(argc, argv, "vexmon")) return 0;
  vex::MonitorOptions options;
  std::string error;
  const int parsed = vex::ParseMonitorOptions(argc, argv, options, error);
  if (parsed == 1) {
    std::fputs(vex::MONITOR_USAGE, stdout);
    return 0;
  }
  if (parsed < 0) {
    std::fprintf(stderr, "vexmon: %s\n\n%s", error.c_str(), vex::MONITOR_USAGE);
    return 2;
  }
  // Installed after the options are accepted, so the version, help and error exits above run with
  // default signal handling.
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  return vex::RunMonitor(options);
}
