#include "simulator_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace vex::testing {

namespace {

using Clock = std::chrono::steady_clock;

const char* const SIMULATOR = VEX_BIN_DIR "/terminal_simulator";

int RemainingMs(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

pid_t Spawn(const std::vector<std::string>& args, int stdoutFd) {
  std::vector<std::string> all{SIMULATOR};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, SIMULATOR, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Exit status after waiting up to timeoutMs, -1 if still running.
int WaitPid(pid_t pid, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int EndProcess(pid_t pid) {
  kill(pid, SIGTERM);
  int status = WaitPid(pid, 5000);
  if (status < 0) {
    kill(pid, SIGKILL);
    status = WaitPid(pid, 5000);
  }
  return status;
}

}  // namespace

SimulatorProcess::~SimulatorProcess() {
  Stop();
  if (output_ >= 0) close(output_);
}

bool SimulatorProcess::Start(const std::vector<std::string>& args) {
  Stop();
  if (output_ >= 0) close(output_);
  output_ = -1;
  lines_.clear();
  partial_.clear();
  status_ = -1;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  // The safety limit comes first so that a test's own limit overrides it.
  std::vector<std::string> all{"--exit-after-seconds", "60"};
  all.insert(all.end(), args.begin(), args.end());
  pid_ = Spawn(all, pipeFds[1]);
  close(pipeFds[1]);
  output_ = pipeFds[0];
  if (pid_ < 0) return false;
  return WaitForLine("READY ", 10000).rfind("READY ", 0) == 0;
}

bool SimulatorProcess::ReadSome(int timeoutMs) {
  pollfd p{output_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char block[4096];
  const ssize_t n = read(output_, block, sizeof block);
  if (n <= 0) {
    close(output_);
    output_ = -1;
    return false;
  }
  partial_.append(block, static_cast<std::size_t>(n));
  for (std::size_t eol; (eol = partial_.find('\n')) != std::string::npos;) {
    lines_.push_back(partial_.substr(0, eol));
    partial_.erase(0, eol + 1);
  }
  return true;
}

std::string SimulatorProcess::WaitForLine(const std::string& text, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t seen = 0;
  for (;;) {
    for (; seen < lines_.size(); ++seen) {
      if (lines_[seen].find(text) != std::string::npos) return lines_[seen];
    }
    if (output_ < 0 || RemainingMs(end) == 0) return "";
    ReadSome(RemainingMs(end));
  }
}

int SimulatorProcess::WaitForExit(int timeoutMs) {
  if (pid_ < 0) return status_;
  status_ = WaitPid(pid_, timeoutMs);
  if (status_ >= 0) pid_ = -1;
  while (output_ >= 0 && ReadSome(0)) {
  }
  return status_;
}

int SimulatorProcess::Stop() {
  if (pid_ < 0) return status_;
  status_ = EndProcess(pid_);
  pid_ = -1;
  while (output_ >= 0 && ReadSome(100)) {
  }
  return status_;
}

int RunSimulatorToEnd(const std::vector<std::string>& args, int timeoutMs) {
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = Spawn(args, devNull);
  if (devNull >= 0) close(devNull);
  if (pid < 0) return -1;
  const int status = WaitPid(pid, timeoutMs);
  return status >= 0 ? status : EndProcess(pid);
}

}  // namespace vex::testing
