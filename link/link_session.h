// One LinkSession per host handle: the port, address and baud rate, the agent
// that serves them, the worker thread registered with it, and this session's
// view of the port's shared region with its own read position.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "channel/agent_channel.h"
#include "channel/event.h"
#include "channel/lock.h"
#include "channel/shared_region.h"
#include "channel/thread.h"
#include "channel/thread_queue.h"

namespace vex {

void ClosePortRegion(AgentSharedRegion* region);
// One open of the port's shared view, closed as the session goes.
struct PortRegionTraits {
  using Handle = AgentSharedRegion*;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle region) { ClosePortRegion(region); }
};
using UniquePortRegion = UniqueHandle<PortRegionTraits>;

// The host's handle and a running worker each hold the session; whichever lets
// go last frees it, so a worker that was ended forcibly and still runs never
// finds its session gone.
// (A count of its own rather than a shared pointer: the library must not
// need a descriptor to be checked by a sanitizer when the host has none left.)
struct LinkSession {
  // The host's hold and a running worker's.
  std::atomic<int> holders{1};
  std::uint16_t deviceAddress;
  std::int32_t baudRate;
  // Read by the worker, replaced by a reconnection on a host thread.
  std::atomic<ThreadId> agentThreadId;
  // Signalled: idle. Cleared: a call holds the session.
  UniqueEvent sessionEvent;
  // Made beside sessionEvent; the worker signals it when the agent tells of
  // new bytes, so that a reading call looks at once. Never a request to stop.
  UniqueEvent arrivalEvent;
  char portName[MAX_PORT_NAME_LENGTH + 1];
  UniqueThread workerThread;
  // Written by the worker itself, read by host threads; 0 once the worker has
  // ended, since the system may give its id to another thread.
  std::atomic<ThreadId> workerThreadId;
  // Set by a worker that could not make its queue, before it ends unregistered.
  std::atomic<bool> workerWithoutQueue;
  // Shared with the process's other sessions on the port; closed with the
  // last of them.
  RegionHandle regionMapping;
  // This session's hold on the shared view (region below).
  UniquePortRegion portRegion;
  // The holder's, except that a starting worker sets it too: a reconnection
  // from a send runs outside any claim, beside a read on another thread.
  std::atomic<std::int32_t> readPos;
  AgentSharedRegion* region;  // portRegion's view
  // One claim at a time waits for sessionEvent and resets it, so that the
  // wait and the reset are one step towards other claims; the worker and a
  // terminal-read set the event without taking part.
  Turn claimTurn;
  // A send's reconnection runs outside any claim and so may meet a read's:
  // one at a time replaces the worker.
  Lock reconnectLock;
};

// Opening and closing (session.cpp). OpenSession gives nullptr on failure.
[[nodiscard]] LinkSession* OpenSession(const char* portName, std::uint16_t deviceAddress,
                                       std::int32_t baudRate);
void CloseSession(LinkSession* session);
// Replaces the worker and the agent after lostAgent failed; the new agent's
// thread id, or 0. When another call has already replaced lostAgent, that
// call's result stands and is returned at once.
ThreadId ReconnectSession(LinkSession& session, ThreadId lostAgent);

// The port's region as this process's sessions share it (port_region.cpp):
// the view, with the mapping handle in mapping, or nullptr when no live
// process holds the region. Each open is matched by one close.
AgentSharedRegion* OpenPortRegion(std::int32_t portNumber, RegionHandle& mapping);
void ClosePortRegion(AgentSharedRegion* region);

// Claiming (session_claim.cpp).
bool ClaimSession(LinkSession& session, std::uint32_t timeoutMs);
void ReleaseSession(LinkSession& session);
// True when sessionEvent is signalled within timeoutMs: while a call holds the
// session, somebody asked it to stop.
bool ProbeSession(LinkSession& session, std::uint32_t timeoutMs);

// The receive ring (session_ring.cpp).
void SkipToWritePos(LinkSession& session);
// Unread bytes as the ring shows them now, without waking the agent.
std::int32_t UnreadNow(const LinkSession& session);
// Unread bytes after waking the agent; 0 after a reconnection, -1 when no
// agent could be had.
[[nodiscard]] std::int32_t AvailableBytes(LinkSession& session);
std::int32_t ReadSessionRing(LinkSession& session, std::uint8_t* out, std::int32_t n);

// The send slot (put_packet.cpp): n (1 .. SEND_BUFFER_SIZE) on success, else 0.
std::int32_t PutPacket(LinkSession& session, const std::uint8_t* bytes, std::int32_t n);
// The end of both sending calls, made by the holder of the session: unread
// input goes (while still held, since readPos is the holder's, so a read that
// another thread starts next never shares it), the session is released, and
// the packet is handed over. PutPacket's result.
std::int32_t HandOverPacket(LinkSession& session, const std::uint8_t* bytes, std::int32_t n);

}  // namespace vex
