// Each thread's queue is a named pipe in the user's runtime folder, named by
// the thread id. Posts of one message are single atomic writes, so messages
// from one thread arrive in order; a pipe without a reader means the thread
// (or its process, however it ended) is gone.
#include "channel/thread_queue.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <string>

#include "channel/user_runtime.h"

namespace vex {

namespace {

struct WireMessage {
  std::uint32_t message;
  std::uint32_t wParam;
  std::uint32_t lParam;
};
static_assert(sizeof(WireMessage) <= PIPE_BUF, "a post must be one atomic write");

constexpr std::size_t DRAIN_BATCH = 64;

bool QueuePath(ThreadId thread, std::string& out) {
  std::string folder;
  if (!UserRuntimeFolder("queues", folder)) return false;
  out = folder + "/" + std::to_string(thread);
  return true;
}

// The calling thread's own queue. It closes and removes its pipe when the
// thread ends; a process that is killed leaves a pipe with no reader, which
// posters take as "no such thread" and the next owner of the id replaces.
struct OwnQueue {
  int readFd = -1;
  int keepOpenFd = -1;  // our own writer, so that polling blocks while no poster is connected
  std::string path;
  std::deque<ThreadMessage> pending;

  ~OwnQueue() {
    if (readFd < 0) return;
    unlink(path.c_str());
    close(keepOpenFd);
    close(readFd);
  }

  bool Ensure() {
    if (readFd >= 0) return true;
    if (!QueuePath(CurrentThreadId(), path)) return false;
    if (mkfifo(path.c_str(), 0600) != 0) {
      if (errno != EEXIST) return false;
      unlink(path.c_str());  // left by an ended thread that had our id
      if (mkfifo(path.c_str(), 0600) != 0) return false;
    }
    readFd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (readFd < 0) {
      unlink(path.c_str());
      return false;
    }
    keepOpenFd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (keepOpenFd < 0) {
      const int error = errno;
      close(readFd);
      readFd = -1;
      unlink(path.c_str());
      errno = error;
      return false;
    }
    return true;
  }

  void Drain() {
    WireMessage batch[DRAIN_BATCH];
    for (;;) {
      const ssize_t length = read(readFd, batch, sizeof batch);
      if (length <= 0) {
        if (length < 0 && errno == EINTR) continue;
        return;
      }
      const auto count = static_cast<std::size_t>(length) / sizeof(WireMessage);
      for (std::size_t i = 0; i < count; ++i)
        pending.push_back({batch[i].message, batch[i].wParam, batch[i].lParam});
    }
  }
};

thread_local OwnQueue ownQueue;

// A write to a pipe whose reader has just gone raises SIGPIPE, which must not
// end the poster's process: block it around the write and swallow it.
ssize_t WriteWithoutSigpipe(int fd, const void* data, std::size_t size) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t pendingBefore;
  sigpending(&pendingBefore);
  const bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;
  sigset_t previousMask;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
  const ssize_t written = write(fd, data, size);
  const int error = errno;
  if (written < 0 && error == EPIPE && !wasPending) {
    const timespec noWait{0, 0};
    sigtimedwait(&pipeSignal, nullptr, &noWait);
  }
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  errno = error;
  return written;
}

PostResult NoSuchThread() { return {PostStatus::NoSuchThread, ESRCH}; }

}  // namespace

ThreadId CurrentThreadId() { return static_cast<ThreadId>(gettid()); }

PostResult PostToThread(ThreadId target, std::uint32_t message, std::uint32_t wParam,
                        std::uint32_t lParam) {
  if (target == 0) return NoSuchThread();
  std::string path;
  if (!QueuePath(target, path)) return {PostStatus::Failed, errno};
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENXIO) return NoSuchThread();
    return {PostStatus::Failed, errno};
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
    close(fd);
    return NoSuchThread();
  }
  const WireMessage wire{message, wParam, lParam};
  const ssize_t written = WriteWithoutSigpipe(fd, &wire, sizeof wire);
  const int error = errno;
  close(fd);
  if (written == static_cast<ssize_t>(sizeof wire)) return {PostStatus::Posted, 0};
  if (written < 0 && error == EPIPE) return NoSuchThread();
  errno = error;
  return {PostStatus::Failed, written < 0 ? error : EIO};
}

bool PeekThreadQueue(ThreadMessage& out, std::uint32_t first, std::uint32_t last, PeekMode mode) {
  if (!ownQueue.Ensure()) return false;
  ownQueue.Drain();
  for (auto it = ownQueue.pending.begin(); it != ownQueue.pending.end(); ++it) {
    if (it->message < first || it->message > last) continue;
    out = *it;
    if (mode == PeekMode::Remove) ownQueue.pending.erase(it);
    return true;
  }
  return false;
}

GetStatus GetThreadMessage(ThreadMessage& out) {
  if (!ownQueue.Ensure()) return GetStatus::Error;
  while (ownQueue.pending.empty()) {
    pollfd wait{ownQueue.readFd, POLLIN, 0};
    const int ready = poll(&wait, 1, -1);
    if (ready < 0 && errno != EINTR) return GetStatus::Error;
    ownQueue.Drain();
  }
  out = ownQueue.pending.front();
  ownQueue.pending.pop_front();
  return out.message == QUIT_MESSAGE ? GetStatus::Quit : GetStatus::Message;
}

}  // namespace vex
