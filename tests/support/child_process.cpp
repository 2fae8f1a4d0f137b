/*
 * Starts a program with posix_spawnp and follows it through its wait status and a pipe that
 * carries its output. No thread works in the background: output is read just while a waiting
 * method or output() runs, so a child may block on a full pipe while the test does something else.
 * ReadAvailable does the reading and feeds the text, the lines and the arrival times together;
 * Running does the reaping and sets ended_ and waitStatus_. WaitEnded joins the two, and once
 * CollectRest has set complete_ nothing more is read.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "channel/timing.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace vex::test {

namespace {

// The program's own children may keep its output open after it ended (the
// agents vexprobe starts do): what they write is collected for this long.
constexpr int DRAIN_MS = 200;
constexpr int READ_STEP_MS = 50;
constexpr int END_STEP_MS = 10;
constexpr int NO_STATUS = -1;  // neither an exit nor a signal

// The pointers lead into the strings of words, so that vector must stay alive and unchanged until
// the spawn call has returned. The nullptr at the end is how argv and envp mark their length.
std::vector<char*> PointersTo(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::vector<std::string> EnvironmentFor(const ChildOptions& options) {
  std::vector<std::string> environment;
  if (options.inheritEnvironment) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string inherited(*entry);
      // The name keeps its '=', so a given "PATH=/x" replaces "PATH=/bin" but leaves "PATHS=1"
      // alone.
      const std::string name = inherited.substr(0, inherited.find('=') + 1);
      const bool replaced = std::any_of(options.environment.begin(), options.environment.end(),
                                        [&](const std::string& given) { return given.rfind(name, 0) == 0; });
      if (!replaced) environment.push_back(inherited);
    }
  }
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  return environment;
}

void ClosePipe(int fds[2]) {
  close(fds[0]);
  close(fds[1]);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& arguments)
    : ChildProcess(path, ChildOptions{.arguments = arguments}) {}

ChildProcess::ChildProcess(const std::string& path, const ChildOptions& options) {
  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  // O_CLOEXEC keeps these descriptors out of other children; the copies made by adddup2 lack the
  // flag and so survive the exec. A failed pipe leaves pid_ at -1, which started() reports.
  if (options.feedInput && pipe2(input, O_CLOEXEC) != 0) return;
  if (options.outputFile.empty() && pipe2(output, O_CLOEXEC) != 0) {
    if (options.feedInput) ClosePipe(input);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.feedInput)
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (options.outputFile.empty())
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added: standard output must already lead to its pipe
  // or file when standard error is copied from it.
  if (options.errorsWithOutput) posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // Coming after the open of outputFile, this leaves a relative outputFile to be resolved in the
  // test's own folder.
  if (!options.workFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workFolder.c_str());

  // For "/bin/cat" rfind gives 4 and argv[0] is "cat"; without a slash npos + 1 wraps to 0 and the
  // whole path is taken.
  std::vector<std::string> words{path.substr(path.rfind('/') + 1)};
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv = PointersTo(words);
  std::vector<std::string> environment = EnvironmentFor(options);
  std::vector<char*> envp = PointersTo(environment);
  pid_t pid = -1;
  if (posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);

  // The child's ends are closed here whether or not the spawn worked. If this process kept
  // output[1], read would never report end of file; if it kept input[0], writing to a child that
  // has gone would not fail.
  if (options.feedInput) {
    close(input[0]);
    inputFd_ = input[1];
  }
  if (options.outputFile.empty()) {
    close(output[1]);
    outputFd_ = output[0];
  }
}

ChildProcess ChildProcess::Adopt(pid_t pid) {
  ChildProcess child;
  child.pid_ = pid;
  return child;
}

ChildProcess::~ChildProcess() { Release(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this == &other) return *this;
  // The program held so far is killed before its pid is overwritten. Afterwards other holds -1 for
  // pid and descriptors, so its destructor neither kills nor closes anything.
  Release();
  pid_ = std::exchange(other.pid_, -1);
  inputFd_ = std::exchange(other.inputFd_, -1);
  outputFd_ = std::exchange(other.outputFd_, -1);
  ended_ = std::exchange(other.ended_, false);
  complete_ = std::exchange(other.complete_, false);
  waitStatus_ = std::exchange(other.waitStatus_, NO_STATUS);
  output_ = std::move(other.output_);
  lineStart_ = std::exchange(other.lineStart_, 0);
  lines_ = std::move(other.lines_);
  pieces_ = std::move(other.pieces_);
  return *this;
}

void ChildProcess::Release() {
  // Kill comes before the closes because its wait still reads from outputFd_.
  Kill();
  if (inputFd_ >= 0) close(inputFd_);
  if (outputFd_ >= 0) close(outputFd_);
  inputFd_ = outputFd_ = -1;
}

// Makes one poll and at most one read, so callers loop around it with their own deadline. A
// time-out and a failed poll both return with nothing changed.
void ChildProcess::ReadAvailable(int timeoutMs) {
  if (outputFd_ < 0 || complete_) return;
  pollfd ready{outputFd_, POLLIN, 0};
  if (poll(&ready, 1, timeoutMs) <= 0) return;
  char chunk[4096];
  const ssize_t got = read(outputFd_, chunk, sizeof chunk);
  if (got > 0) {
    output_.append(chunk, static_cast<std::size_t>(got));
    // The piece records the total length so far: chunks of 10 and 5 bytes give ends of 10 and 15.
    pieces_.push_back({output_.size(), NowMs()});
    // lineStart_ stays just after the last '\n' found, so a line split over two reads is added
    // once, when its end comes. "ab\ncd" adds "ab" and leaves lineStart_ at 3.
    for (std::size_t end; (end = output_.find('\n', lineStart_)) != std::string::npos; lineStart_ = end + 1)
      lines_.push_back(output_.substr(lineStart_, end - lineStart_));
  } else if (got == 0 || errno != EINTR) {
    close(outputFd_);  // every writer has gone
    outputFd_ = -1;
  }
}

void ChildProcess::CollectRest() {
  if (complete_) return;
  const std::int64_t deadline = NowMs() + DRAIN_MS;
  for (std::int64_t left = DRAIN_MS; outputFd_ >= 0 && left > 0; left = deadline - NowMs())
    ReadAvailable(static_cast<int>(std::min<std::int64_t>(left, READ_STEP_MS)));
  // Set even if some writer still holds the pipe open; from here on the output no longer changes.
  complete_ = true;
}

bool ChildProcess::WaitForOutput(const std::string& text, int timeoutMs) {
  const std::int64_t deadline = NowMs() + timeoutMs;
  // The text is looked for before the clock is checked, so output already read counts even with a
  // timeoutMs of 0.
  while (output_.find(text) == std::string::npos) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    if (outputFd_ < 0 || complete_) return false;  // it can write no more
    ReadAvailable(static_cast<int>(std::min<std::int64_t>(left, READ_STEP_MS)));
  }
  return true;
}

std::string ChildProcess::WaitForLine(const std::string& text, int timeoutMs) {
  const std::int64_t deadline = NowMs() + timeoutMs;
  // Counts the lines checked in this call. It starts at 0 each time, so a repeated call can return
  // the same line again.
  std::size_t seen = 0;
  for (;;) {
    for (; seen < lines_.size(); ++seen)
      if (lines_[seen].find(text) != std::string::npos) return lines_[seen];
    const std::int64_t left = deadline - NowMs();
    if (left <= 0 || outputFd_ < 0 || complete_) return "";
    ReadAvailable(static_cast<int>(std::min<std::int64_t>(left, READ_STEP_MS)));
  }
}

const std::string& ChildProcess::output() {
  ReadAvailable(0);
  return output_;
}

std::int64_t ChildProcess::ArrivalOf(const std::string& text) const {
  const std::size_t at = output_.find(text);
  if (at == std::string::npos) return -1;
  // The text has arrived with the first piece that reaches its last byte: with ends of 10 and 15,
  // 4 bytes found at 8 need 12, so the second piece's time is returned.
  for (const Piece& piece : pieces_)
    if (piece.end >= at + text.size()) return piece.at;
  return -1;
}

void ChildProcess::WriteInput(const std::string& text) {
  if (inputFd_ < 0) return;
  // A child that has gone must fail the write, not end the test program.
  signal(SIGPIPE, SIG_IGN);
  // A write may take just a part of the text, so the loop goes on from written; an error other
  // than EINTR drops the rest.
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(inputFd_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
}

void ChildProcess::CloseInput() {
  if (inputFd_ >= 0) close(inputFd_);
  inputFd_ = -1;
}

// Not a mere query: waitpid hands out an end just once, so the status is stored here and ended_
// prevents a second call.
bool ChildProcess::Running() {
  if (pid_ <= 0 || ended_) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0 || (done < 0 && errno == EINTR)) return true;
  ended_ = true;
  // Any other waitpid error, such as ECHILD, counts as ended without a status.
  waitStatus_ = done == pid_ ? status : NO_STATUS;
  return false;
}

bool ChildProcess::WaitEnded(int timeoutMs) {
  const std::int64_t deadline = NowMs() + timeoutMs;
  while (Running()) {
    if (NowMs() >= deadline) return false;
    if (outputFd_ >= 0 && !complete_)
      ReadAvailable(END_STEP_MS);  // it must not stall on a full pipe
    else
      SleepMilliseconds(END_STEP_MS);
  }
  CollectRest();
  return true;
}

int ChildProcess::WaitForExit(int timeoutMs) {
  if (!WaitEnded(timeoutMs)) return -1;
  return WIFEXITED(waitStatus_) ? WEXITSTATUS(waitStatus_) : -1;
}

void ChildProcess::Signal(int signal) {
  // Running comes first because a reaped pid may already belong to another process; until it is
  // reaped the number stays reserved.
  if (Running()) kill(pid_, signal);
}

bool ChildProcess::Stop(int graceMs) {
  if (!Running()) return true;
  kill(pid_, SIGTERM);
  // graceMs bounds each of the two waits, so a child that ignores SIGTERM can take about twice
  // that long.
  if (WaitEnded(graceMs)) return true;
  kill(pid_, SIGKILL);
  return WaitEnded(graceMs);
}

void ChildProcess::Kill() {
  if (!Running()) return;
  kill(pid_, SIGKILL);
  WaitEnded(CHILD_END_WAIT_MS);
}

}  // namespace vex::test
