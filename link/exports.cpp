// The nine entry points. Here the host's arguments are checked once; the
// handle is the address of the session record. The host is not written in
// C++: no exception may reach it, so each call runs inside one guard.
#include "link/vexlink.h"

#include "link/framed_exchange.h"
#include "link/modem.h"
#include "link/preread_entry.h"

namespace {

vex::LinkSession* SessionOf(void* handle) { return static_cast<vex::LinkSession*>(handle); }

// A buffer of size bytes: size not negative, and a pointer unless it is empty.
bool ValidBuffer(const void* bytes, std::int32_t size) {
  return size >= 0 && (bytes != nullptr || size == 0);
}

// The call's result, or its failure result if anything in it threw. What a
// call had made when it threw has been let go by its owners on the way out.
template <typename Result, typename Call>
Result Guarded(Result failure, Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return failure;
  }
}

}  // namespace

extern "C" {

void* EMBUDP_INIT(const char* portName, std::uint16_t terminalAddress, std::int32_t baudRate) {
  return Guarded<void*>(nullptr, [&]() -> void* {
    if (portName == nullptr) return nullptr;
    return vex::OpenSession(portName, terminalAddress, baudRate);
  });
}

std::int32_t EMBUDP_CLOSE(void* handle) {
  return Guarded<std::int32_t>(0, [&] {
    if (handle != nullptr) vex::CloseSession(SessionOf(handle));
    return 1;
  });
}

std::int32_t EMBUDP_SEND(void* handle, const std::uint8_t* payload, std::int32_t length) {
  return Guarded<std::int32_t>(0, [&] {
    if (handle == nullptr || !ValidBuffer(payload, length)) return 0;
    return vex::SendFrame(*SessionOf(handle), payload, length);
  });
}

std::int32_t EMBUDP_READ(void* handle, std::uint8_t* buffer, std::int32_t size,
                         std::int32_t timeoutMs) {
  return Guarded<std::int32_t>(0, [&] {
    if (handle == nullptr || buffer == nullptr || size < 0) return 0;
    return vex::ReadFrame(*SessionOf(handle), buffer, size, timeoutMs);
  });
}

std::int32_t EMBUDP_TERMINALREAD(void* handle) {
  return Guarded<std::int32_t>(0, [&] {
    if (handle == nullptr) return 0;
    return vex::TerminalRead(*SessionOf(handle));
  });
}

std::int32_t EMBUDP_SENDTOMODEM(void* handle, const std::uint8_t* bytes, std::int32_t length) {
  return Guarded<std::int32_t>(0, [&] {
    if (handle == nullptr || !ValidBuffer(bytes, length)) return 0;
    return vex::SendToModem(*SessionOf(handle), bytes, length);
  });
}

std::int32_t EMBUDP_READFROMMODEM(void* handle, std::uint8_t* buffer, std::int32_t capacity,
                                  std::int32_t timeoutMs) {
  return Guarded<std::int32_t>(0, [&] {
    if (handle == nullptr || buffer == nullptr || capacity < 0) return 0;
    return vex::ReadFromModem(*SessionOf(handle), buffer, capacity, timeoutMs);
  });
}

const char* EMBUDP_NAME(void) {
  return Guarded<const char*>(nullptr, [] { return vex::TransportName(); });
}

std::int32_t EMBUDP_PREREAD(void* handle) {
  return Guarded<std::int32_t>(0, [&] {
    if (handle == nullptr) return 0;
    return vex::PreRead(*SessionOf(handle));
  });
}

}  // extern "C"
