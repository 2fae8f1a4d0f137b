// A host process for the fault suite: loads libvexlink.so from its own folder
// as a host does and plays one part, printing one line per event, flushed at
// once, so that the test can follow it and kill it at any point.
//
//   fault_host open PORT BAUD FIRST COUNT [DESCRIPTORS]
//       opens COUNT handles for the addresses FIRST, FIRST+1, ...:
//       "open ADDR ok|null MS" each, then "ready OPENED"; holds them until its
//       standard input ends, then closes them and prints "closed". With
//       DESCRIPTORS, the process may have that many open descriptors.
//   fault_host open-spare PORT BAUD ADDR SPARE
//       opens one handle with only SPARE more descriptors allowed:
//       "open ADDR ok|null MS"; then, with the limit lifted, holds it until
//       its standard input ends, closes it and prints "closed".
//   fault_host exchanges PORT BAUD ADDR SECONDS TIMEOUT
//       one handle; framed exchanges back to back for SECONDS: per exchange
//       "x N SENT SEND_MS GOT READ_MS ok|fail", then
//       "summary TOTAL OK MAX_SEND_MS MAX_READ_MS".
//   fault_host claim-slot PORT
//       takes the port's send slot as a client does before it posts its
//       packet, prints "claimed" and waits to be killed.
//   fault_host descriptor-limit PORT BAUD FIRST SPARE
//       one handle, then, with only SPARE more descriptors allowed, opens
//       until two in a row fail: "opened N" (handles in all), "idle-cpu-ms MS"
//       over one idle second still at the limit; then, with the limit lifted,
//       "threads N" and, after closing every handle, "threads-after-close N"
//       (threads beyond those the process had before its first open).
#include <dirent.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "channel/agent_channel.h"
#include "channel/module.h"
#include "channel/shared_region.h"
#include "tests/support/link_entry_points.h"

namespace {

using Clock = std::chrono::steady_clock;
using vex::test::LinkEntryPoints;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

template <typename Function>
void Look(void* library, const char* name, Function& out) {
  void* symbol = dlsym(library, name);
  std::memcpy(&out, &symbol, sizeof out);
}

bool Load(LinkEntryPoints& link) {
  void* library = dlopen((vex::ProgramFolder() + "/libvexlink.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  Look(library, "EMBUDP_INIT", link.init);
  Look(library, "EMBUDP_CLOSE", link.close);
  Look(library, "EMBUDP_SEND", link.send);
  Look(library, "EMBUDP_READ", link.read);
  return link.init != nullptr && link.close != nullptr && link.send != nullptr && link.read != nullptr;
}

void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int Number(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

void* OpenOne(const LinkEntryPoints& link, const char* port, int address, int baud) {
  const Clock::time_point start = Clock::now();
  void* handle = link.init(port, static_cast<std::uint16_t>(address), baud);
  Line("open %d %s %lld", address, handle != nullptr ? "ok" : "null", MsSince(start));
  return handle;
}

int Open(const LinkEntryPoints& link, char** argv) {
  const int baud = Number(argv[3]);
  const int first = Number(argv[4]);
  const int count = Number(argv[5]);
  if (argv[6] != nullptr) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(Number(argv[6]));
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
  }
  std::vector<void*> handles;
  for (int i = 0; i < count; ++i) {
    if (void* handle = OpenOne(link, argv[2], first + i, baud)) handles.push_back(handle);
  }
  Line("ready %zu", handles.size());
  char ignored[256];
  while (std::fgets(ignored, sizeof ignored, stdin) != nullptr) {
  }
  for (void* handle : handles) link.close(handle);
  Line("closed");
  return 0;
}

int OpenDescriptors();

int OpenWithSpare(const LinkEntryPoints& link, char** argv) {
  rlimit original{};
  getrlimit(RLIMIT_NOFILE, &original);
  rlimit tight = original;
  tight.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + Number(argv[5]));
  setrlimit(RLIMIT_NOFILE, &tight);
  void* handle = OpenOne(link, argv[2], Number(argv[4]), Number(argv[3]));
  setrlimit(RLIMIT_NOFILE, &original);
  char ignored[256];
  while (std::fgets(ignored, sizeof ignored, stdin) != nullptr) {
  }
  if (handle != nullptr) link.close(handle);
  Line("closed");
  return 0;
}

int Exchanges(const LinkEntryPoints& link, char** argv) {
  const int baud = Number(argv[3]);
  const int address = Number(argv[4]);
  const int seconds = Number(argv[5]);
  const int timeoutMs = Number(argv[6]);
  void* handle = OpenOne(link, argv[2], address, baud);
  if (handle == nullptr) return 1;
  const Clock::time_point begin = Clock::now();
  long long total = 0, ok = 0, maxSend = 0, maxRead = 0;
  while (MsSince(begin) < seconds * 1000LL) {
    char payload[64];
    const int length = std::snprintf(payload, sizeof payload, "soak %d %lld", address, total);
    Clock::time_point start = Clock::now();
    const int sent = link.send(handle, reinterpret_cast<const std::uint8_t*>(payload), length);
    const long long sendMs = MsSince(start);
    std::uint8_t reply[2048];
    start = Clock::now();
    const int got = link.read(handle, reply, sizeof reply, timeoutMs);
    const long long readMs = MsSince(start);
    const bool same = got == length && std::memcmp(reply, payload, static_cast<std::size_t>(length)) == 0;
    Line("x %lld %d %lld %d %lld %s", total, sent, sendMs, got, readMs, same ? "ok" : "fail");
    ++total;
    ok += same ? 1 : 0;
    if (sendMs > maxSend) maxSend = sendMs;
    if (readMs > maxRead) maxRead = readMs;
  }
  link.close(handle);
  Line("summary %lld %lld %lld %lld", total, ok, maxSend, maxRead);
  return 0;
}

int ClaimSlot(char** argv) {
  const vex::RegionHandle mapping = vex::OpenRegion(vex::RegionName(vex::PortNumberFromName(argv[2])));
  if (mapping == vex::INVALID_REGION) return 1;
  auto* region = static_cast<vex::AgentSharedRegion*>(vex::MapRegion(mapping, vex::REGION_SIZE));
  if (region == nullptr) return 1;
  // Waits for the slot to be free, as a client does, then takes it and never posts.
  while (!vex::TryClaimSendBuffer(*region, vex::SendOwnerMark(0xEE)))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Line("claimed");
  for (;;) pause();
}

int OpenDescriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  int count = 0;
  while (readdir(folder) != nullptr) ++count;
  closedir(folder);
  return count - 3;  // ".", ".." and the folder's own
}

int Threads() {
  DIR* folder = opendir("/proc/self/task");
  if (folder == nullptr) return -1;
  int count = 0;
  while (readdir(folder) != nullptr) ++count;
  closedir(folder);
  return count - 2;
}

long long CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// Waits up to a second for the threads of ended workers to leave the system's list.
int ThreadsOnceSettled(int expected) {
  int threads = Threads();
  for (int i = 0; i < 100 && threads != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    threads = Threads();
  }
  return threads;
}

int DescriptorLimit(const LinkEntryPoints& link, char** argv) {
  const int baud = Number(argv[3]);
  const int first = Number(argv[4]);
  const int spare = Number(argv[5]);
  std::vector<void*> handles;
  if (void* handle = OpenOne(link, argv[2], first, baud)) handles.push_back(handle);
  if (handles.empty()) return 1;
  // Counted beside the first handle's worker: a sanitizer's runtime starts a
  // thread of its own with the process's second thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int ownThreads = Threads() - 1;
  rlimit original{};
  getrlimit(RLIMIT_NOFILE, &original);
  // Open descriptors are numbered from 0 without gaps here, so the limit
  // leaves exactly spare more; it stays, as a process at its limit stays
  // there, while handles are opened until the opens fail and while the idle
  // second is measured.
  rlimit tight = original;
  tight.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + spare);
  setrlimit(RLIMIT_NOFILE, &tight);
  constexpr int MOST_OPENS = 64;
  int failures = 0;
  for (int i = 1; i <= MOST_OPENS && failures < 2; ++i) {
    void* handle = link.init(argv[2], static_cast<std::uint16_t>(first + i), baud);
    failures = handle != nullptr ? 0 : failures + 1;
    if (handle != nullptr) handles.push_back(handle);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long long before = CpuMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const long long idleCpuMs = CpuMs() - before;
  setrlimit(RLIMIT_NOFILE, &original);
  Line("opened %zu", handles.size());
  Line("idle-cpu-ms %lld", idleCpuMs);
  Line("threads %d", ThreadsOnceSettled(ownThreads + static_cast<int>(handles.size())) - ownThreads);
  for (void* handle : handles) link.close(handle);
  Line("threads-after-close %d", ThreadsOnceSettled(ownThreads) - ownThreads);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  LinkEntryPoints link;
  if (argc < 3) return 2;
  const std::string part = argv[1];
  if (part == "claim-slot") return ClaimSlot(argv);
  if (!Load(link)) {
    Line("cannot load the library: %s", dlerror());
    return 1;
  }
  if (part == "open" && (argc == 6 || argc == 7)) return Open(link, argv);
  if (part == "open-spare" && argc == 6) return OpenWithSpare(link, argv);
  if (part == "exchanges" && argc == 7) return Exchanges(link, argv);
  if (part == "descriptor-limit" && argc == 6) return DescriptorLimit(link, argv);
  return 2;
}
