// The agent's serial port over the Windows communications functions.
#include "agent/serial_port.h"

#include <windows.h>

#include <string>

namespace vex {

namespace {

HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

[[noreturn]] void Fail() { throw CSerialException(static_cast<SystemErrorCode>(GetLastError())); }

BYTE ParityFor(int parityCode) {
  // The class's codes: 0 even, 1 odd, 2 none, 3 mark, 4 space.
  static const BYTE parities[] = {EVENPARITY, ODDPARITY, NOPARITY, MARKPARITY, SPACEPARITY};
  return parityCode >= 0 && parityCode < 5 ? parities[parityCode] : NOPARITY;
}

BYTE StopBitsFor(int stopBitCode) {
  // 0 one, 1 one and a half, 2 two.
  static const BYTE stopBits[] = {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};
  return stopBitCode >= 0 && stopBitCode < 3 ? stopBits[stopBitCode] : ONESTOPBIT;
}

// Windows takes only COM1 to COM9 as device names on their own: "COM10" would
// name a file in the current folder. A bare COM port name (COM and digits, in
// any case) is therefore opened in the device namespace, \\.\COMn; every
// other name, a \\.\ form among them, goes to the open as it is.
std::string DeviceNameFor(const char* portName) {
  const std::string name(portName);
  const bool bareComName =
      name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
      (name[2] == 'M' || name[2] == 'm') &&
      name.find_first_not_of("0123456789", 3) == std::string::npos;
  return bareComName ? "\\\\.\\" + name : name;
}

}  // namespace

CSerialPort::~CSerialPort() { Close(); }

void CSerialPort::Close() {
  if (!IsOpen()) return;
  CloseHandle(Native(handle_));
  handle_ = -1;
}

void CSerialPort::Open(const char* portName, std::int32_t baudRate, int parityCode, int dataBits,
                       int stopBitCode, int flowControlCode, bool overlapped) {
  Close();
  // No sharing: while the agent holds the port, nobody else can open it.
  HANDLE port = CreateFileA(DeviceNameFor(portName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) Fail();
  handle_ = reinterpret_cast<std::intptr_t>(port);

  DCB control{};
  control.DCBlength = sizeof control;
  if (!GetCommState(port, &control)) Fail();
  control.BaudRate = static_cast<DWORD>(baudRate);
  control.ByteSize = static_cast<BYTE>(dataBits);
  control.Parity = ParityFor(parityCode);
  control.StopBits = StopBitsFor(stopBitCode);
  control.fDsrSensitivity = FALSE;
  if (flowControlCode == 0) {
    control.fOutxCtsFlow = FALSE;
    control.fOutxDsrFlow = FALSE;
    control.fOutX = FALSE;
    control.fInX = FALSE;
  }
  if (!SetCommState(port, &control)) Fail();
}

bool CSerialPort::IsOpen() const { return Native(handle_) != INVALID_HANDLE_VALUE; }

void CSerialPort::SetQueueSizes(std::uint32_t inputQueue, std::uint32_t outputQueue) {
  if (!SetupComm(Native(handle_), inputQueue, outputQueue)) Fail();
}

std::uint32_t CSerialPort::InputQueueCount() {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(Native(handle_), &errors, &status)) Fail();
  return status.cbInQue;
}

std::uint32_t CSerialPort::Read(void* buffer, std::uint32_t count) {
  DWORD got = 0;
  if (!ReadFile(Native(handle_), buffer, count, &got, nullptr)) Fail();
  return got;
}

std::uint32_t CSerialPort::Write(const void* buffer, std::uint32_t count) {
  DWORD written = 0;
  if (!WriteFile(Native(handle_), buffer, count, &written, nullptr)) Fail();
  return written;
}

}  // namespace vex
