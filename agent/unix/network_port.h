// Serial ports behind serial device servers: a port map entry whose link text
// is rfc2217://host:port (Telnet with Com Port Control: the line settings are
// made on the far port) or tcp://host:port (raw bytes). The stream library
// that speaks these is loaded only when such an entry is opened, so local
// ports need nothing of it.
#pragma once

#include <cstdint>
#include <string>

namespace vex {

// The network port an entry stands for, parsed from the link text.
struct NetworkPortAddress {
  bool comPortControl = false;  // rfc2217:// rather than tcp://
  std::string host;
  std::uint16_t port = 0;
};

enum class NetworkTargetKind { NotNetwork, Valid, Invalid };

// Whether linkText names a network port and, when it does, whether it is
// well formed (a host name or IPv4 address of letters, digits, '.', '-' and
// '_', and a port 1 to 65535).
NetworkTargetKind ParseNetworkTarget(const std::string& linkText, NetworkPortAddress& out);

// The link text of a port map entry that names a network port; false for
// anything else (a device, a link to one, no entry).
bool NetworkLinkText(const std::string& entryPath, std::string& linkText);

class NetworkLine;

// Connects, then makes the line settings on the far port (rfc2217 only). A
// refused, unreachable or silent server throws CSerialException from the
// connection step and nothing is left open; a failed setting throws after the
// connection is made, and out holds the open line then.
void OpenNetworkLine(const NetworkPortAddress& address, std::int32_t baudRate, int dataBits,
                     NetworkLine*& out);
// The port layer's open for a path that may be a network entry: false when
// path is no network entry; otherwise OpenNetworkLine with the port's codes
// (only those the agent uses are accepted, as on a local port), or
// CSerialException (EINVAL for a malformed link text).
bool OpenIfNetworkPort(const std::string& path, std::int32_t baudRate, int parityCode,
                       int dataBits, int stopBitCode, int flowControlCode, NetworkLine*& out);
void CloseNetworkLine(NetworkLine* line);
// Bytes received and decoded (Telnet's doubled 0xFF counted once), ready to read.
std::uint32_t NetworkInputQueueCount(NetworkLine& line);
std::uint32_t NetworkRead(NetworkLine& line, void* buffer, std::uint32_t count);
std::uint32_t NetworkWrite(NetworkLine& line, const void* buffer, std::uint32_t count);

}  // namespace vex
