// EMBUDP_INIT with no agent running, against how soon the agent program
// itself can be reached once started: the time from starting vexhub.dll to
// the first post its queue accepts. Milliseconds.
//
// usage: cold_start library|agent BIN
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "channel/agent_channel.h"
#include "channel/thread_queue.h"
#include "link/vexlink.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: cold_start library|agent BIN\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string bin = argv[2];
  const std::string folder = vex::bench::MakeWorkFolder();
  vex::bench::CopyFile(bin + "/vexhub.dll", folder + "/vexhub.dll");
  vex::bench::CopyFile(bin + "/libvexlink.so", folder + "/libvexlink.so");
  const vex::bench::Line line = vex::bench::OpenLine(folder + "/ports/COM9");
  double milliseconds = 0;
  if (mode == "agent") {
    vex::ThreadMessage message{};
    // Touches this thread's queue before the clock starts, so whatever its first use costs stays
    // out of the measured time.
    vex::PeekThreadQueue(message, vex::USER_MESSAGE_BASE, vex::USER_MESSAGE_BASE, vex::PeekMode::Keep);
    const double start = vex::bench::NowSeconds();
    const pid_t agent = vex::bench::Spawn({folder + "/vexhub.dll", "COM9", "115200"}, "/dev/null");
    // The child's process id serves as its main thread's id, as on Linux. Posts repeat until one
    // is accepted; the 100 microsecond pause limits how finely that moment is seen, and more than
    // ten seconds without success fails the run.
    while (vex::PostToThread(static_cast<vex::ThreadId>(agent), vex::AGENT_MSG_POLL, vex::CurrentThreadId(), 0)
               .status != vex::PostStatus::Posted) {
      if (vex::bench::NowSeconds() - start > 10) vex::bench::Fail("agent never reachable");
      usleep(100);
    }
    milliseconds = (vex::bench::NowSeconds() - start) * 1e3;
    // Quit is posted after the time is taken, and the child is reaped before its folder is
    // removed.
    vex::PostToThread(static_cast<vex::ThreadId>(agent), vex::AGENT_MSG_QUIT, 0, 0);
    waitpid(agent, nullptr, 0);
  } else {
    // Loaded before the clock starts, with RTLD_NOW binding the symbols up front, so the timing
    // covers the EMBUDP_INIT call alone.
    void* library = dlopen((folder + "/libvexlink.so").c_str(), RTLD_NOW);
    if (library == nullptr) vex::bench::Fail(dlerror());
    const auto init = reinterpret_cast<EMBUDP_INIT_FUNCTION>(dlsym(library, "EMBUDP_INIT"));
    const auto close = reinterpret_cast<EMBUDP_CLOSE_FUNCTION>(dlsym(library, "EMBUDP_CLOSE"));
    const double start = vex::bench::NowSeconds();
    void* handle = init("COM9", 5, 115200);
    // Taken before the handle is checked, so only the call is timed; 0.0125 s becomes 12.5.
    milliseconds = (vex::bench::NowSeconds() - start) * 1e3;
    if (handle == nullptr) vex::bench::Fail("EMBUDP_INIT");
    close(handle);
    vex::bench::EndAgents(folder);
  }
  vex::bench::RemoveFolder(folder);
  std::printf("ms %.3f\n", milliseconds);
  return 0;
}
