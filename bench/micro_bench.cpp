// Micro-benchmarks: the poster's cost of one post against a bare 12-byte
// write to a pipe of the same size, and building and checksumming a frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "channel/thread_queue.h"
#include "link/terminal_frame.h"

namespace {

// Posts stay in the queue until this many are there; draining is not timed.
constexpr int DRAIN_EVERY = 4096;

void Post(benchmark::State& state) {
  vex::ThreadMessage message{};
  // The first queue access happens here, outside the timed loop.
  vex::PeekThreadQueue(message, vex::USER_MESSAGE_BASE, vex::USER_MESSAGE_BASE, vex::PeekMode::Keep);
  const vex::ThreadId self = vex::CurrentThreadId();
  int queued = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vex::PostToThread(self, vex::USER_MESSAGE_BASE + 1, 1, 2));
    if (++queued == DRAIN_EVERY) {
      state.PauseTiming();
      // The range covers all 32-bit message numbers, so the loop runs until the queue is empty.
      while (vex::PeekThreadQueue(message, 0, 0xFFFFFFFF, vex::PeekMode::Remove)) {
      }
      queued = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(Post);

void BareWrite(benchmark::State& state) {
  int pipeEnds[2];
  // Non-blocking, so the drain below ends when read returns -1 on an empty pipe instead of waiting
  // for ever.
  if (pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0) state.SkipWithError("pipe");
  // Between drains at most 4096 * 12 = 49152 bytes are queued, which fits in this size.
  fcntl(pipeEnds[1], F_SETPIPE_SZ, 120000);
  // The same three values as the post above: number 1024 + 1, then 1 and 2.
  const std::uint32_t message[3] = {1025, 1, 2};
  std::uint8_t sink[65536];
  int queued = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(write(pipeEnds[1], message, sizeof message));
    if (++queued == DRAIN_EVERY) {
      state.PauseTiming();
      while (read(pipeEnds[0], sink, sizeof sink) > 0) {
      }
      queued = 0;
      state.ResumeTiming();
    }
  }
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}
BENCHMARK(BareWrite);

void BuildFrame(benchmark::State& state) {
  const std::vector<std::uint8_t> payload(static_cast<std::size_t>(state.range(0)), 0x5A);
  // Holds the larger case exactly: 1120 payload bytes plus 8 of framing.
  std::uint8_t frame[1128];
  for (auto _ : state) {
    benchmark::DoNotOptimize(vex::BuildTerminalFrame(5, payload.data(), static_cast<std::int32_t>(payload.size()),
                                                     frame, sizeof frame));
    // Makes the compiler treat the frame bytes as observed, so their writes are not dropped.
    benchmark::ClobberMemory();
  }
  // Counts payload bytes, so the rate leaves out the framing.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BuildFrame)->Arg(3)->Arg(1120);

void Checksum(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)), 0xA5);
  for (auto _ : state)
    benchmark::DoNotOptimize(vex::FrameChecksum(bytes.data(), static_cast<std::int32_t>(bytes.size())));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// The frame lengths that payloads of 3 and 1120 bytes give.
BENCHMARK(Checksum)->Arg(11)->Arg(1128);

}  // namespace

BENCHMARK_MAIN();
