// A test folder holding the stand-in agent as "vexhub.dll", found by the
// locator through PATH, with helpers to start stand-ins as told and to end
// every stand-in of the folder afterwards.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channel/process.h"
#include "tests/support/test_support.h"

namespace vex::test {

class FakeAgentFolder {
 public:
  // imageName: the file name of the copy ("vexhub.dll", or another case of it).
  explicit FakeAgentFolder(const std::string& imageName = "vexhub.dll");
  ~FakeAgentFolder();  // ends every process started from the folder, restores PATH

  const std::string& path() const { return folder_.path(); }
  // Options for agents that the locator starts from this folder.
  void Configure(const std::string& options) const;
  // Starts a stand-in "<image> <port> <baud> <options>"; waits until it has
  // its queue (unless told to have none). Its main-thread id, 0 on failure.
  ThreadId StartAgent(const std::string& port, int baud, const std::string& options = "");
  // "start ..." lines of the stand-ins' log, one per process started.
  std::vector<std::string> Starts() const;
  std::vector<std::string> Queries() const;
  // The folder's stand-ins now running, by process id.
  std::vector<ProcessId> Running() const;
  bool IsRunning(ProcessId process) const;

 private:
  std::vector<std::string> LogLines(const std::string& prefix) const;

  TempFolder folder_;
  std::string image_;
  std::string savedPath_;
};

}  // namespace vex::test
