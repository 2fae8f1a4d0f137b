// The floor for a round trip between two processes: a bare Unix datagram
// ping-pong of 12-byte messages over a socket pair, blocking receives. Prints
// the mean round trip and the sender's share of it, in microseconds.
//
// usage: datagram_round_trip [ROUND_TRIPS]
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_support.h"

int main(int argc, char** argv) {
  const long trips = argc > 1 ? std::atol(argv[1]) : 20000;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0) vex::bench::Fail("socketpair");
  const pid_t child = fork();
  if (child < 0) vex::bench::Fail("fork");
  std::uint32_t message[3] = {0, 0, 0};
  if (child == 0) {
    close(pair[0]);
    while (recv(pair[1], message, sizeof message, 0) == static_cast<ssize_t>(sizeof message)) {
      if (message[0] == 0) std::_Exit(0);
      send(pair[1], message, sizeof message, 0);
    }
    std::_Exit(1);
  }
  close(pair[1]);
  double sending = 0;
  double start = 0;
  const long warmUp = trips / 10;
  for (long i = -warmUp; i < trips; ++i) {
    if (i == 0) {
      sending = 0;
      start = vex::bench::NowSeconds();
    }
    message[0] = 1;
    message[1] = static_cast<std::uint32_t>(i);
    const double before = vex::bench::NowSeconds();
    if (send(pair[0], message, sizeof message, 0) != static_cast<ssize_t>(sizeof message)) vex::bench::Fail("send");
    sending += vex::bench::NowSeconds() - before;
    if (recv(pair[0], message, sizeof message, 0) != static_cast<ssize_t>(sizeof message)) vex::bench::Fail("recv");
  }
  const double elapsed = vex::bench::NowSeconds() - start;
  message[0] = 0;
  send(pair[0], message, sizeof message, 0);
  waitpid(child, nullptr, 0);
  std::printf("round_trip_us %.3f\n", elapsed / static_cast<double>(trips) * 1e6);
  std::printf("send_us %.3f\n", sending / static_cast<double>(trips) * 1e6);
  return 0;
}
