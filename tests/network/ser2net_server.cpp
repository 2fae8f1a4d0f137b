/*
 * Runs a real ser2net as a child process and tells when it is ready for clients. The constructor
 * picks a free loopback port once; Start writes the configuration for that port, spawns the
 * program and polls the kernel's socket table until the port is listening. Stop ends the child but
 * keeps port and folder, so a later Start serves the same address and the text from LinkText stays
 * valid.
 */
#include "tests/network/ser2net_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/test_support.h"

namespace vex::test {

namespace {

constexpr const char* SER2NET_PROGRAM = "/usr/sbin/ser2net";
constexpr int LISTEN_WAIT_MS = 10000;
constexpr char LISTEN_STATE[] = "0A";  // TCP_LISTEN in the kernel's table

}  // namespace

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// socket never listens and is closed before returning, so the number is free for another program
// to bind. The result is 0 if any step fails.
std::uint16_t FreeLocalPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (s >= 0) close(s);
  return port;
}

// Read from the kernel's table, so that the check opens no connection (a
// connection would make ser2net open its serial side).
bool Listening(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, localAddress, remoteAddress, state;
    // Only the first four columns matter. The heading line goes through the same split and simply
    // matches nothing.
    fields >> slot >> localAddress >> remoteAddress >> state;
    if (localAddress == local && state == LISTEN_STATE) return true;
  }
  return false;
}

Ser2netServer::Ser2netServer(const std::string& folder, const std::string& device,
                             bool comPortControl)
    : folder_(folder), device_(device), comPortControl_(comPortControl), port_(FreeLocalPort()) {}

Ser2netServer::~Ser2netServer() { Stop(); }

bool Ser2netServer::Start() {
  const std::string config = folder_ + "/ser2net.yaml";
  {
    // The inner scope closes the file, and so flushes it, before ser2net is started to read it.
    std::ofstream file(config);
    file << "connection: &line\n"
         << "  accepter: " << (comPortControl_ ? "telnet(rfc2217)," : "") << "tcp,127.0.0.1,"
         << port_ << "\n"
         << "  connector: serialdev," << device_ << ",1200n81,local\n";
  }
  ChildOptions options;
  // Foreground, no lock files in the system's folders, a pid file of its own.
  options.arguments = {"-n", "-u", "-c", config, "-P", folder_ + "/ser2net.pid"};
  process_ = ChildProcess(SER2NET_PROGRAM, options);
  for (const std::int64_t until = NowMs() + LISTEN_WAIT_MS; NowMs() < until;) {
    if (Listening(port_)) return true;
    // A child that has already ended, for instance over a bad configuration, fails the start at
    // once instead of using up the whole wait.
    if (!process_.Running()) return false;
    usleep(20000);
  }
  return false;
}

void Ser2netServer::Stop() {
  if (process_.started()) process_.Stop(CHILD_END_WAIT_MS);
  process_ = ChildProcess();
}

std::string Ser2netServer::LinkText() const {
  return std::string(comPortControl_ ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(port_);
}

}  // namespace vex::test
