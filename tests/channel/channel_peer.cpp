// The other process of the conformance tests. Usage:
//   channel_peer queue REPORT          own a queue, echo PEER_ECHO, stall on PEER_STALL
//   channel_peer region NAME REPORT    create and hold a region, mark its first byte
//   channel_peer threads REPORT        run two more threads
//   channel_peer lock NAME REPORT      take the named lock and hold it (detail 1 once held)
//   channel_peer print TEXT            write TEXT to standard output and end
//   channel_peer sleep MS              sleep, then end
// REPORT is the thread id that gets PEER_READY; the peer ends on QUIT_MESSAGE.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "channel/agent_channel.h"
#include "channel/named_lock.h"
#include "channel/shared_region.h"
#include "channel/thread.h"
#include "channel/timing.h"
#include "tests/channel/peer_protocol.h"

using namespace vex;
using namespace vex::test;

namespace {

ThreadId Report(const char* text) { return static_cast<ThreadId>(std::strtoul(text, nullptr, 10)); }

void EnsureQueue() {
  ThreadMessage ignored{};
  PeekThreadQueue(ignored, USER_MESSAGE_BASE, USER_MESSAGE_BASE, PeekMode::Keep);
}

int ServeUntilQuit(ThreadId report) {
  ThreadMessage message{};
  while (GetThreadMessage(message) == GetStatus::Message) {
    if (message.message == PEER_ECHO) PostToThread(report, PEER_ECHOED, message.wParam, message.lParam);
    if (message.message == PEER_STALL)
      for (;;) SleepMilliseconds(1000);
  }
  return 0;
}

unsigned SleepForever(void*) {
  for (;;) SleepMilliseconds(1000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* command = argv[1];
  if (std::strcmp(command, "queue") == 0) {
    EnsureQueue();
    const ThreadId report = Report(argv[2]);
    PostToThread(report, PEER_READY, CurrentThreadId(), 0);
    return ServeUntilQuit(report);
  }
  if (std::strcmp(command, "region") == 0 && argc >= 4) {
    EnsureQueue();
    const ThreadId report = Report(argv[3]);
    const RegionHandle region = CreateRegion(argv[2], REGION_SIZE);
    auto* view = static_cast<std::uint8_t*>(region != INVALID_REGION ? MapRegion(region, REGION_SIZE) : nullptr);
    if (view == nullptr) return 3;
    const std::uint8_t seen = view[REGION_SIZE - 1];
    view[REGION_SIZE - 1] = PEER_REGION_MARK;
    PostToThread(report, PEER_READY, CurrentThreadId(), seen);
    return ServeUntilQuit(report);
  }
  if (std::strcmp(command, "lock") == 0 && argc >= 4) {
    EnsureQueue();
    const ThreadId report = Report(argv[3]);
    const NamedLockHandle lock = AcquireNamedLock(argv[2], 0);
    PostToThread(report, PEER_READY, CurrentThreadId(), lock != nullptr ? 1 : 0);
    const int result = ServeUntilQuit(report);
    ReleaseNamedLock(lock);
    return result;
  }
  if (std::strcmp(command, "threads") == 0) {
    EnsureQueue();
    // Left running until the process ends: only their presence matters.
    static_cast<void>(StartThread(SleepForever, nullptr));
    static_cast<void>(StartThread(SleepForever, nullptr));
    const ThreadId report = Report(argv[2]);
    PostToThread(report, PEER_READY, CurrentThreadId(), 0);
    return ServeUntilQuit(report);
  }
  if (std::strcmp(command, "print") == 0) {
    std::fputs(argv[2], stdout);
    return 0;
  }
  if (std::strcmp(command, "sleep") == 0) {
    SleepMilliseconds(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    return 0;
  }
  return 2;
}
