/*
 * Spawns a program with pipes on its standard input and output and gathers what it prints. Nothing
 * reads in the background: output is taken in only while WaitForOutput or WaitForExit runs, both
 * through ReadFor, which also stamps each piece with its time. Arrival times are therefore the
 * times of reading, and a test that wants them close must be waiting when the text comes.
 */
#include "tests/probe/probe_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/test_support.h"

namespace vex::test {

namespace {

constexpr int DRAIN_MS = 200;
constexpr int STEP_MS = 20;

}  // namespace

ProbeProcess::ProbeProcess(const std::string& program, const std::vector<std::string>& environment) {
  int input[2];
  int output[2];
  // Close-on-exec keeps the original descriptors out of the child, which gets just the two copies
  // made by dup2, since those do not inherit the flag.
  if (pipe2(input, O_CLOEXEC) != 0) return;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns an error number rather than -1. On failure pid_ stays -1, which is how
  // started() and Running() know.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  inputFd_ = input[1];
  outputFd_ = output[0];
}

ProbeProcess::~ProbeProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    WaitForExit(5000);
  }
  if (inputFd_ >= 0) close(inputFd_);
  if (outputFd_ >= 0) close(outputFd_);
}

void ProbeProcess::ReadFor(int timeoutMs) {
  pollfd ready{outputFd_, POLLIN, 0};
  if (poll(&ready, 1, timeoutMs) <= 0) return;
  char buffer[4096];
  const ssize_t length = read(outputFd_, buffer, sizeof buffer);
  if (length <= 0) return;
  output_.append(buffer, static_cast<std::size_t>(length));
  // Stores the total length after this piece, not the piece's own length, so ArrivalOf can compare
  // it with positions in output_.
  pieces_.push_back({output_.size(), NowMs()});
}

bool ProbeProcess::WaitForOutput(const std::string& text, int timeoutMs) {
  const std::int64_t deadline = NowMs() + timeoutMs;
  while (output_.find(text) == std::string::npos) {
    if (NowMs() >= deadline) return false;
    ReadFor(STEP_MS);
  }
  return true;
}

std::int64_t ProbeProcess::ArrivalOf(const std::string& text) const {
  const std::size_t at = output_.find(text);
  if (at == std::string::npos) return -1;
  for (const Piece& piece : pieces_)
    if (piece.end >= at + text.size()) return piece.at;
  return -1;
}

void ProbeProcess::WriteInput(const std::string& text) {
  if (inputFd_ >= 0) (void)!write(inputFd_, text.data(), text.size());
}

bool ProbeProcess::Running() {
  // An exitCode_ of -2 means the end has not been seen yet. Once waitpid has reaped the child its
  // pid may be reused, so it is not asked about again.
  if (pid_ <= 0 || exitCode_ != -2) return false;
  int status = 0;
  const pid_t ended = waitpid(pid_, &status, WNOHANG);
  if (ended == 0) return true;
  exitCode_ = ended == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

int ProbeProcess::WaitForExit(int timeoutMs) {
  const std::int64_t deadline = NowMs() + timeoutMs;
  while (Running()) {
    if (NowMs() >= deadline) return -1;
    // Reading while waiting keeps the child from blocking on a full pipe. A time-out leaves it
    // running, so the wait can be repeated.
    ReadFor(STEP_MS);
  }
  // The agents keep the pipe open, so there is no end of file to wait for.
  const std::int64_t drained = NowMs() + DRAIN_MS;
  while (NowMs() < drained) ReadFor(STEP_MS);
  return exitCode_;
}

}  // namespace vex::test
