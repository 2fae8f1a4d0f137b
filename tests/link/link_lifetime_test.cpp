// A session's worker and agent over their lifetimes: a worker whose id
// another thread has taken, reconnections that meet, and reads that lose
// their agent. These tests end agents, so they run alone.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <set>
#include <thread>

#include "channel/agent_channel.h"
#include "channel/shared_region.h"
#include "channel/timing.h"
#include "channel/user_runtime.h"
#include "tests/link/link_rig.h"

namespace vex::test {
namespace {

// A message as it lies in a queue's pipe.
struct QueuedMessage {
  std::uint32_t message;
  std::uint32_t wParam;
  std::uint32_t lParam;
};

std::string QueueFolder() {
  std::string folder;
  return UserRuntimeFolder("queues", folder) ? folder : std::string();
}

// The queue of the one thread of this process, other than the main thread,
// that has one: the handle's worker. Empty when there is none or several.
std::string WorkerQueue(ThreadId& worker) {
  std::vector<ThreadId> found;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      const auto id = static_cast<ThreadId>(std::strtoul(entry->d_name, nullptr, 10));
      if (id == 0 || id == static_cast<ThreadId>(getpid())) continue;
      struct stat info {};
      if (stat((QueueFolder() + "/" + std::to_string(id)).c_str(), &info) == 0) found.push_back(id);
    }
    closedir(tasks);
  }
  if (found.size() != 1) return {};
  worker = found[0];
  return QueueFolder() + "/" + std::to_string(worker);
}

bool ThreadRuns(ThreadId thread) {
  struct stat info {};
  return stat(("/proc/self/task/" + std::to_string(thread)).c_str(), &info) == 0;
}

bool WaitForThreadGone(ThreadId thread, int timeoutMs) {
  const std::int64_t end = NowMs() + timeoutMs;
  while (ThreadRuns(thread)) {
    if (NowMs() >= end) return false;
    SleepMilliseconds(20);
  }
  return true;
}

// A pipe at a thread id's queue path, read by nobody but the test: a thread
// that was given an ended worker's id, as the system may do.
class StandInQueue {
 public:
  explicit StandInQueue(ThreadId thread) : path_(QueueFolder() + "/" + std::to_string(thread)) {
    std::remove(path_.c_str());
    if (mkfifo(path_.c_str(), 0600) != 0) return;
    readFd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    keepFd_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~StandInQueue() {
    if (keepFd_ >= 0) close(keepFd_);
    if (readFd_ >= 0) close(readFd_);
    std::remove(path_.c_str());
  }
  bool ready() const { return readFd_ >= 0 && keepFd_ >= 0; }
  std::vector<QueuedMessage> Received() const {
    std::vector<QueuedMessage> messages;
    QueuedMessage message{};
    while (read(readFd_, &message, sizeof message) == static_cast<ssize_t>(sizeof message))
      messages.push_back(message);
    return messages;
  }

 private:
  std::string path_;
  int readFd_ = -1;
  int keepFd_ = -1;
};

// The longest a failed or successful reconnection takes here, with a margin:
// one agent start with its readiness passes, and the wait for an old worker.
constexpr std::int64_t RECONNECTION_BOUND_MS = 10000;

class LinkLifetime : public LinkRigTest {
 protected:
  // Takes the port out of the map and ends its agent: no agent can be had.
  void LoseThePort(const std::string& portName) {
    ASSERT_EQ(unlink(rig.PortLink(portName).c_str()), 0);
    for (const ProcessId agent : rig.Agents()) LinkRig::KillAgent(agent);
    ASSERT_TRUE(rig.WaitForAgentCount(0, 5000));
  }
};

// After a failed reconnection the worker has ended. Another thread that now
// has its id gets nothing from the handle: not from a later count, not from
// the close.
TEST_F(LinkLifetime, NoMessageGoesToAnEndedWorkersId) {
  ASSERT_TRUE(rig.StartTerminals("COM63", {"--address", "5"}));
  void* handle = rig.link().init("COM63", 5, BAUD);
  ASSERT_NE(handle, nullptr);
  ThreadId worker = 0;
  ASSERT_FALSE(WorkerQueue(worker).empty());
  LoseThePort("COM63");
  std::uint8_t buffer[64];
  EXPECT_EQ(rig.link().readFromModem(handle, buffer, 64, 1000), 0);
  ASSERT_TRUE(WaitForThreadGone(worker, 5000));

  StandInQueue standIn(worker);
  ASSERT_TRUE(standIn.ready());
  EXPECT_EQ(rig.link().readFromModem(handle, buffer, 64, 1000), 0);
  EXPECT_EQ(rig.link().close(handle), 1);
  for (const QueuedMessage& message : standIn.Received())
    ADD_FAILURE() << "message " << message.message << " posted to the ended worker's id";
}

// The agent goes while a read waits for a reply's payload, and none can be
// started again: the read ends after that one failed reconnection, long
// before its time-out, instead of trying again pass after pass.
TEST_F(LinkLifetime, AReadThatLosesItsAgentDuringThePayloadEnds) {
  // The header comes at once, the payload half a minute later.
  ASSERT_TRUE(rig.StartTerminals("COM64", {"--address", "5", "--pieces", "8", "--pause", "30000"}));
  void* handle = rig.link().init("COM64", 5, BAUD);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(unlink(rig.PortLink("COM64").c_str()), 0);  // the running agent keeps its line
  ASSERT_EQ(rig.link().send(handle, BytesOf("abc").data(), 3), 11);
  constexpr std::int32_t TIMEOUT_MS = 25000;
  auto read = std::async(std::launch::async, [&] {
    std::uint8_t buffer[64];
    const std::int64_t start = NowMs();
    const std::int32_t got = rig.link().read(handle, buffer, 64, TIMEOUT_MS);
    return std::make_pair(got, NowMs() - start);
  });
  ASSERT_TRUE(rig.simulator().WaitForLine("05 05 81 7E 03 00", 5000) != "");
  SleepMilliseconds(500);  // the header has been read by now
  for (const ProcessId agent : rig.Agents()) LinkRig::KillAgent(agent);
  ASSERT_EQ(read.wait_for(std::chrono::milliseconds(TIMEOUT_MS + RECONNECTION_BOUND_MS)),
            std::future_status::ready);
  const auto [got, tookMs] = read.get();
  EXPECT_EQ(got, 0);
  EXPECT_LT(tookMs, RECONNECTION_BOUND_MS);
  rig.link().close(handle);
}

// A send and a read on one handle lose their agent together: the read's
// reconnection replaces it while the send, its slot wait run out, waits for
// its turn, and then finds the agent replaced and uses it. One new agent, and
// both calls end.
TEST_F(LinkLifetime, ASendAndAReadThatLoseTheirAgentTogetherStartOneNewAgent) {
  ASSERT_TRUE(rig.StartTerminals("COM66", {"--address", "5"}));
  void* handle = rig.link().init("COM66", 5, BAUD);
  ASSERT_NE(handle, nullptr);
  const std::vector<ProcessId> first = rig.Agents();
  ASSERT_EQ(first.size(), 1u);

  // The slot held by a client that died holding it.
  UniqueRegion mapping(OpenRegion(RegionName(66)));
  ASSERT_TRUE(mapping);
  UniqueView view({MapRegion(mapping.get(), REGION_SIZE), REGION_SIZE});
  ASSERT_TRUE(view);
  ForceClaimSendBuffer(*static_cast<AgentSharedRegion*>(view.get().address), 0x7777);
  LinkRig::KillAgent(first[0]);
  ASSERT_TRUE(rig.WaitForAgentCount(0, 5000));

  std::set<ProcessId> seen;
  std::atomic<bool> done{false};
  std::thread watch([&] {
    while (!done) {
      for (const ProcessId agent : rig.Agents()) seen.insert(agent);
      SleepMilliseconds(20);
    }
  });
  auto send = std::async(std::launch::async, [&] {
    const std::int64_t start = NowMs();
    const std::int32_t sent = rig.link().sendToModem(handle, BytesOf("x").data(), 1);
    return std::make_pair(sent, NowMs() - start);
  });
  // Well inside the send's 5000 ms slot wait; the read's reconnection then
  // lasts beyond its end.
  SleepMilliseconds(4000);
  auto read = std::async(std::launch::async, [&] {
    std::uint8_t buffer[64];
    const std::int64_t start = NowMs();
    const std::int32_t got = rig.link().readFromModem(handle, buffer, 64, 3000);
    return std::make_pair(got, NowMs() - start);
  });
  const auto bound = std::chrono::milliseconds(5000 + 2 * RECONNECTION_BOUND_MS);
  ASSERT_EQ(send.wait_for(bound), std::future_status::ready);
  ASSERT_EQ(read.wait_for(bound), std::future_status::ready);
  const auto [sent, sendMs] = send.get();
  const auto [got, readMs] = read.get();
  EXPECT_EQ(sent, 1);
  EXPECT_LT(sendMs, 5000 + RECONNECTION_BOUND_MS);
  EXPECT_EQ(got, 0);
  EXPECT_LT(readMs, 3000 + RECONNECTION_BOUND_MS);
  SleepMilliseconds(1000);  // an agent that a second reconnection would end or start shows by now
  done = true;
  watch.join();
  EXPECT_EQ(seen.size(), 1u) << "agents seen after the first had gone";
  const std::vector<ProcessId> now = rig.Agents();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(*seen.begin(), now[0]);
  EXPECT_EQ(rig.Exchange(handle, BytesOf("one")), BytesOf("one"));
  rig.link().close(handle);
  EXPECT_TRUE(rig.WaitForAgentCount(0, 5000));
}

}  // namespace
}  // namespace vex::test
