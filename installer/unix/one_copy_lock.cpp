/*
 * Takes an exclusive lock on a file in the user's runtime folder without waiting, and reports
 * whether it was acquired, is held elsewhere or could not be tried.
 */
#include "one_copy_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "channel/user_runtime.h"

namespace vex::installer {

namespace {

constexpr char LOCKS_FOLDER[] = "locks";

}  // namespace

OneCopyGuard TakeOneCopyLock(const char* name) {
  std::string folder;
  if (!UserRuntimeFolder(LOCKS_FOLDER, folder)) return OneCopyGuard::Failed;
  return TakeOneCopyLockAt(folder + "/" + name);
}

OneCopyGuard TakeOneCopyLockAt(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return OneCopyGuard::Failed;
  int result;
  // A signal merely interrupts the attempt, so it is repeated.
  while ((result = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result == 0) return OneCopyGuard::Acquired;  // fd stays open: the lock lives with the process
  // Saved first, because close may change errno.
  const int error = errno;
  close(fd);
  return error == EWOULDBLOCK ? OneCopyGuard::OtherCopyRuns : OneCopyGuard::Failed;
}

}  // namespace vex::installer
