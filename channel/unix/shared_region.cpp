// A region is a file in the user's runtime folder. Every holder keeps a shared
// lock on it, so a holder that dies, killed or not, lets go with its last
// descriptor. Creating and opening run under a per-name guard lock, and a
// region without holders is never handed out as it stands: a create truncates
// it to fresh zeros, an open-existing fails.
#include "channel/shared_region.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "channel/user_runtime.h"

namespace vex {

namespace {

enum class OpenMode { CreateOrOpen, ExistingOnly, ExistingReadOnly };

bool RegionPaths(const std::string& name, std::string& region, std::string& guard) {
  // A name is a single path component, whoever supplies it.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    errno = EINVAL;
    return false;
  }
  std::string folder;
  if (!UserRuntimeFolder("regions", folder)) return false;
  region = folder + "/" + name;
  guard = region + ".lock";
  return true;
}

int Fail(int fd) {
  const int error = errno;
  if (fd >= 0) close(fd);
  errno = error;
  return -1;
}

// Returns the region's descriptor with our holder lock taken, or -1.
int OpenHeld(const std::string& name, std::size_t size, OpenMode mode) {
  std::string regionPath, guardPath;
  if (!RegionPaths(name, regionPath, guardPath)) return -1;
  const int guard = open(guardPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (guard < 0) return -1;
  while (flock(guard, LOCK_EX) != 0) {
    if (errno != EINTR) return Fail(guard);
  }
  const int access = mode == OpenMode::ExistingReadOnly ? O_RDONLY : O_RDWR;
  const int flags = access | O_CLOEXEC | O_NOFOLLOW | (mode == OpenMode::CreateOrOpen ? O_CREAT : 0);
  int fd = open(regionPath.c_str(), flags, 0600);
  if (fd >= 0) {
    // Holders only ever take shared locks outside the guard, so an exclusive
    // lock granted here proves that nobody holds the region.
    const bool unheld = flock(fd, LOCK_EX | LOCK_NB) == 0;
    bool ok = true;
    if (unheld && mode != OpenMode::CreateOrOpen) {
      errno = ENOENT;
      ok = false;
    } else if (unheld) {
      ok = ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0;
    }
    ok = ok && flock(fd, LOCK_SH) == 0;
    if (!ok) fd = Fail(fd);
  }
  const int error = errno;
  close(guard);  // releases the guard lock
  errno = error;
  return fd;
}

// A view holds its own descriptor (and so the holder lock), as a view keeps
// the region alive after its handle is closed.
std::mutex viewsLock;
std::map<void*, int> viewDescriptors;

}  // namespace

RegionHandle CreateRegion(const std::string& name, std::size_t size) {
  return OpenHeld(name, size, OpenMode::CreateOrOpen);
}

RegionHandle OpenRegion(const std::string& name) {
  return OpenHeld(name, 0, OpenMode::ExistingOnly);
}

RegionHandle OpenRegionReadOnly(const std::string& name) {
  return OpenHeld(name, 0, OpenMode::ExistingReadOnly);
}

namespace {

void* MapView(RegionHandle region, std::size_t size, int protection) {
  const int fd = static_cast<int>(region);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) return nullptr;
  if (static_cast<std::size_t>(info.st_size) < size) {
    errno = EINVAL;  // a view past the end would fault on first touch
    return nullptr;
  }
  const int viewFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (viewFd < 0) return nullptr;
  void* view = mmap(nullptr, size, protection, MAP_SHARED, viewFd, 0);
  if (view == MAP_FAILED) {
    Fail(viewFd);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(viewsLock);
  viewDescriptors[view] = viewFd;
  return view;
}

}  // namespace

void* MapRegion(RegionHandle region, std::size_t size) {
  return MapView(region, size, PROT_READ | PROT_WRITE);
}

const void* MapRegionReadOnly(RegionHandle region, std::size_t size) {
  return MapView(region, size, PROT_READ);
}

void UnmapRegion(void* view, std::size_t size) {
  if (view == nullptr) return;
  munmap(view, size);
  std::lock_guard<std::mutex> guard(viewsLock);
  const auto it = viewDescriptors.find(view);
  if (it == viewDescriptors.end()) return;
  close(it->second);
  viewDescriptors.erase(it);
}

void CloseRegion(RegionHandle region) {
  if (region >= 0) close(static_cast<int>(region));
}

}  // namespace vex
