// terminal_simulator: plays terminals on a serial line for tests, demos and
// integrators. See SIMULATOR_USAGE for the command line and the output.
#include <cstdio>
#include <string>

#include "tools/terminal_simulator/serial_line.h"
#include "tools/terminal_simulator/simulator.h"
#include "tools/terminal_simulator/simulator_options.h"
#include "tools/terminal_simulator/trace.h"
#include "vex_version.h"

int main(int argc, char** argv) {
  if (vex::AnswerVersionRequest(argc, argv, "terminal_simulator")) return 0;
  vex::SimulatorOptions options;
  std::string error;
  const int parsed = vex::ParseSimulatorOptions(argc, argv, options, error);
  if (parsed == 1) {
    std::fputs(vex::SIMULATOR_USAGE, stdout);
    return 0;
  }
  if (parsed < 0) {
    std::fprintf(stderr, "terminal_simulator: %s\n\n%s", error.c_str(), vex::SIMULATOR_USAGE);
    return 2;
  }

  // Signals are caught before the link exists, so that none can leave it behind.
  vex::InstallStopSignals();
  vex::SerialLine line;
  const bool opened = options.linkPath.empty()
                          ? vex::OpenSerialDevice(options.devicePath, options.baudRate, line, error)
                          : vex::OpenLinkedPseudoTerminal(options.linkPath, line, error);
  if (!opened) {
    std::fprintf(stderr, "terminal_simulator: %s\n", error.c_str());
    return 1;
  }
  if (!line.peerName.empty()) vex::TraceText("INFO", options.linkPath + " -> " + line.peerName);
  vex::TracePlain("READY " + (options.linkPath.empty() ? options.devicePath : options.linkPath));

  const std::string reason = vex::RunSimulator(options, line);
  vex::CloseSerialLine(line);
  vex::TraceText("END", reason);
  return reason.rfind("error", 0) == 0 ? 1 : 0;
}
