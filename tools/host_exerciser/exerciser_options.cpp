/*
 * Turns the command line into a list of steps without calling the library. Options come first, and
 * the first argument not starting with "--" begins the steps. Each step word is looked up in a
 * table that gives its kind and argument count, and its arguments are then converted and
 * range-checked according to the kind. The first error ends the parse with a message, so the
 * caller must use the result only when 0 is returned.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/common/hex_text.h"
#include "tools/host_exerciser/exerciser_script.h"

namespace vex {

const char* const EXERCISER_USAGE =
    "usage: host_exerciser [--library PATH] STEP...\n"
    "       host_exerciser --version\n"
    "\n"
    "Loads libvexlink.so as a host does (from this program's folder first, then\n"
    "by name through the system's search; --library names the file instead),\n"
    "looks up its entry points by their exported names, and runs the steps in\n"
    "order, printing each call's arguments, result and time taken.\n"
    "\n"
    "Steps:\n"
    "  init PORT ADDR BAUD     EMBUDP_INIT; a handle that is not null becomes the\n"
    "                          current one, named h1, h2, ... in the order opened;\n"
    "                          after a null result no handle is current\n"
    "  use N                   make handle hN the current one\n"
    "  send BYTES              EMBUDP_SEND with these bytes and their count\n"
    "  read SIZE TIMEOUT       EMBUDP_READ into a SIZE-byte buffer (a one-byte\n"
    "                          buffer when SIZE is 0 or less)\n"
    "  preread                 EMBUDP_PREREAD (the decorated export)\n"
    "  terminalread            EMBUDP_TERMINALREAD\n"
    "  modemsend BYTES         EMBUDP_SENDTOMODEM with these bytes and their count\n"
    "  modemread COUNT TIMEOUT EMBUDP_READFROMMODEM into a COUNT-byte buffer (as\n"
    "                          for read)\n"
    "  close                   EMBUDP_CLOSE; the handle is gone afterwards\n"
    "  name                    EMBUDP_NAME\n"
    "  sleep MS                pause\n"
    "  exports                 list which entry-point names the library exports\n"
    "Calls that take a handle use the current one.\n"
    "\n"
    "BYTES is one argument:\n"
    "  hex:HEX                 hexadecimal pairs, e.g. hex:616263 or \"hex:61 62 63\"\n"
    "  text:TEXT               the bytes of TEXT as they stand\n"
    "  fill:N                  N bytes counting 00 01 02 ... FF 00 ...\n"
    "  TEXT                    anything else: the bytes of TEXT\n"
    "ADDR is 0 to 65535; BAUD, SIZE, COUNT and TIMEOUT are signed 32-bit; MS is\n"
    "0 to 600000. Numbers may be decimal or 0x-prefixed hexadecimal.\n"
    "\n"
    "Output, one line per step:\n"
    "  loaded PATH\n"
    "  EMBUDP_INIT(\"COM3\", 5, 9600) = h1 [412 ms]\n"
    "  EMBUDP_SEND(h1, 61 62 63 \"abc\", 3) = 11 [0 ms]\n"
    "  EMBUDP_READ(h1, buffer, 64, 2000) = 3 [263 ms] data 61 62 63 \"abc\"\n"
    "  SKIP send: no open handle\n"
    "Exit status: 0 when every step ran (whatever the results), 1 when the\n"
    "library could not be loaded or a step could not run, 2 on a usage error.\n";

namespace {

constexpr std::int64_t MAX_ADDRESS = 0xFFFF;
constexpr std::int64_t MAX_SLEEP_MS = 600000;
constexpr std::int64_t MAX_FILL = 1 << 20;

// Accepts text only if the whole of it is one number from low to high, both included. value is
// written on success alone, so a caller's variable keeps its old content after a refusal.
bool ParseNumber(const char* text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  if (text == nullptr || *text == '\0') return false;
  // strtoll sets errno on overflow but never clears it, so a value left by an earlier call would
  // make a good number look bad.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text, &end, 0);
  // Testing the character at end refuses trailing text such as "12x". It also refuses text with no
  // digits, where end stays at the start.
  if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

// Chooses the form by prefix; rfind with position 0 matches only at the start of the text. An
// empty payload is valid, as in "hex:", "text:" or "fill:0", while "fill:" fails because
// ParseNumber refuses empty text.
bool ParseBytes(const std::string& text, std::vector<std::uint8_t>& bytes) {
  if (text.rfind("hex:", 0) == 0) return ParseHexBytes(text.substr(4), bytes);
  if (text.rfind("fill:", 0) == 0) {
    std::int64_t count = 0;
    if (!ParseNumber(text.c_str() + 5, 0, MAX_FILL, count)) return false;
    bytes.resize(static_cast<std::size_t>(count));
    // The cast keeps the low eight bits, so the pattern restarts after 256 bytes: fill:257 ends in
    // FF 00.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return true;
  }
  // The text: prefix is removed once only, which makes payloads that themselves begin with a
  // prefix possible: text:hex:61 sends the six characters hex:61.
  const std::string literal = text.rfind("text:", 0) == 0 ? text.substr(5) : text;
  bytes.assign(literal.begin(), literal.end());
  return true;
}

// One row of the step table. arguments is the exact number of command-line arguments taken after
// the word, and must agree with the args indexes used for that kind in the parser's switch.
struct StepSyntax {
  const char* word;
  StepKind kind;
  int arguments;
};

const StepSyntax STEP_SYNTAX[] = {
    {"init", StepKind::INIT, 3},       {"use", StepKind::USE, 1},
    {"send", StepKind::SEND, 1},       {"read", StepKind::READ, 2},
    {"preread", StepKind::PREREAD, 0}, {"terminalread", StepKind::TERMINALREAD, 0},
    {"modemsend", StepKind::MODEMSEND, 1}, {"modemread", StepKind::MODEMREAD, 2},
    {"close", StepKind::CLOSE, 0},     {"name", StepKind::NAME, 0},
    {"sleep", StepKind::SLEEP, 1},     {"exports", StepKind::EXPORTS, 0},
};

}  // namespace

int ParseExerciserCommandLine(int argc, char** argv, ExerciserCommandLine& commandLine,
                              std::string& error) {
  int i = 1;
  // Option parsing stops for good at the first step, so a later argument starting with "--" is
  // read as a step word or a step's argument.
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    const std::string option = argv[i];
    if (option == "--help") return 1;
    // If --library is the last argument, this test fails and control falls through to the error
    // below. When the option is repeated, the last path wins.
    if (option == "--library" && i + 1 < argc) {
      commandLine.libraryPath = argv[++i];
      continue;
    }
    error = option == "--library" ? "--library needs a path" : "unknown option " + option;
    return -1;
  }
  for (; i < argc; ++i) {
    const std::string word = argv[i];
    const StepSyntax* syntax = nullptr;
    for (const StepSyntax& s : STEP_SYNTAX) {
      if (word == s.word) syntax = &s;
    }
    if (syntax == nullptr) {
      error = "unknown step " + word;
      return -1;
    }
    // The last argument needed is at i + arguments and must lie below argc. With "init COM3 5",
    // argc is 4 and i is 1, so 1 + 3 >= 4 reports the missing baud rate before args is read.
    if (i + syntax->arguments >= argc) {
      error = word + " needs " + std::to_string(syntax->arguments) + " argument(s)";
      return -1;
    }
    char** args = argv + i + 1;
    // Moves to the step's last argument; the loop's own increment then reaches the next step word.
    i += syntax->arguments;
    ScriptStep step;
    step.kind = syntax->kind;
    bool ok = true;
    switch (step.kind) {
      case StepKind::INIT:
        step.text = args[0];
        // The ranges checked here make the later narrowing casts to unsigned short and 32-bit
        // integers lossless. Negative baud rates, sizes and time-outs pass, leaving the answer to
        // the library.
        ok = ParseNumber(args[1], 0, MAX_ADDRESS, step.first) &&
             ParseNumber(args[2], INT32_MIN, INT32_MAX, step.second);
        break;
      case StepKind::USE:
        ok = ParseNumber(args[0], 1, INT32_MAX, step.first);
        break;
      case StepKind::SEND:
      case StepKind::MODEMSEND:
        ok = ParseBytes(args[0], step.bytes);
        break;
      case StepKind::READ:
      case StepKind::MODEMREAD:
        ok = ParseNumber(args[0], INT32_MIN, INT32_MAX, step.first) &&
             ParseNumber(args[1], INT32_MIN, INT32_MAX, step.second);
        break;
      case StepKind::SLEEP:
        ok = ParseNumber(args[0], 0, MAX_SLEEP_MS, step.first);
        break;
      // The remaining kinds take no arguments, so ok stays true.
      default:
        break;
    }
    if (!ok) {
      error = "bad arguments for " + word;
      return -1;
    }
    commandLine.steps.push_back(std::move(step));
  }
  if (commandLine.steps.empty()) {
    error = "no steps";
    return -1;
  }
  return 0;
}

}  // namespace vex
