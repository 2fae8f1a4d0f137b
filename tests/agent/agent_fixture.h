// The agent as a real process on a pseudo-terminal: a private copy of the
// program with its own port map, and client threads in this test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel/agent_channel.h"
#include "channel/shared_region.h"
#include "tests/support/child_process.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_support.h"

namespace vex::test {

constexpr int REPLY_WAIT_MS = 5000;
constexpr int EXIT_WAIT_MS = 10000;

class AgentTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.ok());
    agentPath = CopyFile(std::string(VEX_BIN_DIR) + "/vexhub.dll", folder.path(), "vexhub.dll");
    EnsureQueue();
  }

  void TearDown() override {
    if (view != nullptr) UnmapRegion(view, REGION_SIZE);
    if (mapping != INVALID_REGION) CloseRegion(mapping);
  }

  // Maps a port name of the agent's map onto the test's line.
  void MapPort(const std::string& name);

  // Starts the agent and waits until it serves (its queue exists) or ends.
  bool StartAgent(const std::vector<std::string>& arguments);

  ThreadId agentThread() const { return static_cast<ThreadId>(agent->pid()); }

  // Opens the region the agent created for the port number.
  AgentSharedRegion* Region(std::int32_t portNumber);

  // Posts from the calling thread and waits for the reply of the same number.
  bool Ask(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam, ThreadMessage& reply);

  // Posts a packet of bytes through the send slot as a client would.
  void Send(AgentSharedRegion& region, ThreadId client, const std::vector<std::uint8_t>& bytes);

  TempFolder folder;
  PseudoTerminal line;
  std::string agentPath;
  std::unique_ptr<ChildProcess> agent;
  RegionHandle mapping = INVALID_REGION;
  AgentSharedRegion* view = nullptr;
};

// Runs a body on a thread of its own, with its own queue; gives its thread id.
ThreadId RunOnEndedThread(const std::function<void()>& body);

}  // namespace vex::test
