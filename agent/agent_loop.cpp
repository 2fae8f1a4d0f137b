#include "agent/agent_loop.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "channel/console_trace.h"
#include "channel/shared_region.h"

namespace vex {

namespace {

std::uint32_t PortNumber(const AgentState& agent) {
  return static_cast<std::uint32_t>(PortNumberFromName(agent.portName));
}

std::uint32_t BaudWord(const AgentState& agent) { return static_cast<std::uint32_t>(agent.baudRate); }

void HandleSend(AgentState& agent, const ThreadMessage& message) {
  // Whatever happens to the write, the slot must be free again afterwards.
  struct SlotRelease {
    AgentSharedRegion& region;
    ~SlotRelease() { ReleaseSendBuffer(region); }
  } release{*agent.region};
  // A count past the slot would read beyond it: such a packet is not sent.
  if (message.lParam > SEND_BUFFER_SIZE) return;
  if (FindClientByThread(agent.table, message.wParam) == nullptr) return;
  agent.port.Write(agent.region->sendBuffer, message.lParam);
  PostWithRetry(message.wParam, AGENT_MSG_SEND, message.lParam, message.lParam);
}

int RunMessageLoop(AgentState& agent) {
  try {
    // The line is watched beside the queue, so that bytes reach the ring as
    // they arrive rather than at the next message. A line that has hung up, or
    // wakes the loop with nothing to read, is left alone until the next
    // message, which pumps (and meets any failure of the line) as always.
    bool watchLine = true;
    for (;;) {
      ThreadMessage message{};
      const WakeReason reason =
          WaitForMessageOrInput(message, watchLine ? agent.port.NativeHandle() : std::intptr_t{-1});
      if (reason == WakeReason::Quit) break;
      if (reason == WakeReason::InputGone) {
        watchLine = false;
        continue;
      }
      if (reason == WakeReason::Input) {
        watchLine = ReceivePump(agent) > 0;
        continue;
      }
      watchLine = true;
      if (reason == WakeReason::Error) {
        Trace("Error of GetMessage\r\n");
      } else if (!HandleMessage(agent, message)) {
        break;
      }
      ReceivePump(agent);
    }
  } catch (const CSerialException& error) {
    // The port failed under us: end normally, so that clients start a new agent.
    Trace("Handle Exception, Message:%s\n", error.messageText().c_str());
  }
  Trace("Exit!");
  return EXIT_NORMAL;
}

}  // namespace

std::int32_t ParseBaudRate(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  std::int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = std::min<std::int64_t>(value * 10 + (*text - '0'),
                                   std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1);
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool HandleMessage(AgentState& agent, const ThreadMessage& message) {
  const std::uint32_t w = message.wParam;
  const std::uint32_t l = message.lParam;
  switch (message.message) {
    case AGENT_MSG_QUERY: {
      Trace("QUERY: CLIENT=%X,%X\n", w, l);
      const bool taken = FindLiveClientByAddress(agent.table, l) != nullptr;
      PostWithRetry(w, AGENT_MSG_QUERY, PortNumber(agent) | (taken ? ADDRESS_TAKEN_FLAG : 0), BaudWord(agent));
      return true;
    }
    case AGENT_MSG_REGISTER: {
      Trace("Register: CLIENT=%X,%X\n", w, l);
      const auto address = static_cast<std::uint8_t>(l & 0xFF);
      if (RegisterClient(agent.table, w, address) == Registration::Accepted)
        PostWithRetry(w, AGENT_MSG_REGISTER, PortNumber(agent), BaudWord(agent));
      else
        PostWithRetry(w, AGENT_MSG_REGISTER, 0, 0);
      return true;
    }
    case AGENT_MSG_UNREGISTER:
      Trace("UnRegister: CLIENT=%X,%X\n", w, l);
      RemoveClientByThread(agent.table, w);
      PostWithRetry(w, AGENT_MSG_UNREGISTER, PortNumber(agent), BaudWord(agent));
      if (agent.table.clientCount == 0) {
        Trace("NO CLIENT!\n");
        return false;
      }
      return true;
    case AGENT_MSG_SEND:
      Trace("Send: CLIENT=%X,%X\n", w, l);
      HandleSend(agent, message);
      return true;
    case AGENT_MSG_POLL:
      return true;
    case AGENT_MSG_QUIT:
      Trace("Quit: CLIENT=%X,%X\n", w, l);
      return false;
    case TRACE_ONLY_MESSAGE:
      Trace("_\n");
      return true;
    default:
      // Thread messages have no window to be dispatched to.
      Trace("Message=%d, wParam=%d, lParam=%d\n", static_cast<int>(message.message),
            static_cast<int>(w), static_cast<int>(l));
      return true;
  }
}

std::int32_t ReceivePump(AgentState& agent) {
  std::uint32_t waiting = agent.port.InputQueueCount();
  if (waiting == 0) return 0;
  const std::int32_t start = LoadWritePos(*agent.region);
  std::int32_t total = 0;
  while (waiting > 0) {
    const std::uint32_t chunk = std::min(waiting, READ_CHUNK_SIZE);
    const std::uint32_t got = agent.port.Read(agent.readBuffer, chunk);
    if (got == 0) break;  // the line has closed: nothing more will come this time
    AppendToRing(*agent.region, agent.readBuffer, static_cast<std::int32_t>(got));
    total += static_cast<std::int32_t>(got);
    waiting -= std::min(got, waiting);
  }
  if (total == 0) return 0;
  Trace("Read: %d Bytes(at %d)\n", total, LoadWritePos(*agent.region));
  BroadcastPoll(agent.table, start, total);
  return total;
}

int RunAgent(int argc, char** argv) {
  // Large enough (the table and the read buffer) to keep off the stack.
  static AgentState agent{};
  const char* portName = argc > 1 ? argv[1] : DEFAULT_PORT_NAME;
  if (std::strlen(portName) > MAX_PORT_NAME_LENGTH) {
    Trace("Port name too long (at most %d characters): %s\n", static_cast<int>(MAX_PORT_NAME_LENGTH),
          portName);
    return EXIT_PORT_NAME_TOO_LONG;
  }
  std::strcpy(agent.portName, portName);
  agent.baudRate = argc > 2 ? ParseBaudRate(argv[2]) : DEFAULT_BAUD_RATE;

  try {
    agent.port.Open(agent.portName, agent.baudRate, PARITY_NONE, 8, STOP_BITS_ONE, FLOW_CONTROL_NONE,
                    false);
  } catch (const CSerialException& error) {
    Trace("Handle Exception, Message:%s\n", error.messageText().c_str());
  }
  if (!agent.port.IsOpen()) return EXIT_PORT_NOT_OPEN;
  Trace("hCom->Open success\n");
  try {
    agent.port.SetQueueSizes(DRIVER_QUEUE_SIZE, DRIVER_QUEUE_SIZE);
  } catch (const CSerialException& error) {
    // Only a recommendation to the driver: the agent can serve without it.
    Trace("Handle Exception, Message:%s\n", error.messageText().c_str());
  }

  const RegionHandle mapping = CreateRegion(RegionName(PortNumberFromName(agent.portName)), REGION_SIZE);
  if (mapping == INVALID_REGION) return EXIT_REGION_NOT_CREATED;
  agent.region = static_cast<AgentSharedRegion*>(MapRegion(mapping, REGION_SIZE));
  if (agent.region == nullptr) return EXIT_REGION_NOT_MAPPED;
  Trace("Open ComPort=%s,BaudRate=%d ... ...\r\n", agent.portName, agent.baudRate);

  // Only from here on can clients reach the agent.
  ThreadMessage ignored{};
  PeekThreadQueue(ignored, USER_MESSAGE_BASE, USER_MESSAGE_BASE, PeekMode::Keep);
  // The port, the mapping and the view are left to the end of the process.
  return RunMessageLoop(agent);
}

}  // namespace vex
