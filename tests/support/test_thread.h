// A test's helper thread, started through the platform layer: the Windows
// build's runtime has no std::thread.
#pragma once

#include <functional>
#include <utility>

#include "channel/thread.h"

namespace vex::test {

class TestThread {
 public:
  explicit TestThread(std::function<void()> body) : body_(std::move(body)) {
    thread_ = StartThread(Run, this);
  }
  ~TestThread() { join(); }
  TestThread(const TestThread&) = delete;
  TestThread& operator=(const TestThread&) = delete;

  bool started() const { return thread_ != nullptr; }
  void join() {
    if (thread_ == nullptr) return;
    WaitForThread(thread_, WAIT_FOREVER);
    CloseThread(thread_);
    thread_ = nullptr;
  }

 private:
  static unsigned Run(void* self) {
    static_cast<TestThread*>(self)->body_();
    return 0;
  }

  std::function<void()> body_;
  ThreadHandle thread_ = nullptr;
};

}  // namespace vex::test
