// Each thread's queue is a named pipe in the user's runtime folder, named by
// the thread id. Posts of one message are single atomic writes, so messages
// from one thread arrive in order; a pipe without a reader means the thread
// (or its process, however it ended) is gone.
//
// Posting is the hot path: the folder is checked once per process (again only
// after a failure) and the writer descriptor of each target is kept, so that
// a post is one write. A kept descriptor names the pipe, not the path: when its
// thread ends, the write fails with EPIPE and the path is opened once more,
// which reaches whoever holds the id now, or tells that nobody does.
#include "channel/thread_queue.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "channel/unix/forced_end.h"
#include "channel/unix/proc_fs.h"
#include "channel/user_runtime.h"

namespace vex {

namespace {

struct WireMessage {
  std::uint32_t message;
  std::uint32_t wParam;
  std::uint32_t lParam;
};
static_assert(sizeof(WireMessage) <= PIPE_BUF, "a post must be one atomic write");

// As many messages as a Windows thread queue holds; the kernel rounds the
// pipe up to whole pages.
constexpr std::size_t QUEUE_CAPACITY_MESSAGES = 10000;
constexpr int QUEUE_PIPE_BYTES = static_cast<int>(QUEUE_CAPACITY_MESSAGES * sizeof(WireMessage));
constexpr std::size_t DRAIN_BATCH = 256;
// Kept writer descriptors; beyond this the least recently used one goes.
// Large enough for an agent with a full client table and a few askers.
constexpr std::size_t WRITER_CACHE_LIMIT = 320;

// The queue folder, checked once per process and again after a failure.
class QueueFolder {
 public:
  bool Get(std::string& out) {
    const std::lock_guard<std::mutex> guard(lock_);
    if (!checked_) {
      if (!UserRuntimeFolder("queues", path_)) return false;
      checked_ = true;
    }
    out = path_;
    return true;
  }
  void Forget() {
    const std::lock_guard<std::mutex> guard(lock_);
    checked_ = false;
  }

 private:
  std::mutex lock_;
  std::string path_;
  bool checked_ = false;
};

QueueFolder& Folder() {
  static QueueFolder folder;
  return folder;
}

std::string QueuePath(const std::string& folder, ThreadId thread) {
  return folder + "/" + std::to_string(thread);
}

bool IsThreadIdName(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// Pipes left by threads that no longer exist (a killed process removes
// nothing): no reader, and no task of that id. A thread that is making its
// queue right now exists, so its new pipe is never taken for a stale one.
void RemoveStaleQueues(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    if (!IsThreadIdName(entry->d_name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    const int probe = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe >= 0) {
      close(probe);
      continue;
    }
    if (errno != ENXIO) continue;
    unix::TaskStatus status{};
    const auto task = static_cast<pid_t>(std::strtoul(entry->d_name, nullptr, 10));
    if (unix::ReadTaskStatus(task, status) && !unix::HasEnded(status)) continue;
    unlink(path.c_str());
  }
  closedir(listing);
}

// The calling thread's own queue: one descriptor, opened for reading and
// writing, so that polling blocks while no poster is connected. It closes and
// removes its pipe when the thread ends; a process that is killed leaves a
// pipe with no reader, which posters take as "no such thread", the next owner
// of the id replaces, and the next process that makes a queue removes.
class WriterCache;
WriterCache& Writers();

struct OwnQueue {
  int fd = -1;
  std::string path;
  std::deque<ThreadMessage> pending;

  ~OwnQueue() {
    if (fd < 0) return;
    unlink(path.c_str());
    close(fd);
  }

  bool Ensure() {
    if (fd >= 0) return true;
    Writers();  // so that a fork from here on leaves this queue to us
    std::string folder;
    if (!Folder().Get(folder)) return false;
    static std::once_flag swept;
    std::call_once(swept, [&folder] { RemoveStaleQueues(folder); });
    path = QueuePath(folder, CurrentThreadId());
    if (mkfifo(path.c_str(), 0600) != 0) {
      if (errno != EEXIST) {
        Folder().Forget();
        return false;
      }
      unlink(path.c_str());  // left by an ended thread that had our id
      if (mkfifo(path.c_str(), 0600) != 0) return false;
    }
    // Read and write: Linux keeps such a pipe open without blocking.
    fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      unlink(path.c_str());
      errno = error;
      return false;
    }
    // A pipe the size of the kernel's default would hold only about 5400
    // messages; an ordinary user may grow it up to the system's limit.
    fcntl(fd, F_SETPIPE_SZ, QUEUE_PIPE_BYTES);
    return true;
  }

  // One read takes everything queued, unless a whole batch came back.
  void Drain() {
    WireMessage batch[DRAIN_BATCH];
    for (;;) {
      const ssize_t length = read(fd, batch, sizeof batch);
      if (length <= 0) {
        if (length < 0 && errno == EINTR) continue;
        return;
      }
      const auto count = static_cast<std::size_t>(length) / sizeof(WireMessage);
      for (std::size_t i = 0; i < count; ++i)
        pending.push_back({batch[i].message, batch[i].wParam, batch[i].lParam});
      if (static_cast<std::size_t>(length) < sizeof batch) return;
    }
  }

  bool TakeFirst(ThreadMessage& out) {
    if (pending.empty()) return false;
    out = pending.front();
    pending.pop_front();
    return true;
  }
};

thread_local OwnQueue ownQueue;

// A write to a pipe whose reader has just gone raises SIGPIPE, which must not
// end the poster's process: it is blocked around the write and the one that
// the write raised is taken back. A thread that blocks SIGPIPE already keeps
// what was pending before.
ssize_t WriteWithoutSigpipe(int fd, const void* data, std::size_t size) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t previousMask;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
  const bool wasBlocked = sigismember(&previousMask, SIGPIPE) == 1;
  bool wasPending = false;
  if (wasBlocked) {
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;
  }
  const ssize_t written = write(fd, data, size);
  const int error = errno;
  if (written < 0 && error == EPIPE && !wasPending) {
    const timespec noWait{0, 0};
    sigtimedwait(&pipeSignal, nullptr, &noWait);
  }
  if (!wasBlocked) pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  errno = error;
  return written;
}

PostResult NoSuchThread() { return {PostStatus::NoSuchThread, ESRCH}; }

enum class OpenOutcome { Opened, Gone, Failed };

OpenOutcome OpenWriter(ThreadId target, int& fd, int& error) {
  std::string folder;
  if (!Folder().Get(folder)) {
    error = errno;
    return OpenOutcome::Failed;
  }
  fd = open(QueuePath(folder, target).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    if (error == ENXIO) return OpenOutcome::Gone;
    struct stat info {};
    if (error == ENOENT && stat(folder.c_str(), &info) == 0) return OpenOutcome::Gone;
    // The folder itself is missing or refused: check it again next time.
    Folder().Forget();
    return error == ENOENT ? OpenOutcome::Gone : OpenOutcome::Failed;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) {
    close(fd);
    fd = -1;
    return OpenOutcome::Gone;
  }
  return OpenOutcome::Opened;
}

// Writer descriptors by target thread, shared by the process's threads.
class WriterCache {
 public:
  // Around a fork: the child gets the descriptors but none of the threads
  // that use them, and starts with none of them.
  void LockForFork() { lock_.lock(); }
  void UnlockAfterFork() { lock_.unlock(); }
  void ForgetInChild() {
    for (const auto& entry : writers_) close(entry.second.fd);
    writers_.clear();
    lock_.unlock();
  }

  PostResult Post(ThreadId target, const WireMessage& wire) {
    const std::lock_guard<std::mutex> guard(lock_);
    ++clock_;
    auto found = writers_.find(target);
    if (found != writers_.end()) {
      found->second.lastUse = clock_;
      const ssize_t written = WriteWithoutSigpipe(found->second.fd, &wire, sizeof wire);
      if (written == static_cast<ssize_t>(sizeof wire)) return {PostStatus::Posted, 0};
      const int error = written < 0 ? errno : EIO;
      if (error != EPIPE) return {PostStatus::Failed, error};
      // That thread is gone; the id may belong to another one by now.
      close(found->second.fd);
      writers_.erase(found);
    }
    int fd = -1;
    int error = 0;
    switch (OpenWriter(target, fd, error)) {
      case OpenOutcome::Gone:
        return NoSuchThread();
      case OpenOutcome::Failed:
        return {PostStatus::Failed, error};
      case OpenOutcome::Opened:
        break;
    }
    const ssize_t written = WriteWithoutSigpipe(fd, &wire, sizeof wire);
    const int writeError = written < 0 ? errno : EIO;
    if (written < 0 && writeError == EPIPE) {
      close(fd);
      return NoSuchThread();
    }
    Keep(target, fd);
    if (written == static_cast<ssize_t>(sizeof wire)) return {PostStatus::Posted, 0};
    return {PostStatus::Failed, writeError};
  }

 private:
  struct Writer {
    int fd;
    std::uint64_t lastUse;
  };

  void Keep(ThreadId target, int fd) {
    if (writers_.size() >= WRITER_CACHE_LIMIT) {
      auto oldest = writers_.begin();
      for (auto it = writers_.begin(); it != writers_.end(); ++it)
        if (it->second.lastUse < oldest->second.lastUse) oldest = it;
      close(oldest->second.fd);
      writers_.erase(oldest);
    }
    writers_[target] = {fd, clock_};
  }

  std::mutex lock_;
  std::unordered_map<ThreadId, Writer> writers_;
  std::uint64_t clock_ = 0;
};

void ForgetInheritedQueues();

WriterCache& Writers() {
  // Never destroyed: threads may still post while the process ends.
  static WriterCache* cache = [] {
    auto* made = new WriterCache();
    pthread_atfork([] { Writers().LockForFork(); }, [] { Writers().UnlockAfterFork(); },
                   ForgetInheritedQueues);
    return made;
  }();
  return *cache;
}

// A forked child is another process with other thread ids: the queue of the
// thread that forked stays its parent's (neither read nor removed here), and
// writers are opened afresh, as the child's user and scope allow.
void ForgetInheritedQueues() {
  Writers().ForgetInChild();
  if (ownQueue.fd >= 0) close(ownQueue.fd);
  ownQueue.fd = -1;
  ownQueue.path.clear();
  ownQueue.pending.clear();
}

}  // namespace

ThreadId CurrentThreadId() { return static_cast<ThreadId>(gettid()); }

PostResult PostToThread(ThreadId target, std::uint32_t message, std::uint32_t wParam,
                        std::uint32_t lParam) {
  if (target == 0) return NoSuchThread();
  const PostResult result = Writers().Post(target, WireMessage{message, wParam, lParam});
  if (result.status == PostStatus::Failed) errno = result.error;
  return result;
}

bool PeekThreadQueue(ThreadMessage& out, std::uint32_t first, std::uint32_t last, PeekMode mode) {
  if (!ownQueue.Ensure()) return false;
  unix::EndThreadIfForced();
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
  for (;;) {
    unix::EndThreadIfForced();  // after the queue is made: a forced end's wake-up can reach it
    if (ownQueue.TakeFirst(out)) break;
    pollfd wait{ownQueue.fd, POLLIN, 0};
    const int ready = poll(&wait, 1, -1);
    if (ready < 0 && errno != EINTR) return GetStatus::Error;
    ownQueue.Drain();
  }
  return out.message == QUIT_MESSAGE ? GetStatus::Quit : GetStatus::Message;
}

WakeReason WaitForMessageOrInput(ThreadMessage& out, std::intptr_t input) {
  if (!ownQueue.Ensure()) return WakeReason::Error;
  for (;;) {
    if (ownQueue.TakeFirst(out)) return out.message == QUIT_MESSAGE ? WakeReason::Quit : WakeReason::Message;
    pollfd wait[2] = {{ownQueue.fd, POLLIN, 0}, {static_cast<int>(input), POLLIN, 0}};
    const nfds_t count = input >= 0 ? 2 : 1;
    const int ready = poll(wait, count, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return WakeReason::Error;
    }
    if (wait[0].revents != 0) ownQueue.Drain();
    if (ownQueue.TakeFirst(out)) return out.message == QUIT_MESSAGE ? WakeReason::Quit : WakeReason::Message;
    if (count < 2 || wait[1].revents == 0) continue;
    // A hung-up line may still show bytes; they wait for the next message.
    return (wait[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ? WakeReason::InputGone
                                                                    : WakeReason::Input;
  }
}

}  // namespace vex
