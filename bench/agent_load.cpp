// The agent under load, with registered clients played by threads of this
// program (each registers like a session's worker and drains its queue).
//   pump N SECONDS BIN [POLL_MS]
//                         a writer keeps the line full; prints the rate at which
//                         the agent takes it (MB/s) and the agent's CPU share
//   bare SECONDS          the same writer, with a bare reader of the line
//   idle N SECONDS BIN    nothing arrives; prints the agent's CPU share and its
//                         resident memory beyond the shared region (kB)
// While the line is kept full, a poller posts a poll to the agent every
// POLL_MS (default 10), as the reading calls of a busy host do, so that an
// agent that pumps only on messages is measured too; 0 posts none. Idle,
// nothing is posted.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "channel/agent_channel.h"
#include "channel/thread_queue.h"

namespace {

constexpr double DEFAULT_POLL_MS = 10;
constexpr std::size_t WRITE_CHUNK = 4096;

std::atomic<bool> stopping{false};

void Client(vex::ThreadId agent, std::uint8_t address, std::atomic<int>& registered) {
  vex::ThreadMessage message{};
  vex::PeekThreadQueue(message, vex::USER_MESSAGE_BASE, vex::USER_MESSAGE_BASE, vex::PeekMode::Keep);
  vex::PostToThread(agent, vex::AGENT_MSG_REGISTER, vex::CurrentThreadId(), address);
  bool counted = false;
  while (vex::GetThreadMessage(message) == vex::GetStatus::Message) {
    if (!counted && message.message == vex::AGENT_MSG_REGISTER) {
      counted = true;
      ++registered;
    }
  }
  vex::PostToThread(agent, vex::AGENT_MSG_UNREGISTER, vex::CurrentThreadId(), address);
}

// Writes to the line for the given time; the bytes the line took.
double KeepLineFull(int master, double seconds) {
  std::vector<std::uint8_t> chunk(WRITE_CHUNK);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 7);
  double bytes = 0;
  const double end = vex::bench::NowSeconds() + seconds;
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  while (vex::bench::NowSeconds() < end) {
    const ssize_t n = write(master, chunk.data(), chunk.size());
    if (n > 0) {
      bytes += static_cast<double>(n);
    } else {
      pollfd wait{master, POLLOUT, 0};
      poll(&wait, 1, 10);
    }
  }
  return bytes;
}

int Bare(double seconds) {
  const std::string folder = vex::bench::MakeWorkFolder();
  const vex::bench::Line line = vex::bench::OpenLine(folder + "/ports/COM8");
  const int reader = open(line.device.c_str(), O_RDWR | O_NOCTTY);
  if (reader < 0) vex::bench::Fail("open line");
  vex::bench::MakeRaw(reader);
  std::thread drain([reader] {
    std::uint8_t buffer[10240];
    while (!stopping) {
      pollfd wait{reader, POLLIN, 0};
      if (poll(&wait, 1, 50) > 0 && read(reader, buffer, sizeof buffer) <= 0) break;
    }
  });
  const double bytes = KeepLineFull(line.master, seconds);
  stopping = true;
  drain.join();
  vex::bench::RemoveFolder(folder);
  std::printf("mb_per_s %.3f\n", bytes / seconds / 1e6);
  return 0;
}

int WithAgent(bool pump, int clients, double seconds, const std::string& bin, double pollMs) {
  const std::string folder = vex::bench::MakeWorkFolder();
  vex::bench::CopyFile(bin + "/vexhub.dll", folder + "/vexhub.dll");
  const vex::bench::Line line = vex::bench::OpenLine(folder + "/ports/COM8");
  const pid_t agentProcess = vex::bench::Spawn({folder + "/vexhub.dll", "COM8", "115200"}, "/dev/null");
  const auto agent = static_cast<vex::ThreadId>(agentProcess);
  for (int i = 0; i < 2000; ++i) {
    if (vex::PostToThread(agent, vex::AGENT_MSG_POLL, 0, 0).status == vex::PostStatus::Posted) break;
    usleep(1000);
  }
  std::atomic<int> registered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back(Client, agent, static_cast<std::uint8_t>(i), std::ref(registered));
  for (int i = 0; i < 2000 && registered < clients; ++i) usleep(5000);
  if (registered < clients) vex::bench::Fail("clients not registered");
  std::thread poller([agent, pump, pollMs] {
    while (!stopping && pump && pollMs > 0) {
      vex::PostToThread(agent, vex::AGENT_MSG_POLL, vex::CurrentThreadId(), 0);
      usleep(static_cast<useconds_t>(pollMs * 1000));
    }
  });
  const double cpuBefore = vex::bench::CpuSeconds(agentProcess);
  const double start = vex::bench::NowSeconds();
  double bytes = 0;
  if (pump)
    bytes = KeepLineFull(line.master, seconds);
  else
    usleep(static_cast<useconds_t>(seconds * 1e6));
  const double elapsed = vex::bench::NowSeconds() - start;
  const double cpu = (vex::bench::CpuSeconds(agentProcess) - cpuBefore) / elapsed * 100;
  const long beyondRegion = vex::bench::StatusKb(agentProcess, "VmRSS") - vex::bench::StatusKb(agentProcess, "RssShmem");
  stopping = true;
  poller.join();
  vex::PostToThread(agent, vex::AGENT_MSG_QUIT, 0, 0);
  waitpid(agentProcess, nullptr, 0);
  // The clients' threads and queues go with the process.
  vex::bench::RemoveFolder(folder);
  if (pump) std::printf("mb_per_s %.3f\n", bytes / elapsed / 1e6);
  std::printf("agent_cpu_percent %.2f\n", cpu);
  if (!pump) std::printf("resident_beyond_region_kb %ld\n", beyondRegion);
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "bare" && argc > 2) return Bare(std::atof(argv[2]));
  if ((mode == "pump" || mode == "idle") && argc > 4)
    return WithAgent(mode == "pump", std::atoi(argv[2]), std::atof(argv[3]), argv[4],
                     argc > 5 ? std::atof(argv[5]) : DEFAULT_POLL_MS);
  std::fprintf(stderr, "usage: agent_load pump N SECONDS BIN [POLL_MS] | bare SECONDS | idle N SECONDS BIN\n");
  return 2;
}
