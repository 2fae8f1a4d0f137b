/*
 * Gives tests their queue waits, temporary folders, file helpers and the clock that deadlines are
 * measured on.
 */
#include "tests/support/test_support.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "channel/timing.h"

namespace vex::test {

namespace fs = std::filesystem;

void EnsureQueue() {
  ThreadMessage ignored{};
  // Keep leaves a waiting message in the queue, so the peek takes nothing from the test.
  PeekThreadQueue(ignored, USER_MESSAGE_BASE, USER_MESSAGE_BASE, PeekMode::Keep);
}

bool WaitForMessage(std::uint32_t message, std::uint32_t timeoutMs, ThreadMessage& out) {
  const std::int64_t deadline = NowMs() + timeoutMs;
  do {
    // Empties the queue up to the match; messages behind it stay for the next call. The do loop
    // makes one pass even with a timeoutMs of 0.
    while (PeekThreadQueue(out, 0, 0xFFFFFFFF, PeekMode::Remove))
      if (out.message == message) return true;
    SleepMilliseconds(5);
  } while (NowMs() < deadline);
  return false;
}

TempFolder::TempFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("vex-test-" + std::to_string(random()));
    std::error_code error;
    // Returns false without an error when the name exists, so a folder that was already there is
    // never taken over; another random name is tried.
    if (fs::create_directory(candidate, error)) {
      fs::permissions(candidate, fs::perms::owner_all, error);
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

TempFolder::~TempFolder() {
  // Taking an error_code keeps remove_all from throwing filesystem errors out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string CopyFile(const std::string& from, const std::string& toFolder, const std::string& name) {
  const fs::path to = fs::path(toFolder) / name;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::status(from).permissions());
  return to.string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::int64_t NowMs() {
  // A steady clock is not moved by changes of the system time; just differences between two values
  // have a meaning.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace vex::test
