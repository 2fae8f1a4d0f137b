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
#include <thread>

extern char** environ;

namespace vex::installer::test {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> ArgvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

TempFolder::TempFolder() {
  char pattern[] = "/tmp/vex-installer-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  path_ = made != nullptr ? made : "";
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool WriteTextFile(const std::string& path, const std::string& text, mode_t mode) {
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << text;
    if (!file) return false;
  }
  return chmod(path.c_str(), mode) == 0;
}

bool ReadTextFile(const std::string& path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  out = content.str();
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
  return !error;
}

int RunCommand(const std::vector<std::string>& argvIn, const std::string& input, std::string& output,
               int timeoutMs) {
  output.clear();
  int toChild[2], fromChild[2];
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
  close(toChild[1]);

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
  if (timedOut || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

ChildProcess::~ChildProcess() { Kill(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), ended_(other.ended_), status_(other.status_) {
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Kill();
    pid_ = other.pid_;
    ended_ = other.ended_;
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

ChildProcess ChildProcess::Start(const std::string& path, const std::vector<std::string>& args,
                                 const std::string& workFolder,
                                 const std::vector<std::string>& extraEnvironment,
                                 const std::string& outputFile) {
  std::vector<std::string> all{path};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = ArgvOf(all);
  // Entries given here replace the inherited ones of the same name.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string inherited(*entry);
    const std::string name = inherited.substr(0, inherited.find('=') + 1);
    bool replaced = false;
    for (const std::string& extra : extraEnvironment) replaced = replaced || extra.rfind(name, 0) == 0;
    if (!replaced) environment.push_back(inherited);
  }
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::vector<char*> envp = ArgvOf(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());
  if (!outputFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  ChildProcess child;
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) child.pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

ChildProcess ChildProcess::Adopt(pid_t pid) {
  ChildProcess child;
  child.pid_ = pid;
  return child;
}

bool ChildProcess::Ended() {
  if (pid_ <= 0) return true;
  if (ended_) return true;
  int status = 0;
  const pid_t got = waitpid(pid_, &status, WNOHANG);
  if (got == pid_ || (got < 0 && errno == ECHILD)) {
    ended_ = true;
    status_ = status;
  }
  return ended_;
}

bool ChildProcess::WaitEnded(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!Ended()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void ChildProcess::Kill() {
  if (pid_ <= 0 || Ended()) return;
  kill(pid_, SIGKILL);
  WaitEnded();
}

ChildProcess StartSleeperNamed(const std::string& folder, const std::string& fileName) {
  const std::string path = folder + "/" + fileName;
  if (!MakeFolder(folder) || !CopyFile("/bin/sleep", path, 0755)) return ChildProcess();
  return ChildProcess::Start(path, {"60"});
}

bool CreateDatabase(const std::string& database, const std::string& statements, const std::string& login) {
  std::string output;
  const std::string script =
      "CREATE DATABASE '" + database + "' " + login + ";\n" + statements + "\nCOMMIT;\n";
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
