// The agent's serial port over termios. The open is exclusive between agents,
// the line is raw 8-bit, and every failure throws CSerialException with errno.
#include "agent/serial_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "agent/unix/network_port.h"
#include "agent/unix/serial_port_name.h"
#include "channel/module.h"

namespace vex {

namespace {

constexpr std::string_view DEVICE_NAMESPACE_PREFIX = "\\\\.\\";
constexpr std::string_view COM_PREFIX = "COM";
// More digits than any COM number, fewer than overflow an int.
constexpr std::size_t MAX_COM_DIGITS = 6;

constexpr int MIN_DATA_BITS = 5;
constexpr int MAX_DATA_BITS = 8;

struct SpeedCode {
  std::int32_t baudRate;
  speed_t code;
};

// Speeds the system can set. B0 is left out on purpose: it means "hang up".
constexpr SpeedCode SUPPORTED_SPEEDS[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000},
    {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
#endif
};

constexpr tcflag_t DATA_BITS_FLAGS[] = {CS5, CS6, CS7, CS8};

// Input processing that a binary line must not have: break turned into a flush
// and a signal, 0xFF doubled as a parity mark, bit 8 stripped, CR/LF translated,
// case folded, XON/XOFF flow control.
constexpr tcflag_t RAW_INPUT_CLEARED =
    BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF | IXANY;
constexpr tcflag_t RAW_OUTPUT_CLEARED = OPOST;
// No line editing, echo, signal characters or extended input processing.
constexpr tcflag_t RAW_LOCAL_CLEARED = ICANON | ECHO | ECHONL | ISIG | IEXTEN;
constexpr tcflag_t FRAME_FLAGS = CSIZE | PARENB | CSTOPB | CRTSCTS;
// CREAD: without it the receiver is off and nothing arrives. CLOCAL: the modem
// lines do not gate the data, as on a Windows port, so a missing carrier neither
// hangs the line up nor blocks it.
constexpr tcflag_t LINE_ON = CREAD | CLOCAL;

[[noreturn]] void Fail(int errorCode) { throw CSerialException(errorCode); }

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

bool SpeedCodeFor(std::int32_t baudRate, speed_t* code) {
  for (const SpeedCode& speed : SUPPORTED_SPEEDS) {
    if (speed.baudRate == baudRate) {
      *code = speed.code;
      return true;
    }
  }
  return false;
}

// Whether the driver kept what was asked for; tcsetattr succeeds when it took
// any part of the request.
bool SettingsTaken(const termios& asked, const termios& applied) {
  return cfgetispeed(&applied) == cfgetispeed(&asked) &&
         cfgetospeed(&applied) == cfgetospeed(&asked) &&
         (applied.c_iflag & RAW_INPUT_CLEARED) == (asked.c_iflag & RAW_INPUT_CLEARED) &&
         (applied.c_oflag & RAW_OUTPUT_CLEARED) == (asked.c_oflag & RAW_OUTPUT_CLEARED) &&
         (applied.c_lflag & RAW_LOCAL_CLEARED) == (asked.c_lflag & RAW_LOCAL_CLEARED) &&
         (applied.c_cflag & (FRAME_FLAGS | LINE_ON)) == (asked.c_cflag & (FRAME_FLAGS | LINE_ON)) &&
         applied.c_cc[VMIN] == asked.c_cc[VMIN] && applied.c_cc[VTIME] == asked.c_cc[VTIME];
}

// Reads the line's settings, changes only what the port's contract names and
// writes them back. A speed the system cannot set still leaves the line raw
// (8N1, no echo, no flow control) at the speed it had, then fails: a line left
// cooked would echo the terminals' bytes back and never deliver a reply. A
// request the driver refuses leaves the previous settings in force.
void ApplyLineSettings(int fd, std::int32_t baudRate, int parityCode, int dataBits,
                       int stopBitCode, int flowControlCode) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) Fail(errno);
  const termios previous = settings;

  // Only the codes the agent uses have a meaning here; others are refused.
  if (dataBits < MIN_DATA_BITS || dataBits > MAX_DATA_BITS || parityCode != PARITY_NONE ||
      stopBitCode != STOP_BITS_ONE || flowControlCode != FLOW_CONTROL_NONE) {
    Fail(EINVAL);
  }
  speed_t speed = B0;
  const bool speedKnown = SpeedCodeFor(baudRate, &speed);

  settings.c_iflag &= ~RAW_INPUT_CLEARED;
  settings.c_oflag &= ~RAW_OUTPUT_CLEARED;
  settings.c_lflag &= ~RAW_LOCAL_CLEARED;
  // No parity, one stop bit, no RTS/CTS flow control. This system has no DSR
  // flow control or DSR sensitivity to clear.
  settings.c_cflag &= ~FRAME_FLAGS;
  settings.c_cflag |= DATA_BITS_FLAGS[dataBits - MIN_DATA_BITS] | LINE_ON;
  // A read waits for one byte and then returns what is there, without a timer.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (speedKnown && (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0))
    Fail(errno);

  if (tcsetattr(fd, TCSANOW, &settings) != 0) Fail(errno);
  termios applied{};
  if (tcgetattr(fd, &applied) != 0) Fail(errno);
  if (!SettingsTaken(settings, applied)) {
    tcsetattr(fd, TCSANOW, &previous);
    Fail(EINVAL);
  }
  if (!speedKnown) Fail(EINVAL);
}

// Closes fd after a failed step of the open and throws that step's error.
[[noreturn]] void AbandonOpen(int fd, int errorCode) {
  ::close(fd);
  Fail(errorCode);
}

bool ComNumber(std::string_view name, unsigned* number) {
  if (name.substr(0, COM_PREFIX.size()) != COM_PREFIX) return false;
  const std::string_view digits = name.substr(COM_PREFIX.size());
  if (digits.empty() || digits.size() > MAX_COM_DIGITS || digits[0] == '0') return false;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  *number = value;
  return true;
}

}  // namespace

std::string PortDevicePath(const std::string& portName, const std::string& portMapFolder,
                           const std::function<bool(const std::string&)>& mapHolds) {
  if (portName.find('/') != std::string::npos) return portName;
  std::string_view name = portName;
  if (name.substr(0, DEVICE_NAMESPACE_PREFIX.size()) == DEVICE_NAMESPACE_PREFIX) {
    name.remove_prefix(DEVICE_NAMESPACE_PREFIX.size());
  }
  // An empty name names no device (and must not open the map folder itself).
  if (name.empty()) return std::string();
  std::string entry = portMapFolder + "/" + std::string(name);
  if (mapHolds(entry)) return entry;
  unsigned number = 0;
  if (ComNumber(name, &number)) return SERIAL_DEVICE_PREFIX + std::to_string(number - 1);
  return entry;
}

std::string PortDevicePath(const std::string& portName) {
  return PortDevicePath(portName, ProgramFolder() + "/" + PORT_MAP_FOLDER,
                        [](const std::string& entry) {
                          struct stat status {};
                          return lstat(entry.c_str(), &status) == 0;
                        });
}

CSerialPort::~CSerialPort() { Close(); }

void CSerialPort::Close() {
  CloseNetworkLine(network_);
  network_ = nullptr;
  if (handle_ < 0) return;
  const int fd = Descriptor(handle_);
  handle_ = -1;
  ::close(fd);  // also drops the lock
}

void CSerialPort::Open(const char* portName, std::int32_t baudRate, int parityCode, int dataBits,
                       int stopBitCode, int flowControlCode, bool overlapped) {
  Close();
  // Every access here blocks; overlapped access is not offered.
  if (portName == nullptr || overlapped) Fail(EINVAL);

  const std::string path = PortDevicePath(portName);
  if (OpenIfNetworkPort(path, baudRate, parityCode, dataBits, stopBitCode, flowControlCode,
                        network_)) {
    return;
  }
  // Non-blocking so that the open does not wait for a carrier.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) Fail(errno);
  // The advisory lock keeps out every other agent, root included, and dies
  // with its holder however it ends. The terminal's own exclusive mode is not
  // used: it stays on a line whose other side outlives the holder (a
  // pseudo-terminal's master, a network bridge), and a killed agent would then
  // leave the line unopenable for every later agent but root's.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) AbandonOpen(fd, errno == EWOULDBLOCK ? EBUSY : errno);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) AbandonOpen(fd, errno);
  handle_ = fd;

  ApplyLineSettings(fd, baudRate, parityCode, dataBits, stopBitCode, flowControlCode);
}

bool CSerialPort::IsOpen() const { return handle_ >= 0 || network_ != nullptr; }

void CSerialPort::SetQueueSizes(std::uint32_t, std::uint32_t) {
  if (network_ != nullptr) return;
  // The kernel sizes a terminal's buffers itself and offers no request for
  // them; what is left is to fail as the request would on a port not open.
  if (fcntl(Descriptor(handle_), F_GETFD) < 0) Fail(errno);
}

std::uint32_t CSerialPort::InputQueueCount() {
  if (network_ != nullptr) return NetworkInputQueueCount(*network_);
  int waiting = 0;
  if (ioctl(Descriptor(handle_), FIONREAD, &waiting) != 0) Fail(errno);
  return static_cast<std::uint32_t>(waiting);
}

std::uint32_t CSerialPort::Read(void* buffer, std::uint32_t count) {
  if (network_ != nullptr) return NetworkRead(*network_, buffer, count);
  if (count == 0) return 0;
  for (;;) {
    const ssize_t got = ::read(Descriptor(handle_), buffer, count);
    if (got > 0) return static_cast<std::uint32_t>(got);
    // End of file: the line hung up. Returning 0 would leave a caller that
    // waits for queued bytes reading for ever.
    if (got == 0) Fail(EIO);
    if (errno != EINTR) Fail(errno);
  }
}

std::uint32_t CSerialPort::Write(const void* buffer, std::uint32_t count) {
  if (network_ != nullptr) return NetworkWrite(*network_, buffer, count);
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::uint32_t written = 0;
  while (written < count) {
    const ssize_t put = ::write(Descriptor(handle_), bytes + written, count - written);
    if (put > 0) {
      written += static_cast<std::uint32_t>(put);
    } else if (put == 0) {
      Fail(EIO);  // a blocking write that takes nothing would never finish
    } else if (errno != EINTR) {
      Fail(errno);
    }
  }
  return written;
}

}  // namespace vex
