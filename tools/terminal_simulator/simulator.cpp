#include "tools/terminal_simulator/simulator.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <vector>

#include "link/terminal_frame.h"
#include "tools/terminal_simulator/frame_split.h"
#include "tools/terminal_simulator/serial_line.h"
#include "tools/terminal_simulator/trace.h"

namespace vex {

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t READ_BLOCK = 4096;
// Bytes that sit unfinished this long are dropped, so that a torn frame does
// not swallow the frames after it.
constexpr int STALE_INPUT_MS = 1000;
// After the last counted frame, how long its reply may wait to be read.
constexpr int FINAL_DRAIN_MS = 2000;
constexpr int DRAIN_STEP_MS = 20;
constexpr int SETTLE_CHECKS = 5;
constexpr int IDLE_WAIT_MS = 1000;
// A byte on an asynchronous line: start bit, 8 data bits, stop bit.
constexpr std::int64_t BITS_PER_BYTE = 10;
constexpr std::int64_t NANOSECONDS_PER_SECOND = 1000000000;
// Paced output goes out in blocks of about this span, so that fast lines do
// not cost a system call per byte.
constexpr std::int64_t PACING_STEP_NS = 1000000;

volatile std::sig_atomic_t stopRequested = 0;
sigset_t waitMask;  // the mask during waits: stop signals let through

extern "C" void OnStopSignal(int) { stopRequested = 1; }

enum class Wait { READY, TIMEOUT, STOP };

class Run {
 public:
  Run(const SimulatorOptions& options, const SerialLine& line)
      : options_(options), line_(line) {
    if (options.exitAfterSeconds > 0) {
      hasDeadline_ = true;
      deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(options.exitAfterSeconds));
    }
  }

  std::string Loop() {
    Bytes block(READ_BLOCK);
    for (;;) {
      int timeout = IDLE_WAIT_MS;
      if (!pending_.empty()) timeout = std::min(timeout, MillisecondsUntilStale());
      const Wait w = WaitFor(POLLIN, timeout);
      if (w == Wait::STOP) return StopReason();
      if (w == Wait::TIMEOUT) {
        if (!pending_.empty() && MillisecondsUntilStale() <= 0) {
          TraceBytes("RX-JUNK", pending_.data(), pending_.size(), "incomplete, dropped");
          pending_.clear();
        }
        continue;
      }
      const ssize_t n = read(line_.fd, block.data(), block.size());
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return error_ = std::string("error: line read: ") +
                                  (n == 0 ? "end of input" : std::strerror(errno));
      lastInput_ = Clock::now();
      TraceSpeedChange();
      if (options_.raw) {
        if (!Echo(block.data(), static_cast<std::size_t>(n))) return StopReason();
        continue;
      }
      pending_.insert(pending_.end(), block.begin(), block.begin() + n);
      if (!TakeFrames()) return StopReason();
    }
  }

 private:
  // The line's speed is whatever the port's opener (or a device server in
  // between) last set; a change is shown when the next bytes come.
  void TraceSpeedChange() {
    const std::int32_t baud = LineBaudRate(line_);
    if (baud == lastBaud_) return;
    lastBaud_ = baud;
    TraceText("SPEED", std::to_string(baud));
  }

  int MillisecondsUntilStale() const {
    const auto left = lastInput_ + std::chrono::milliseconds(STALE_INPUT_MS) - Clock::now();
    return static_cast<int>(
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1));
  }

  std::string StopReason() const {
    if (!error_.empty()) return error_;
    if (framesDone_) return "frames";
    if (stopRequested) return "signal";
    return "seconds";
  }

  bool StopDue() const {
    return stopRequested || (hasDeadline_ && Clock::now() >= deadline_);
  }

  // Waits up to timeoutMs for events on the line (none: just a pause), while
  // letting stop signals in and keeping the deadline.
  Wait WaitFor(short events, int timeoutMs) {
    return WaitUntil(events, Clock::now() + std::chrono::milliseconds(timeoutMs));
  }

  Wait WaitUntil(short events, Clock::time_point until) {
    for (;;) {
      if (StopDue()) return Wait::STOP;
      auto end = until;
      if (hasDeadline_) end = std::min(end, deadline_);
      const auto left = std::max(Clock::duration::zero(), end - Clock::now());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timespec span{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      pollfd p{line_.fd, events, 0};
      const int r = ppoll(&p, events != 0 ? 1 : 0, &span, &waitMask);
      if (r < 0 && errno != EINTR) {
        error_ = std::string("error: poll: ") + std::strerror(errno);
        return Wait::STOP;
      }
      if (r > 0) {
        if (p.revents & (POLLERR | POLLNVAL)) {
          error_ = "error: line failed";
          return Wait::STOP;
        }
        return Wait::READY;
      }
      if (r == 0 && Clock::now() >= until) return Wait::TIMEOUT;
    }
  }

  bool Pause(int ms) { return ms <= 0 || WaitFor(0, ms) != Wait::STOP; }

  bool WriteAll(const std::uint8_t* bytes, std::size_t count) {
    return options_.lineRate ? WritePaced(bytes, count) : WriteNow(bytes, count);
  }

  // Writes each block when the line would have sent the bytes before it: the
  // line is busy from the first byte of a write until its last byte's time
  // has passed, and a write that follows at once waits for that.
  bool WritePaced(const std::uint8_t* bytes, std::size_t count) {
    const std::int64_t baud = LineBaudRate(line_);
    if (baud <= 0) {
      error_ = "error: the line's speed cannot be read";
      return false;
    }
    const std::int64_t byteNs = BITS_PER_BYTE * NANOSECONDS_PER_SECOND / baud;
    const auto block = static_cast<std::size_t>(std::max<std::int64_t>(1, PACING_STEP_NS / byteNs));
    lineFreeAt_ = std::max(lineFreeAt_, Clock::now());
    for (std::size_t done = 0; done < count;) {
      if (WaitUntil(0, lineFreeAt_) == Wait::STOP) return false;
      const std::size_t n = std::min(block, count - done);
      if (!WriteNow(bytes + done, n)) return false;
      done += n;
      lineFreeAt_ += std::chrono::nanoseconds(byteNs * static_cast<std::int64_t>(n));
    }
    return true;
  }

  bool WriteNow(const std::uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = write(line_.fd, bytes + done, count - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        error_ = std::string("error: line write: ") + std::strerror(errno);
        return false;
      }
      if (WaitFor(POLLOUT, IDLE_WAIT_MS) == Wait::STOP) return false;
    }
    return true;
  }

  bool Echo(const std::uint8_t* bytes, std::size_t count) {
    TraceBytes("RX", bytes, count, "");
    if (options_.silent) return true;
    if (!Pause(options_.delayMs)) return false;
    if (!WriteAll(bytes, count)) return false;
    TraceBytes("TX", bytes, count, "");
    return true;
  }

  bool Plays(std::uint16_t address) const {
    return std::find(options_.addresses.begin(), options_.addresses.end(), address) !=
           options_.addresses.end();
  }

  void FlushJunk() {
    if (junk_.empty()) return;
    TraceBytes("RX-JUNK", junk_.data(), junk_.size(), "");
    junk_.clear();
  }

  // Takes every complete frame at the front of the input; bytes that cannot
  // start a frame are dropped one by one until a header fits again.
  bool TakeFrames() {
    for (;;) {
      const FrontSplit split = SplitFront(pending_.data(), pending_.size());
      const auto junkEnd = pending_.begin() + static_cast<long>(split.junk);
      junk_.insert(junk_.end(), pending_.begin(), junkEnd);
      pending_.erase(pending_.begin(), junkEnd);
      const std::size_t frameLength = split.frameLength;
      if (frameLength == 0) break;
      FlushJunk();
      const Bytes frame(pending_.begin(), pending_.begin() + static_cast<long>(frameLength));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(frameLength));
      if (!HandleFrame(frame)) return false;
      if (framesDone_) return false;
    }
    FlushJunk();
    return true;
  }

  bool HandleFrame(const Bytes& frame) {
    const std::uint16_t address = frame[FRAME_ADDRESS_OFFSET];
    const bool checksumOk =
        FrameChecksum(frame.data(), static_cast<std::int32_t>(frame.size())) == 0;
    const std::string note = "to " + std::to_string(address) + ", " +
                             std::to_string(frame.size() - FRAME_HEADER_SIZE) +
                             " payload bytes, checksum " + (checksumOk ? "ok" : "bad");
    if (!Plays(address)) {
      TraceBytes("RX-OTHER", frame.data(), frame.size(), note);
      return true;
    }
    TraceBytes("RX", frame.data(), frame.size(), note);
    if (!options_.silent && !Reply(frame)) return false;
    ++framesHandled_;
    if (options_.exitAfterFrames > 0 && framesHandled_ >= options_.exitAfterFrames) {
      WaitUntilTaken();
      framesDone_ = true;
    }
    return true;
  }

  bool Reply(const Bytes& request) {
    Bytes payload = options_.fixedPayload;
    if (options_.echo) payload.assign(request.begin() + FRAME_HEADER_SIZE, request.end());
    const std::uint16_t address = options_.answerAs >= 0
                                      ? static_cast<std::uint16_t>(options_.answerAs)
                                      : request[FRAME_ADDRESS_OFFSET];
    Bytes reply(payload.size() + FRAME_HEADER_SIZE);
    BuildTerminalFrame(address, payload.data(), static_cast<std::int32_t>(payload.size()),
                       reply.data(), static_cast<std::int32_t>(reply.size()));
    if (options_.badChecksum) {
      reply[FRAME_CHECKSUM_OFFSET] ^= 0xFF;
      reply[FRAME_CHECKSUM_OFFSET + 1] ^= 0xFF;
    }
    if (!Pause(options_.delayMs)) return false;

    std::vector<std::size_t> sizes;
    std::size_t left = reply.size();
    for (std::int32_t piece : options_.pieces) {
      if (left == 0) break;
      sizes.push_back(std::min(left, static_cast<std::size_t>(piece)));
      left -= sizes.back();
    }
    if (left > 0) sizes.push_back(left);

    std::string note = "reply as " + std::to_string(address);
    if (options_.badChecksum) note += ", checksum inverted";
    std::size_t offset = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      if (i > 0 && !Pause(options_.pauseMs)) return false;
      if (!WriteAll(reply.data() + offset, sizes[i])) return false;
      std::string pieceNote = note;
      if (sizes.size() > 1) {
        pieceNote += ", piece " + std::to_string(i + 1) + " of " + std::to_string(sizes.size());
      }
      TraceBytes("TX", reply.data() + offset, sizes[i], pieceNote);
      offset += sizes[i];
    }
    return true;
  }

  // Gives the reader a bounded chance to take the last reply before the line
  // goes away with it.
  // Bytes written to a pseudo-terminal reach its reader's queue a moment
  // later, so the queue must have been seen empty several times in a row.
  void WaitUntilTaken() {
    DrainDevice(line_);
    int emptyChecks = 0;
    for (int waited = 0; waited < FINAL_DRAIN_MS && emptyChecks < SETTLE_CHECKS;
         waited += DRAIN_STEP_MS) {
      emptyChecks = PendingForPeer(line_) > 0 ? 0 : emptyChecks + 1;
      if (!Pause(DRAIN_STEP_MS)) return;
    }
  }

  const SimulatorOptions& options_;
  const SerialLine& line_;
  bool hasDeadline_ = false;
  Clock::time_point deadline_{};
  Clock::time_point lastInput_ = Clock::now();
  Clock::time_point lineFreeAt_{};  // paced output: when the last byte is out
  std::int32_t lastBaud_ = LineBaudRate(line_);
  Bytes pending_;
  Bytes junk_;
  std::int64_t framesHandled_ = 0;
  bool framesDone_ = false;
  std::string error_;
};

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    sigaction(s, &action, nullptr);
    sigaddset(&stopSignals, s);
  }
  signal(SIGPIPE, SIG_IGN);
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigdelset(&waitMask, s);
}

std::string RunSimulator(const SimulatorOptions& options, const SerialLine& line) {
  Run run(options, line);
  return run.Loop();
}

}  // namespace vex
