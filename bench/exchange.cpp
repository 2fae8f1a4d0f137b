// A framed exchange with a terminal that answers at once, on a
// pseudo-terminal: the terminal simulator plays terminal 5. "library" loads
// the library from BIN as a host does and times EMBUDP_SEND + EMBUDP_READ;
// "direct" owns the line itself, writes the same frame and reads the reply
// off the line. Prints the median and the 95th percentile in milliseconds.
//
// With PACED, the simulator sends its reply at the line's own pace (one byte
// each 10 bit times of the speed the line was opened at), and the direct
// program opens the line at BAUD too.
//
// usage: exchange library|direct BIN SIMULATOR [EXCHANGES] [BAUD] [paced]
#include <dlfcn.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "link/terminal_frame.h"
#include "link/vexlink.h"

namespace {

constexpr std::uint16_t ADDRESS = 5;
const std::uint8_t PAYLOAD[] = {'a', 'b', 'c'};

std::vector<double> ThroughLibrary(const std::string& folder, int exchanges, std::int32_t baud) {
  void* library = dlopen((folder + "/libvexlink.so").c_str(), RTLD_NOW);
  if (library == nullptr) vex::bench::Fail(dlerror());
  const auto init = reinterpret_cast<EMBUDP_INIT_FUNCTION>(dlsym(library, "EMBUDP_INIT"));
  const auto close = reinterpret_cast<EMBUDP_CLOSE_FUNCTION>(dlsym(library, "EMBUDP_CLOSE"));
  const auto send = reinterpret_cast<EMBUDP_SEND_FUNCTION>(dlsym(library, "EMBUDP_SEND"));
  const auto read = reinterpret_cast<EMBUDP_READ_FUNCTION>(dlsym(library, "EMBUDP_READ"));
  void* handle = init("COM7", ADDRESS, baud);
  if (handle == nullptr) vex::bench::Fail("EMBUDP_INIT");
  std::vector<double> times;
  std::uint8_t reply[64];
  for (int i = 0; i < exchanges; ++i) {
    const double start = vex::bench::NowSeconds();
    if (send(handle, PAYLOAD, sizeof PAYLOAD) != 11) vex::bench::Fail("EMBUDP_SEND");
    if (read(handle, reply, sizeof reply, 2000) != 3) vex::bench::Fail("EMBUDP_READ");
    times.push_back((vex::bench::NowSeconds() - start) * 1e3);
  }
  close(handle);
  return times;
}

std::vector<double> Direct(const std::string& device, int exchanges, std::int32_t baud) {
  const int line = open(device.c_str(), O_RDWR | O_NOCTTY);
  if (line < 0) vex::bench::Fail("open line");
  vex::bench::MakeRaw(line);
  termios settings{};
  tcgetattr(line, &settings);
  cfsetspeed(&settings, baud == 9600 ? B9600 : B115200);
  tcsetattr(line, TCSANOW, &settings);
  std::uint8_t frame[64];
  const std::int32_t length = vex::BuildTerminalFrame(ADDRESS, PAYLOAD, sizeof PAYLOAD, frame, sizeof frame);
  std::vector<double> times;
  std::uint8_t reply[64];
  for (int i = 0; i < exchanges; ++i) {
    const double start = vex::bench::NowSeconds();
    if (write(line, frame, static_cast<std::size_t>(length)) != length) vex::bench::Fail("write");
    for (ssize_t got = 0; got < length;) {
      const ssize_t n = read(line, reply + got, sizeof reply - static_cast<std::size_t>(got));
      if (n <= 0) vex::bench::Fail("read");
      got += n;
    }
    times.push_back((vex::bench::NowSeconds() - start) * 1e3);
  }
  ::close(line);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: exchange library|direct BIN SIMULATOR [EXCHANGES] [BAUD] [paced]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string bin = argv[2];
  const int exchanges = argc > 4 ? std::atoi(argv[4]) : 50;
  const std::int32_t baud = argc > 5 ? std::atoi(argv[5]) : 115200;
  const std::string folder = vex::bench::MakeWorkFolder();
  vex::bench::CopyFile(bin + "/vexhub.dll", folder + "/vexhub.dll");
  vex::bench::CopyFile(bin + "/libvexlink.so", folder + "/libvexlink.so");
  const std::string link = folder + "/ports/COM7";
  std::vector<std::string> simulatorCommand{argv[3], "--link", link, "--address", std::to_string(ADDRESS),
                                            "--exit-after-seconds", "600"};
  if (argc > 6 && std::string(argv[6]) == "paced") simulatorCommand.push_back("--line-rate");
  const pid_t simulator = vex::bench::Spawn(simulatorCommand, folder + "/wire.log");
  if (!vex::bench::AwaitText(folder + "/wire.log", "READY")) vex::bench::Fail("simulator not ready");
  const std::vector<double> times =
      mode == "direct" ? Direct(link, exchanges, baud) : ThroughLibrary(folder, exchanges, baud);
  vex::bench::EndChild(simulator);
  vex::bench::EndAgents(folder);
  vex::bench::RemoveFolder(folder);
  std::printf("p50_ms %.3f\n", vex::bench::Percentile(times, 0.5));
  std::printf("p95_ms %.3f\n", vex::bench::Percentile(times, 0.95));
  return 0;
}
