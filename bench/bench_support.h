// Small helpers shared by the process-level benchmarks: a clock, child
// programs, pseudo-terminals as serial lines, and what /proc tells of a process.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vex::bench {

inline double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline void Fail(const char* what) {
  std::fprintf(stderr, "bench: %s (%s)\n", what, std::strerror(errno));
  std::exit(2);
}

inline double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Starts a program with its output in outputPath (or inherited when empty).
inline pid_t Spawn(const std::vector<std::string>& arguments, const std::string& outputPath = "") {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!outputPath.empty())
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (pid < 0) Fail(arguments[0].c_str());
  return pid;
}

inline void EndChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits (up to 10 s) until the file holds the text.
inline bool AwaitText(const std::string& path, const std::string& text) {
  for (int i = 0; i < 2000; ++i) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    usleep(5000);
  }
  return false;
}

inline std::string MakeWorkFolder() {
  char pattern[] = "/tmp/vexbench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) Fail("mkdtemp");
  return pattern;
}

inline void RemoveFolder(const std::string& folder) {
  const std::string command = "rm -rf '" + folder + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "bench: could not remove %s\n", folder.c_str());
}

inline void CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  if (!in || !out) Fail(("copy " + from).c_str());
  chmod(to.c_str(), 0700);
}

inline void MakeRaw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return;
  cfmakeraw(&settings);
  tcsetattr(fd, TCSANOW, &settings);
}

// A pseudo-terminal whose terminal side is linked at linkPath, as a port map
// entry; the master stays with the benchmark.
struct Line {
  int master = -1;
  std::string device;
};

inline Line OpenLine(const std::string& linkPath) {
  Line line;
  line.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (line.master < 0 || grantpt(line.master) != 0 || unlockpt(line.master) != 0) Fail("posix_openpt");
  line.device = ptsname(line.master);
  MakeRaw(line.master);
  const std::string folder = linkPath.substr(0, linkPath.rfind('/'));
  mkdir(folder.c_str(), 0700);
  unlink(linkPath.c_str());
  if (symlink(line.device.c_str(), linkPath.c_str()) != 0) Fail("symlink");
  return line;
}

// User and system CPU seconds of a process so far.
inline double CpuSeconds(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A line of /proc/<pid>/status in kB ("VmRSS", "RssShmem").
inline long StatusKb(pid_t pid, const std::string& key) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return 0;
}

// Processes running the program file at exePath.
inline std::vector<pid_t> ProcessesOf(const std::string& exePath) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char target[4096];
    const std::string link = std::string("/proc/") + entry->d_name + "/exe";
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    if (exePath == target) found.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
  }
  closedir(proc);
  return found;
}

// Ends every agent started from the work folder and waits for them to go.
inline void EndAgents(const std::string& folder) {
  const std::string agent = folder + "/vexhub.dll";
  for (pid_t pid : ProcessesOf(agent)) kill(pid, SIGKILL);
  for (int i = 0; i < 400 && !ProcessesOf(agent).empty(); ++i) usleep(5000);
}

}  // namespace vex::bench
