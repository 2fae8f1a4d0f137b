// vexmon's watch over one port: wait for its agent, follow the agent's ring and
// send slot through a read-only view, let go the moment the agent ends, and
// wait for the next.
#pragma once

#include <csignal>
#include <string>

namespace vex {

struct MonitorOptions {
  std::string portName;
  bool rawOnly = false;    // hex of every run, no frame decoding
  bool statsOnly = false;  // per-address counts once a second instead of lines
  double exitAfterSeconds = 0;  // 0: until stopped
};

extern const char* const MONITOR_USAGE;

// 0 to run, 1 for --help, -1 with a reason in error.
int ParseMonitorOptions(int argc, char** argv, MonitorOptions& options, std::string& error);

// Set by the stop signals; the watch ends soon after.
extern volatile std::sig_atomic_t monitorStopRequested;

// Watches until stopped or the time limit; the exit status.
int RunMonitor(const MonitorOptions& options);

}  // namespace vex
