#include "channel/unix/proc_fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vex::unix {

bool ReadTaskStatus(pid_t task, TaskStatus& out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(task));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  const ssize_t length = read(fd, text, sizeof text - 1);
  close(fd);
  if (length <= 0) return false;
  text[length] = '\0';
  // The command name in parentheses may hold blanks and parentheses itself.
  const char* field = std::strrchr(text, ')');
  if (field == nullptr || field[1] != ' ') return false;
  field += 2;
  out.state = *field;
  // The state is field 3; the start time is field 22.
  for (int index = 3; index < 22; ++index) {
    field = std::strchr(field, ' ');
    if (field == nullptr) return false;
    ++field;
  }
  out.startTime = std::strtoull(field, nullptr, 10);
  return true;
}

}  // namespace vex::unix
