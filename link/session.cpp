// Opening, closing and reconnecting a session, and its worker thread: the
// agent's registered client, which only registers, drains its queue until
// told to quit, and unregisters.
#include <cstring>
#include <mutex>
#include <new>

#include "link/agent_locator.h"
#include "link/link_constants.h"
#include "link/link_session.h"

namespace vex {

namespace {

// What a worker posts itself to prove its queue; discarded like every message
// but the agent's notices.
constexpr std::uint32_t WORKER_QUEUE_CHECK = USER_MESSAGE_BASE;

unsigned SessionWorker(void* argument) {
  LinkSession& session = *static_cast<LinkSession*>(argument);
  ThreadMessage message{};
  PeekThreadQueue(message, USER_MESSAGE_BASE, USER_MESSAGE_BASE, PeekMode::Keep);
  const ThreadId self = CurrentThreadId();
  // Without a queue (no descriptors left, say) a worker could never be told to
  // quit and its every wait would fail at once: it ends unregistered instead,
  // and the open fails. A post to itself proves the queue.
  if (PostToThread(self, WORKER_QUEUE_CHECK, 0, 0).status != PostStatus::Posted) {
    session.workerWithoutQueue.store(true, std::memory_order_relaxed);
    SignalEvent(session.sessionEvent);
    return 0;
  }
  session.workerThreadId.store(self, std::memory_order_relaxed);
  // The answer, accepted or refused, is not awaited.
  PostAgentMessage(session.agentThreadId.load(std::memory_order_relaxed), AGENT_MSG_REGISTER, self,
                   session.deviceAddress);
  SkipToWritePos(session);
  SignalEvent(session.sessionEvent);
  // Replies are of no use here; a notice of new bytes wakes a reading call
  // (never as a request to stop); the quit ends the loop.
  GetStatus status;
  while ((status = GetThreadMessage(message)) != GetStatus::Quit) {
    if (status == GetStatus::Message && message.message == AGENT_MSG_POLL)
      SignalEvent(session.arrivalEvent);
  }
  // Lost, it would leave the agent running with this row for good.
  PostAgentMessageWithRetry(session.agentThreadId.load(std::memory_order_relaxed),
                            AGENT_MSG_UNREGISTER, self, session.deviceAddress);
  return 0;
}

// False when the worker could not make its queue (it has ended then).
bool StartWorker(LinkSession& session) {
  session.workerWithoutQueue.store(false, std::memory_order_relaxed);
  session.workerThread = StartThread(SessionWorker, &session);
  WaitForEvent(session.sessionEvent, WORKER_START_WAIT_MS);
  return !session.workerWithoutQueue.load(std::memory_order_relaxed);
}

// Waits for the worker to end, ending it forcibly after waitMs.
void AwaitWorkerEnd(LinkSession& session, std::uint32_t waitMs) {
  if (session.workerThread == nullptr) return;
  if (WaitForThread(session.workerThread, waitMs) != WaitStatus::Signalled)
    ForceEndThread(session.workerThread);
  CloseThread(session.workerThread);
  session.workerThread = nullptr;
}

// Lost, it would leave the worker running and registered.
void PostQuitToWorker(const LinkSession& session) {
  PostAgentMessageWithRetry(session.workerThreadId.load(std::memory_order_relaxed), QUIT_MESSAGE, 0, 0);
}

// An open that fails after this call started the agent: the agent, which no
// client has joined, is told that its (empty) table lost a client, which ends
// it by its own rule; one that another process joined meanwhile stays.
void ReleaseStartedAgent(ThreadId agent, bool started, std::uint16_t deviceAddress) {
  if (started) PostAgentMessageWithRetry(agent, AGENT_MSG_UNREGISTER, CurrentThreadId(), deviceAddress);
}

void FreeSession(LinkSession* session) {
  ClosePortRegion(session->region);
  CloseEvent(session->arrivalEvent);
  CloseEvent(session->sessionEvent);
  delete session;
}

}  // namespace

LinkSession* OpenSession(const char* portName, std::uint16_t deviceAddress, std::int32_t baudRate) {
  // Checked before anything else, so that no agent is started for a name the
  // session could not hold.
  if (std::strlen(portName) > MAX_PORT_NAME_LENGTH) return nullptr;
  bool started = false;
  const ThreadId agent = LocateOrStartAgent(portName, deviceAddress, baudRate, started);
  if (agent == 0) return nullptr;

  auto* session = new (std::nothrow) LinkSession{};
  if (session == nullptr) {
    ReleaseStartedAgent(agent, started, deviceAddress);
    return nullptr;
  }
  session->deviceAddress = deviceAddress;
  session->baudRate = baudRate;
  std::memcpy(session->portName, portName, std::strlen(portName) + 1);
  session->sessionEvent = CreateManualResetEvent(false);
  if (session->sessionEvent == nullptr) {
    delete session;
    ReleaseStartedAgent(agent, started, deviceAddress);
    return nullptr;
  }
  // Without it, reading calls look only at their passes.
  session->arrivalEvent = CreateManualResetEventBeside(session->sessionEvent, false);

  session->region = OpenPortRegion(PortNumberFromName(session->portName), session->regionMapping);
  if (session->region == nullptr) {
    CloseEvent(session->arrivalEvent);
    CloseEvent(session->sessionEvent);
    delete session;
    ReleaseStartedAgent(agent, started, deviceAddress);
    return nullptr;
  }
  session->agentThreadId.store(agent, std::memory_order_relaxed);

  // Returned whether or not the worker has signalled within its wait, unless
  // it could not make its queue.
  if (!StartWorker(*session)) {
    AwaitWorkerEnd(*session, CLOSE_WORKER_END_WAIT_MS);
    FreeSession(session);
    ReleaseStartedAgent(agent, started, deviceAddress);
    return nullptr;
  }
  return session;
}

void CloseSession(LinkSession* session) {
  PostQuitToWorker(*session);
  // The worker ends before the view goes: one that is still starting reads
  // writePos through it.
  AwaitWorkerEnd(*session, CLOSE_WORKER_END_WAIT_MS);
  FreeSession(session);
}

ThreadId ReconnectSession(LinkSession& session) {
  const std::lock_guard<Lock> oneAtATime(session.reconnectLock);
  // The old worker unregisters from the old agent if that is still there.
  PostQuitToWorker(session);
  AwaitWorkerEnd(session, OLD_WORKER_END_WAIT_MS);

  const ThreadId agent = LocateOrStartAgent(session.portName, session.deviceAddress,
                                            session.baudRate);
  session.agentThreadId.store(agent, std::memory_order_relaxed);
  // No agent: no worker either, the mapping kept, the event as it was.
  if (agent == 0) return 0;

  ClearEvent(session.sessionEvent);
  if (!StartWorker(session)) {
    // A worker without a queue serves nobody: the session has lost its agent.
    AwaitWorkerEnd(session, OLD_WORKER_END_WAIT_MS);
    session.agentThreadId.store(0, std::memory_order_relaxed);
    return 0;
  }
  return agent;
}

}  // namespace vex
