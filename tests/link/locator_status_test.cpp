// The locator's decisions against stand-in agents: which agent it returns,
// when it refuses, when it starts one, and what it leaves running. Every case
// uses ports of its own, since the locator sees every agent of the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/agent_locator.h"
#include "tests/link/locator_fixture.h"

namespace vex {
namespace {

struct RunningAgent {
  std::string port;
  int baud;
  std::string options;
};

enum class Expect { Zero, FirstRunning, Started };

struct LocateCase {
  const char* name;
  std::vector<RunningAgent> running;
  std::string startOptions;  // for the agents that the locator starts
  const char* port;
  std::uint16_t address;
  std::int32_t baud;
  Expect expect;
};

std::ostream& operator<<(std::ostream& out, const LocateCase& c) { return out << c.name; }

class LocateOrStart : public testing::TestWithParam<LocateCase> {};

TEST_P(LocateOrStart, ReturnsRefusesOrStarts) {
  const LocateCase& c = GetParam();
  test::FakeAgentFolder folder;
  folder.Configure(c.startOptions);
  std::vector<ThreadId> running;
  for (const RunningAgent& agent : c.running) {
    running.push_back(folder.StartAgent(agent.port, agent.baud, agent.options));
    ASSERT_NE(running.back(), 0u);
  }

  const ThreadId result = LocateOrStartAgent(c.port, c.address, c.baud);

  const std::vector<std::string> starts = folder.Starts();
  ASSERT_GE(starts.size(), c.running.size());
  const std::size_t startedByLocator = starts.size() - c.running.size();
  switch (c.expect) {
    case Expect::Zero:
      EXPECT_EQ(result, 0u);
      break;
    case Expect::FirstRunning:
      EXPECT_EQ(result, running.front());
      break;
    case Expect::Started:
      EXPECT_NE(result, 0u);
      EXPECT_TRUE(folder.IsRunning(result));
      for (const ThreadId agent : running) EXPECT_NE(result, agent);
      break;
  }
  if (c.expect == Expect::Started || !c.startOptions.empty()) {
    ASSERT_EQ(startedByLocator, 1u);
    EXPECT_EQ(starts.back(), "start " + std::string(c.port) + " " + std::to_string(c.baud));
  } else {
    EXPECT_EQ(startedByLocator, 0u);
  }
  // Nothing that answered is ever ended.
  for (const ThreadId agent : running) EXPECT_TRUE(folder.IsRunning(agent)) << agent;
}

const LocateCase LOCATE_CASES[] = {
    {"NoAgentStartsOneAndWaitsForItsAnswer", {}, "", "COM70", 7, 9600, Expect::Started},
    {"MatchingAgentIsReturned", {{"COM71", 9600, ""}}, "", "COM71", 3, 9600, Expect::FirstRunning},
    {"AgentAtAnotherBaudIsAClash", {{"COM72", 115200, ""}}, "", "COM72", 3, 9600, Expect::Zero},
    {"AddressHeldByALiveClientIsAClash", {{"COM73", 9600, "taken=5"}}, "", "COM73", 5, 9600, Expect::Zero},
    {"AnotherAddressOfTheSameAgentMatches", {{"COM74", 9600, "taken=5"}}, "", "COM74", 6, 9600,
     Expect::FirstRunning},
    {"AgentForAnotherPortIsLeftAlone", {{"COM76", 9600, ""}}, "", "COM75", 0, 9600, Expect::Started},
    {"DeviceNamespaceFormMeansTheSamePort", {{"\\\\.\\COM77", 9600, ""}}, "", "COM77", 0, 9600,
     Expect::FirstRunning},
    {"NewAgentThatCannotOpenItsPortGivesZero", {}, "exit=-1111", "COM78", 0, 9600, Expect::Zero},
    {"NewAgentReportingBaudZeroGivesZero", {}, "baud=0", "COM79", 0, 9600, Expect::Zero},
};

INSTANTIATE_TEST_SUITE_P(Locator, LocateOrStart, testing::ValuesIn(LOCATE_CASES),
                         [](const testing::TestParamInfo<LocateCase>& row) { return row.param.name; });

TEST(Locator, NewAgentQueriedWithTheSessionsAddress) {
  test::FakeAgentFolder folder;
  const ThreadId result = LocateOrStartAgent("COM80", 7, 4800);
  ASSERT_NE(result, 0u);
  // Other tests' locators may ask it too; ours must be among the queries.
  const std::vector<std::string> queries = folder.Queries();
  EXPECT_NE(std::find(queries.begin(), queries.end(), "query " + std::to_string(CurrentThreadId()) + " 7"),
            queries.end());
}

// Within the first pass or two, not after twenty.
TEST(Locator, NewAgentEndingAtOnceFailsEarly) {
  test::FakeAgentFolder folder;
  folder.Configure("exit=-1111");
  const std::int64_t start = test::NowMs();
  EXPECT_EQ(LocateOrStartAgent("COM81", 0, 9600), 0u);
  EXPECT_LT(test::NowMs() - start, 5000);
}

TEST(Locator, ImageNameMatchesWhateverItsCase) {
  test::FakeAgentFolder folder("VEXHUB.DLL");
  const ThreadId agent = folder.StartAgent("COM82", 9600);
  ASSERT_NE(agent, 0u);
  // Had the capitals not counted, the locator would have tried to start a
  // "vexhub.dll", which this folder does not hold, and returned 0.
  EXPECT_EQ(LocateOrStartAgent("COM82", 0, 9600), agent);
}

TEST(Locator, MissingAgentProgramGivesZero) {
  test::FakeAgentFolder folder("not-the-agent");
  EXPECT_EQ(LocateOrStartAgent("COM83", 0, 9600), 0u);
}

TEST(Locator, OverlongPortNameIsRefusedWithoutStarting) {
  test::FakeAgentFolder folder;
  const std::string name = "COM" + std::string(MAX_PORT_NAME_LENGTH, '8') + "4";
  EXPECT_EQ(LocateOrStartAgent(name.c_str(), 0, 9600), 0u);
  EXPECT_TRUE(folder.Starts().empty());
  EXPECT_EQ(LocateOrStartAgent(nullptr, 0, 9600), 0u);
}

TEST(Locator, LongestPortNameAndBaudStillStart) {
  test::FakeAgentFolder folder;
  const std::string name = std::string(MAX_PORT_NAME_LENGTH - 2, 'X') + "84";
  const ThreadId result = LocateOrStartAgent(name.c_str(), 0, -2147483647 - 1);
  EXPECT_NE(result, 0u);
  ASSERT_EQ(folder.Starts().size(), 1u);
  EXPECT_EQ(folder.Starts().front(), "start " + name + " -2147483648");
}

// QueryAgent's classification, for the library and for a variant that knows
// no AGENT_ADDRESS_TAKEN. The asked port is COM85 throughout.
struct QueryCase {
  const char* name;
  std::string options;  // how the stand-in answers
  int agentBaud;
  std::uint16_t address;
  std::int32_t library;
  std::int32_t wholeWordOnly;
};

std::ostream& operator<<(std::ostream& out, const QueryCase& c) { return out << c.name; }

class QueryStatus : public testing::TestWithParam<QueryCase> {};

TEST_P(QueryStatus, ClassifiesTheReply) {
  const QueryCase& c = GetParam();
  // The reply is posted to this thread's queue, which must exist before the
  // query goes out, as the locator makes sure it does: a stand-in quick
  // enough to answer before the wait's first look would lose its reply.
  test::EnsureQueue();
  test::FakeAgentFolder folder;
  const ThreadId agent = folder.StartAgent("COM85", c.agentBaud, c.options);
  ASSERT_NE(agent, 0u);
  LocatorVariant wholeWordOnly = LIBRARY_LOCATOR;
  wholeWordOnly.classification = ReplyClassification::WholeWordOnly;

  ThreadId asked = 0;
  EXPECT_EQ(QueryAgent(agent, "COM85", c.address, 9600, asked), c.library);
  EXPECT_EQ(asked, agent);
  asked = 0;
  EXPECT_EQ(QueryAgent(agent, "COM85", c.address, 9600, wholeWordOnly, asked), c.wholeWordOnly);
  EXPECT_EQ(asked, agent);
}

const QueryCase QUERY_CASES[] = {
    {"SamePortSameBaud", "", 9600, 0, AGENT_MATCH, AGENT_MATCH},
    {"SamePortOtherBaud", "", 115200, 0, AGENT_OTHER_BAUD, AGENT_OTHER_BAUD},
    {"OtherPort", "port=86", 9600, 0, AGENT_OTHER_PORT, AGENT_OTHER_PORT},
    {"AddressTaken", "taken=5", 9600, 5, AGENT_ADDRESS_TAKEN, AGENT_OTHER_PORT},
    {"AddressTakenAtOtherBaud", "taken=5", 115200, 5, AGENT_ADDRESS_TAKEN, AGENT_OTHER_PORT},
    {"OtherAddressFree", "taken=5", 9600, 6, AGENT_MATCH, AGENT_MATCH},
    // Only the low 8 bits are compared for the taken test.
    {"SameLowByteOtherWord", "port=341", 9600, 0, AGENT_ADDRESS_TAKEN, AGENT_OTHER_PORT},
};

INSTANTIATE_TEST_SUITE_P(Locator, QueryStatus, testing::ValuesIn(QUERY_CASES),
                         [](const testing::TestParamInfo<QueryCase>& row) { return row.param.name; });

// A process whose threads cannot be listed is passed over, not taken for a
// silent agent: the locator would end it, though the failure was its own.
TEST(Locator, ProcessWithoutListedThreadsIsPassedOverWithoutAWait) {
  test::EnsureQueue();
  // No process has this id: above any kernel's pid limit.
  constexpr ProcessId NO_PROCESS = 0x7FFFFFF0;
  ThreadId asked = 12345;
  const std::int64_t start = test::NowMs();
  EXPECT_EQ(QueryAgent(NO_PROCESS, "COM86", 0, 9600, asked), AGENT_UNLISTED);
  EXPECT_LT(test::NowMs() - start, SEARCH_REPLY_TIMEOUT_MS / 2);
  EXPECT_EQ(asked, 12345u);
}

}  // namespace
}  // namespace vex
