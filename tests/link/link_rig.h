// A host's folder for one test: the agent and the library copied side by
// side, the library loaded from there by name as a host loads it, a terminal
// simulator linked into the folder's port map, and an end that leaves no
// agent or simulator running.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "channel/process.h"
#include "tests/support/link_entry_points.h"
#include "tests/support/test_support.h"
#include "tests/support/process_list.h"
#include "tests/support/simulator_process.h"

namespace vex::test {

using Bytes = std::vector<std::uint8_t>;

// The baud rate the link tests open their handles at.
inline constexpr std::int32_t BAUD = 9600;

class LinkRig {
 public:
  LinkRig();
  // Ends the simulator and every agent started from the folder.
  ~LinkRig();
  LinkRig(const LinkRig&) = delete;
  LinkRig& operator=(const LinkRig&) = delete;

  bool loaded() const { return library_ != nullptr; }
  const LinkEntryPoints& link() const { return link_; }
  void* library() const { return library_; }
  const std::string& folder() const { return folder_; }

  // Starts the simulator on a pseudo-terminal linked as ports/<portName>,
  // with the given options after the link.
  bool StartTerminals(const std::string& portName, const std::vector<std::string>& options);
  SimulatorProcess& simulator() { return simulator_; }
  std::string PortLink(const std::string& portName) const;

  // The agents now running from this folder.
  std::vector<ProcessId> Agents() const;
  // Waits up to timeoutMs until exactly count agents run; false if not.
  bool WaitForAgentCount(std::size_t count, int timeoutMs) const;
  // Ends one agent at once (as a crash would).
  static void KillAgent(ProcessId agent);

  // A framed exchange: the payload read back, empty when the read gave 0.
  Bytes Exchange(void* handle, const Bytes& payload, std::int32_t timeoutMs = 3000) const;
  // Waits up to timeoutMs for the raw bytes, collected over several reads.
  Bytes ReadRaw(void* handle, std::size_t expected, std::int32_t timeoutMs) const;

 private:
  TempFolder temp_;
  std::string folder_;  // temp_ with links resolved, as the process list shows it
  SimulatorProcess simulator_;
  void* library_ = nullptr;
  LinkEntryPoints link_;
};

// A test with a rig whose library has loaded.
class LinkRigTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig.loaded()); }
  LinkRig rig;
};

Bytes BytesOf(const std::string& text);
// "05 05 81 7E", as the simulator prints bytes.
std::string Hex(const Bytes& bytes);

}  // namespace vex::test
