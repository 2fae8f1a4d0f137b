/*
 * Opens the master side of a pseudo-terminal, puts the line in raw mode and moves bytes over it
 * with complete writes and timed reads. The constructor does not throw on a failed step but leaves
 * slavePath_ empty, so ok() has to be checked before the other methods are used.
 */
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "tests/support/test_support.h"

namespace vex::test {

PseudoTerminal::PseudoTerminal() {
  // O_NOCTTY keeps this from becoming the test's controlling terminal, and O_CLOEXEC keeps the
  // master out of programs the test starts.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  char name[128];
  if (ptsname_r(master_, name, sizeof name) == 0) slavePath_ = name;
  // The line must carry bytes as they are, whatever the slave side sets.
  termios raw = Settings();
  cfmakeraw(&raw);
  SetSettings(raw);
}

PseudoTerminal::~PseudoTerminal() {
  if (master_ >= 0) close(master_);
}

void PseudoTerminal::CloseMaster() {
  close(master_);
  // With -1 the destructor does not close the number again, and ok() turns false.
  master_ = -1;
}

termios PseudoTerminal::Settings() const {
  termios settings{};
  tcgetattr(master_, &settings);
  return settings;
}

void PseudoTerminal::SetSettings(const termios& settings) const { tcsetattr(master_, TCSANOW, &settings); }

bool PseudoTerminal::Write(const std::vector<std::uint8_t>& bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(master_, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

std::vector<std::uint8_t> PseudoTerminal::Read(std::size_t count, int timeoutMs) const {
  std::vector<std::uint8_t> bytes;
  const std::int64_t deadline = NowMs() + timeoutMs;
  while (bytes.size() < count) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) break;
    pollfd ready{master_, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the deadline check.
    if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
    std::uint8_t chunk[4096];
    // Capped at what is missing: with count 10 and 7 bytes read, at most 3 are taken and the rest
    // waits for the next Read.
    const ssize_t got = read(master_, chunk, std::min(sizeof chunk, count - bytes.size()));
    if (got <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

}  // namespace vex::test
