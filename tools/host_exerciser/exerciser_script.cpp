/*
 * Runs parsed steps against the loaded entry points and prints what each one did. Runner sends
 * each step to its handler, which first checks that a needed handle and entry point exist, then
 * makes the call through Timed. Opened handles are kept in a list, and one index marks the current
 * handle for the calls that need one. A step that cannot run is printed as SKIP and counted, and
 * the script goes on with the next.
 */
#include "tools/host_exerciser/exerciser_script.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "tools/common/hex_text.h"

namespace vex {

namespace {

using Clock = std::chrono::steady_clock;

const char* const EXPORT_NAMES[] = {
    "EMBUDP_INIT",        "EMBUDP_CLOSE",         "EMBUDP_SEND",
    "EMBUDP_READ",        "EMBUDP_TERMINALREAD",  "EMBUDP_SENDTOMODEM",
    "EMBUDP_READFROMMODEM", "EMBUDP_NAME",        PREREAD_EXPORT_NAME,
    "EMBUDP_PREREAD",  // must be absent: only the decorated name is exported
};

// Flushing after each line keeps the earlier results visible if a later library call hangs or ends
// the process.
void Print(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Bytes(const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return "(no bytes)";
  return HexBytes(bytes, count) + " \"" + PrintableText(bytes, count) + "\"";
}

// Holds the state that passes from step to step: the handles opened so far, the current one and
// the count of skipped steps. It keeps a reference to the entry points, so these must outlive it.
class Runner {
 public:
  explicit Runner(const LinkEntryPoints& entry) : entry_(entry) {}

  int Run(const std::vector<ScriptStep>& steps) {
    for (const ScriptStep& step : steps) Step(step);
    return skipped_;
  }

 private:
  void Skip(const char* what, const std::string& why) {
    Print(std::string("SKIP ") + what + ": " + why);
    ++skipped_;
  }

  // Times one call and prints "CALL = RESULT [N ms] TAIL".
  template <typename Call>
  void Timed(const std::string& call, Call&& body) {
    // The body returns the result text and may fill tail with what belongs after the time, such as
    // the data read.
    std::string tail;
    const auto start = Clock::now();
    const std::string result = body(tail);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    Print(call + " = " + result + " [" + std::to_string(ms) + " ms]" + tail);
  }

  // Built by appending: GCC 12 at -O3 takes a literal put in front of a
  // temporary string for an overlapping copy (-Wrestrict).
  std::string Label() const {
    std::string label = "h";
    label += std::to_string(current_ + 1);
    return label;
  }

  // Fails both when no handle is current and when the current slot was emptied by Close. It
  // reports the skip itself, so callers just return.
  bool HaveHandle(const char* what) {
    if (current_ >= 0 && handles_[static_cast<std::size_t>(current_)] != nullptr) return true;
    Skip(what, "no open handle");
    return false;
  }

  template <typename Fn>
  bool Have(const char* what, Fn fn) {
    if (fn != nullptr) return true;
    Skip(what, "entry point not exported");
    return false;
  }

  // Valid only while current_ is not negative; the callers check HaveHandle or set current_ first.
  void* Handle() const { return handles_[static_cast<std::size_t>(current_)]; }

  void Step(const ScriptStep& s) {
    switch (s.kind) {
      case StepKind::INIT: Init(s); break;
      case StepKind::USE: Use(s); break;
      case StepKind::SEND: Send(s, false); break;
      case StepKind::MODEMSEND: Send(s, true); break;
      case StepKind::READ: Read(s, false); break;
      case StepKind::MODEMREAD: Read(s, true); break;
      case StepKind::PREREAD: HandleOnly("preread", "EMBUDP_PREREAD", entry_.preread); break;
      case StepKind::TERMINALREAD:
        HandleOnly("terminalread", "EMBUDP_TERMINALREAD", entry_.terminalRead);
        break;
      case StepKind::CLOSE: Close(); break;
      case StepKind::NAME: Name(); break;
      case StepKind::SLEEP: Sleep(s); break;
      case StepKind::EXPORTS: Exports(); break;
    }
  }

  void Init(const ScriptStep& s) {
    if (!Have("init", entry_.init)) return;
    const auto address = static_cast<unsigned short>(s.first);
    const auto baud = static_cast<std::int32_t>(s.second);
    const std::string call = "EMBUDP_INIT(\"" + s.text + "\", " + std::to_string(address) +
                             ", " + std::to_string(baud) + ")";
    Timed(call, [&](std::string&) {
      void* handle = entry_.init(s.text.c_str(), address, baud);
      if (handle == nullptr) {
        // No handle is current after a refusal, so that the next calls do
        // not silently go to an older one.
        current_ = -1;
        return std::string("null");
      }
      // Only successful opens get a number. If the second of three init steps returns null, the
      // handles are h1 and h2, and the third step's handle is h2.
      handles_.push_back(handle);
      current_ = static_cast<int>(handles_.size()) - 1;
      return Label();
    });
  }

  void Use(const ScriptStep& s) {
    // The parser admits numbers from 1, so hN maps to index N - 1 without wrapping below zero.
    const auto index = static_cast<std::size_t>(s.first - 1);
    if (index >= handles_.size()) {
      Skip("use", "no handle h" + std::to_string(s.first));
      return;
    }
    current_ = static_cast<int>(index);
    // A closed handle can still be selected; the line says so, and later steps that need a handle
    // are skipped.
    Print("use " + Label() + (Handle() == nullptr ? " (closed)" : ""));
  }

  void Send(const ScriptStep& s, bool modem) {
    const char* what = modem ? "modemsend" : "send";
    if (!HaveHandle(what)) return;
    // The handle is checked before the entry point and each check returns on failure, so a step is
    // counted as skipped at most once.
    if (modem ? !Have(what, entry_.sendToModem) : !Have(what, entry_.send)) return;
    const auto length = static_cast<std::int32_t>(s.bytes.size());
    const std::string call = std::string(modem ? "EMBUDP_SENDTOMODEM(" : "EMBUDP_SEND(") +
                             Label() + ", " + Bytes(s.bytes.data(), s.bytes.size()) + ", " +
                             std::to_string(length) + ")";
    Timed(call, [&](std::string&) {
      const std::int32_t r = modem ? entry_.sendToModem(Handle(), s.bytes.data(), length)
                                   : entry_.send(Handle(), s.bytes.data(), length);
      return std::to_string(r);
    });
  }

  void Read(const ScriptStep& s, bool modem) {
    const char* what = modem ? "modemread" : "read";
    if (!HaveHandle(what)) return;
    if (modem ? !Have(what, entry_.readFromModem) : !Have(what, entry_.read)) return;
    const auto size = static_cast<std::int32_t>(s.first);
    const auto timeout = static_cast<std::int32_t>(s.second);
    // A size of 0 or less still comes with a real buffer (of one byte), so
    // that the library's answer is to the size alone.
    std::vector<std::uint8_t> buffer(size > 0 ? static_cast<std::size_t>(size) : 1);
    std::uint8_t* data = buffer.data();
    const std::string call = std::string(modem ? "EMBUDP_READFROMMODEM(" : "EMBUDP_READ(") +
                             Label() + ", buffer, " + std::to_string(size) + ", " +
                             std::to_string(timeout) + ")";
    Timed(call, [&](std::string& tail) {
      const std::int32_t r = modem ? entry_.readFromModem(Handle(), data, size, timeout)
                                   : entry_.read(Handle(), data, size, timeout);
      // Zero and negative results carry no data, so just the number is printed for them.
      if (r > 0) {
        const std::size_t capacity = size > 0 ? buffer.size() : 0;
        // The result is not trusted as a length, since printing past the buffer would be an
        // invalid read. With size 2 and result 5, two bytes are shown and the excess is noted.
        // With size 0 or less the capacity counts as 0, so the one-byte buffer is never shown.
        const std::size_t shown = std::min(capacity, static_cast<std::size_t>(r));
        tail = " data " + Bytes(buffer.data(), shown);
        if (shown < static_cast<std::size_t>(r)) tail += " (result exceeds the buffer)";
      }
      return std::to_string(r);
    });
  }

  template <typename Fn>
  void HandleOnly(const char* what, const char* name, Fn fn) {
    // The || stops at a missing handle, so the entry point is not checked and a second SKIP line
    // is not printed.
    if (!HaveHandle(what) || !Have(what, fn)) return;
    Timed(std::string(name) + "(" + Label() + ")",
          [&](std::string&) { return std::to_string(fn(Handle())); });
  }

  void Close() {
    if (!HaveHandle("close") || !Have("close", entry_.close)) return;
    Timed("EMBUDP_CLOSE(" + Label() + ")", [&](std::string&) {
      const std::int32_t r = entry_.close(Handle());
      // The slot is emptied whatever the library returned, so the handle is not used again. It
      // stays in the list because removing it would renumber later handles; current_ still points
      // to it, so a second close is skipped.
      handles_[static_cast<std::size_t>(current_)] = nullptr;
      return std::to_string(r);
    });
  }

  void Name() {
    // This call takes no handle, so it works before any init.
    if (!Have("name", entry_.name)) return;
    Timed("EMBUDP_NAME()", [&](std::string&) {
      const char* text = entry_.name();
      if (text == nullptr) return std::string("null");
      std::string quoted = "\"";  // appended, as in Label
      quoted += text;
      quoted += '"';
      return quoted;
    });
  }

  void Sleep(const ScriptStep& s) {
    Timed("sleep(" + std::to_string(s.first) + ")", [&](std::string&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(s.first));
      return std::string("done");
    });
  }

  void Exports() {
    for (const char* name : EXPORT_NAMES) {
      // Looks the names up afresh instead of reading the table, which has no entry for the
      // undecorated name. An absent export is a result, not a skipped step.
      Print(std::string("export ") + name + (HasExport(entry_, name) ? " present" : " absent"));
    }
  }

  const LinkEntryPoints& entry_;
  // Handle hN is at index N - 1; null marks a closed one.
  std::vector<void*> handles_;
  // Index into handles_, or -1 when no handle is current.
  int current_ = -1;
  int skipped_ = 0;
};

}  // namespace

int RunScript(const LinkEntryPoints& entry, const std::vector<ScriptStep>& steps) {
  Runner runner(entry);
  return runner.Run(steps);
}

}  // namespace vex
