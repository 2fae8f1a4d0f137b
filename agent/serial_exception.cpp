/*
 * Fetches the system's text at construction, so reading the message needs no further lookup.
 */
#include "agent/serial_port.h"

namespace vex {

CSerialException::CSerialException(SystemErrorCode errorCode)
    : errorCode_(errorCode), messageText_(SystemErrorText(errorCode)) {
  if (messageText_.size() > MAX_MESSAGE_TEXT) messageText_.resize(MAX_MESSAGE_TEXT);
}

}  // namespace vex
