/*
 * Keeps the registered client threads in a packed array and posts messages to them. Registration,
 * lookup and removal scan from row 0, so the earliest match wins. An ended thread's row stays
 * until an address query meets it or that thread is unregistered.
 */
#include "agent/client_table.h"

#include <algorithm>

#include "channel/console_trace.h"
#include "channel/agent_channel.h"
#include "channel/thread.h"
#include "channel/timing.h"

namespace vex {

namespace {

// Shifts the later rows down one place, keeping their order; row pointers taken earlier may then
// show another client.
void RemoveRow(ClientTable& table, std::int32_t index) {
  std::copy(table.rows + index + 1, table.rows + table.clientCount, table.rows + index);
  --table.clientCount;
}

}  // namespace

Registration RegisterClient(ClientTable& table, ThreadId thread, std::uint8_t address) {
  for (std::int32_t i = 0; i < table.clientCount; ++i) {
    ClientEntry& row = table.rows[i];
    if (row.deviceAddress == address) {
      if (row.threadId == thread) return Registration::Accepted;
      if (IsThreadAlive(row.threadId)) return Registration::Refused;
      break;  // the holder has ended: append, and leave its row to a later query
    }
    if (row.threadId == thread) {
      row.deviceAddress = address;
      return Registration::Accepted;
    }
  }
  // Checked only before appending, so a thread already listed can still be accepted when the table
  // is full.
  if (table.clientCount == CLIENT_TABLE_CAPACITY) return Registration::Refused;
  table.rows[table.clientCount++] = {thread, address};
  return Registration::Accepted;
}

// Compares all 32 bits: 0x105 matches no row, not the one for address 5.
const ClientEntry* FindLiveClientByAddress(ClientTable& table, std::uint32_t value) {
  std::int32_t i = 0;
  while (i < table.clientCount) {
    const ClientEntry& row = table.rows[i];
    if (row.deviceAddress != value) {
      ++i;
    } else if (IsThreadAlive(row.threadId)) {
      return &row;
    } else {
      // The next row has moved into index i, so i must not advance.
      RemoveRow(table, i);
    }
  }
  return nullptr;
}

const ClientEntry* FindClientByThread(const ClientTable& table, ThreadId thread) {
  const ClientEntry* end = table.rows + table.clientCount;
  const ClientEntry* row = std::find_if(table.rows, end, [thread](const ClientEntry& entry) {
    return entry.threadId == thread;
  });
  return row != end ? row : nullptr;
}

bool RemoveClientByThread(ClientTable& table, ThreadId thread) {
  const ClientEntry* row = FindClientByThread(table, thread);
  if (row == nullptr) return false;
  RemoveRow(table, static_cast<std::int32_t>(row - table.rows));
  return true;
}

// Gives up at once when the thread is gone; other failures block the caller for a pause before
// each new attempt.
bool PostWithRetry(ThreadId thread, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
  for (int attempt = 0; attempt < POST_ATTEMPTS; ++attempt) {
    const PostResult result = PostToThread(thread, message, wParam, lParam);
    if (result.status == PostStatus::Posted) return true;
    if (result.status == PostStatus::NoSuchThread) return false;
    Trace("PostThreadMessage Error=%d", result.error);
    SleepMilliseconds(POST_RETRY_PAUSE_MS);
  }
  return false;
}

void BroadcastPoll(const ClientTable& table, std::int32_t start, std::int32_t count) {
  // Results are ignored, so one unreachable client does not keep later rows from being told.
  for (std::int32_t i = 0; i < table.clientCount; ++i)
    PostWithRetry(table.rows[i].threadId, AGENT_MSG_POLL, static_cast<std::uint32_t>(start),
                  static_cast<std::uint32_t>(count));
}

}  // namespace vex
