// The agent's command line: the port name and the baud text, any bytes. The
// steps are the agent's own: the name's length check, its copy, the baud
// rate, the port number and region name, and the device the name opens.
#include <cstring>
#include <string>

#include "agent/agent_loop.h"
#include "agent/unix/serial_port_name.h"
#include "channel/agent_channel.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t split = text.find('\0');
  // As argv holds them: each argument ends at its first NUL.
  const std::string portName = text.substr(0, split);
  const std::string baudText = split == std::string::npos ? std::string() : text.substr(split + 1);

  vex::ParseBaudRate(baudText.c_str());
  if (std::strlen(portName.c_str()) > vex::MAX_PORT_NAME_LENGTH) return 0;
  char copied[vex::MAX_PORT_NAME_LENGTH + 1];
  std::strcpy(copied, portName.c_str());
  vex::RegionName(vex::PortNumberFromName(copied));
  vex::PortDevicePath(copied, "/nonexistent/ports", [](const std::string&) { return false; });
  return 0;
}
