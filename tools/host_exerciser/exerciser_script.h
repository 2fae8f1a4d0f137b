// The exerciser's script: the calls given on its command line, checked
// whole before any of them runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/host_exerciser/entry_points.h"

namespace vex {

enum class StepKind {
  INIT, USE, SEND, READ, PREREAD, TERMINALREAD, MODEMSEND, MODEMREAD, CLOSE, NAME, SLEEP, EXPORTS
};

struct ScriptStep {
  StepKind kind{};
  std::string text;                 // init: the port name
  std::vector<std::uint8_t> bytes;  // send, modemsend
  std::int64_t first = 0;           // init: address; use: handle; read/modemread: size/count; sleep: ms
  std::int64_t second = 0;          // init: baud; read/modemread: time-out
};

struct ExerciserCommandLine {
  std::string libraryPath;  // --library, empty: found by name
  std::vector<ScriptStep> steps;
};

extern const char* const EXERCISER_USAGE;

// 0: run; 1: help asked for; -1: error (reason in error).
int ParseExerciserCommandLine(int argc, char** argv, ExerciserCommandLine& commandLine,
                              std::string& error);

// Runs the steps in order, printing one line per step. Returns the number of
// steps that could not be run (no open handle, entry point missing).
int RunScript(const LinkEntryPoints& entry, const std::vector<ScriptStep>& steps);

}  // namespace vex
