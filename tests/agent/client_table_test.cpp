// The client table's rules, with real threads: upper-case names run for the
// whole test, lower-case names have ended.
#include "agent/client_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "channel/agent_channel.h"
#include "channel/timing.h"
#include "tests/agent/agent_fixture.h"

namespace vex::test {
namespace {

// Three running threads, A to C, and three ended ones, a to c, serve the whole suite. Tests share
// their ids but build their own tables, written and compared as short strings through Table and
// Rows.
class ClientTableTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (char name : std::string("ABC")) {
      std::atomic<ThreadId> id{0};
      // The thread writes to id, a local of this loop pass, so the pass must not end before id is
      // set. After that the thread reads only the stop flag.
      running().emplace_back([&id] {
        EnsureQueue();
        id = CurrentThreadId();
        while (!stopping()) SleepMilliseconds(5);
      });
      while (id == 0) SleepMilliseconds(1);
      ids()[name] = id;
    }
    for (char name : std::string("abc")) ids()[name] = RunOnEndedThread([] {});
  }
  static void TearDownTestSuite() {
    // Must be set before the joins, since the threads loop until they see it.
    stopping() = true;
    for (std::thread& thread : running()) thread.join();
  }

  static std::map<char, ThreadId>& ids() {
    static std::map<char, ThreadId> table;
    return table;
  }
  static std::vector<std::thread>& running() {
    static std::vector<std::thread> threads;
    return threads;
  }
  static std::atomic<bool>& stopping() {
    static std::atomic<bool> flag{false};
    return flag;
  }

  // "A5 b7" is thread A with address 5, then ended thread b with address 7.
  static ClientTable Table(const std::string& rows) {
    ClientTable table{};
    // Each row takes three characters, a name, a digit and a space, so "A5 b7" is read at 0 and 3.
    // The bound i + 1 makes an empty string an empty table, and addresses are limited to one
    // digit.
    for (std::size_t i = 0; i + 1 < rows.size(); i += 3)
      table.rows[table.clientCount++] = {ids()[rows[i]], static_cast<std::uint8_t>(rows[i + 1] - '0')};
    return table;
  }
  // The reverse of Table. An id that belongs to none of the six threads leaves its address without
  // a letter.
  static std::string Rows(const ClientTable& table) {
    std::string rows;
    for (std::int32_t i = 0; i < table.clientCount; ++i) {
      for (const auto& [name, id] : ids())
        if (id == table.rows[i].threadId) rows += name;
      rows += static_cast<char>('0' + table.rows[i].deviceAddress);
      if (i + 1 < table.clientCount) rows += ' ';
    }
    return rows;
  }
};

struct RegisterCase {
  const char* before;
  char thread;
  std::uint8_t address;
  Registration result;
  const char* after;
};

TEST_F(ClientTableTest, TheFirstRowThatMatchesOnAddressOrThreadDecidesARegistration) {
  // In "B5 A7" B's own row comes first, so it is changed to 7 before A's claim is reached. In "A3
  // B5" the live A is met first and B is refused. In "a3 B5" the first match is an ended holder,
  // so a row is added although B already has one.
  const RegisterCase cases[] = {
      {"", 'A', 5, Registration::Accepted, "A5"},
      {"A5", 'A', 5, Registration::Accepted, "A5"},
      {"A5", 'A', 7, Registration::Accepted, "A7"},
      {"A7", 'B', 7, Registration::Refused, "A7"},
      {"a7", 'B', 7, Registration::Accepted, "a7 B7"},
      {"A3 B5", 'B', 3, Registration::Refused, "A3 B5"},
      {"a3 B5", 'B', 3, Registration::Accepted, "a3 B5 B3"},
      {"a7 C7", 'B', 7, Registration::Accepted, "a7 C7 B7"},
      {"B5 A7", 'B', 7, Registration::Accepted, "B7 A7"},
  };
  for (const RegisterCase& c : cases) {
    ClientTable table = Table(c.before);
    EXPECT_EQ(RegisterClient(table, ids()[c.thread], c.address), c.result) << c.before << " + " << c.thread;
    EXPECT_EQ(Rows(table), c.after) << c.before << " + " << c.thread;
  }
}

TEST_F(ClientTableTest, AFullTableRefusesANewRowAndStaysWithinItsRows) {
  ClientTable table{};
  // From the second pass on, the first row matches on address 9 with an ended holder, so each
  // registration adds a row, as with "a7" and B above.
  for (std::int32_t i = 0; i < CLIENT_TABLE_CAPACITY; ++i)
    ASSERT_EQ(RegisterClient(table, 100000 + static_cast<ThreadId>(i), 9), Registration::Accepted);
  // Every row holds address 9 for an ended thread id; address 10 needs a new row.
  EXPECT_EQ(RegisterClient(table, ids()['A'], 10), Registration::Refused);
  EXPECT_EQ(table.clientCount, CLIENT_TABLE_CAPACITY);
  // Thread id 100000 matches the first row, which is changed in place, so a full table does not
  // matter.
  EXPECT_EQ(RegisterClient(table, 100000, 10), Registration::Accepted) << "an update needs no row";
}

struct QueryCase {
  const char* before;
  std::uint32_t value;
  char found;  // 0 for none
  const char* after;
};

TEST_F(ClientTableTest, AQueryFindsTheFirstLiveHolderAndDropsEndedOnesBeforeIt) {
  // In "c3 a7 B7 b7" the ended c stays because its address differs, a7 is dropped, B7 is found and
  // the search stops, so b7 stays too. The value 7 + 256 is compared whole and matches nothing.
  const QueryCase cases[] = {
      {"a7 B7", 7, 'B', "B7"},       {"a7", 7, 0, ""},          {"A7", 7 + 256, 0, "A7"},
      {"a7 b7 C5", 7, 0, "C5"},      {"A7 b7", 7, 'A', "A7 b7"}, {"c3 a7 B7 b7", 7, 'B', "c3 B7 b7"},
  };
  for (const QueryCase& c : cases) {
    ClientTable table = Table(c.before);
    const ClientEntry* row = FindLiveClientByAddress(table, c.value);
    EXPECT_EQ(row != nullptr ? row->threadId : 0u, c.found != 0 ? ids()[c.found] : 0u) << c.before;
    EXPECT_EQ(Rows(table), c.after) << c.before;
  }
}

TEST_F(ClientTableTest, UnregistrationRemovesOnlyTheFirstRowOfTheThread) {
  ClientTable table = Table("B5 A1 B3");
  EXPECT_TRUE(RemoveClientByThread(table, ids()['B']));
  // The remaining rows keep their order. Filling the gap with the last row would give "B3 A1"
  // instead.
  EXPECT_EQ(Rows(table), "A1 B3");
  EXPECT_FALSE(RemoveClientByThread(table, ids()['C']));
  // With B5 gone, B's other row has moved up from index 2 to 1.
  EXPECT_EQ(FindClientByThread(table, ids()['B']), &table.rows[1]);
}

TEST_F(ClientTableTest, BroadcastReachesLiveRowsAndSkipsEndedOnesWithoutATrace) {
  EnsureQueue();
  const ThreadId self = CurrentThreadId();
  ClientTable table{};
  // This thread has two rows, so it gets one notice for each, two in all, with the ended thread's
  // row between them.
  table.rows[table.clientCount++] = {self, 1};
  table.rows[table.clientCount++] = {ids()['a'], 2};
  table.rows[table.clientCount++] = {self, 3};
  testing::internal::CaptureStdout();
  const std::int64_t before = NowMs();
  BroadcastPoll(table, 409000, 1000);
  const std::int64_t elapsed = NowMs() - before;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // A full round of retries takes at least 900 ms in the next test, so staying under 500 shows
  // that none was made.
  EXPECT_LT(elapsed, 500) << "a post to an ended thread fails at once";
  int notices = 0;
  ThreadMessage notice{};
  // The loop ends once 100 ms pass without a further notice.
  while (WaitForMessage(AGENT_MSG_POLL, 100, notice)) {
    EXPECT_EQ(notice.wParam, 409000u);
    EXPECT_EQ(notice.lParam, 1000u);
    ++notices;
  }
  EXPECT_EQ(notices, 2);
}

TEST_F(ClientTableTest, AQueueThatRefusesPostsGetsOneHundredTracedAttempts) {
  std::atomic<ThreadId> stalled{0};
  std::atomic<bool> done{false};
  std::thread holder([&] {
    EnsureQueue();
    stalled = CurrentThreadId();
    while (!done) SleepMilliseconds(5);  // never reads its queue
  });
  while (stalled == 0) SleepMilliseconds(1);
  PostResult result{PostStatus::Posted, 0};
  // Fills the unread queue until a post is refused; the count only stops the loop if that never
  // happens.
  for (int i = 0; i < 100000 && result.status == PostStatus::Posted; ++i)
    result = PostToThread(stalled, USER_MESSAGE_BASE, 0, 0);
  // The status must be Failed, since the thread is still alive and the post is therefore worth
  // retrying.
  ASSERT_EQ(result.status, PostStatus::Failed);

  testing::internal::CaptureStdout();
  const std::int64_t before = NowMs();
  EXPECT_FALSE(PostWithRetry(stalled, AGENT_MSG_POLL, 0, 0));
  const std::int64_t elapsed = NowMs() - before;
  const std::string output = testing::internal::GetCapturedStdout();
  std::string expected;
  // The traces have no line break, so the expected text is the same piece repeated, with the error
  // that the filling loop ended on.
  for (int i = 0; i < POST_ATTEMPTS; ++i) expected += "PostThreadMessage Error=" + std::to_string(result.error);
  EXPECT_EQ(output, expected);
  // The lower bound shows that there are pauses between the attempts.
  EXPECT_GE(elapsed, 900);
  done = true;
  holder.join();
}

}  // namespace
}  // namespace vex::test
