// The agent's table of registered client threads and the device address each
// one claimed, with the agent's two ways of posting to its clients.
#pragma once

#include <cstdint>

#include "channel/agent_channel.h"
#include "channel/thread_queue.h"

namespace vex {

constexpr std::int32_t CLIENT_TABLE_CAPACITY = 255;

struct ClientEntry {
  std::uint32_t threadId;
  std::uint8_t deviceAddress;
};

// Rows 0 .. clientCount - 1 are in use, in the order they were appended.
struct ClientTable {
  ClientEntry rows[CLIENT_TABLE_CAPACITY];
  std::int32_t clientCount;
};

enum class Registration { Accepted, Refused };

// The first row that matches on address or on thread decides (see the .cpp).
Registration RegisterClient(ClientTable& table, ThreadId thread, std::uint8_t address);
// The first live row with that address; rows of ended threads met before it are dropped.
const ClientEntry* FindLiveClientByAddress(ClientTable& table, std::uint32_t value);
// The first row of that thread; liveness is not tested.
const ClientEntry* FindClientByThread(const ClientTable& table, ThreadId thread);
// Removes only the first row of that thread.
bool RemoveClientByThread(ClientTable& table, ThreadId thread);

bool PostWithRetry(ThreadId thread, std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam);
void BroadcastPoll(const ClientTable& table, std::int32_t start, std::int32_t count);

}  // namespace vex
