// The agent program end to end: a real process on a pseudo-terminal, driven
// through the channel by threads of this test. Each test has a port of its own.
#include <gtest/gtest.h>

#include <thread>

#include "channel/timing.h"
#include "tests/agent/agent_fixture.h"

namespace vex::test {
namespace {

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// The size test comes first: for a text shorter than end the subtraction would wrap.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Upper-case hex without prefix or padding, as the agent's trace prints thread ids: 171 gives
// "AB".
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

TEST_F(AgentTest, OpensItsPortAndAnswersQueries) {
  MapPort("COM21");
  ASSERT_TRUE(StartAgent({"COM21", "9600"}));
  EXPECT_EQ(agent->output(), "hCom->Open success\nOpen ComPort=COM21,BaudRate=9600 ... ...\r\n");
  ThreadMessage reply{};
  // Nobody has registered address 5, so the reply's first word is the bare port number, without
  // ADDRESS_TAKEN_FLAG. The second word is the baud rate.
  ASSERT_TRUE(Ask(AGENT_MSG_QUERY, CurrentThreadId(), 5, reply));
  EXPECT_EQ(reply.wParam, 21u);
  EXPECT_EQ(reply.lParam, 9600u);
  EXPECT_TRUE(agent->WaitForOutput("QUERY: CLIENT=" + Hex(CurrentThreadId()) + ",5\n", REPLY_WAIT_MS));
}

TEST_F(AgentTest, RegistrationIsAcceptedRefusedForALiveHolderAndFlaggedInQueries) {
  MapPort("COM22");  // the map is looked up without the device prefix
  ASSERT_TRUE(StartAgent({"\\\\.\\COM22", "19200"}));
  ThreadMessage reply{};
  ASSERT_TRUE(Ask(AGENT_MSG_REGISTER, CurrentThreadId(), 0x105, reply));  // low 8 bits: 5
  EXPECT_EQ(reply.wParam, 22u);
  EXPECT_EQ(reply.lParam, 19200u);

  ThreadMessage refused{};
  // The body needs a second live thread, because the table tells clients apart by thread id. It
  // waits for its answer before ending, so the refusal can still reach its queue.
  const ThreadId other = RunOnEndedThread([&] {
    // While this thread runs, the holder (the test's main thread) is alive.
    PostToThread(agentThread(), AGENT_MSG_REGISTER, CurrentThreadId(), 5);
    WaitForMessage(AGENT_MSG_REGISTER, REPLY_WAIT_MS, refused);
  });
  EXPECT_NE(other, 0u);
  // A refusal is a reply with both words zero, where an acceptance carries the port number and
  // baud rate.
  EXPECT_EQ(refused.wParam, 0u);
  EXPECT_EQ(refused.lParam, 0u);

  ASSERT_TRUE(Ask(AGENT_MSG_QUERY, CurrentThreadId(), 5, reply));
  // This thread holds address 5 and is alive, so the flag is combined with port number 22.
  EXPECT_EQ(reply.wParam, 22u | ADDRESS_TAKEN_FLAG);
  // Registration cut 0x105 down to 5, but a query compares the whole value: 261 is not 5, so the
  // flag stays off.
  ASSERT_TRUE(Ask(AGENT_MSG_QUERY, CurrentThreadId(), 0x105, reply));
  EXPECT_EQ(reply.wParam, 22u) << "a queried value above 255 matches no client";
  ASSERT_TRUE(Ask(AGENT_MSG_QUERY, CurrentThreadId(), 6, reply));
  EXPECT_EQ(reply.wParam, 22u);
}

TEST_F(AgentTest, QueryDropsTheRowOfAnEndedHolder) {
  MapPort("COM23");
  ASSERT_TRUE(StartAgent({"COM23", "9600"}));
  // The thread has been joined when this returns, so the row for address 7 belongs to an ended
  // thread by the time of the query.
  RunOnEndedThread([&] {
    ThreadMessage reply{};
    PostToThread(agentThread(), AGENT_MSG_REGISTER, CurrentThreadId(), 7);
    WaitForMessage(AGENT_MSG_REGISTER, REPLY_WAIT_MS, reply);
  });
  ThreadMessage reply{};
  ASSERT_TRUE(Ask(AGENT_MSG_QUERY, CurrentThreadId(), 7, reply));
  // The bare 23, without the flag, shows that an ended holder no longer counts as having the
  // address.
  EXPECT_EQ(reply.wParam, 23u);
  // The dropped row leaves the table empty, yet the agent keeps serving.
  ASSERT_TRUE(Ask(AGENT_MSG_QUERY, CurrentThreadId(), 7, reply));
  // Emptying the table through a query leaves the agent running, unlike an unregistration that
  // leaves it empty.
  EXPECT_TRUE(agent->Running());
}

TEST_F(AgentTest, SendWritesTheSlotToTheLineRepliesAndFreesTheSlot) {
  MapPort("COM24");
  ASSERT_TRUE(StartAgent({"COM24", "9600"}));
  ThreadMessage reply{};
  ASSERT_TRUE(Ask(AGENT_MSG_REGISTER, CurrentThreadId(), 5, reply));
  // The region exists only once the agent has created it, so it is opened after StartAgent.
  AgentSharedRegion* region = Region(24);
  ASSERT_NE(region, nullptr);

  const std::vector<std::uint8_t> frame{0x05, 0x05, 0x81, 0x7E, 0x03, 0x00, 0xB2, 0x19, 'a', 'b', 'c'};
  Send(*region, CurrentThreadId(), frame);
  ASSERT_TRUE(WaitForMessage(AGENT_MSG_SEND, REPLY_WAIT_MS, reply));
  // Both words of the reply equal the frame's 11 bytes, and the line must deliver the same bytes
  // unchanged.
  EXPECT_EQ(reply.wParam, 11u);
  EXPECT_EQ(reply.lParam, 11u);
  EXPECT_EQ(line.Read(frame.size(), REPLY_WAIT_MS), frame);
  EXPECT_EQ(LoadSendOwner(*region), 0);

  // An empty packet reaches nobody but is answered.
  Send(*region, CurrentThreadId(), {});
  ASSERT_TRUE(WaitForMessage(AGENT_MSG_SEND, REPLY_WAIT_MS, reply));
  EXPECT_EQ(reply.wParam, 0u);
  // Read straight after the reply, with no polling, so the agent has to free the slot before it
  // answers.
  EXPECT_EQ(LoadSendOwner(*region), 0);
}

TEST_F(AgentTest, SendFromAStrangerOrPastTheSlotTransmitsNothingButFreesTheSlot) {
  MapPort("COM25");
  ASSERT_TRUE(StartAgent({"COM25", "9600"}));
  ThreadMessage reply{};
  ASSERT_TRUE(Ask(AGENT_MSG_REGISTER, CurrentThreadId(), 5, reply));
  AgentSharedRegion* region = Region(25);
  ASSERT_NE(region, nullptr);

  // This id never registered, so the agent finds no row for it and the text must stay off the
  // line.
  const ThreadId stranger = RunOnEndedThread([] {});
  Send(*region, stranger, Text("not sent"));
  // No reply will come to wait for, so the slot's owner is polled instead, for about 5 seconds at
  // most (500 times 10 ms).
  for (int i = 0; i < 500 && LoadSendOwner(*region) != 0; ++i) SleepMilliseconds(10);
  EXPECT_EQ(LoadSendOwner(*region), 0);

  // The second count would be -1 as a signed number, so a check made in signed arithmetic would
  // take it for a small one.
  for (std::uint32_t count : {2049u, 0xFFFFFFFFu}) {
    // Claimed and posted by hand, since Send takes its count from real bytes and would copy that
    // many into the slot.
    ASSERT_TRUE(TryClaimSendBuffer(*region, SendOwnerMark(1)));
    ASSERT_EQ(PostToThread(agentThread(), AGENT_MSG_SEND, CurrentThreadId(), count).status, PostStatus::Posted);
    for (int i = 0; i < 500 && LoadSendOwner(*region) != 0; ++i) SleepMilliseconds(10);
    EXPECT_EQ(LoadSendOwner(*region), 0) << count;
  }
  // Checked after all three posts, so one silent line covers them all. The wait below it shows
  // that a registered client gets no reply to an oversized count either.
  EXPECT_TRUE(line.Read(1, 300).empty());
  EXPECT_FALSE(WaitForMessage(AGENT_MSG_SEND, 300, reply));
}

TEST_F(AgentTest, ReceivedBytesLandInTheRingAndEveryClientIsTold) {
  MapPort("COM26");
  ASSERT_TRUE(StartAgent({"COM26", "9600"}));
  ThreadMessage reply{};
  ASSERT_TRUE(Ask(AGENT_MSG_REGISTER, CurrentThreadId(), 5, reply));
  AgentSharedRegion* region = Region(26);
  ASSERT_NE(region, nullptr);
  // Taken before anything is written to the line, as the base for the positions checked below.
  const std::int32_t start = LoadWritePos(*region);

  // Bytes that a terminal in its usual mode would change or act on: carriage return and line feed,
  // the flow control pair 0x11 and 0x13, erase 0x7F and interrupt 0x03. They arrive intact only if
  // the agent has made the line raw.
  const std::vector<std::uint8_t> bytes{0x00, 0x0D, 0x0A, 0x11, 0x13, 0xFF, 0x7F, 0x03};
  ASSERT_TRUE(line.Write(bytes));
  ThreadMessage notice{};
  std::int32_t received = 0;
  // Bytes move only when a message wakes the agent.
  for (int i = 0; i < 50 && received < 8; ++i) {
    PostToThread(agentThread(), AGENT_MSG_POLL, CurrentThreadId(), 0);
    if (WaitForMessage(AGENT_MSG_POLL, 100, notice)) {
      // The bytes may come in several runs. Each notice gives the position where its run starts
      // and its length, so after a first run of 3 the next must start at start + 3.
      EXPECT_EQ(static_cast<std::int32_t>(notice.wParam), start + received);
      received += static_cast<std::int32_t>(notice.lParam);
    }
  }
  ASSERT_EQ(received, 8);
  EXPECT_EQ(LoadWritePos(*region), start + 8);
  std::int32_t readPos = start;
  std::vector<std::uint8_t> ring(8);
  ReadRing(*region, readPos, ring.data(), 8);
  EXPECT_EQ(ring, bytes);
  EXPECT_NE(agent->output().find("Read: "), std::string::npos);
}

TEST_F(AgentTest, AttachesToARegionThatClientsStillHoldAndAppendsWhereItStopped) {
  MapPort("COM27");
  // Created before the agent starts, so the test plays a client still holding the region of an
  // earlier agent.
  const RegionHandle held = CreateRegion(RegionName(27), REGION_SIZE);
  ASSERT_NE(held, INVALID_REGION);
  auto* region = static_cast<AgentSharedRegion*>(MapRegion(held, REGION_SIZE));
  ASSERT_NE(region, nullptr);
  // Two places before the ring's end, so four bytes wrap: w and x fill the last two places, y and
  // z go to 0 and 1, and the write position ends at 2.
  region->writePos = RING_SIZE - 2;
  ASSERT_TRUE(StartAgent({"COM27", "9600"}));
  ASSERT_TRUE(line.Write(Text("wxyz")));
  for (int i = 0; i < 50 && LoadWritePos(*region) != 2; ++i) {
    PostToThread(agentThread(), AGENT_MSG_POLL, CurrentThreadId(), 0);
    SleepMilliseconds(20);
  }
  EXPECT_EQ(LoadWritePos(*region), 2);
  EXPECT_EQ(region->ring[RING_SIZE - 2], 'w');
  EXPECT_EQ(region->ring[1], 'z');
  // The position in the trace is the one after the run, 2, not the one where it began.
  EXPECT_TRUE(agent->WaitForOutput("Read: 4 Bytes(at 2)\n", REPLY_WAIT_MS));
  // This view was not opened through Region, so TearDown knows nothing of it and it is released
  // here.
  UnmapRegion(region, REGION_SIZE);
  CloseRegion(held);
}

TEST_F(AgentTest, TheLastUnregistrationEndsTheAgent) {
  MapPort("COM28");
  ASSERT_TRUE(StartAgent({"COM28", "4800"}));
  ThreadMessage reply{};
  ASSERT_TRUE(Ask(AGENT_MSG_REGISTER, CurrentThreadId(), 1, reply));
  ThreadMessage otherReply{};
  // A second thread is needed because each client is known by its thread id. Its reply variable is
  // read only after the join, and then holds the answer to its last request, the unregistration.
  std::thread second([&] {
    EnsureQueue();
    PostToThread(agentThread(), AGENT_MSG_REGISTER, CurrentThreadId(), 2);
    WaitForMessage(AGENT_MSG_REGISTER, REPLY_WAIT_MS, otherReply);
    PostToThread(agentThread(), AGENT_MSG_UNREGISTER, CurrentThreadId(), 2);
    WaitForMessage(AGENT_MSG_UNREGISTER, REPLY_WAIT_MS, otherReply);
  });
  second.join();
  EXPECT_EQ(otherReply.wParam, 28u);
  EXPECT_EQ(otherReply.lParam, 4800u);
  EXPECT_TRUE(agent->Running()) << "one of two clients left";

  // The table is now empty, yet the reply still arrives before the agent ends, with status 0.
  ASSERT_TRUE(Ask(AGENT_MSG_UNREGISTER, CurrentThreadId(), 1, reply));
  EXPECT_EQ(reply.wParam, 28u);
  EXPECT_EQ(agent->WaitForExit(EXIT_WAIT_MS), 0);
  EXPECT_TRUE(EndsWith(agent->output(), "\nNO CLIENT!\nExit!")) << agent->output();
}

TEST_F(AgentTest, UnregistrationOfAStrangerOnAnEmptyTableIsAnsweredAndEndsTheAgent) {
  MapPort("COM29");
  ASSERT_TRUE(StartAgent({"COM29", "9600"}));
  ThreadMessage reply{};
  // Nobody ever registered, so no row is removed; finding the table empty afterwards is enough to
  // end the agent.
  ASSERT_TRUE(Ask(AGENT_MSG_UNREGISTER, CurrentThreadId(), 0, reply));
  EXPECT_EQ(reply.wParam, 29u);
  EXPECT_EQ(reply.lParam, 9600u);
  EXPECT_EQ(agent->WaitForExit(EXIT_WAIT_MS), 0);
  EXPECT_NE(agent->output().find("UnRegister: CLIENT=" + Hex(CurrentThreadId()) + ",0\nNO CLIENT!\nExit!"),
            std::string::npos);
}

TEST_F(AgentTest, OtherMessagesAreTracedAndQuitEndsTheLoop) {
  MapPort("COM30");
  ASSERT_TRUE(StartAgent({"COM30", "9600"}));
  PostToThread(agentThread(), 0xC0C0, 1, 2);
  // The trace prints both words as signed decimals, so 0xFFFFFFFF shows as -1.
  PostToThread(agentThread(), 2000, 0xFFFFFFFF, 7);
  // The quit trace prints its words in hex instead, 0xAB as AB. One thread posts all three
  // messages, so they are handled in this order and the expected text is one unbroken piece.
  PostToThread(agentThread(), AGENT_MSG_QUIT, 0xAB, 0xCD);
  EXPECT_EQ(agent->WaitForExit(EXIT_WAIT_MS), 0);
  EXPECT_NE(agent->output().find("_\nMessage=2000, wParam=-1, lParam=7\nQuit: CLIENT=AB,CD\nExit!"),
            std::string::npos)
      << agent->output();
}

TEST_F(AgentTest, QuitMessageOfTheSystemEndsTheLoop) {
  MapPort("COM31");
  ASSERT_TRUE(StartAgent({"COM31", "9600"}));
  // The system's own quit message ends the loop with the same status 0 as AGENT_MSG_QUIT.
  PostToThread(agentThread(), QUIT_MESSAGE, 0, 0);
  EXPECT_EQ(agent->WaitForExit(EXIT_WAIT_MS), 0);
  EXPECT_TRUE(EndsWith(agent->output(), "\nExit!")) << agent->output();
}

TEST_F(AgentTest, ALineThatFailsUnderTheAgentEndsItNormallyWithTheSlotFree) {
  MapPort("COM32");
  ASSERT_TRUE(StartAgent({"COM32", "9600"}));
  ThreadMessage reply{};
  ASSERT_TRUE(Ask(AGENT_MSG_REGISTER, CurrentThreadId(), 5, reply));
  AgentSharedRegion* region = Region(32);
  ASSERT_NE(region, nullptr);
  // Closing the master end hangs up the terminal, so the agent's write of the next packet fails.
  line.CloseMaster();
  Send(*region, CurrentThreadId(), Text("lost"));
  // A failure while serving ends with status 0, where a failure to open the port at start-up gives
  // 169.
  EXPECT_EQ(agent->WaitForExit(EXIT_WAIT_MS), 0);
  EXPECT_NE(agent->output().find("Handle Exception, Message:"), std::string::npos) << agent->output();
  EXPECT_TRUE(EndsWith(agent->output(), "\nExit!")) << agent->output();
  // The fixture still has the region mapped, so the owner can be read after the agent is gone.
  EXPECT_EQ(LoadSendOwner(*region), 0);
}

// Start-up failures and arguments.

struct StartCase {
  const char* what;
  std::vector<std::string> arguments;
  int exitStatus;  // as the system keeps it: the low 8 bits
  const char* output;
};

TEST_F(AgentTest, StartUpFailuresEndWithTheirExitCodes) {
  // No port is mapped here, so COM33 leads to no device. The second name is COM and 17 digits, 20
  // characters, one over the limit.
  const StartCase cases[] = {
      {"missing device", {"COM33", "9600"}, 169,
       "Handle Exception, Message:No such file or directory\n"},
      {"port name over 19 characters", {"COM12345678901234567", "9600"}, 253,
       "Port name too long (at most 19 characters): COM12345678901234567\n"},
  };
  for (const StartCase& c : cases) {
    // Started directly, because StartAgent waits for the open line, which a failed start does not
    // print.
    ChildProcess process(agentPath, c.arguments);
    EXPECT_EQ(process.WaitForExit(EXIT_WAIT_MS), c.exitStatus) << c.what;
    EXPECT_EQ(process.output(), c.output) << c.what;
  }
}

TEST_F(AgentTest, ASecondAgentOnAHeldPortEndsWithPortNotOpen) {
  MapPort("COM34");
  ASSERT_TRUE(StartAgent({"COM34", "9600"}));
  // The same program copy uses the same port map, so this agent reaches the very line the first
  // one holds.
  ChildProcess second(agentPath, {"COM34", "9600"});
  EXPECT_EQ(second.WaitForExit(EXIT_WAIT_MS), 169);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the system's error text open.
  EXPECT_EQ(second.output().rfind("Handle Exception, Message:", 0), 0u) << second.output();
  EXPECT_TRUE(agent->Running());
}

TEST_F(AgentTest, ABaudRateTheLineRefusesKeepsThePortOpenRawAndIsReportedAsAsked) {
  MapPort("COM35");
  // Started without StartAgent, so nothing has yet shown that the agent's queue exists; the
  // retries further down make up for that.
  agent = std::make_unique<ChildProcess>(agentPath, std::vector<std::string>{"COM35", "abc"});
  ASSERT_TRUE(agent->WaitForOutput(" ... ...\r\n", REPLY_WAIT_MS)) << agent->output();
  // "abc" is taken as rate 0. Setting it fails and is reported first, but the port is still
  // opened.
  EXPECT_EQ(agent->output(),
            "Handle Exception, Message:Invalid argument\nhCom->Open success\n"
            "Open ComPort=COM35,BaudRate=0 ... ...\r\n");
  ThreadMessage reply{};
  // The open line is printed before the queue is made, so early posts can fail; Ask then returns
  // false at once and is tried again.
  for (int i = 0; i < 100 && !Ask(AGENT_MSG_QUERY, CurrentThreadId(), 0, reply); ++i) SleepMilliseconds(10);
  EXPECT_EQ(reply.wParam, 35u);
  EXPECT_EQ(reply.lParam, 0u);
  // The line is raw all the same, at the speed it had: a cooked line would
  // echo the terminals' bytes back to them.
  const termios settings = line.Settings();
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  // CSIZE is a mask of several bits, so the masked value is compared with CS8 instead of being
  // tested for non-zero.
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST_F(AgentTest, WithoutArgumentsItOpensCom1At115200) {
  MapPort("COM1");
  ASSERT_TRUE(StartAgent({}));
  EXPECT_NE(agent->output().find("Open ComPort=COM1,BaudRate=115200 ... ...\r\n"), std::string::npos);
  // The default port's region is found under number 1, the number in COM1.
  EXPECT_NE(Region(1), nullptr);
}

}  // namespace
}  // namespace vex::test
