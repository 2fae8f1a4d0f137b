// The agent's serial port: the few operations the agent performs on its line.
// Every operation but IsOpen throws CSerialException (by value) when the system
// refuses.
#pragma once

#include <cstdint>
#include <string>

#include "channel/system_error.h"

namespace vex {

class CSerialException {
 public:
  explicit CSerialException(SystemErrorCode errorCode);

  SystemErrorCode errorCode() const { return errorCode_; }
  // The system's text for the code, cut to MAX_MESSAGE_TEXT characters.
  const std::string& messageText() const { return messageText_; }

  static constexpr std::size_t MAX_MESSAGE_TEXT = 4095;

 private:
  SystemErrorCode errorCode_;
  std::string messageText_;
};

// Codes of the open call, as the agent passes them.
constexpr int PARITY_NONE = 2;
constexpr int STOP_BITS_ONE = 0;
constexpr int FLOW_CONTROL_NONE = 0;

// A port behind a serial device server (where this system offers them).
class NetworkLine;

class CSerialPort {
 public:
  CSerialPort() = default;
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;
  ~CSerialPort();

  // Opens the port exclusively (closing a port already open), then applies the
  // line settings. A failure of the settings leaves the port open; a speed the
  // line cannot take still leaves it raw 8N1 at the speed it had.
  void Open(const char* portName, std::int32_t baudRate, int parityCode, int dataBits,
            int stopBitCode, int flowControlCode, bool overlapped);
  bool IsOpen() const;
  // What the system knows the open port by, for waiting on it; -1 when closed.
  std::intptr_t NativeHandle() const { return handle_; }
  void SetQueueSizes(std::uint32_t inputQueue, std::uint32_t outputQueue);
  // Bytes received and waiting to be read.
  std::uint32_t InputQueueCount();
  // Blocks until at least one byte is there; returns the count read.
  std::uint32_t Read(void* buffer, std::uint32_t count);
  // Blocks until the driver has taken all count bytes.
  std::uint32_t Write(const void* buffer, std::uint32_t count);

 private:
  void Close();

  std::intptr_t handle_ = -1;
  NetworkLine* network_ = nullptr;  // owned; set while a network port is open
};

}  // namespace vex
