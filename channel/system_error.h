// The one error vocabulary of the platform layer: the system's own error code
// (errno on Unix, the thread's last error on Windows) and its message text.
#pragma once

#include <cstdint>
#include <string>

namespace vex {

using SystemErrorCode = std::int32_t;

// The calling thread's last system error; every failing call of the layer sets it.
SystemErrorCode LastSystemError();
void SetLastSystemError(SystemErrorCode code);

// The system's message text for the code, as the system stores it; empty when
// the system has none.
std::string SystemErrorText(SystemErrorCode code);

}  // namespace vex
