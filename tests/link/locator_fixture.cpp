#include "tests/link/locator_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "channel/module.h"
#include "channel/timing.h"
#include "link/agent_locator.h"
#include "tests/support/process_list.h"

namespace vex::test {

namespace {

constexpr std::uint32_t QUEUE_WAIT_MS = 5000;
constexpr std::uint32_t END_WAIT_MS = 5000;

}  // namespace

FakeAgentFolder::FakeAgentFolder(const std::string& imageName) : image_(imageName) {
  // The locator looks beside its own module before PATH: a copy of the
  // agent there would be started instead of the stand-in.
  EXPECT_FALSE(std::filesystem::exists(CurrentModuleFolder() + "/" + AGENT_IMAGE_NAME));
  CopyFile(std::string(VEX_TEST_BIN_DIR) + "/locator_fake_agent", folder_.path(), image_);
  const char* path = std::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer from getenv.
  savedPath_ = path != nullptr ? path : "";
  setenv("PATH", (folder_.path() + ":" + savedPath_).c_str(), 1);
}

FakeAgentFolder::~FakeAgentFolder() {
  for (const ProcessId process : Running()) EndProcessById(process, END_WAIT_MS);
  setenv("PATH", savedPath_.c_str(), 1);
}

void FakeAgentFolder::Configure(const std::string& options) const {
  // Opening truncates the file, so a second call replaces the earlier options instead of adding to
  // them.
  std::ofstream(folder_.path() + "/fake_agent.conf") << options << "\n";
}

ThreadId FakeAgentFolder::StartAgent(const std::string& port, int baud, const std::string& options) {
  StartedProcess started{};
  const std::string commandLine =
      folder_.path() + "/" + image_ + " " + port + " " + std::to_string(baud) + " " + options;
  if (!StartProcess(commandLine, ConsoleMode::None, started)) return 0;
  CloseProcess(started.process);
  // Without a queue the posts below would fail: "noqueue" would use up the 5000 ms and return 0.
  if (options.find("noqueue") != std::string::npos || options.find("queuedelay") != std::string::npos)
    return started.mainThreadId;
  // Ready once a post to it goes through.
  const std::int64_t deadline = NowMs() + QUEUE_WAIT_MS;
  while (PostToThread(started.mainThreadId, AGENT_MSG_POLL, 0, 0).status != PostStatus::Posted) {
    if (NowMs() > deadline) return 0;
    SleepMilliseconds(5);
  }
  // On the time-out above, a process still alive is left for the destructor to end.
  return started.mainThreadId;
}

std::vector<std::string> FakeAgentFolder::LogLines(const std::string& prefix) const {
  std::istringstream log(ReadFile(folder_.path() + "/fake_agent.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

std::vector<std::string> FakeAgentFolder::Starts() const { return LogLines("start "); }
std::vector<std::string> FakeAgentFolder::Queries() const { return LogLines("query "); }

std::vector<ProcessId> FakeAgentFolder::Running() const { return ProcessesFromFolder(folder_.path()); }

// Tests pass the thread id from StartAgent: on Linux a process's main thread has the process's own
// id.
bool FakeAgentFolder::IsRunning(ProcessId process) const {
  for (const ProcessId running : Running())
    if (running == process) return true;
  return false;
}

}  // namespace vex::test
