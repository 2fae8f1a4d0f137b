/*
 * Gives each test its own copies of the agent and the library, and runs both against a simulated
 * line. The constructor copies and loads them and fills the entry point table, which the exchange
 * helpers then call through. Agents are found by the path of their image in the rig's folder, so
 * counting and ending them is confined to this rig. The simulator has to be started before a
 * handle is opened, since it is given the port link to use.
 */
#include "tests/link/link_rig.h"

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace vex::test {

namespace {

constexpr std::uint32_t AGENT_END_WAIT_MS = 5000;

template <typename Function>
void Look(void* library, const char* name, Function& out) {
  // The function type comes from the table's member; a name the library does not export gives
  // null.
  out = reinterpret_cast<Function>(dlsym(library, name));
}

std::string Resolved(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  // A path that cannot be resolved is used as it stands.
  if (real == nullptr) return path;
  std::string result = real;
  free(real);
  return result;
}

}  // namespace

// temp_ is declared before folder_, so the folder exists when its path is resolved.
LinkRig::LinkRig() : folder_(Resolved(temp_.path())) {
  CopyFile(VEX_BIN_DIR "/vexhub.dll", folder_, "vexhub.dll");
  const std::string library = CopyFile(VEX_BIN_DIR "/libvexlink.so", folder_, "libvexlink.so");
  // RTLD_NOW makes an unresolved symbol fail here, where loaded() shows it, and not in the middle
  // of a test.
  library_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) return;
  Look(library_, "EMBUDP_INIT", link_.init);
  Look(library_, "EMBUDP_CLOSE", link_.close);
  Look(library_, "EMBUDP_SEND", link_.send);
  Look(library_, "EMBUDP_READ", link_.read);
  Look(library_, "EMBUDP_TERMINALREAD", link_.terminalRead);
  Look(library_, "EMBUDP_SENDTOMODEM", link_.sendToModem);
  Look(library_, "EMBUDP_READFROMMODEM", link_.readFromModem);
  Look(library_, "EMBUDP_NAME", link_.name);
  Look(library_, EMBUDP_PREREAD_EXPORT_NAME, link_.preread);
}

LinkRig::~LinkRig() {
  // The library stays loaded: a handle a failed test left open still has
  // its worker running in it.
  for (const ProcessId agent : Agents()) KillAgent(agent);
  simulator_.Stop();
}

std::string LinkRig::PortLink(const std::string& portName) const {
  return folder_ + "/ports/" + portName;
}

bool LinkRig::StartTerminals(const std::string& portName, const std::vector<std::string>& options) {
  std::vector<std::string> args{"--link", PortLink(portName)};
  args.insert(args.end(), options.begin(), options.end());
  return simulator_.Start(args);
}

std::vector<ProcessId> LinkRig::Agents() const { return ProcessesOfImage(folder_ + "/vexhub.dll"); }

bool LinkRig::WaitForAgentCount(std::size_t count, int timeoutMs) const {
  const std::int64_t end = NowMs() + timeoutMs;
  for (;;) {
    // Counted before the clock is checked, so even a time-out of 0 looks once.
    if (Agents().size() == count) return true;
    if (NowMs() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void LinkRig::KillAgent(ProcessId agent) { EndProcessById(agent, AGENT_END_WAIT_MS); }

Bytes LinkRig::Exchange(void* handle, const Bytes& payload, std::int32_t timeoutMs) const {
  const auto length = static_cast<std::int32_t>(payload.size());
  // A framed send returns the payload plus 8, so 3 bytes give 11; on any other result nothing is
  // read.
  if (link_.send(handle, payload.data(), length) != length + 8) return {};
  Bytes reply(2048, 0);
  const std::int32_t got = link_.read(handle, reply.data(), 2048, timeoutMs);
  reply.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return reply;
}

Bytes LinkRig::ReadRaw(void* handle, std::size_t expected, std::int32_t timeoutMs) const {
  Bytes collected;
  const std::int64_t end = NowMs() + timeoutMs;
  while (collected.size() < expected && NowMs() < end) {
    // Sized to what is still missing, so bytes beyond the expected count are not taken: with 3 of
    // 4 collected, the next read asks for 1.
    Bytes block(expected - collected.size(), 0);
    const std::int32_t got = link_.readFromModem(handle, block.data(),
                                                 static_cast<std::int32_t>(block.size()), 300);
    if (got > 0) collected.insert(collected.end(), block.begin(), block.begin() + got);
  }
  // May be short when the time runs out.
  return collected;
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string Hex(const Bytes& bytes) {
  std::string text;
  char pair[4];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    if (!text.empty()) text += ' ';
    text += pair;
  }
  return text;
}

}  // namespace vex::test
