// Starting and ending the peer program from a conformance test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "channel/process.h"
#include "tests/channel/peer_protocol.h"
#include "tests/support/test_support.h"

namespace vex::test {

// A running peer, killed and waited for when the object goes.
class Peer {
 public:
  // Starts "channel_peer <arguments> <our thread id>" and waits for its PEER_READY.
  explicit Peer(const std::string& arguments) {
    EnsureQueue();
    const std::string commandLine = "channel_peer " + arguments + " " + std::to_string(CurrentThreadId());
    started_ = StartProcess(commandLine, ConsoleMode::None, process_);
    ready_ = started_ && WaitForMessage(PEER_READY, 10000, readyMessage_);
  }
  ~Peer() { Kill(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool ready() const { return ready_; }
  ThreadId thread() const { return readyMessage_.wParam; }
  std::uint32_t detail() const { return readyMessage_.lParam; }
  const StartedProcess& process() const { return process_; }

  void Kill() {
    if (!started_) return;
    EndProcess(process_.process, 1);
    WaitForProcess(process_.process, 10000);
    CloseProcess(process_.process);
    started_ = false;
  }

 private:
  bool started_ = false;
  bool ready_ = false;
  StartedProcess process_{};
  ThreadMessage readyMessage_{};
};

}  // namespace vex::test
