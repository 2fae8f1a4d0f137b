/*
 * Finds processes by comparing image paths over one ListProcesses pass, and ends one through a
 * handle opened from its id. Both finders share the same loop and differ in the condition they
 * hand it.
 */
#include "tests/support/process_list.h"

#include <functional>

namespace vex::test {

namespace {

std::vector<ProcessId> ProcessesWhere(const std::function<bool(const std::string& imagePath)>& wanted) {
  std::vector<ProcessEntry> processes;
  std::vector<ProcessId> found;
  // A failed listing looks the same to the caller as no match.
  if (!ListProcesses(processes)) return found;
  for (const ProcessEntry& process : processes)
    if (wanted(process.imagePath)) found.push_back(process.processId);
  return found;
}

}  // namespace

std::vector<ProcessId> ProcessesOfImage(const std::string& imagePath) {
  return ProcessesWhere([&](const std::string& image) { return image == imagePath; });
}

std::vector<ProcessId> ProcessesFromFolder(const std::string& folder) {
  // The added slash keeps "/tmp/a" from matching "/tmp/ab/x".
  const std::string prefix = folder + "/";
  return ProcessesWhere([&](const std::string& image) { return image.rfind(prefix, 0) == 0; });
}

void EndProcessById(ProcessId process, std::uint32_t waitMs) {
  const ProcessHandle handle = OpenProcessForTermination(process);
  if (handle == nullptr) return;
  EndProcess(handle, 0);
  WaitForProcess(handle, waitMs);
  CloseProcess(handle);
}

}  // namespace vex::test
