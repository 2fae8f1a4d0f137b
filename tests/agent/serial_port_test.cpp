// The serial port over pseudo-terminals: the test holds the master side, the
// port opens the slave side as its line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "agent/serial_port.h"
#include "agent/unix/serial_port_name.h"
#include "channel/module.h"
#include "channel/system_error.h"
#include "tests/support/pseudo_terminal.h"

namespace vex {
namespace {

constexpr int WAIT_LIMIT_MS = 5000;
constexpr uid_t NOBODY = 65534;

using test::PseudoTerminal;

void OpenLine(CSerialPort& port, const std::string& name, std::int32_t baudRate) {
  port.Open(name.c_str(), baudRate, PARITY_NONE, 8, STOP_BITS_ONE, FLOW_CONTROL_NONE, false);
}

// The error code of a failed open, or 0 when the open succeeded.
int OpenError(CSerialPort& port, const std::string& name, std::int32_t baudRate,
              std::string* text = nullptr) {
  try {
    OpenLine(port, name, baudRate);
  } catch (const CSerialException& failure) {
    if (text != nullptr) *text = failure.messageText();
    return failure.errorCode();
  }
  return 0;
}

void WriteAll(int fd, const std::vector<unsigned char>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(put, 0) << SystemErrorText(errno);
    done += static_cast<std::size_t>(put);
  }
}

// Reads count bytes from fd, or fewer when WAIT_LIMIT_MS passes.
std::vector<unsigned char> ReadFromMaster(int fd, std::size_t count) {
  std::vector<unsigned char> bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_LIMIT_MS);
  while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    unsigned char chunk[512];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

// Waits until the port reports at least count bytes waiting; returns the last count.
std::uint32_t WaitForQueued(CSerialPort& port, std::uint32_t count) {
  std::uint32_t waiting = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_LIMIT_MS);
  while ((waiting = port.InputQueueCount()) < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return waiting;
}

std::vector<unsigned char> EveryByteValue() {
  std::vector<unsigned char> bytes(256);
  for (int value = 0; value < 256; ++value) bytes[static_cast<std::size_t>(value)] = static_cast<unsigned char>(value);
  return bytes;
}

// Tries an open in a child process (as another user when asUser is not the
// current one). Returns the child's error code, 0 for success, or -1 when it gave none.
int OpenErrorInChild(const std::string& path, uid_t asUser) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    if (asUser != getuid()) {
      if (setgid(asUser) != 0 || setuid(asUser) != 0) _exit(2);
      prctl(PR_SET_DUMPABLE, 1);  // keeps /proc/self readable after the switch
    }
    CSerialPort port;
    const int code = OpenError(port, path, 9600);
    const ssize_t put = write(pipeFds[1], &code, sizeof code);
    _exit(put == sizeof code ? 0 : 3);
  }
  close(pipeFds[1]);
  int code = -1;
  pollfd ready{pipeFds[0], POLLIN, 0};
  if (child > 0 && poll(&ready, 1, WAIT_LIMIT_MS) > 0) {
    if (read(pipeFds[0], &code, sizeof code) != sizeof code) code = -1;
  }
  close(pipeFds[0]);
  if (child > 0) {
    kill(child, SIGKILL);  // no effect on a child that has ended
    waitpid(child, nullptr, 0);
  }
  return code;
}

TEST(PortDevicePath, NamesMapToDevices) {
  const std::string map = "/opt/agent/ports";
  const auto mapHolds = [&](const std::string& entry) {
    return entry == map + "/COM3" || entry == map + "/LINE";
  };
  struct Case {
    const char* portName;
    std::string device;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},         // a device path stands as it is
      {"lines/tty0", "lines/tty0"},             // any '/' makes a path
      {"\\\\.\\/dev/ttyACM1", "\\\\.\\/dev/ttyACM1"},
      {"COM3", map + "/COM3"},                  // the map's link wins over the COMn rule
      {"\\\\.\\COM3", map + "/COM3"},           // the device-namespace prefix goes
      {"LINE", map + "/LINE"},                  // any name may be mapped
      {"COM1", "/dev/ttyS0"},                   // COMn outside the map
      {"\\\\.\\COM12", "/dev/ttyS11"},
      {"COM0", map + "/COM0"},                  // not of the form COMn: its absent map entry
      {"COM03", map + "/COM03"},
      {"COM4X", map + "/COM4X"},
      {"com2", map + "/com2"},
      {"\\\\.\\", ""},                          // nothing left names no device
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PortDevicePath(c.portName, map, mapHolds), c.device) << c.portName;
  }
}

TEST(SerialPort, BytesPassBothWaysUnchanged) {
  PseudoTerminal line;
  ASSERT_TRUE(line.ok());
  CSerialPort port;
  OpenLine(port, line.slavePath(), 115200);
  ASSERT_TRUE(port.IsOpen());
  const std::vector<unsigned char> every = EveryByteValue();

  WriteAll(line.master(), every);
  ASSERT_EQ(WaitForQueued(port, 256), 256u);
  std::vector<unsigned char> received(256);
  std::uint32_t got = 0;
  while (got < 256) got += port.Read(received.data() + got, 256 - got);
  EXPECT_EQ(received, every);
  EXPECT_EQ(port.InputQueueCount(), 0u);

  EXPECT_EQ(port.Write(every.data(), 256), 256u);
  EXPECT_EQ(ReadFromMaster(line.master(), 256), every);
}

TEST(SerialPort, InputQueueCountTellsWaitingBytes) {
  PseudoTerminal line;
  ASSERT_TRUE(line.ok());
  CSerialPort port;
  OpenLine(port, line.slavePath(), 9600);
  EXPECT_EQ(port.InputQueueCount(), 0u);

  const std::vector<unsigned char> bytes(100, 0x5A);
  WriteAll(line.master(), bytes);
  ASSERT_EQ(WaitForQueued(port, 100), 100u);
  unsigned char buffer[10240];
  // Asked for more than is waiting, a read returns at once with what is there.
  EXPECT_EQ(port.Read(buffer, sizeof buffer), 100u);
  EXPECT_EQ(port.InputQueueCount(), 0u);
}

TEST(SerialPort, OpenSetsRawEightNoneOneWithoutFlowControl) {
  const struct {
    std::int32_t baudRate;
    speed_t code;
  } speeds[] = {{9600, B9600}, {115200, B115200}, {1200, B1200}};
  for (const auto& speed : speeds) {
    PseudoTerminal line;
    ASSERT_TRUE(line.ok());
    // A cooked line with flow control, and settings the port must leave alone.
    termios cooked = line.Settings();
    cooked.c_iflag |= ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | IXANY | BRKINT | PARMRK;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ECHONL | ISIG | IEXTEN | ECHOCTL;
    cooked.c_cflag |= CRTSCTS | CSTOPB | HUPCL;
    cooked.c_cc[VINTR] = 0x07;
    cfsetispeed(&cooked, B2400);
    cfsetospeed(&cooked, B2400);
    line.SetSettings(cooked);
    ASSERT_EQ(line.Settings().c_lflag & ICANON, static_cast<tcflag_t>(ICANON));
    ASSERT_EQ(line.Settings().c_cflag & CRTSCTS, static_cast<tcflag_t>(CRTSCTS));

    CSerialPort port;
    OpenLine(port, line.slavePath(), speed.baudRate);
    const termios s = line.Settings();
    EXPECT_EQ(s.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | IXANY | BRKINT | PARMRK), 0u);
    EXPECT_EQ(s.c_oflag & OPOST, 0u);
    EXPECT_EQ(s.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(s.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(s.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(s.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(s.c_cc[VMIN], 1);
    EXPECT_EQ(s.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&s), speed.code) << speed.baudRate;
    EXPECT_EQ(cfgetispeed(&s), speed.code) << speed.baudRate;
    // Untouched: the modem-control and echo-style flags and the control characters.
    EXPECT_EQ(s.c_cflag & HUPCL, static_cast<tcflag_t>(HUPCL));
    EXPECT_EQ(s.c_oflag & ONLCR, static_cast<tcflag_t>(ONLCR));
    EXPECT_EQ(s.c_lflag & ECHOCTL, static_cast<tcflag_t>(ECHOCTL));
    EXPECT_EQ(s.c_cc[VINTR], 0x07);
  }
}

TEST(SerialPort, HeldPortCannotBeOpenedAgain) {
  PseudoTerminal line;
  ASSERT_TRUE(line.ok());
  // Lets another user reach the line, so that only the agent's hold keeps it out.
  ASSERT_EQ(chmod(line.slavePath().c_str(), 0666), 0);
  {
    CSerialPort holder;
    OpenLine(holder, line.slavePath(), 9600);
    ASSERT_TRUE(holder.IsOpen());

    CSerialPort second;
    std::string text;
    EXPECT_EQ(OpenError(second, line.slavePath(), 9600, &text), EBUSY);
    EXPECT_EQ(text, SystemErrorText(EBUSY));
    EXPECT_FALSE(second.IsOpen());

    EXPECT_EQ(OpenErrorInChild(line.slavePath(), getuid()), EBUSY);
    if (getuid() == 0) {
      EXPECT_EQ(OpenErrorInChild(line.slavePath(), NOBODY), EBUSY);
    }

    // The holder's line still works.
    const std::vector<unsigned char> bytes{1, 2, 3};
    EXPECT_EQ(holder.Write(bytes.data(), 3), 3u);
    EXPECT_EQ(ReadFromMaster(line.master(), 3), bytes);
  }
  // Once the holder is gone, the port can be opened again, by anyone.
  EXPECT_EQ(OpenErrorInChild(line.slavePath(), getuid()), 0);
  if (getuid() == 0) {
    EXPECT_EQ(OpenErrorInChild(line.slavePath(), NOBODY), 0);
  }
}

TEST(SerialPort, MissingDeviceFailsAsNotFound) {
  const std::string names[] = {"/dev/vex-no-such-line-" + std::to_string(getpid()),
                               "VEXNOSUCHPORT" + std::to_string(getpid())};
  for (const std::string& name : names) {
    CSerialPort port;
    std::string text;
    EXPECT_EQ(OpenError(port, name, 9600, &text), ENOENT) << name;
    EXPECT_EQ(text, SystemErrorText(ENOENT));
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(port.IsOpen());
  }
}

// The user that holders and openers in children run as: an ordinary user, since
// root is exempt from the kernel's exclusive-open rule that this is about.
uid_t OrdinaryUser() { return getuid() == 0 ? NOBODY : getuid(); }

// Opens the port in a child as asUser and keeps it open until killed. The
// child's pid once its open succeeded, else -1.
pid_t HoldInChild(const std::string& path, uid_t asUser) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    if (asUser != getuid() && (setgid(asUser) != 0 || setuid(asUser) != 0)) _exit(2);
    CSerialPort port;
    int code = OpenError(port, path, 9600);
    if (write(pipeFds[1], &code, sizeof code) != sizeof code) _exit(3);
    for (;;) pause();
  }
  close(pipeFds[1]);
  int code = -1;
  pollfd ready{pipeFds[0], POLLIN, 0};
  if (child > 0 && poll(&ready, 1, WAIT_LIMIT_MS) > 0 && read(pipeFds[0], &code, sizeof code) != sizeof code)
    code = -1;
  close(pipeFds[0]);
  if (child > 0 && code != 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

TEST(SerialPort, AHolderKilledOnALineThatOutlivesItLeavesTheLineToTheNextOpener) {
  PseudoTerminal line;  // the master stays open, as a bridge or simulator keeps it
  ASSERT_TRUE(line.ok());
  ASSERT_EQ(chmod(line.slavePath().c_str(), 0666), 0);
  const uid_t user = OrdinaryUser();
  for (int round = 0; round < 2; ++round) {
    const pid_t holder = HoldInChild(line.slavePath(), user);
    ASSERT_GT(holder, 0) << round;
    EXPECT_EQ(OpenErrorInChild(line.slavePath(), user), EBUSY) << round;
    // Killed: no close of its own runs.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(OpenErrorInChild(line.slavePath(), user), 0) << round;
  }
}

TEST(SerialPort, RefusedSpeedKeepsPortOpenRawAtTheSpeedItHad) {
  for (std::int32_t baudRate : {0, -1, -9600, 12345}) {
    PseudoTerminal line;
    ASSERT_TRUE(line.ok());
    // A cooked line, as a terminal device starts out: echo, line editing, CR/LF
    // translation, flow control.
    termios cooked = line.Settings();
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST;
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_cflag |= CRTSCTS | PARENB;
    cfsetispeed(&cooked, B2400);
    cfsetospeed(&cooked, B2400);
    line.SetSettings(cooked);
    CSerialPort port;
    std::string text;
    EXPECT_EQ(OpenError(port, line.slavePath(), baudRate, &text), EINVAL) << baudRate;
    EXPECT_EQ(text, SystemErrorText(EINVAL));
    ASSERT_TRUE(port.IsOpen()) << baudRate;
    const termios after = line.Settings();
    EXPECT_EQ(after.c_iflag & (ICRNL | IXON), 0u) << baudRate;
    EXPECT_EQ(after.c_oflag & OPOST, 0u) << baudRate;
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << baudRate;
    EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << baudRate;
    EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u) << baudRate;
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B2400)) << baudRate;
    EXPECT_EQ(cfgetispeed(&after), static_cast<speed_t>(B2400)) << baudRate;

    // Still held, and the bytes pass unchanged both ways: nothing echoed back.
    CSerialPort second;
    EXPECT_EQ(OpenError(second, line.slavePath(), 9600), EBUSY);
    port.SetQueueSizes(10000, 10000);
    const std::vector<unsigned char> bytes{'o', 'k', '\n'};
    EXPECT_EQ(port.Write(bytes.data(), 3), 3u);
    EXPECT_EQ(ReadFromMaster(line.master(), 3), bytes);
    const std::vector<unsigned char> reply{'\r', 'x', '\n'};
    WriteAll(line.master(), reply);
    ASSERT_EQ(WaitForQueued(port, 3), 3u);
    std::vector<unsigned char> got(3);
    EXPECT_EQ(port.Read(got.data(), 3), 3u);
    EXPECT_EQ(got, reply);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pollfd echoed{line.master(), POLLIN, 0};
    EXPECT_EQ(poll(&echoed, 1, 0), 0) << "the line echoed the terminal's bytes back";
  }
}

TEST(SerialPort, MappedNameOpensTheLinkedLine) {
  PseudoTerminal line;
  ASSERT_TRUE(line.ok());
  const std::string map = ProgramFolder() + "/" + PORT_MAP_FOLDER;
  mkdir(map.c_str(), 0755);  // shared with other tests; left in place
  const std::string name = "VEXTEST" + std::to_string(getpid());
  const std::string link = map + "/" + name;
  unlink(link.c_str());
  ASSERT_EQ(symlink(line.slavePath().c_str(), link.c_str()), 0) << SystemErrorText(errno);

  for (const std::string& portName : {name, "\\\\.\\" + name}) {
    CSerialPort port;
    OpenLine(port, portName, 19200);
    ASSERT_TRUE(port.IsOpen()) << portName;
    const termios settings = line.Settings();
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B19200));
    const std::vector<unsigned char> bytes{'\r', '\n', 0xFF};
    EXPECT_EQ(port.Write(bytes.data(), 3), 3u);
    EXPECT_EQ(ReadFromMaster(line.master(), 3), bytes);
  }

  // A link whose device is gone fails as a missing device.
  line.CloseMaster();
  CSerialPort port;
  EXPECT_EQ(OpenError(port, name, 9600), ENOENT);
  unlink(link.c_str());
}

TEST(SerialPort, OperationsOnAPortNotOpenFail) {
  CSerialPort port;
  EXPECT_FALSE(port.IsOpen());
  unsigned char byte = 0;
  const auto code = [](auto operation) {
    try {
      operation();
    } catch (const CSerialException& failure) {
      return failure.errorCode();
    }
    return 0;
  };
  EXPECT_EQ(code([&] { port.SetQueueSizes(10000, 10000); }), EBADF);
  EXPECT_EQ(code([&] { port.InputQueueCount(); }), EBADF);
  EXPECT_EQ(code([&] { port.Read(&byte, 1); }), EBADF);
  EXPECT_EQ(code([&] { port.Write(&byte, 1); }), EBADF);
}

TEST(SerialPort, HungUpLineFailsReadsInsteadOfReturningNothing) {
  PseudoTerminal line;
  ASSERT_TRUE(line.ok());
  CSerialPort port;
  OpenLine(port, line.slavePath(), 9600);
  line.CloseMaster();
  unsigned char buffer[16];
  try {
    port.Read(buffer, sizeof buffer);
    ADD_FAILURE() << "read of a hung-up line returned";
  } catch (const CSerialException& failure) {
    EXPECT_EQ(failure.errorCode(), EIO);
  }
}

}  // namespace
}  // namespace vex
