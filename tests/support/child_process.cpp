#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "channel/timing.h"
#include "tests/support/test_support.h"

namespace vex::test {

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& arguments) {
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return;
  std::vector<std::string> words{path.substr(path.rfind('/') + 1)};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    const int nullFd = open("/dev/null", O_RDONLY);
    dup2(nullFd, STDIN_FILENO);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  close(output[1]);
  outputFd_ = output[0];
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    WaitForExit(10000);
  }
  if (outputFd_ >= 0) close(outputFd_);
}

void ChildProcess::ReadAvailable(int timeoutMs) {
  if (outputFd_ < 0) return;
  pollfd ready{outputFd_, POLLIN, 0};
  if (poll(&ready, 1, timeoutMs) <= 0) return;
  char chunk[4096];
  const ssize_t got = read(outputFd_, chunk, sizeof chunk);
  if (got > 0) {
    output_.append(chunk, static_cast<std::size_t>(got));
  } else if (got == 0) {
    close(outputFd_);  // every writer has gone
    outputFd_ = -1;
  }
}

bool ChildProcess::WaitForOutput(const std::string& text, int timeoutMs) {
  const std::int64_t deadline = NowMs() + timeoutMs;
  while (output_.find(text) == std::string::npos) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    if (outputFd_ < 0) return false;  // it can write no more
    ReadAvailable(static_cast<int>(std::min<std::int64_t>(left, 50)));
  }
  return true;
}

const std::string& ChildProcess::output() {
  ReadAvailable(0);
  return output_;
}

bool ChildProcess::Running() {
  if (pid_ <= 0 || exitStatus_ != -2) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  exitStatus_ = done == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

int ChildProcess::WaitForExit(int timeoutMs) {
  const std::int64_t deadline = NowMs() + timeoutMs;
  while (Running()) {
    if (NowMs() >= deadline) return -1;
    ReadAvailable(10);
  }
  // Collect what it wrote before it ended.
  for (int i = 0; i < 100 && outputFd_ >= 0; ++i) {
    pollfd ready{outputFd_, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) break;
    ReadAvailable(0);
  }
  return exitStatus_;
}

void ChildProcess::Signal(int signal) {
  if (Running()) kill(pid_, signal);
}

}  // namespace vex::test
