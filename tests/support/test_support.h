// Helpers shared by the test programs: waiting on the test thread's own queue,
// private temporary folders, and programs copied into them.
#pragma once

#include <cstdint>
#include <string>

#include "channel/thread_queue.h"

namespace vex::test {

// Gives the calling thread its queue.
void EnsureQueue();

// Takes messages from the calling thread's queue until one numbered message
// arrives (others are dropped) or timeoutMs passes.
bool WaitForMessage(std::uint32_t message, std::uint32_t timeoutMs, ThreadMessage& out);

// A fresh folder under the system's temporary folder, removed with its contents
// when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  // The path of an entry in the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Copies a file (keeping it executable) and returns the copy's path.
std::string CopyFile(const std::string& from, const std::string& toFolder, const std::string& name);

// Reads the whole file, or "" when it cannot be read.
std::string ReadFile(const std::string& path);

// Milliseconds of a steady clock, for measuring waits.
std::int64_t NowMs();

}  // namespace vex::test
