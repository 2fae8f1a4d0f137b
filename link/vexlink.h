/* vexlink: the terminal link library that host programs load.
 *
 * A handle binds a serial port, one terminal address and a baud rate. Framed
 * calls exchange payloads with that terminal; raw calls pass bytes to and from
 * a modem on the same line. Every call returns 0 (or a null handle) on
 * failure; nothing is ever raised across this boundary and nothing is
 * printed. All functions use the C calling convention, the caller removing
 * the arguments.
 *
 * Export ordinals (see vexlink.def): INIT 1, CLOSE 2, SEND 3, READ 4,
 * TERMINALREAD 5, SENDTOMODEM 6, READFROMMODEM 7, NAME 8, PREREAD 9.
 */
#ifndef VEXLINK_H
#define VEXLINK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a handle on portName (at most 19 characters) for the terminal at
 * terminalAddress, at baudRate. Finds or starts the port's agent. Null when
 * no agent can be had, the port is in use at another baud rate, the address
 * is held by a live handle, or the port name is too long. */
void* EMBUDP_INIT(const char* portName, uint16_t terminalAddress, int32_t baudRate);

/* Releases the handle; it must not be used again. Always 1. */
int32_t EMBUDP_CLOSE(void* handle);

/* Frames length (0 to 1120) payload bytes for the handle's terminal and hands
 * them to the agent. length + 8, the frame's size, or 0. Does not wait for an
 * answer. */
int32_t EMBUDP_SEND(void* handle, const uint8_t* payload, int32_t length);

/* Waits up to timeoutMs for a reply frame from the handle's terminal and
 * copies its payload (at most size bytes) into buffer. The payload length, or
 * 0 when no valid frame came, it did not fit, or the read was stopped. */
int32_t EMBUDP_READ(void* handle, uint8_t* buffer, int32_t size, int32_t timeoutMs);

/* Stops a read waiting on the handle (it returns 0 within about 100 ms).
 * Non-zero on success. */
int32_t EMBUDP_TERMINALREAD(void* handle);

/* Writes length (0 to 100) bytes to the line unchanged. length, or 0. */
int32_t EMBUDP_SENDTOMODEM(void* handle, const uint8_t* bytes, int32_t length);

/* Waits up to timeoutMs, or until capacity bytes have arrived, and copies at
 * most capacity received bytes into buffer; bytes that do not fit stay for the
 * next call. The number of bytes copied, or 0. */
int32_t EMBUDP_READFROMMODEM(void* handle, uint8_t* buffer, int32_t capacity, int32_t timeoutMs);

/* The transport this library serves: the constant text "RS232", the same
 * pointer every time; not to be changed or freed. */
const char* EMBUDP_NAME(void);

#ifdef __cplusplus
}
#endif

/* EMBUDP_PREREAD is exported only under the decorated name of
 * "int EMBUDP_PREREAD(void*)", which no C declaration can carry portably:
 * take it from the loaded library by that name (dlsym, GetProcAddress).
 * It resets the reading state so that the next read listens afresh, reads
 * nothing, and returns 0. */
#define EMBUDP_PREREAD_EXPORT_NAME "?EMBUDP_PREREAD@@YAHPAX@Z"
typedef int32_t (*EMBUDP_PREREAD_FUNCTION)(void* handle);

/* The types of the other entry points, for hosts that load the library
 * themselves. */
typedef void* (*EMBUDP_INIT_FUNCTION)(const char* portName, uint16_t terminalAddress,
                                      int32_t baudRate);
typedef int32_t (*EMBUDP_CLOSE_FUNCTION)(void* handle);
typedef int32_t (*EMBUDP_SEND_FUNCTION)(void* handle, const uint8_t* payload, int32_t length);
typedef int32_t (*EMBUDP_READ_FUNCTION)(void* handle, uint8_t* buffer, int32_t size,
                                        int32_t timeoutMs);
typedef int32_t (*EMBUDP_TERMINALREAD_FUNCTION)(void* handle);
typedef int32_t (*EMBUDP_SENDTOMODEM_FUNCTION)(void* handle, const uint8_t* bytes, int32_t length);
typedef int32_t (*EMBUDP_READFROMMODEM_FUNCTION)(void* handle, uint8_t* buffer, int32_t capacity,
                                                 int32_t timeoutMs);
typedef const char* (*EMBUDP_NAME_FUNCTION)(void);

#endif /* VEXLINK_H */
