#include "script_start.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "installer_backend.h"

extern char** environ;

namespace vex::installer {

void StartScript(const std::string& relativePath) {
  // Like a command line whose file is missing: nothing starts, nothing is said.
  struct stat info {};
  if (stat(relativePath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  // The script gets the standard streams and nothing else of ours.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::string shell = SCRIPT_SHELL;
  std::string script = relativePath;
  char* argv[] = {shell.data(), script.data(), nullptr};
  pid_t child = 0;
  (void)posix_spawn(&child, SCRIPT_SHELL, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace vex::installer
