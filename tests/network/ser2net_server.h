// A real ser2net for one test: its own configuration file, one connection
// listening on 127.0.0.1 only, its serial side a device path given by the
// test. Stopped (and restartable on the same port) by the test.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/child_process.h"

namespace vex::test {

class Ser2netServer {
 public:
  // comPortControl: the telnet(rfc2217) accepter, else raw tcp.
  Ser2netServer(const std::string& folder, const std::string& device, bool comPortControl);
  ~Ser2netServer();

  // Starts it and waits until it listens; false if it did not within 10 s.
  bool Start();
  void Stop();
  std::uint16_t port() const { return port_; }
  // The port map's link text for this server.
  std::string LinkText() const;

 private:
  std::string folder_;
  std::string device_;
  bool comPortControl_;
  std::uint16_t port_ = 0;
  ChildProcess process_;
};

// A TCP port on 127.0.0.1 that nothing listens on now.
std::uint16_t FreeLocalPort();
// Whether something listens on 127.0.0.1:port.
bool Listening(std::uint16_t port);

}  // namespace vex::test
