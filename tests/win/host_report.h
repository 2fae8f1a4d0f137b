// The test host's verdicts: one line per step on standard output, unbuffered
// so that the check driving the host sees each line as it is written.
#pragma once

namespace vex::test {

class HostReport {
 public:
  // Prints "ok WHAT" or "FAIL WHAT" and remembers a failure; returns passed.
  bool Check(bool passed, const char* what);
  // Prints "note TEXT": something the check script reads (ids, prompts).
  void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int failures() const { return failures_; }

 private:
  int failures_ = 0;
};

// Waits for one line on standard input (the check's go-ahead); false at its end.
bool AwaitLine();

}  // namespace vex::test
