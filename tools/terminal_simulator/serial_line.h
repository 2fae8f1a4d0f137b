// The simulator's end of the serial line: a pseudo-terminal it creates and
// links at a path, or a serial device it opens.
#pragma once

#include <cstdint>
#include <string>

namespace vex {

struct SerialLine {
  int fd = -1;            // read and written by the simulator, non-blocking
  int peerFd = -1;        // the pseudo-terminal's other side, held open, never read
  std::string peerName;   // e.g. /dev/pts/7
  std::string linkPath;   // the link made to peerName, empty for a device
};

// Creates a pseudo-terminal in raw mode and links linkPath to its other side.
// False with a reason in error; nothing is left behind then.
bool OpenLinkedPseudoTerminal(const std::string& linkPath, SerialLine& line, std::string& error);

// Opens a serial device raw at baudRate, 8 data bits, no parity, one stop bit.
bool OpenSerialDevice(const std::string& path, std::int32_t baudRate, SerialLine& line,
                      std::string& error);

// Number of bytes written to a pseudo-terminal that its reader has not taken
// yet; 0 for a device (whose output is drained instead).
int PendingForPeer(const SerialLine& line);
// Waits until the device has sent what was written (devices only).
void DrainDevice(const SerialLine& line);

// The line's speed in bits per second as its settings stand now: for a
// pseudo-terminal what its other side's opener set, for a device --baud.
// 0 when the speed cannot be read or is not a standard rate.
std::int32_t LineBaudRate(const SerialLine& line);

// Closes the line and removes the link if it still points at this line.
void CloseSerialLine(SerialLine& line);

}  // namespace vex
