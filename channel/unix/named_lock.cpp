// A named lock is an exclusive flock on a file of the user's runtime folder.
// The kernel drops a flock with the last descriptor of its open file, so a
// holder that dies, however it dies, lets go; and each acquisition opens the
// file anew, so threads of one process exclude each other too.
#include "channel/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "channel/timing.h"
#include "channel/user_runtime.h"

namespace vex {

struct NamedLockObject {
  int fd;
};

namespace {

constexpr std::uint32_t LOCK_RETRY_STEP_MS = 5;

}  // namespace

NamedLockHandle AcquireNamedLock(const std::string& name, std::uint32_t timeoutMs) {
  // A name is a single path component, whoever supplies it.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    errno = EINVAL;
    return nullptr;
  }
  std::string folder;
  if (!UserRuntimeFolder("locks", folder)) return nullptr;
  const int fd = open((folder + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  // Polled rather than blocking, so that the wait has its bound.
  std::uint32_t waited = 0;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= timeoutMs) {
      const int error = errno;
      close(fd);
      errno = error == EWOULDBLOCK ? ETIMEDOUT : error;
      return nullptr;
    }
    SleepMilliseconds(LOCK_RETRY_STEP_MS);
    waited += LOCK_RETRY_STEP_MS;
  }
  auto* lock = new (std::nothrow) NamedLockObject{fd};
  if (lock == nullptr) close(fd);
  return lock;
}

void ReleaseNamedLock(NamedLockHandle lock) {
  if (lock == nullptr) return;
  close(lock->fd);  // drops the flock
  delete lock;
}

}  // namespace vex
