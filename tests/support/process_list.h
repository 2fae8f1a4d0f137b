// The processes a test started from its own folder: found by image path,
// and ended by id as a crash would end them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "channel/process.h"

namespace vex::test {

// The processes now running whose image is the file at imagePath.
std::vector<ProcessId> ProcessesOfImage(const std::string& imagePath);
// The processes now running whose image lies in the folder (or below it).
std::vector<ProcessId> ProcessesFromFolder(const std::string& folder);
// Ends the process at once, without its own clean-up, and waits up to waitMs
// for the end. Nothing happens when it has already gone.
void EndProcessById(ProcessId process, std::uint32_t waitMs);

}  // namespace vex::test
