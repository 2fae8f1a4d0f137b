// A program run by a test: its output captured (as text, as lines, and with
// the time each piece came), its standard input fed by the test if asked,
// and an end that never leaves it running.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vex::test {

// Generous bound for a child's end once it has been told or made to end.
inline constexpr int CHILD_END_WAIT_MS = 10000;

struct ChildOptions {
  std::vector<std::string> arguments{};
  // Entries "NAME=value": they replace inherited entries of the same name, or
  // are the whole environment when inheritEnvironment is false.
  std::vector<std::string> environment{};
  bool inheritEnvironment = true;
  // The folder it starts in; the test's own when empty.
  std::string workFolder{};
  // Standard input from WriteInput; otherwise /dev/null.
  bool feedInput = false;
  // Standard output goes to this file when set; otherwise it is captured.
  std::string outputFile{};
  // Standard error goes where standard output goes; false leaves it on the test's own.
  bool errorsWithOutput = true;
};

class ChildProcess {
 public:
  // No process: started() is false.
  ChildProcess() = default;
  // Starts path with the arguments (argv[0] is the path's file name); a path
  // without a slash is looked for on PATH.
  ChildProcess(const std::string& path, const std::vector<std::string>& arguments);
  ChildProcess(const std::string& path, const ChildOptions& options);
  // Takes over a process the test made with fork(); its output is not captured.
  static ChildProcess Adopt(pid_t pid);
  // Kills the program if it still runs.
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads output until it contains text or timeoutMs passes.
  bool WaitForOutput(const std::string& text, int timeoutMs);
  // Reads output until a line containing text has come; that line, or "" at
  // the time-out. Lines are looked at from the first one on.
  std::string WaitForLine(const std::string& text, int timeoutMs);
  // Everything the program wrote so far (what has come meanwhile is read,
  // until its end has been waited for: the output is complete then).
  const std::string& output();
  // The complete lines (without their "\n") read so far.
  const std::vector<std::string>& lines() const { return lines_; }
  // When the first occurrence of text had fully arrived (NowMs), or -1.
  std::int64_t ArrivalOf(const std::string& text) const;

  // Writes the text whole to its standard input (with feedInput).
  void WriteInput(const std::string& text);
  // Closes its standard input: it reads end of file.
  void CloseInput();

  bool Running();
  // Waits up to timeoutMs for the end, by any cause; true once it has ended.
  // What it wrote before it ended is collected.
  bool WaitEnded(int timeoutMs = CHILD_END_WAIT_MS);
  // Waits for the end: the exit status (0..255), or -1 on time-out or a signal.
  int WaitForExit(int timeoutMs);
  // The wait status (as waitpid gives it) once it has ended.
  int waitStatus() const { return waitStatus_; }
  void Signal(int signal);
  // Asks it to end with SIGTERM, kills it after graceMs; true once it has ended.
  bool Stop(int graceMs);
  // Kills it and waits for the end.
  void Kill();

 private:
  void ReadAvailable(int timeoutMs);
  void CollectRest();
  void Release();

  struct Piece {
    std::size_t end;
    std::int64_t at;
  };

  pid_t pid_ = -1;
  int inputFd_ = -1;
  int outputFd_ = -1;
  bool ended_ = false;
  bool complete_ = false;
  int waitStatus_ = -1;  // none yet
  std::string output_;
  std::size_t lineStart_ = 0;
  std::vector<std::string> lines_;
  std::vector<Piece> pieces_;
};

}  // namespace vex::test
