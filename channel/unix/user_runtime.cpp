#include "channel/user_runtime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vex {

namespace {

// Memory-backed like the paging file that backs the Windows objects; /tmp
// only where a system has no /dev/shm.
const char* RuntimeBase() {
  struct stat info {};
  return stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm" : "/tmp";
}

// The folder must be ours and closed to everybody else: a folder that another
// user planted under a shared parent is refused, never used.
bool EnsurePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

}  // namespace

bool UserRuntimeFolder(const char* subfolder, std::string& out) {
  const std::string root = std::string(RuntimeBase()) + "/vexhub-" + std::to_string(geteuid());
  if (!EnsurePrivateFolder(root)) return false;
  const std::string folder = root + "/" + subfolder;
  if (!EnsurePrivateFolder(folder)) return false;
  out = folder;
  return true;
}

}  // namespace vex
