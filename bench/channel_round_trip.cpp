// Round trip over the thread queues between two processes: one message posted
// and taken with a blocking get each way. Prints the mean round trip and the
// poster's share of it, in microseconds.
//
// usage: channel_round_trip [ROUND_TRIPS]   (--echo PARENT_THREAD: the other side)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench/bench_support.h"
#include "channel/thread_queue.h"

namespace {

constexpr std::uint32_t PING = vex::USER_MESSAGE_BASE + 1;
constexpr std::uint32_t READY = vex::USER_MESSAGE_BASE + 2;

void Echo(vex::ThreadId parent) {
  vex::ThreadMessage message{};
  vex::PeekThreadQueue(message, vex::USER_MESSAGE_BASE, vex::USER_MESSAGE_BASE, vex::PeekMode::Keep);
  vex::PostToThread(parent, READY, vex::CurrentThreadId(), 0);
  while (vex::GetThreadMessage(message) == vex::GetStatus::Message)
    vex::PostToThread(parent, message.message, message.wParam, message.lParam);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  // The echo runs as a program of its own: a forked copy would share our queue.
  if (argc > 2 && std::string(argv[1]) == "--echo") Echo(static_cast<vex::ThreadId>(std::atol(argv[2])));
  const long trips = argc > 1 ? std::atol(argv[1]) : 20000;
  vex::ThreadMessage message{};
  vex::PeekThreadQueue(message, vex::USER_MESSAGE_BASE, vex::USER_MESSAGE_BASE, vex::PeekMode::Keep);
  const vex::ThreadId self = vex::CurrentThreadId();
  const pid_t child = vex::bench::Spawn({"/proc/self/exe", "--echo", std::to_string(self)});
  if (vex::GetThreadMessage(message) != vex::GetStatus::Message || message.message != READY)
    vex::bench::Fail("no echo process");
  const vex::ThreadId echo = message.wParam;

  double posting = 0;
  double start = 0;
  const long warmUp = trips / 10;
  for (long i = -warmUp; i < trips; ++i) {
    if (i == 0) {
      posting = 0;
      start = vex::bench::NowSeconds();
    }
    const double before = vex::bench::NowSeconds();
    if (vex::PostToThread(echo, PING, static_cast<std::uint32_t>(i), 0).status != vex::PostStatus::Posted)
      vex::bench::Fail("post");
    posting += vex::bench::NowSeconds() - before;
    if (vex::GetThreadMessage(message) != vex::GetStatus::Message) vex::bench::Fail("get");
  }
  const double elapsed = vex::bench::NowSeconds() - start;
  vex::PostToThread(echo, vex::QUIT_MESSAGE, 0, 0);
  waitpid(child, nullptr, 0);
  std::printf("round_trip_us %.3f\n", elapsed / static_cast<double>(trips) * 1e6);
  std::printf("post_us %.3f\n", posting / static_cast<double>(trips) * 1e6);
  return 0;
}
