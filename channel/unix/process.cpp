#include "channel/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "channel/module.h"
#include "channel/unix/proc_fs.h"

namespace vex {

struct ProcessObject {
  int pidfd;
  ProcessId processId;
};

namespace {

bool IsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// Process handles are pidfds: they follow the process itself, never a later
// process that is given the same id.
int OpenPidfd(ProcessId process) {
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(process), 0));
}

std::string ReadProgramPath(const std::string& procFolder) {
  char path[PATH_MAX];
  const ssize_t length = readlink((procFolder + "/exe").c_str(), path, sizeof path - 1);
  if (length <= 0) return std::string();
  std::string result(path, static_cast<std::size_t>(length));
  static const std::string deleted = " (deleted)";
  if (result.size() > deleted.size() &&
      result.compare(result.size() - deleted.size(), deleted.size(), deleted) == 0)
    result.resize(result.size() - deleted.size());
  return result;
}

std::string ReadCommandName(const std::string& procFolder) {
  const int fd = open((procFolder + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  char name[64];
  const ssize_t length = read(fd, name, sizeof name);
  close(fd);
  if (length <= 0) return std::string();
  std::string result(name, static_cast<std::size_t>(length));
  if (!result.empty() && result.back() == '\n') result.pop_back();
  return result;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Splits a command line at blanks; a token in double quotes may hold blanks.
std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < commandLine.size()) {
    while (i < commandLine.size() && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
    if (i == commandLine.size()) break;
    std::string token;
    bool quoted = false;
    for (; i < commandLine.size(); ++i) {
      const char c = commandLine[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == ' ' || c == '\t')) {
        break;
      } else {
        token += c;
      }
    }
    tokens.push_back(token);
  }
  return tokens;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The usual search, but never the current folder: a program planted there
// must not run in place of ours.
bool FindProgram(const std::string& program, std::string& out) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) {
    if (program[0] != '/' || !IsExecutableFile(program)) return false;
    out = program;
    return true;
  }
  std::vector<std::string> folders{CurrentModuleFolder(), ProgramFolder()};
  if (const char* path = std::getenv("PATH")) {
    std::string entries(path);
    std::size_t start = 0;
    for (;;) {
      const std::size_t colon = entries.find(':', start);
      folders.push_back(entries.substr(start, colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  for (const std::string& folder : folders) {
    if (folder.empty() || folder[0] != '/') continue;
    const std::string candidate = folder + "/" + program;
    if (IsExecutableFile(candidate)) {
      out = candidate;
      return true;
    }
  }
  return false;
}

// Child side of StartProcess, between fork and exec: async-signal-safe calls only.
[[noreturn]] void BecomeProgram(const char* path, char* const* argv, ConsoleMode console,
                                int goFd, int errorFd) {
  char go = 0;
  while (read(goFd, &go, 1) < 0 && errno == EINTR) {
  }
  if (go != 'g') _exit(127);
  const int nullFd = open("/dev/null", O_RDWR);
  if (nullFd >= 0) {
    dup2(nullFd, STDIN_FILENO);
    if (console == ConsoleMode::None) {
      dup2(nullFd, STDOUT_FILENO);
      dup2(nullFd, STDERR_FILENO);
      setsid();  // no terminal: the program outlives its starter's session
    }
  }
  // Inherit no descriptors but the standard three (the error pipe closes on exec).
  if (errorFd > 3) syscall(SYS_close_range, 3U, static_cast<unsigned>(errorFd - 1), 0U);
  syscall(SYS_close_range, static_cast<unsigned>(errorFd + 1), ~0U, 0U);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &defaultAction, nullptr);
  execv(path, argv);
  const int error = errno;
  (void)!write(errorFd, &error, sizeof error);
  _exit(127);
}

// A directory listing that closes itself, also when a list cannot grow.
struct DirectoryTraits {
  using Handle = DIR*;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle directory) { closedir(directory); }
};
using Directory = UniqueHandle<DirectoryTraits>;

}  // namespace

bool ListProcesses(std::vector<ProcessEntry>& out) {
  out.clear();
  const Directory proc(opendir("/proc"));
  if (!proc) return false;
  const uid_t self = geteuid();
  while (dirent* entry = readdir(proc.get())) {
    if (!IsNumber(entry->d_name)) continue;
    const std::string folder = std::string("/proc/") + entry->d_name;
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || info.st_uid != self) continue;
    const auto pid = static_cast<ProcessId>(std::strtoul(entry->d_name, nullptr, 10));
    unix::TaskStatus status{};
    if (!unix::ReadTaskStatus(static_cast<pid_t>(pid), status) || unix::HasEnded(status)) continue;
    ProcessEntry process{pid, std::string(), ReadProgramPath(folder)};
    process.imageName = process.imagePath.empty() ? ReadCommandName(folder) : BaseName(process.imagePath);
    if (!process.imageName.empty()) out.push_back(std::move(process));
  }
  std::sort(out.begin(), out.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.processId < b.processId; });
  return true;
}

bool ListThreads(ProcessId process, std::vector<ThreadId>& out) {
  out.clear();
  // An ended process that nobody has reaped yet still shows its main thread.
  unix::TaskStatus status{};
  if (!unix::ReadTaskStatus(static_cast<pid_t>(process), status) || unix::HasEnded(status)) return true;
  const Directory tasks(opendir(("/proc/" + std::to_string(process) + "/task").c_str()));
  if (!tasks) return errno == ENOENT;  // a process that is gone has no threads
  while (dirent* entry = readdir(tasks.get())) {
    if (IsNumber(entry->d_name))
      out.push_back(static_cast<ThreadId>(std::strtoul(entry->d_name, nullptr, 10)));
  }
  // The main thread's id is the process id: list it first.
  std::sort(out.begin(), out.end(), [process](ThreadId a, ThreadId b) {
    if ((a == process) != (b == process)) return a == process;
    return a < b;
  });
  return true;
}

bool StartProcess(const std::string& commandLine, ConsoleMode console, StartedProcess& out) {
  const std::vector<std::string> tokens = SplitCommandLine(commandLine);
  std::string path;
  if (tokens.empty() || !FindProgram(tokens[0], path)) {
    errno = ENOENT;
    return false;
  }
  std::vector<char*> argv;
  for (const std::string& token : tokens) argv.push_back(const_cast<char*>(token.c_str()));
  argv.push_back(nullptr);

  int pidPipe[2], goPipe[2], errorPipe[2];
  if (pipe2(pidPipe, O_CLOEXEC) != 0) return false;
  if (pipe2(goPipe, O_CLOEXEC) != 0) {
    close(pidPipe[0]);
    close(pidPipe[1]);
    return false;
  }
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    for (int fd : {pidPipe[0], pidPipe[1], goPipe[0], goPipe[1]}) close(fd);
    return false;
  }
  // Two forks: the middle process ends at once and is reaped here, so the
  // program is nobody's zombie; a pidfd lets the starter wait for it all the same.
  const pid_t middle = fork();
  if (middle == 0) {
    const pid_t program = fork();
    if (program == 0) BecomeProgram(path.c_str(), argv.data(), console, goPipe[0], errorPipe[1]);
    (void)!write(pidPipe[1], &program, sizeof program);
    _exit(0);
  }
  close(pidPipe[1]);
  close(goPipe[0]);
  close(errorPipe[1]);
  pid_t program = -1;
  bool ok = middle > 0 && read(pidPipe[0], &program, sizeof program) == sizeof program && program > 0;
  if (middle > 0) {
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(pidPipe[0]);
  int pidfd = ok ? OpenPidfd(static_cast<ProcessId>(program)) : -1;
  ok = pidfd >= 0;
  const char go = ok ? 'g' : 'x';
  (void)!write(goPipe[1], &go, 1);
  close(goPipe[1]);
  int execError = 0;
  ssize_t got;
  while ((got = read(errorPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  close(errorPipe[0]);
  if (ok && got == sizeof execError) {
    ok = false;
    close(pidfd);
    errno = execError;
  }
  if (!ok) return false;
  auto* handle = new (std::nothrow) ProcessObject{pidfd, static_cast<ProcessId>(program)};
  if (handle == nullptr) {
    close(pidfd);
    return false;
  }
  out = {handle, static_cast<ProcessId>(program), static_cast<ThreadId>(program)};
  return true;
}

ProcessHandle OpenProcessForTermination(ProcessId process) {
  // Opening is where permission is decided, as on the system we stand in for.
  if (process == 0 || kill(static_cast<pid_t>(process), 0) != 0) return nullptr;
  unix::TaskStatus status{};
  if (!unix::ReadTaskStatus(static_cast<pid_t>(process), status) || unix::HasEnded(status)) {
    errno = ESRCH;  // an ended process that nobody has reaped yet is gone all the same
    return nullptr;
  }
  const int pidfd = OpenPidfd(process);
  if (pidfd < 0) return nullptr;
  return new (std::nothrow) ProcessObject{pidfd, process};
}

bool EndProcess(ProcessHandle process, std::uint32_t /*exitCode*/) {
  // A killed process's status names the signal; an exit code cannot be imposed here.
  return process != nullptr && syscall(SYS_pidfd_send_signal, process->pidfd, SIGKILL, nullptr, 0) == 0;
}

WaitStatus WaitForProcess(ProcessHandle process, std::uint32_t timeoutMs) {
  if (process == nullptr) return WaitStatus::Failed;
  pollfd wait{process->pidfd, POLLIN, 0};
  const int timeout = timeoutMs == WAIT_FOREVER ? -1 : static_cast<int>(std::min<std::uint32_t>(timeoutMs, INT_MAX));
  for (;;) {
    const int ready = poll(&wait, 1, timeout);
    if (ready > 0) return WaitStatus::Signalled;
    if (ready == 0) return WaitStatus::TimedOut;
    if (errno != EINTR) return WaitStatus::Failed;
  }
}

void CloseProcess(ProcessHandle process) {
  if (process == nullptr) return;
  close(process->pidfd);
  delete process;
}

bool ProcessAgeMs(ProcessId process, std::uint64_t& ageMs) {
  unix::TaskStatus status{};
  if (!unix::ReadTaskStatus(static_cast<pid_t>(process), status) || unix::HasEnded(status)) return false;
  // The start time counts clock ticks since boot, the clock that CLOCK_BOOTTIME reads.
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  timespec now{};
  if (ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return false;
  const std::uint64_t startedMs = status.startTime * 1000 / static_cast<std::uint64_t>(ticksPerSecond);
  const std::uint64_t nowMs =
      static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
  ageMs = nowMs > startedMs ? nowMs - startedMs : 0;
  return true;
}

}  // namespace vex
