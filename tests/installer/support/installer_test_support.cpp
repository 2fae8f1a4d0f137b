/*
 * Gives the tests their files, databases and outside commands. RunCommand is the centre: it feeds
 * text to a child process, gathers what the child prints until the pipe closes or the time runs
 * out, and turns the ending into one number. CreateDatabase and ReadModelRows write scripts for
 * isql-fb and pass them through it, and ReadModelRows parses the printed listing back into rows.
 * Errors come back as return values, so the calling test decides what a failure means.
 */
#include "tests/installer/support/installer_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vex::installer::test {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers refer into the strings of args, so args must stay alive and unchanged for as long
// as the result is used.
std::vector<char*> ArgvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Text of nothing but white space gives an empty string; "   26\r" gives "26".
std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

bool WriteTextFile(const std::string& path, const std::string& text, mode_t mode) {
  {
    // The inner scope closes the stream, so the text is written out before the mode is changed.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << text;
    if (!file) return false;
  }
  // chmod sets the mode exactly and also on a file that already existed; a mode given at creation
  // would be reduced by the umask.
  return chmod(path.c_str(), mode) == 0;
}

bool ReadTextFile(const std::string& path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  out = content.str();
  // An empty file counts as read and gives "", so false means that the file could not be opened.
  return true;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool CopyFile(const std::string& from, const std::string& to, mode_t mode) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  return !error && chmod(to.c_str(), mode) == 0;
}

bool MakeFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // The error code decides, because create_directories itself returns false for a folder that
  // already exists.
  return !error;
}

int RunCommand(const std::vector<std::string>& argvIn, const std::string& input, std::string& output,
               int timeoutMs) {
  output.clear();
  int toChild[2], fromChild[2];
  // Close-on-exec leaves the child with just the duplicated standard streams. If it also inherited
  // the write end of its own input pipe, it would never see the end of its input.
  if (pipe2(toChild, O_CLOEXEC) != 0) return -1;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDERR_FILENO);
  std::vector<std::string> args = argvIn;
  std::vector<char*> argv = ArgvOf(args);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its copies of the child's ends; while it held the write end of the output
  // pipe, the read below could not reach the end of the output.
  close(toChild[0]);
  close(fromChild[1]);
  if (spawned != 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return -1;
  }
  // The input is small: it fits the pipe, so writing it whole cannot block for long.
  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t n = write(toChild[1], input.data() + written, input.size() - written);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) written += static_cast<std::size_t>(n);
  }
  // Closing the pipe tells the child that its input is complete.
  close(toChild[1]);

  // One deadline covers the whole output, so a child that keeps printing cannot extend it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool timedOut = false;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd wait{fromChild[0], POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = read(fromChild[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(fromChild[0]);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code and is reported like one that could not start.
  if (timedOut || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

ChildProcess StartSleeperNamed(const std::string& folder, const std::string& fileName) {
  const std::string path = folder + "/" + fileName;
  if (!MakeFolder(folder) || !CopyFile("/bin/sleep", path, 0755)) return ChildProcess();
  return ChildProcess(path, {"60"});
}

bool CreateDatabase(const std::string& database, const std::string& statements, const std::string& login) {
  std::string output;
  const std::string script =
      "CREATE DATABASE '" + database + "' " + login + ";\n" + statements + "\nCOMMIT;\n";
  // With -bail isql-fb stops at the first failing statement and exits with an error, so the exit
  // code covers the whole script.
  return RunCommand({"isql-fb", "-q", "-bail"}, script, output) == 0;
}

bool ReadModelRows(const std::string& database, std::vector<ModelRow>& out, const std::string& login) {
  out.clear();
  std::string output;
  const std::string script = "CONNECT '" + database + "' " + login +
                             ";\nSET LIST ON;\nSELECT EQUIP, CODIGO FROM MODELO ORDER BY EQUIP, CODIGO;\n";
  if (RunCommand({"isql-fb", "-q", "-bail"}, script, output) != 0) return false;
  std::istringstream lines(output);
  std::string line;
  ModelRow row{};
  while (std::getline(lines, line)) {
    // List mode prints each column on its own line. A line "EQUIP  OUTRO" fills the name, and the
    // following "CODIGO  5" completes the row {"OUTRO", 5} and stores it; this relies on the
    // column order of the SELECT.
    if (line.rfind("EQUIP ", 0) == 0) {
      row.equip = Trim(line.substr(6));
    } else if (line.rfind("CODIGO ", 0) == 0) {
      row.codigo = std::atoi(Trim(line.substr(7)).c_str());
      out.push_back(row);
    }
  }
  return true;
}

std::string ConnectionsFile(const std::vector<std::string>& lines) {
  std::string text = "[CorvidalConnection]\n";
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace vex::installer::test
