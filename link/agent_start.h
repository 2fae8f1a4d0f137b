// Starting a new agent for a port, the last step of the locator.
#pragma once

#include "link/agent_locator.h"

namespace vex {

// Starts "vexhub.dll <port> <baud>" as the variant says and returns its
// main-thread id, or 0 when it cannot be started or (with the readiness loop)
// ends during start-up or reports a baud of 0.
ThreadId StartAgent(const char* portName, std::uint16_t queryAddress, std::int32_t baudRate,
                    const LocatorVariant& variant);

}  // namespace vex
