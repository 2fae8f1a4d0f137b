// Reading the kernel's per-task files, shared by the thread and process services.
#pragma once

#include <sys/types.h>

#include <string>

namespace vex::unix {

struct TaskStatus {
  char state;                    // 'R', 'S', ... ; 'Z' and 'X' mean ended
  unsigned long long startTime;  // tells a reused id from the task that had it before
};

// The task (thread or process) with this id, whether a thread of some process
// or a process itself; false when it does not exist.
bool ReadTaskStatus(pid_t task, TaskStatus& out);

inline bool HasEnded(const TaskStatus& status) {
  return status.state == 'Z' || status.state == 'X';
}

}  // namespace vex::unix
