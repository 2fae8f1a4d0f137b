/*
 * Opens the simulator's line, either a real serial device or a pseudo-terminal reached through a
 * symbolic link, and closes it again. Both open functions fill the caller's line only after
 * everything has succeeded, and release what they opened on failure. Later calls tell the two
 * kinds apart by peerFd, which is open only for a pseudo-terminal.
 */
#include "tools/terminal_simulator/serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vex {

namespace {

// Reads errno, so it must run before any clean-up call that could change it.
std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

bool MakeRaw(int fd, speed_t speed) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  cfmakeraw(&settings);
  // CLOCAL ignores the modem control lines, so a cable without carrier detect works; CREAD enables
  // the receiver.
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

struct SpeedPair {
  std::int32_t rate;
  speed_t code;
};

// Searched in both directions: rate to code when opening a device, code to rate in LineBaudRate.
constexpr SpeedPair SPEEDS[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

bool SpeedFor(std::int32_t baudRate, speed_t& speed) {
  for (const SpeedPair& p : SPEEDS) {
    if (p.rate == baudRate) {
      speed = p.code;
      return true;
    }
  }
  return false;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  // Marking the descriptor closed makes a second call harmless and keeps a reused number from
  // being closed by mistake.
  fd = -1;
}

// Points linkPath at target, replacing a symbolic link already there in one
// step; anything else at linkPath is left alone and refused.
bool PlaceLink(const std::string& target, const std::string& linkPath, std::string& error) {
  std::error_code ec;
  const std::filesystem::path link(linkPath);
  // The error code is ignored here because a missing folder makes symlink fail below, with a
  // reason.
  if (link.has_parent_path()) std::filesystem::create_directories(link.parent_path(), ec);
  struct stat existing {};
  // lstat looks at the link itself, so a link whose target is gone still counts as replaceable.
  if (lstat(linkPath.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
    error = linkPath + " exists and is not a symbolic link";
    return false;
  }
  // The temporary link is in the same folder as the final one, so rename can replace the old link
  // atomically and clients never find the path missing. The process id keeps two simulators from
  // using the same temporary name.
  const std::string temporary = linkPath + ".new" + std::to_string(getpid());
  // A leftover of the same name would make symlink fail.
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0) {
    error = Reason("cannot create link " + temporary);
    return false;
  }
  if (rename(temporary.c_str(), linkPath.c_str()) != 0) {
    error = Reason("cannot place link " + linkPath);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool OpenLinkedPseudoTerminal(const std::string& linkPath, SerialLine& line, std::string& error) {
  SerialLine opened;
  opened.fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (opened.fd < 0) {
    error = Reason("posix_openpt");
    return false;
  }
  char name[PATH_MAX] = {};
  if (grantpt(opened.fd) != 0 || unlockpt(opened.fd) != 0 ||
      ptsname_r(opened.fd, name, sizeof name) != 0) {
    error = Reason("pseudo-terminal set-up");
    CloseFd(opened.fd);
    return false;
  }
  opened.peerName = name;
  // Holding the other side open keeps the line up while clients come and go:
  // without any opener the master side reports errors instead of waiting.
  opened.peerFd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (opened.peerFd < 0 || !MakeRaw(opened.peerFd, B9600) ||
      fcntl(opened.fd, F_SETFL, O_NONBLOCK) != 0) {
    error = Reason("cannot prepare " + opened.peerName);
    CloseFd(opened.peerFd);
    CloseFd(opened.fd);
    return false;
  }
  if (!PlaceLink(opened.peerName, linkPath, error)) {
    CloseFd(opened.peerFd);
    CloseFd(opened.fd);
    return false;
  }
  // Recorded only once the link is in place, because CloseSerialLine takes a non-empty path as a
  // link to remove.
  opened.linkPath = linkPath;
  line = opened;
  return true;
}

bool OpenSerialDevice(const std::string& path, std::int32_t baudRate, SerialLine& line,
                      std::string& error) {
  speed_t speed{};
  if (!SpeedFor(baudRate, speed)) {
    error = "unsupported baud rate " + std::to_string(baudRate);
    return false;
  }
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = Reason("cannot open " + path);
    return false;
  }
  if (!MakeRaw(fd, speed)) {
    error = Reason("cannot set up " + path);
    close(fd);
    return false;
  }
  // Discards bytes queued before the settings took effect, which may have been received at another
  // speed.
  tcflush(fd, TCIOFLUSH);
  line = SerialLine{};
  line.fd = fd;
  return true;
}

int PendingForPeer(const SerialLine& line) {
  int pending = 0;
  // What the simulator writes becomes input on the peer side, so this counts the bytes no client
  // has read yet. A real device has no peer side and gives 0.
  if (line.peerFd < 0 || ioctl(line.peerFd, FIONREAD, &pending) != 0) return 0;
  return pending;
}

void DrainDevice(const SerialLine& line) {
  // Waits until a real device has sent its output; a pseudo-terminal is skipped.
  if (line.peerFd < 0 && line.fd >= 0) tcdrain(line.fd);
}

std::int32_t LineBaudRate(const SerialLine& line) {
  termios settings{};
  // Clients set their speed on the peer side of a pseudo-terminal, so the settings are read there.
  // A speed not in the table gives 0.
  const int fd = line.peerFd >= 0 ? line.peerFd : line.fd;
  if (fd < 0 || tcgetattr(fd, &settings) != 0) return 0;
  const speed_t code = cfgetospeed(&settings);
  for (const SpeedPair& p : SPEEDS) {
    if (p.code == code) return p.rate;
  }
  return 0;
}

void CloseSerialLine(SerialLine& line) {
  if (!line.linkPath.empty()) {
    char target[PATH_MAX] = {};
    const ssize_t n = readlink(line.linkPath.c_str(), target, sizeof target - 1);
    // The link is removed only if it still points to this pseudo-terminal, since another simulator
    // may have replaced it. This is done before closing, because the system can give the
    // terminal's name to a new one afterwards.
    if (n > 0 && line.peerName == std::string(target, static_cast<std::size_t>(n))) {
      unlink(line.linkPath.c_str());
    }
    line.linkPath.clear();
  }
  CloseFd(line.peerFd);
  CloseFd(line.fd);
}

}  // namespace vex
