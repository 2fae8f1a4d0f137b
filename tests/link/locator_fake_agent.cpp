// A stand-in agent for the locator's tests, installed as "vexhub.dll" in a
// test's own folder. It answers queries as it is told, from its command line
// ("vexhub.dll <port> <baud> [option ...]") and from the file fake_agent.conf
// beside it (the options for agents that the locator itself starts):
//   port=N      report port number N instead of the one of <port>
//   baud=N      report baud N instead of <baud>
//   taken=A     report the address-taken flag for queries about address A
//   silent      keep a queue but never answer
//   answerafter=MS  keep a queue but answer only from MS after the start on
//   noqueue     never make a queue, so every post to it fails
//   exit=N      end at once with exit code N
//   queuedelay=MS  wait MS before making the queue
//   life=MS     end by itself after MS (default 120000), so none outlives a test
// Each start, query and unregistration is appended to fake_agent.log beside
// it; an unregistration ends it, as it ends an agent without clients.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "channel/agent_channel.h"
#include "channel/module.h"
#include "channel/timing.h"
#include "tests/support/test_support.h"

namespace {

constexpr std::uint32_t POLL_STEP_MS = 5;
constexpr long DEFAULT_LIFE_MS = 120000;

struct Options {
  std::uint32_t port = 0;
  std::uint32_t baud = 0;
  long takenAddress = -1;
  bool silent = false;
  bool noQueue = false;
  bool exitAtOnce = false;
  int exitCode = 0;
  long queueDelayMs = 0;
  long answerAfterMs = 0;
  long lifeMs = DEFAULT_LIFE_MS;
};

void Apply(const std::string& option, Options& options) {
  const auto equals = option.find('=');
  const std::string key = option.substr(0, equals);
  const long value = equals == std::string::npos ? 0 : std::strtol(option.c_str() + equals + 1, nullptr, 10);
  if (key == "port") options.port = static_cast<std::uint32_t>(value);
  if (key == "baud") options.baud = static_cast<std::uint32_t>(value);
  if (key == "taken") options.takenAddress = value;
  if (key == "silent") options.silent = true;
  if (key == "noqueue") options.noQueue = true;
  if (key == "exit") {
    options.exitAtOnce = true;
    options.exitCode = static_cast<int>(value);
  }
  if (key == "queuedelay") options.queueDelayMs = value;
  if (key == "life") options.lifeMs = value;
  if (key == "answerafter") options.answerAfterMs = value;
}

void Log(const std::string& folder, const std::string& line) {
  if (FILE* log = std::fopen((folder + "/fake_agent.log").c_str(), "a")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = vex::ProgramFolder();
  const char* portName = argc > 1 ? argv[1] : "COM1";
  Options options;
  options.port = static_cast<std::uint32_t>(vex::PortNumberFromName(portName));
  options.baud = static_cast<std::uint32_t>(argc > 2 ? std::atoi(argv[2]) : 115200);
  std::string config = vex::test::ReadFile(folder + "/fake_agent.conf");
  for (char* token = std::strtok(config.data(), " \t\r\n"); token != nullptr;
       token = std::strtok(nullptr, " \t\r\n"))
    Apply(token, options);
  for (int i = 3; i < argc; ++i) Apply(argv[i], options);

  // The queue first: a locator that lists us before it exists takes us for
  // a silent agent.
  vex::ThreadMessage message{};
  if (!options.noQueue && !options.exitAtOnce && options.queueDelayMs == 0)
    vex::PeekThreadQueue(message, vex::USER_MESSAGE_BASE, vex::USER_MESSAGE_BASE, vex::PeekMode::Keep);

  std::string started = "start";
  for (int i = 1; i < argc; ++i) started += std::string(" ") + argv[i];
  Log(folder, started);
  if (options.exitAtOnce) return options.exitCode;

  const std::int64_t begin = vex::test::NowMs();
  const std::int64_t end = begin + options.lifeMs;
  if (options.queueDelayMs > 0) vex::SleepMilliseconds(static_cast<std::uint32_t>(options.queueDelayMs));
  while (vex::test::NowMs() < end) {
    if (options.noQueue || !vex::PeekThreadQueue(message, 0, 0xFFFFFFFF, vex::PeekMode::Remove)) {
      vex::SleepMilliseconds(POLL_STEP_MS);
      continue;
    }
    // It has no clients, so an unregistration ends it, as it ends the agent.
    if (message.message == vex::AGENT_MSG_UNREGISTER) {
      Log(folder, "unregister " + std::to_string(message.wParam) + " " + std::to_string(message.lParam));
      return 0;
    }
    if (message.message != vex::AGENT_MSG_QUERY) continue;
    Log(folder, "query " + std::to_string(message.wParam) + " " + std::to_string(message.lParam));
    if (options.silent || vex::test::NowMs() < begin + options.answerAfterMs) continue;
    const bool taken = options.takenAddress >= 0 &&
                       message.lParam == static_cast<std::uint32_t>(options.takenAddress);
    vex::PostToThread(message.wParam, vex::AGENT_MSG_QUERY,
                      options.port | (taken ? vex::ADDRESS_TAKEN_FLAG : 0), options.baud);
  }
  return 0;
}
