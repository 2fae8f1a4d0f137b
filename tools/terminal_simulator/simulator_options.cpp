/*
 * Turns the command line into a SimulatorOptions and holds the help text. ParseSimulatorOptions
 * walks argv once from left to right, and small helpers check numbers, lists and durations against
 * their ranges, so a rejected value ends the parse with a reason in error. Each argument is first
 * sorted into a flag or an option with a value, then handled by its branch. Rules that span
 * several options are checked after the loop, so they hold whatever order the options came in.
 */
#include "tools/terminal_simulator/simulator_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tools/common/hex_text.h"

namespace vex {

// The defaults quoted here (9600, 200, 0) are plain text copies of the initialisers in
// SimulatorOptions, and the 2 s wait is FINAL_DRAIN_MS in simulator.cpp; change them together.
const char* const SIMULATOR_USAGE =
    "usage: terminal_simulator (--link PATH | --device PATH) [options]\n"
    "\n"
    "Plays terminals on a serial line: answers every valid frame addressed to\n"
    "one of its terminals with a reply frame, and prints every frame it sees\n"
    "and sends in hexadecimal with a time stamp.\n"
    "\n"
    "Line:\n"
    "  --link PATH            create a pseudo-terminal and make PATH a symbolic\n"
    "                         link to it (missing folders are created, a symbolic\n"
    "                         link already there is replaced); removed at the end\n"
    "  --device PATH          use this serial device instead\n"
    "  --baud N               line speed of --device (default 9600)\n"
    "  --line-rate            send at the line's own pace, one byte every 10 bit\n"
    "                         times (start, 8 data bits, stop) of its speed: for\n"
    "                         --link the speed the port's opener set, for\n"
    "                         --device the --baud speed\n"
    "Terminals:\n"
    "  --address N[,N...]     terminal addresses played, 0 to 255; may be repeated;\n"
    "                         at least one is needed unless --raw is given\n"
    "  --raw                  no frames: echo every received byte unchanged\n"
    "Replies:\n"
    "  --echo                 reply with the request's payload (the default)\n"
    "  --fixed-hex HEX        reply with these bytes (\"61 62 63\", \"616263\"; \"\" is empty)\n"
    "  --fixed-text TEXT      reply with the bytes of TEXT\n"
    "                         (of --echo, --fixed-hex and --fixed-text the last wins)\n"
    "  --pieces N[,N...]      send the reply as pieces of these sizes, the rest of\n"
    "                         the frame as a last piece\n"
    "  --pause MS             pause between pieces (default 200)\n"
    "  --delay MS             wait before replying (default 0)\n"
    "  --bad-checksum         send the reply with its two checksum bytes inverted\n"
    "  --answer-as N          put address N (0 to 255) in the reply instead\n"
    "  --silent               print what arrives, never answer (also with --raw)\n"
    "Ending (also on SIGTERM, SIGINT and SIGHUP):\n"
    "  --exit-after-seconds S end after S seconds (decimals allowed)\n"
    "  --exit-after-frames N  end after handling N frames addressed to its\n"
    "                         terminals, once the last reply has been taken from\n"
    "                         the line (waiting at most 2 s); not with --raw\n"
    "  --help                 show this text\n"
    "  --version              show the package's version\n"
    "\n"
    "Output, one line each, flushed at once:\n"
    "  READY PATH                   the line is open (and linked at PATH)\n"
    "  HH:MM:SS.mmm RX HEX (note)   a frame for one of its terminals\n"
    "  HH:MM:SS.mmm RX-OTHER HEX    a valid frame for another address\n"
    "  HH:MM:SS.mmm RX-JUNK HEX     bytes that start no valid frame, dropped\n"
    "  HH:MM:SS.mmm TX HEX (note)   bytes written, one line per piece\n"
    "  HH:MM:SS.mmm SPEED N         the line's speed changed (seen when bytes come)\n"
    "  HH:MM:SS.mmm END REASON      signal, seconds, frames or error\n"
    "With --raw every received and echoed block is an RX or TX line.\n"
    "Exit status: 0 after a normal end, 1 on a line failure, 2 on a usage error.\n";

namespace {

// HandleFrame reads a frame's address from a single byte, so a larger number could never match.
constexpr long MAX_ADDRESS = 255;
constexpr long MAX_MILLISECONDS = 600000;
constexpr long MAX_PIECE = 0x10000;

// Base 0 lets strtol take decimal, hexadecimal and octal: "0x10" gives 16 and "010" gives 8. Both
// limits are inclusive, and value is left alone on failure.
bool ParseLong(const char* text, long low, long high, long& value) {
  if (text == nullptr || *text == '\0') return false;
  // strtol sets errno on overflow but does not clear it on success, so a leftover error would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 0);
  // Text without digits leaves end at its start, so "abc" fails the same test as "12x".
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

// Splits at commas and fails on the first bad item; "1,,2" fails because its middle item is empty.
bool ParseList(const std::string& text, long low, long high, std::vector<long>& values) {
  std::stringstream stream(text);
  std::string item;
  values.clear();
  while (std::getline(stream, item, ',')) {
    long value = 0;
    if (!ParseLong(item.c_str(), low, high, value)) return false;
    values.push_back(value);
  }
  // getline yields no item after a final comma, so "1,2," would pass as 1 and 2 without the second
  // test. Empty text leaves values empty, which also keeps back() from being called on it.
  return !values.empty() && text.back() != ',';
}

bool ParseSeconds(const char* text, double& seconds) {
  if (text == nullptr || *text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  const double parsed = std::strtod(text, &end);
  // Written as !(parsed > 0) so that "nan", which strtod accepts, is refused along with zero and
  // negatives; "inf" fails the upper limit.
  if (errno != 0 || *end != '\0' || !(parsed > 0) || parsed > 1e6) return false;
  seconds = parsed;
  return true;
}

// A new option must be named here or in isFlag, and also get a branch in ParseSimulatorOptions;
// otherwise it is reported as unknown.
bool TakesValue(const std::string& option) {
  static const char* const withValue[] = {
      "--link",   "--device", "--baud",   "--address",   "--fixed-hex",          "--fixed-text",
      "--pieces", "--pause",  "--delay",  "--answer-as", "--exit-after-seconds", "--exit-after-frames",
  };
  for (const char* known : withValue) {
    if (option == known) return true;
  }
  return false;
}

}  // namespace

int ParseSimulatorOptions(int argc, char** argv, SimulatorOptions& options, std::string& error) {
  // Set by options that only matter when frames are answered, and tested against --raw once all
  // arguments are read, since --raw may come last.
  bool framedOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help") return 1;
    const bool isFlag = option == "--raw" || option == "--echo" || option == "--line-rate" ||
                        option == "--bad-checksum" || option == "--silent";
    if (!isFlag && !TakesValue(option)) {
      error = "unknown option " + option;
      return -1;
    }
    const char* value = nullptr;
    if (!isFlag) {
      if (i + 1 >= argc) {
        error = option + " needs a value";
        return -1;
      }
      // The next argument is taken as it stands, even if it starts with dashes, and skipped by the
      // loop: "--fixed-text --raw" replies with the text "--raw".
      value = argv[++i];
    }
    long number = 0;
    std::vector<long> list;
    if (option == "--link") {
      options.linkPath = value;
    } else if (option == "--device") {
      options.devicePath = value;
    } else if (option == "--baud") {
      if (!ParseLong(value, 1, 4000000, number)) {
        error = "bad --baud";
        return -1;
      }
      options.baudRate = static_cast<std::int32_t>(number);
    } else if (option == "--address") {
      if (!ParseList(value, 0, MAX_ADDRESS, list)) {
        error = "bad --address (0 to 255, comma separated)";
        return -1;
      }
      // Addresses add up over repeated options, whereas a repeated --pieces replaces the earlier
      // list.
      for (long a : list) options.addresses.push_back(static_cast<std::uint16_t>(a));
    } else if (option == "--line-rate") {
      options.lineRate = true;
    } else if (option == "--raw") {
      options.raw = true;
    } else if (option == "--echo") {
      options.echo = true;
      options.fixedPayload.clear();
    } else if (option == "--fixed-hex") {
      if (!ParseHexBytes(value, options.fixedPayload)) {
        error = "bad --fixed-hex";
        return -1;
      }
      // A separate flag is needed because an empty fixed payload is valid: Reply then sends a
      // frame with a header and no payload.
      options.echo = false;
      framedOnly = true;
    } else if (option == "--fixed-text") {
      options.fixedPayload.assign(value, value + std::strlen(value));
      options.echo = false;
      framedOnly = true;
    } else if (option == "--pieces") {
      if (!ParseList(value, 1, MAX_PIECE, list)) {
        error = "bad --pieces (sizes of 1 or more, comma separated)";
        return -1;
      }
      options.pieces.clear();
      for (long p : list) options.pieces.push_back(static_cast<std::int32_t>(p));
      framedOnly = true;
    } else if (option == "--pause" || option == "--delay") {
      if (!ParseLong(value, 0, MAX_MILLISECONDS, number)) {
        error = "bad " + option;
        return -1;
      }
      (option == "--pause" ? options.pauseMs : options.delayMs) = static_cast<std::int32_t>(number);
      // --delay stays allowed with --raw because Echo waits for it too; only --pause, which
      // separates pieces, needs frames.
      framedOnly = framedOnly || option == "--pause";
    } else if (option == "--bad-checksum") {
      options.badChecksum = true;
      framedOnly = true;
    } else if (option == "--answer-as") {
      if (!ParseLong(value, 0, MAX_ADDRESS, number)) {
        error = "bad --answer-as (0 to 255)";
        return -1;
      }
      options.answerAs = static_cast<std::int32_t>(number);
      framedOnly = true;
    } else if (option == "--silent") {
      options.silent = true;
    } else if (option == "--exit-after-seconds") {
      if (!ParseSeconds(value, options.exitAfterSeconds)) {
        error = "bad --exit-after-seconds";
        return -1;
      }
    } else if (option == "--exit-after-frames") {
      // Starts at 1 because 0 in exitAfterFrames means no limit; the upper limit fits a long even
      // where that has 32 bits.
      if (!ParseLong(value, 1, 0x7FFFFFFF, number)) {
        error = "bad --exit-after-frames";
        return -1;
      }
      options.exitAfterFrames = number;
      framedOnly = true;
    } else {
      error = "unknown option " + option;
      return -1;
    }
  }
  // Equal means both missing or both given, and either is refused. An empty PATH counts as
  // missing.
  if (options.linkPath.empty() == options.devicePath.empty()) {
    error = "give one of --link and --device";
    return -1;
  }
  if (options.raw && framedOnly) {
    error = "--raw takes no reply, piece or frame-count options";
    return -1;
  }
  if (!options.raw && options.addresses.empty()) {
    error = "give at least one --address (or --raw)";
    return -1;
  }
  return 0;
}

}  // namespace vex
