// The agent: one process per serial port, one thread, one message loop.
#pragma once

#include <cstdint>

#include "agent/client_table.h"
#include "agent/serial_port.h"
#include "channel/agent_channel.h"

namespace vex {

constexpr const char* DEFAULT_PORT_NAME = "COM1";
constexpr std::int32_t DEFAULT_BAUD_RATE = 115200;
constexpr std::uint32_t DRIVER_QUEUE_SIZE = 10000;
constexpr std::uint32_t READ_CHUNK_SIZE = 10240;
constexpr std::uint32_t TRACE_ONLY_MESSAGE = 0xC0C0;

// Exit codes of the agent process.
constexpr int EXIT_NORMAL = 0;
constexpr int EXIT_PORT_NOT_OPEN = -1111;
constexpr int EXIT_REGION_NOT_CREATED = -1;
constexpr int EXIT_REGION_NOT_MAPPED = -2;
constexpr int EXIT_PORT_NAME_TOO_LONG = -3;

struct AgentState {
  char portName[MAX_PORT_NAME_LENGTH + 1];
  std::int32_t baudRate;
  CSerialPort port;
  AgentSharedRegion* region;
  ClientTable table;
  std::uint8_t readBuffer[READ_CHUNK_SIZE];
};

// The baud argument: blanks, one sign, digits up to the first other character;
// no digits gives 0. Values beyond 32 bits are clamped.
std::int32_t ParseBaudRate(const char* text);

// The whole program: start-up, the message loop, the end. Returns the exit code.
int RunAgent(int argc, char** argv);

// Handles one message; false when the loop must end.
bool HandleMessage(AgentState& agent, const ThreadMessage& message);
// Moves every byte waiting at the port into the ring and tells the clients;
// the number of bytes moved.
std::int32_t ReceivePump(AgentState& agent);

}  // namespace vex
