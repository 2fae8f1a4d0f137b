#include "agent/unix/network_port.h"

#include <gensio/gensio.h>
#include <gensio/gensio_os_funcs_public.h>
#include <gensio/sergensio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <string_view>
#include <vector>

#include "agent/serial_port.h"
#include "channel/module.h"

namespace vex {

namespace {

constexpr std::string_view COM_PORT_CONTROL_SCHEME = "rfc2217://";
constexpr std::string_view RAW_TCP_SCHEME = "tcp://";
constexpr std::size_t LONGEST_HOST_NAME = 253;
constexpr unsigned long HIGHEST_TCP_PORT = 65535;

// A refused connection fails at once; an unreachable or silent server, and a
// far port that does not answer a setting, fail after this long.
constexpr std::int64_t CONNECT_TIMEOUT_SECONDS = 3;
constexpr std::int64_t SETTING_TIMEOUT_SECONDS = 3;
// A write that makes no progress for this long has lost its server.
constexpr std::int64_t WRITE_TIMEOUT_SECONDS = 10;
constexpr std::int64_t CLOSE_WAIT_SECONDS = 1;
// Decoded bytes taken from the stream per look while counting what waits.
constexpr std::size_t RECEIVE_BLOCK = 4096;

constexpr const char* STREAM_LIBRARY = "libgensio.so.4";
constexpr const char* STREAM_OS_LIBRARY = "libgensioosh.so.4";

[[noreturn]] void Fail(int errorCode) { throw CSerialException(errorCode); }

// The stream library's entry points, looked up once, the first time a network
// port is opened. The libraries stay loaded for the rest of the process.
struct StreamLibrary {
  decltype(&::gensio_default_os_hnd) defaultOsHandler;
  decltype(&::gensio_os_funcs_set_vlog) setLog;
  decltype(&::gensio_os_funcs_alloc_waiter) allocWaiter;
  decltype(&::gensio_os_funcs_free_waiter) freeWaiter;
  decltype(&::gensio_os_funcs_wait) wait;
  decltype(&::gensio_os_funcs_wake) wake;
  decltype(&::str_to_gensio) fromText;
  decltype(&::gensio_open) open;
  decltype(&::gensio_close) close;
  decltype(&::gensio_free) free;
  decltype(&::gensio_set_read_callback_enable) enableReading;
  decltype(&::gensio_set_sync) setSync;
  decltype(&::gensio_read_s) read;
  decltype(&::gensio_write_s) write;
  decltype(&::gensio_to_sergensio) toSerial;
  decltype(&::sergensio_b_alloc) serialAlloc;
  decltype(&::sergensio_b_free) serialFree;
  decltype(&::sergensio_baud_b_timeout) baud;
  decltype(&::sergensio_datasize_b_timeout) dataSize;
  decltype(&::sergensio_parity_b_timeout) parity;
  decltype(&::sergensio_stopbits_b_timeout) stopBits;
  decltype(&::sergensio_flowcontrol_b_timeout) flowControl;
  gensio_os_funcs* os;
  ModuleHandle osPart;
  ModuleHandle main;
};

template <typename Function>
bool Look(ModuleHandle module, const char* name, Function& out) {
  out = reinterpret_cast<Function>(LibrarySymbol(module, name));
  return out != nullptr;
}

void QuietLog(gensio_os_funcs*, gensio_log_levels, const char*, va_list) {}

// Loads the library (once); ELIBACC when it is not installed or incomplete.
StreamLibrary& Library() {
  static StreamLibrary library{};
  static int loadError = 0;
  static std::once_flag once;
  std::call_once(once, [] {
    StreamLibrary& l = library;
    const ModuleHandle osPart = l.osPart = OpenLibrary(STREAM_OS_LIBRARY);
    const ModuleHandle main = l.main = OpenLibrary(STREAM_LIBRARY);
    const bool found =
        osPart != nullptr && main != nullptr &&
        Look(osPart, "gensio_default_os_hnd", l.defaultOsHandler) &&
        Look(osPart, "gensio_os_funcs_set_vlog", l.setLog) &&
        Look(osPart, "gensio_os_funcs_alloc_waiter", l.allocWaiter) &&
        Look(osPart, "gensio_os_funcs_free_waiter", l.freeWaiter) &&
        Look(osPart, "gensio_os_funcs_wait", l.wait) && Look(osPart, "gensio_os_funcs_wake", l.wake) &&
        Look(main, "str_to_gensio", l.fromText) && Look(main, "gensio_open", l.open) &&
        Look(main, "gensio_close", l.close) && Look(main, "gensio_free", l.free) &&
        Look(main, "gensio_set_read_callback_enable", l.enableReading) &&
        Look(main, "gensio_set_sync", l.setSync) && Look(main, "gensio_read_s", l.read) &&
        Look(main, "gensio_write_s", l.write) && Look(main, "gensio_to_sergensio", l.toSerial) &&
        Look(main, "sergensio_b_alloc", l.serialAlloc) && Look(main, "sergensio_b_free", l.serialFree) &&
        Look(main, "sergensio_baud_b_timeout", l.baud) &&
        Look(main, "sergensio_datasize_b_timeout", l.dataSize) &&
        Look(main, "sergensio_parity_b_timeout", l.parity) &&
        Look(main, "sergensio_stopbits_b_timeout", l.stopBits) &&
        Look(main, "sergensio_flowcontrol_b_timeout", l.flowControl);
    if (!found) {
      loadError = ELIBACC;
      return;
    }
    if (l.defaultOsHandler(0, &l.os) != 0) {
      loadError = ENOMEM;
      return;
    }
    // The agent's console carries its own trace lines only.
    l.setLog(l.os, QuietLog);
  });
  if (loadError != 0) Fail(loadError);
  return library;
}

// The system's error for a stream error, so that the agent reports it in the
// system's words like any port failure.
int SystemCode(int streamError) {
  switch (streamError) {
    case GE_NOMEM: return ENOMEM;
    case GE_INVAL: return EINVAL;
    case GE_TIMEDOUT: return ETIMEDOUT;
    case GE_CONNREFUSE: return ECONNREFUSED;
    case GE_HOSTDOWN: return EHOSTUNREACH;
    case GE_REMCLOSE: return ECONNRESET;
    case GE_PERM: return EACCES;
    case GE_NOTFOUND:
    case GE_UNKNOWN_NAME_ERROR:
    case GE_NAME_ERROR:
    case GE_NAME_SERVER_FAILURE:
    case GE_NAME_INVALID:
      return EHOSTUNREACH;
    case GE_NAME_NET_NOT_UP: return ENETDOWN;
    case GE_NOTSUP: return EOPNOTSUPP;
    default: return EIO;
  }
}

bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

int OnStreamEvent(gensio*, void* data, int event, int error, unsigned char* bytes,
                  gensiods* count, const char* const*);

struct Completion {
  gensio_waiter* waiter = nullptr;
  int error = 0;
};

void OnOpened(gensio*, int error, void* data) {
  auto* done = static_cast<Completion*>(data);
  done->error = error;
  Library().wake(Library().os, done->waiter);
}

void OnClosed(gensio*, void* data) { Library().wake(Library().os, static_cast<Completion*>(data)->waiter); }

gensio_time Seconds(std::int64_t seconds) { return gensio_time{seconds, 0}; }

}  // namespace

class NetworkLine {
 public:
  gensio* stream = nullptr;
  sergensio_b* serial = nullptr;  // the far port's settings, rfc2217 only
  std::vector<std::uint8_t> received;  // decoded and counted, not yet read
  int streamError = 0;  // a failure seen before the line turned synchronous
};

namespace {

enum class FarPortAnswer { Taken, Refused, Silent };

// Makes the agent's line settings on the far port; a refusal is kept in refusal
// (the system's code), the remaining settings are still made.
FarPortAnswer SetFarPort(StreamLibrary& l, NetworkLine& line, std::int32_t baudRate, int dataBits,
                         int& refusal);

// Until the line turns synchronous, the stream must be read for the far port's
// answers to the settings to arrive; data that comes with them is kept.
int OnStreamEvent(gensio*, void* data, int event, int error, unsigned char* bytes,
                  gensiods* count, const char* const*) {
  if (event != GENSIO_EVENT_READ) return GE_NOTSUP;
  auto* line = static_cast<NetworkLine*>(data);
  if (error != 0) {
    line->streamError = error;
    Library().enableReading(line->stream, false);
    return 0;
  }
  line->received.insert(line->received.end(), bytes, bytes + *count);
  return 0;
}

}  // namespace

NetworkTargetKind ParseNetworkTarget(const std::string& linkText, NetworkPortAddress& out) {
  std::string_view rest = linkText;
  NetworkPortAddress parsed;
  if (rest.substr(0, COM_PORT_CONTROL_SCHEME.size()) == COM_PORT_CONTROL_SCHEME) {
    parsed.comPortControl = true;
    rest.remove_prefix(COM_PORT_CONTROL_SCHEME.size());
  } else if (rest.substr(0, RAW_TCP_SCHEME.size()) == RAW_TCP_SCHEME) {
    rest.remove_prefix(RAW_TCP_SCHEME.size());
  } else {
    return NetworkTargetKind::NotNetwork;
  }
  // The host goes into the stream library's own text syntax, where ',' and
  // '(' have meanings: only plain host-name characters pass.
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon > LONGEST_HOST_NAME) {
    return NetworkTargetKind::Invalid;
  }
  const std::string_view host = rest.substr(0, colon);
  const std::string_view port = rest.substr(colon + 1);
  if (!std::all_of(host.begin(), host.end(), HostCharacter)) return NetworkTargetKind::Invalid;
  if (port.empty() || port.size() > 5 || port[0] == '0') return NetworkTargetKind::Invalid;
  unsigned long number = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return NetworkTargetKind::Invalid;
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  if (number > HIGHEST_TCP_PORT) return NetworkTargetKind::Invalid;
  parsed.host = std::string(host);
  parsed.port = static_cast<std::uint16_t>(number);
  out = parsed;
  return NetworkTargetKind::Valid;
}

bool NetworkLinkText(const std::string& entryPath, std::string& linkText) {
  char target[PATH_MAX] = {};
  const ssize_t n = readlink(entryPath.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  const std::string text(target, static_cast<std::size_t>(n));
  NetworkPortAddress ignored;
  if (ParseNetworkTarget(text, ignored) == NetworkTargetKind::NotNetwork) return false;
  linkText = text;
  return true;
}

void CloseNetworkLine(NetworkLine* line) {
  if (line == nullptr) return;
  StreamLibrary& l = Library();
  if (line->serial != nullptr) l.serialFree(line->serial);
  if (line->stream != nullptr) {
    Completion closed;
    closed.waiter = l.allocWaiter(l.os);
    if (closed.waiter != nullptr && l.close(line->stream, OnClosed, &closed) == 0) {
      gensio_time wait = Seconds(CLOSE_WAIT_SECONDS);
      l.wait(l.os, closed.waiter, 1, &wait);
    }
    if (closed.waiter != nullptr) l.freeWaiter(l.os, closed.waiter);
    l.free(line->stream);
  }
  delete line;
}

void OpenNetworkLine(const NetworkPortAddress& address, std::int32_t baudRate, int dataBits,
                     NetworkLine*& out) {
  StreamLibrary& l = Library();
  const std::string text = std::string(address.comPortControl ? "telnet(rfc2217)," : "") + "tcp," +
                           address.host + "," + std::to_string(address.port);
  auto* line = new NetworkLine;
  struct Abandon {
    NetworkLine*& line;
    ~Abandon() { CloseNetworkLine(line); }
  };
  NetworkLine* pending = line;
  Abandon abandon{pending};

  int error = l.fromText(text.c_str(), l.os, OnStreamEvent, line, &line->stream);
  if (error != 0) Fail(SystemCode(error));
  Completion opened;
  opened.waiter = l.allocWaiter(l.os);
  if (opened.waiter == nullptr) Fail(ENOMEM);
  opened.error = GE_INPROGRESS;
  error = l.open(line->stream, OnOpened, &opened);
  if (error == 0) {
    gensio_time wait = Seconds(CONNECT_TIMEOUT_SECONDS);
    if (l.wait(l.os, opened.waiter, 1, &wait) != 0) opened.error = GE_TIMEDOUT;
    error = opened.error;
  }
  if (error == GE_TIMEDOUT) {
    // An open still under way must end before its completion goes away.
    Completion closed;
    closed.waiter = opened.waiter;
    if (l.close(line->stream, OnClosed, &closed) == 0) {
      gensio_time wait = Seconds(CLOSE_WAIT_SECONDS);
      l.wait(l.os, closed.waiter, 1, &wait);
    }
  }
  l.freeWaiter(l.os, opened.waiter);
  if (error != 0) {
    if (error == GE_TIMEDOUT) {
      l.free(line->stream);
      line->stream = nullptr;
    }
    Fail(SystemCode(error));
  }
  // The settings' answers come through the stream's callbacks; the data after
  // them is read and written with the synchronous calls.
  int refusal = 0;
  if (address.comPortControl) {
    l.enableReading(line->stream, true);
    // A far port that does not answer is no serial port: the open fails.
    if (SetFarPort(l, *line, baudRate, dataBits, refusal) == FarPortAnswer::Silent) Fail(ETIMEDOUT);
  }
  error = l.setSync(line->stream);
  if (error != 0) Fail(SystemCode(error));
  // Connected: a refused setting leaves the line open, as it leaves a local
  // port open.
  pending = nullptr;
  out = line;
  if (refusal != 0) Fail(refusal);
}

namespace {

FarPortAnswer SetFarPort(StreamLibrary& l, NetworkLine& line, std::int32_t baudRate, int dataBits,
                         int& refusal) {
  sergensio* serial = l.toSerial(line.stream);
  if (serial == nullptr) Fail(EOPNOTSUPP);
  int error = l.serialAlloc(serial, l.os, &line.serial);
  if (error != 0) Fail(SystemCode(error));
  struct Setting {
    decltype(l.baud) call;
    int value;
  };
  const Setting settings[] = {
      {l.baud, baudRate},
      {l.dataSize, dataBits},
      {l.parity, static_cast<int>(SERGENSIO_PARITY_NONE)},
      {l.stopBits, 1},
      {l.flowControl, static_cast<int>(SERGENSIO_FLOWCONTROL_NONE)},
  };
  for (const Setting& setting : settings) {
    int value = setting.value;
    gensio_time wait = Seconds(SETTING_TIMEOUT_SECONDS);
    error = setting.call(line.serial, &value, &wait);
    if (error == GE_TIMEDOUT) return FarPortAnswer::Silent;
    // The far port answers with what it took.
    if (error != 0 || value != setting.value) {
      if (refusal == 0) refusal = error != 0 ? SystemCode(error) : EINVAL;
    }
  }
  return refusal == 0 ? FarPortAnswer::Taken : FarPortAnswer::Refused;
}

}  // namespace

bool OpenIfNetworkPort(const std::string& path, std::int32_t baudRate, int parityCode,
                       int dataBits, int stopBitCode, int flowControlCode, NetworkLine*& out) {
  std::string linkText;
  if (!NetworkLinkText(path, linkText)) return false;
  NetworkPortAddress address;
  if (ParseNetworkTarget(linkText, address) != NetworkTargetKind::Valid) Fail(EINVAL);
  OpenNetworkLine(address, baudRate, dataBits, out);
  if (dataBits != 8 || parityCode != PARITY_NONE || stopBitCode != STOP_BITS_ONE ||
      flowControlCode != FLOW_CONTROL_NONE) {
    Fail(EINVAL);
  }
  return true;
}

std::uint32_t NetworkInputQueueCount(NetworkLine& line) {
  StreamLibrary& l = Library();
  if (line.streamError != 0) Fail(SystemCode(line.streamError));
  std::uint8_t block[RECEIVE_BLOCK];
  for (;;) {
    gensiods got = 0;
    gensio_time now = Seconds(0);
    const int error = l.read(line.stream, &got, block, sizeof block, &now);
    if (error == GE_TIMEDOUT || (error == 0 && got == 0)) break;
    if (error != 0) Fail(SystemCode(error));
    line.received.insert(line.received.end(), block, block + got);
    if (got < sizeof block) break;
  }
  return static_cast<std::uint32_t>(std::min<std::size_t>(line.received.size(), UINT32_MAX));
}

std::uint32_t NetworkRead(NetworkLine& line, void* buffer, std::uint32_t count) {
  if (count == 0) return 0;
  if (line.received.empty()) {
    // Blocks until something comes, as a local port's read does.
    std::uint8_t block[RECEIVE_BLOCK];
    gensiods got = 0;
    const int error = Library().read(line.stream, &got, block, sizeof block, nullptr);
    if (error != 0) Fail(SystemCode(error));
    if (got == 0) Fail(EIO);
    line.received.insert(line.received.end(), block, block + got);
  }
  const std::size_t n = std::min<std::size_t>(count, line.received.size());
  std::copy_n(line.received.begin(), n, static_cast<std::uint8_t*>(buffer));
  line.received.erase(line.received.begin(), line.received.begin() + static_cast<long>(n));
  return static_cast<std::uint32_t>(n);
}

std::uint32_t NetworkWrite(NetworkLine& line, const void* buffer, std::uint32_t count) {
  gensiods written = 0;
  gensio_time wait = Seconds(WRITE_TIMEOUT_SECONDS);
  const int error = Library().write(line.stream, &written, buffer, count, &wait);
  if (error != 0) Fail(SystemCode(error));
  if (written != count) Fail(ETIMEDOUT);
  return count;
}

}  // namespace vex
