// Opening, closing and reconnecting a session, and its worker thread: the
// agent's registered client, which only registers, drains its queue until
// told to quit, and unregisters.
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

#include "link/agent_locator.h"
#include "link/link_constants.h"
#include "link/link_session.h"

namespace vex {

namespace {

// One hold on a session; the last to let go frees it.
class SessionHold {
 public:
  explicit SessionHold(LinkSession* session) : session_(session) {}
  ~SessionHold() {
    if (session_ != nullptr && session_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete session_;
  }
  SessionHold(const SessionHold&) = delete;
  SessionHold& operator=(const SessionHold&) = delete;
  LinkSession* operator->() const { return session_; }
  LinkSession& operator*() const { return *session_; }
  // Kept for the host: handed over as its handle.
  LinkSession* Release() { return std::exchange(session_, nullptr); }

 private:
  LinkSession* session_;
};

// What a worker posts itself to prove its queue; discarded like every message
// but the agent's notices.
constexpr std::uint32_t WORKER_QUEUE_CHECK = USER_MESSAGE_BASE;

void RunWorker(LinkSession& session) {
  ThreadMessage message{};
  PeekThreadQueue(message, USER_MESSAGE_BASE, USER_MESSAGE_BASE, PeekMode::Keep);
  const ThreadId self = CurrentThreadId();
  // Without a queue (no descriptors left, say) a worker could never be told to
  // quit and its every wait would fail at once: it ends unregistered instead,
  // and the open fails. A post to itself proves the queue.
  if (PostToThread(self, WORKER_QUEUE_CHECK, 0, 0).status != PostStatus::Posted) {
    session.workerWithoutQueue.store(true, std::memory_order_relaxed);
    SignalEvent(session.sessionEvent.get());
    return;
  }
  session.workerThreadId.store(self, std::memory_order_relaxed);
  // The answer, accepted or refused, is not awaited.
  PostAgentMessage(session.agentThreadId.load(std::memory_order_relaxed), AGENT_MSG_REGISTER, self,
                   session.deviceAddress);
  SkipToWritePos(session);
  SignalEvent(session.sessionEvent.get());
  // Replies are of no use here; a notice of new bytes wakes a reading call
  // (never as a request to stop); the quit ends the loop.
  GetStatus status;
  while ((status = GetThreadMessage(message)) != GetStatus::Quit) {
    if (status == GetStatus::Message && message.message == AGENT_MSG_POLL)
      SignalEvent(session.arrivalEvent.get());
  }
  // Lost, it would leave the agent running with this row for good.
  PostAgentMessageWithRetry(session.agentThreadId.load(std::memory_order_relaxed),
                            AGENT_MSG_UNREGISTER, self, session.deviceAddress);
}

unsigned SessionWorker(void* argument) {
  // The worker's own hold on the session, let go when it ends, forcibly or not.
  const SessionHold hold(static_cast<LinkSession*>(argument));
  // Out of memory in a post ends the worker, not the host's process. (Only
  // std::exception: the unwinding of a forced end must pass.)
  try {
    RunWorker(*hold);
  } catch (const std::exception&) {
  }
  return 0;
}

// False when the worker could not make its queue (it has ended then).
bool StartWorker(LinkSession& session) {
  session.workerWithoutQueue.store(false, std::memory_order_relaxed);
  // Taken for the worker, which lets go of it when it ends.
  session.holders.fetch_add(1, std::memory_order_relaxed);
  const ThreadHandle worker = StartThread(SessionWorker, &session);
  if (worker == nullptr) session.holders.fetch_sub(1, std::memory_order_relaxed);
  session.workerThread.reset(worker);
  WaitForEvent(session.sessionEvent.get(), WORKER_START_WAIT_MS);
  return !session.workerWithoutQueue.load(std::memory_order_relaxed);
}

// Waits for the worker to end, ending it forcibly after waitMs.
void AwaitWorkerEnd(LinkSession& session, std::uint32_t waitMs) {
  if (!session.workerThread) return;
  if (WaitForThread(session.workerThread.get(), waitMs) != WaitStatus::Signalled)
    ForceEndThread(session.workerThread.get());
  session.workerThread.reset();
  session.workerThreadId.store(0, std::memory_order_relaxed);
}

// Lost, it would leave the worker running and registered. Only to a worker of
// ours that has not ended: an ended worker's id may be another thread's by
// now, one that a quit would take out of its loop.
void PostQuitToWorker(const LinkSession& session) {
  if (!session.workerThread ||
      WaitForThread(session.workerThread.get(), 0) == WaitStatus::Signalled)
    return;
  PostAgentMessageWithRetry(session.workerThreadId.load(std::memory_order_relaxed), QUIT_MESSAGE, 0, 0);
}

// An open that fails after it started the agent: the agent, which no client
// has joined, is told that its (empty) table lost a client, which ends it by
// its own rule; one that another process joined meanwhile stays. Made however
// the open fails, also when it throws.
class StartedAgentRelease {
 public:
  StartedAgentRelease(ThreadId agent, bool started, std::uint16_t deviceAddress)
      : agent_(agent), started_(started), deviceAddress_(deviceAddress) {}
  ~StartedAgentRelease() {
    if (!started_) return;
    try {
      PostAgentMessageWithRetry(agent_, AGENT_MSG_UNREGISTER, CurrentThreadId(), deviceAddress_);
    } catch (const std::exception&) {
    }
  }
  StartedAgentRelease(const StartedAgentRelease&) = delete;
  StartedAgentRelease& operator=(const StartedAgentRelease&) = delete;
  void Keep() { started_ = false; }

 private:
  ThreadId agent_;
  bool started_;
  std::uint16_t deviceAddress_;
};

}  // namespace

LinkSession* OpenSession(const char* portName, std::uint16_t deviceAddress, std::int32_t baudRate) {
  // Checked before anything else, so that no agent is started for a name the
  // session could not hold.
  if (std::strlen(portName) > MAX_PORT_NAME_LENGTH) return nullptr;
  // Made before the agent is sought, so that running out of memory here
  // starts nothing.
  SessionHold session(new LinkSession{});
  bool started = false;
  const ThreadId agent = LocateOrStartAgent(portName, deviceAddress, baudRate, started);
  if (agent == 0) return nullptr;
  StartedAgentRelease release(agent, started, deviceAddress);

  session->deviceAddress = deviceAddress;
  session->baudRate = baudRate;
  std::memcpy(session->portName, portName, std::strlen(portName) + 1);
  session->sessionEvent.reset(CreateManualResetEvent(false));
  if (!session->sessionEvent) return nullptr;
  // Without it, reading calls look only at their passes.
  session->arrivalEvent.reset(CreateManualResetEventBeside(session->sessionEvent.get(), false));

  session->region = OpenPortRegion(PortNumberFromName(session->portName), session->regionMapping);
  session->portRegion.reset(session->region);
  if (!session->portRegion) return nullptr;
  session->agentThreadId.store(agent, std::memory_order_relaxed);

  // Returned whether or not the worker has signalled within its wait, unless
  // it could not make its queue.
  if (!StartWorker(*session)) {
    AwaitWorkerEnd(*session, CLOSE_WORKER_END_WAIT_MS);
    return nullptr;
  }
  release.Keep();
  return session.Release();
}

void CloseSession(LinkSession* session) {
  // Let go at the end of the close; a worker that was ended forcibly and still
  // runs keeps the session until it ends.
  const SessionHold host(session);
  PostQuitToWorker(*session);
  AwaitWorkerEnd(*session, CLOSE_WORKER_END_WAIT_MS);
}

ThreadId ReconnectSession(LinkSession& session, ThreadId lostAgent) {
  const std::lock_guard<Lock> oneAtATime(session.reconnectLock);
  // Another call replaced the agent while this one waited for the lock: a
  // second round would quit the worker it has just started, whose
  // unregistration can end the fresh agent.
  const ThreadId current = session.agentThreadId.load(std::memory_order_relaxed);
  if (current != lostAgent) return current;

  // The old worker unregisters from the old agent if that is still there.
  PostQuitToWorker(session);
  AwaitWorkerEnd(session, OLD_WORKER_END_WAIT_MS);

  const ThreadId agent = LocateOrStartAgent(session.portName, session.deviceAddress,
                                            session.baudRate);
  session.agentThreadId.store(agent, std::memory_order_relaxed);
  // No agent: no worker either, the mapping kept, the event as it was.
  if (agent == 0) return 0;

  ClearEvent(session.sessionEvent.get());
  if (!StartWorker(session)) {
    // A worker without a queue serves nobody: the session has lost its agent.
    AwaitWorkerEnd(session, OLD_WORKER_END_WAIT_MS);
    session.agentThreadId.store(0, std::memory_order_relaxed);
    return 0;
  }
  return agent;
}

}  // namespace vex
