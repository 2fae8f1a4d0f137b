#include "monitor/line_monitor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "channel/agent_channel.h"
#include "channel/process.h"
#include "channel/shared_region.h"
#include "channel/timing.h"
#include "monitor/agent_finder.h"
#include "monitor/line_decoder.h"

namespace vex {

volatile std::sig_atomic_t monitorStopRequested = 0;

const char* const MONITOR_USAGE =
    "usage: vexmon [--raw | --stats] [--exit-after-seconds S] PORT\n"
    "\n"
    "Shows the traffic of a port's agent without being one of its clients: it\n"
    "opens the agent's shared region for reading only, registers nothing and\n"
    "posts nothing. PORT is the name clients give (COM3).\n"
    "\n"
    "  --raw                  received runs and sent packets in hex only\n"
    "  --stats                once a second, per terminal address: frames\n"
    "                         received and sent, and how many had bad checksums\n"
    "  --exit-after-seconds S end after S seconds (decimals allowed)\n"
    "  --help                 show this text\n"
    "  --version              show the package's version\n"
    "\n"
    "Lines, flushed at once:\n"
    "  HH:MM:SS.mmm RX frame address A, N bytes, checksum good|bad: HEADER | PAYLOAD \"TEXT\"\n"
    "  HH:MM:SS.mmm RX raw: HEX          received bytes that start no frame\n"
    "  HH:MM:SS.mmm TX ... (client A)    a packet a client left in the send slot\n"
    "  HH:MM:SS.mmm AGENT ...            an agent found, or ended\n"
    "\n"
    "It waits for an agent of the port, follows a new agent that replaces an\n"
    "ended one, and lets go of the region as soon as its agent ends, so the next\n"
    "agent starts with a fresh one. Ctrl-C ends it.\n"
    "\n"
    "Received bytes reach the ring when the agent pumps its line, which it does\n"
    "after each message it handles (a waiting client polls it) and, where the\n"
    "system lets it wait on the line, as they arrive: time stamps say when the\n"
    "agent took the bytes in. Sent packets are seen by watching the\n"
    "slot; a raw packet shows its first 16 bytes (the slot does not hold its\n"
    "length), and a packet identical to the one before that the agent takes\n"
    "between two looks is not seen.\n";

namespace {

using Clock = std::chrono::steady_clock;

// How often the ring and the slot are looked at; also the wait on the agent's end.
constexpr std::uint32_t POLL_MS = 2;
// Each search reads the process list; an agent found late is still shown from
// the start of its region.
constexpr std::uint32_t AGENT_SEARCH_MS = 50;
// The start of a frame with no rest this long after it is shown as raw.
constexpr auto STALE_PENDING = std::chrono::milliseconds(500);
constexpr auto STATS_INTERVAL = std::chrono::seconds(1);
constexpr int MILLISECONDS_PER_SECOND = 1000;
// Bytes compared to tell a region that outlived its agent from a fresh one.
constexpr std::size_t RESUME_TAIL = 64;

std::string TimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
                  MILLISECONDS_PER_SECOND;
  char text[32] = {};
  const std::tm* local = std::localtime(&seconds);
  if (local != nullptr) std::strftime(text, sizeof text, "%H:%M:%S", local);
  char stamp[48] = {};
  std::snprintf(stamp, sizeof stamp, "%s.%03d", text, static_cast<int>(ms));
  return stamp;
}

void Say(const std::string& tag, const std::string& text) {
  std::printf("%s %s %s\n", TimeStamp().c_str(), tag.c_str(), text.c_str());
  std::fflush(stdout);
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

std::string ClientOf(std::int32_t mark) {
  if (mark == 0) return "";
  // The mark of an address-0 client lies outside the 16-bit range.
  const std::int32_t address = mark == SendOwnerMark(0) ? 0 : mark;
  return " (client " + std::to_string(address) + ")";
}

enum class StartFrom { Now, Beginning, Resume };

// Where the region of the last agent followed stood when that agent ended.
struct Resumption {
  bool valid = false;
  std::int32_t readPos = 0;
  ByteRun tail;  // the last bytes read before readPos
  std::vector<std::uint8_t> slot;
  std::int32_t owner = 0;
};

// Whether a new agent's region is the memory the last one left (clients held
// it across the change of agents): it still ends in the bytes seen last.
bool ContinuesFrom(const AgentSharedRegion& region, const Resumption& last) {
  const std::int32_t writePos = LoadWritePos(region);
  if (writePos < 0 || writePos >= RING_SIZE) return false;
  if (last.tail.empty()) return last.readPos != 0 && writePos >= last.readPos;
  const auto size = static_cast<std::int32_t>(last.tail.size());
  for (std::int32_t i = 0; i < size; ++i) {
    const std::int32_t at = (last.readPos - size + i + RING_SIZE) % RING_SIZE;
    if (region.ring[at] != last.tail[static_cast<std::size_t>(i)]) return false;
  }
  return true;
}

class Watch {
 public:
  explicit Watch(const MonitorOptions& options)
      : options_(options), regionName_(RegionName(PortNumberFromName(options.portName.c_str()))) {
    if (options.exitAfterSeconds > 0) {
      hasDeadline_ = true;
      deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(options.exitAfterSeconds));
    }
  }

  int Run() {
    std::printf("vexmon: watching %s (region %s), read-only\n", options_.portName.c_str(),
                regionName_.c_str());
    std::printf("vexmon: received bytes reach the ring when the agent pumps its line\n");
    std::fflush(stdout);
    bool waitingShown = false;
    // An agent that appears while the monitor waits made its region fresh (a
    // region nobody holds starts from zeros), so all of it is shown; of an
    // agent already running when the monitor starts, only what comes next;
    // after an agent it followed, the next one is shown from where that one
    // ended if it has the same memory (clients kept it), else from the start.
    bool seenNone = false;
    while (!StopDue()) {
      FoundAgent agent;
      if (!FindAgentFor(regionName_, agent)) {
        if (!waitingShown) Say("AGENT", "none running for " + options_.portName + ", waiting");
        waitingShown = true;
        seenNone = true;
        Pause(AGENT_SEARCH_MS);
        continue;
      }
      if (Attach(agent, seenNone ? StartFrom::Beginning : StartFrom::Now)) {
        waitingShown = false;
      } else {
        Pause(AGENT_SEARCH_MS);
      }
    }
    if (options_.statsOnly) Say("STATS", DescribeStats(stats_));
    return EXIT_SUCCESS;
  }

 private:
  bool StopDue() const {
    return monitorStopRequested != 0 || (hasDeadline_ && Clock::now() >= deadline_);
  }

  void Pause(std::uint32_t ms) {
    for (std::uint32_t waited = 0; waited < ms && !StopDue(); waited += POLL_MS) {
      SleepMilliseconds(POLL_MS);
    }
  }

  // Follows one agent from its region until it ends; false when it could not
  // be attached to (it may have ended meanwhile).
  bool Attach(const FoundAgent& agent, StartFrom start) {
    const ProcessHandle process = OpenProcessForTermination(agent.processId);
    if (process == nullptr) return false;
    const RegionHandle region = OpenRegionReadOnly(regionName_);
    const void* view = region != INVALID_REGION ? MapRegionReadOnly(region, REGION_SIZE) : nullptr;
    // The view keeps what it needs on its own.
    if (region != INVALID_REGION) CloseRegion(region);
    if (view == nullptr) {
      CloseProcess(process);
      return false;
    }
    const auto& shared = *static_cast<const AgentSharedRegion*>(view);
    if (resume_.valid) start = ContinuesFrom(shared, resume_) ? StartFrom::Resume : StartFrom::Beginning;
    // The place to show from is taken before the agent is announced: whatever
    // reaches the region after the announcement is shown.
    const FollowPoint from = StartPoint(shared, start);
    Say("AGENT", "process " + std::to_string(agent.processId) + " (" + Joined(agent.arguments) +
                     ") found, following its region");
    const bool ended = Follow(shared, process, from);
    // Let go at once: a region that outlived its agent would be what the next
    // agent finds instead of a fresh one.
    UnmapRegion(const_cast<void*>(view), REGION_SIZE);
    CloseProcess(process);
    if (ended) Say("AGENT", "process " + std::to_string(agent.processId) + " ended, region let go");
    return true;
  }

  // Where following a region starts: the ring position and the send slot
  // as last seen.
  struct FollowPoint {
    std::int32_t readPos = 0;
    bool positionKnown = false;
    std::vector<std::uint8_t> lastSlot = std::vector<std::uint8_t>(SEND_BUFFER_SIZE, 0);
    std::int32_t lastOwner = 0;
    ByteRun tail;
  };

  FollowPoint StartPoint(const AgentSharedRegion& region, StartFrom start) {
    FollowPoint point;
    point.positionKnown = start != StartFrom::Now;
    if (start == StartFrom::Now) {
      // The ring and the slot as they stand now, taken together: what comes
      // after this is shown.
      std::memcpy(point.lastSlot.data(), region.sendBuffer, SEND_BUFFER_SIZE);
      point.lastOwner = LoadSendOwner(region);
      const std::int32_t writePos = LoadWritePos(region);
      if (writePos >= 0 && writePos < RING_SIZE) {
        point.readPos = writePos;
        point.positionKnown = true;
      }
    } else if (start == StartFrom::Resume) {
      point.readPos = resume_.readPos;
      point.lastSlot = resume_.slot;
      point.lastOwner = resume_.owner;
      point.tail = resume_.tail;
    }
    resume_.valid = false;
    return point;
  }

  // True when the agent ended, false when the watch was stopped.
  bool Follow(const AgentSharedRegion& region, ProcessHandle process, FollowPoint from) {
    std::int32_t readPos = from.readPos;
    bool positionKnown = from.positionKnown;
    std::vector<std::uint8_t> lastSlot = std::move(from.lastSlot);
    std::int32_t lastOwner = from.lastOwner;
    ByteRun tail = std::move(from.tail);
    ReceiveDecoder decoder;
    Clock::time_point lastReceived = Clock::now();
    std::vector<std::uint8_t> run(RING_SIZE);
    Clock::time_point nextStats = Clock::now() + STATS_INTERVAL;
    bool badPositionShown = false;
    for (;;) {
      const WaitStatus status = WaitForProcess(process, POLL_MS);
      const bool ended = status == WaitStatus::Signalled;
      // The slot first: a reply can reach the ring within one look of the
      // packet that asked for it.
      WatchSlot(region, lastSlot, lastOwner);
      // The region is still mapped: what the agent put there before its end is shown.
      const std::int32_t writePos = LoadWritePos(region);
      if (writePos < 0 || writePos >= RING_SIZE) {
        // Another process's memory: a position outside the ring is not used.
        if (!badPositionShown) Say("NOTE", "write position " + std::to_string(writePos) + " outside the ring, ignored");
        badPositionShown = true;
      } else if (!positionKnown) {
        readPos = writePos;  // what came before the monitor is not shown
        positionKnown = true;
      } else if (writePos != readPos) {
        const std::int32_t count = UnreadCount(writePos, readPos);
        ReadRing(region, readPos, run.data(), count);
        Received(decoder, ByteRun(run.begin(), run.begin() + count));
        lastReceived = Clock::now();
        tail.insert(tail.end(), run.begin(), run.begin() + count);
        if (tail.size() > RESUME_TAIL) tail.erase(tail.begin(), tail.end() - RESUME_TAIL);
      }
      if (!decoder.pending.empty() && Clock::now() - lastReceived >= STALE_PENDING) {
        for (const SeenPiece& piece : FlushPending(decoder)) Show("RX", piece, "", false);
      }
      if (options_.statsOnly && Clock::now() >= nextStats) {
        Say("STATS", DescribeStats(stats_));
        nextStats += STATS_INTERVAL;
      }
      if (ended || status == WaitStatus::Failed) {
        for (const SeenPiece& piece : FlushPending(decoder)) Show("RX", piece, "", false);
        resume_ = Resumption{positionKnown, readPos, tail, lastSlot, lastOwner};
        return true;
      }
      if (StopDue()) return false;
    }
  }

  void Received(ReceiveDecoder& decoder, const ByteRun& bytes) {
    if (options_.rawOnly) {
      SeenPiece piece;
      piece.bytes = bytes;
      Show("RX", piece, "", false);
      return;
    }
    for (const SeenPiece& piece : DecodeRun(decoder, bytes)) Show("RX", piece, "", false);
  }

  // A packet is reported when the slot's bytes change, or when a client
  // claims the slot again (the same bytes sent once more).
  void WatchSlot(const AgentSharedRegion& region, std::vector<std::uint8_t>& lastSlot,
                 std::int32_t& lastOwner) {
    const std::int32_t owner = LoadSendOwner(region);
    const bool changed =
        std::memcmp(lastSlot.data(), region.sendBuffer, SEND_BUFFER_SIZE) != 0;
    if (changed) std::memcpy(lastSlot.data(), region.sendBuffer, SEND_BUFFER_SIZE);
    const bool claimed = owner != 0 && owner != lastOwner;
    lastOwner = owner;
    if (!changed && !claimed) return;
    Show("TX", DecodeSendSlot(lastSlot.data(), lastSlot.size()), ClientOf(owner), true);
  }

  void Show(const char* tag, const SeenPiece& piece, const std::string& note, bool sent) {
    CountPiece(stats_, piece, sent);
    if (options_.statsOnly) return;
    Say(tag, DescribePiece(piece, options_.rawOnly) + note);
  }

  const MonitorOptions& options_;
  const std::string regionName_;
  Resumption resume_;
  bool hasDeadline_ = false;
  Clock::time_point deadline_{};
  LineStats stats_;
};

bool ParseSeconds(const char* text, double& seconds) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const double parsed = std::strtod(text, &end);
  if (*end != '\0' || !(parsed > 0) || parsed > 1e6) return false;
  seconds = parsed;
  return true;
}

}  // namespace

int ParseMonitorOptions(int argc, char** argv, MonitorOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help") return 1;
    if (option == "--raw") {
      options.rawOnly = true;
    } else if (option == "--stats") {
      options.statsOnly = true;
    } else if (option == "--exit-after-seconds") {
      if (i + 1 >= argc || !ParseSeconds(argv[++i], options.exitAfterSeconds)) {
        error = "bad --exit-after-seconds";
        return -1;
      }
    } else if (option.rfind("--", 0) == 0) {
      error = "unknown option " + option;
      return -1;
    } else if (options.portName.empty()) {
      options.portName = option;
    } else {
      error = "one port only";
      return -1;
    }
  }
  if (options.portName.empty()) {
    error = "give a port";
    return -1;
  }
  if (options.portName.size() > MAX_PORT_NAME_LENGTH) {
    error = "port name longer than " + std::to_string(MAX_PORT_NAME_LENGTH) + " characters";
    return -1;
  }
  if (options.rawOnly && options.statsOnly) {
    error = "--raw and --stats exclude each other";
    return -1;
  }
  return 0;
}

int RunMonitor(const MonitorOptions& options) {
  Watch watch(options);
  return watch.Run();
}

}  // namespace vex
