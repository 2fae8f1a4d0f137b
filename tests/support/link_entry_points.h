// The library's nine entry points as a test host holds them, however it
// looked them up.
#pragma once

#include "link/vexlink.h"

namespace vex::test {

struct LinkEntryPoints {
  EMBUDP_INIT_FUNCTION init = nullptr;
  EMBUDP_CLOSE_FUNCTION close = nullptr;
  EMBUDP_SEND_FUNCTION send = nullptr;
  EMBUDP_READ_FUNCTION read = nullptr;
  EMBUDP_TERMINALREAD_FUNCTION terminalRead = nullptr;
  EMBUDP_SENDTOMODEM_FUNCTION sendToModem = nullptr;
  EMBUDP_READFROMMODEM_FUNCTION readFromModem = nullptr;
  EMBUDP_NAME_FUNCTION name = nullptr;
  EMBUDP_PREREAD_FUNCTION preread = nullptr;
};

}  // namespace vex::test
