// The simulator's loop: reads the line, recognises frames, answers them.
#pragma once

#include <string>

#include "tools/terminal_simulator/serial_line.h"
#include "tools/terminal_simulator/simulator_options.h"

namespace vex {

// Blocks SIGTERM, SIGINT and SIGHUP outside the simulator's waits so that they
// end it between two steps, never in the middle of a write.
void InstallStopSignals();

// Runs until a stop signal, the options' limits, or a line failure. Returns
// the reason: "signal", "seconds", "frames", or "error: ..." (with a reason).
std::string RunSimulator(const SimulatorOptions& options, const SerialLine& line);

}  // namespace vex
