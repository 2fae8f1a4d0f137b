#include <cstdio>

#include "link/locator_console.h"
#include "probe/probe.h"

namespace vex::probe {

int RunProbe() {
  // Our queue must exist before any agent answers us.
  ThreadMessage ignored{};
  PeekThreadQueue(ignored, USER_MESSAGE_BASE, USER_MESSAGE_BASE, PeekMode::Keep);

  const ThreadId first = LocateOrStartAgent(PROBE_PORT_NAME, FIRST_BAUD);
  LocatorLine(ConsoleLines::Print, "Agent(COM1, 115200) Thread ID: 0x%X\n\n", static_cast<unsigned>(first));
  const ThreadId second = LocateOrStartAgent(PROBE_PORT_NAME, SECOND_BAUD);
  LocatorLine(ConsoleLines::Print, "Agent(COM1, 9600) Thread ID: 0x%X\n\n", static_cast<unsigned>(second));

  // Wait for Enter; the line itself means nothing.
  for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
  }
  return 0;
}

}  // namespace vex::probe
