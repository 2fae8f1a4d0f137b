/*
 * Runs the agent as a child process and talks to it as a client would. The tests link a port name
 * to the pseudo-terminal with MapPort before StartAgent, and Ask and Send then post to the agent's
 * thread from the calling thread. Region keeps its mapping and view in the fixture until TearDown
 * releases them.
 */
#include "tests/agent/agent_fixture.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "channel/timing.h"

namespace vex::test {

void AgentTest::MapPort(const std::string& name) {
  std::filesystem::create_directories(folder.path() + "/ports");
  std::filesystem::create_symlink(line.slavePath(), folder.path() + "/ports/" + name);
}

bool AgentTest::StartAgent(const std::vector<std::string>& arguments) {
  agent = std::make_unique<ChildProcess>(agentPath, arguments);
  if (!agent->started()) return false;
  // The agent can be posted to once its open line has been printed and its queue made.
  if (!agent->WaitForOutput(" ... ...\r\n", REPLY_WAIT_MS)) return false;
  // The poll itself is the readiness test: it is repeated until one post is accepted, or until the
  // wait runs out.
  const std::int64_t deadline = NowMs() + REPLY_WAIT_MS;
  while (PostToThread(agentThread(), AGENT_MSG_POLL, CurrentThreadId(), 0).status != PostStatus::Posted) {
    if (NowMs() > deadline) return false;
    SleepMilliseconds(10);
  }
  return true;
}

AgentSharedRegion* AgentTest::Region(std::int32_t portNumber) {
  // The first view is kept for the whole test, whatever number a later call gives; each test uses
  // one port.
  if (view != nullptr) return view;
  mapping = OpenRegion(RegionName(portNumber));
  if (mapping == INVALID_REGION) return nullptr;
  view = static_cast<AgentSharedRegion*>(MapRegion(mapping, REGION_SIZE));
  return view;
}

bool AgentTest::Ask(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam, ThreadMessage& reply) {
  EnsureQueue();
  if (PostToThread(agentThread(), message, wParam, lParam).status != PostStatus::Posted) return false;
  return WaitForMessage(message, REPLY_WAIT_MS, reply);
}

void AgentTest::Send(AgentSharedRegion& region, ThreadId client, const std::vector<std::uint8_t>& bytes) {
  // Claim, fill, then post, in that order: the owner mark reserves the slot before its bytes
  // change, and it is left set for the agent to clear.
  ASSERT_TRUE(TryClaimSendBuffer(region, SendOwnerMark(1)));
  if (!bytes.empty()) std::memcpy(region.sendBuffer, bytes.data(), bytes.size());
  ASSERT_EQ(PostToThread(agentThread(), AGENT_MSG_SEND, client, static_cast<std::uint32_t>(bytes.size())).status,
            PostStatus::Posted);
}

ThreadId RunOnEndedThread(const std::function<void()>& body) {
  ThreadId id = 0;
  // The join keeps the captured references valid and makes sure the thread has ended before its id
  // is returned.
  std::thread([&] {
    EnsureQueue();
    id = CurrentThreadId();
    body();
  }).join();
  return id;
}

}  // namespace vex::test
