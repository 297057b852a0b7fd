// The simulator's tick: which frames go out, when, on which bus and with which flags and bytes.
#include <map>

#include "terminal/can/terminal_can_driver.h"
#include "can/tests/can_sim_fixture.h"
#include "terminal/host/can_controller.h"

namespace {
// Sets up signals, starts the simulator, advances it in ticks of 100 ms and examines the frames it
// passed on. PassedFrames collects over several ticks, so a test that wants only the frames of a
// later phase clears it first; FramesOf then picks those of one message. Timing is checked by
// counting frames per tick, contents by reading the data bytes. Some tests also change global
// driver settings or hooks and put them back at the end.
class CanSimEngine : public CanSimFixture {};

// Compares only the identifier bits, so the bus and the extended flag stored in the same word do
// not matter. The result holds copies in the order of sending.
std::vector<PassedFrame> FramesOf(uint32_t id) {
  std::vector<PassedFrame> out;
  for (const PassedFrame& p : PassedFrames())
    if ((p.frame.id & CANID_MASK) == id) out.push_back(p);
  return out;
}

TEST_F(CanSimEngine, TargetsLengthsAndFdFlags) {
  AddSignal("New", 0x123, 0, 0, 8, "tsim_ms");
  AddSignal("All", 0x124, 255, 0, 8, "tsim_ms");
  // Bits 72 to 79 need 10 bytes. CAN FD has no such length; the next one above 8 is 12.
  AddSignal("Fd", 0x125, 2, 72, 8, "tsim_ms");      // ends in byte 9: a 12-byte CAN FD frame
  AddSignal("FdAll", 0x126, 255, 72, 8, "tsim_ms");
  CanDrv_BusSettings saved[4];
  std::memcpy(saved, CanDrv_Settings, sizeof saved);
  for (CanDrv_BusSettings& b : CanDrv_Settings) b.fdKbitPerSec = 2000;
  CanSim.options = CANSIM_OPT_FD_BRS;
  CanSim_Run();
  Tick();
  // Bus 2 of the signal becomes target 1, as targets count from 0. Bus 0 goes to target 0 as well,
  // and 255 stays 255, with bus 0 in the identifier word.
  struct Case { uint32_t id; int target, bus, length; uint8_t flags; } cases[] = {
      {0x123, 0, 0, 1, 0},
      {0x124, 255, 0, 1, 0},
      {0x125, 1, 1, 12, CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS},
      {0x126, 255, 0, 12, CANFRAME_FLAG_FD},   // all buses: never with the bit-rate switch
  };
  for (const Case& c : cases) {
    auto f = FramesOf(c.id);
    ASSERT_EQ(f.size(), 1u) << std::hex << c.id;
    EXPECT_EQ(f[0].target, c.target) << std::hex << c.id;
    EXPECT_EQ(CanId_Bus(f[0].frame.id), c.bus) << std::hex << c.id;
    EXPECT_EQ(f[0].frame.length, c.length) << std::hex << c.id;
    EXPECT_EQ(f[0].frame.flags & (CANFRAME_FLAG_FD | CANFRAME_FLAG_BRS), c.flags) << std::hex << c.id;
  }
  EXPECT_EQ(FramesOf(0x125)[0].frame.data[9], 100) << "tsim_ms after one tick";
  PassedFrames().clear();
  // The options are read while running: the bit-rate switch is gone in the next tick without a new
  // CanSim_Run.
  CanSim.options = 0;
  Tick();
  ASSERT_EQ(FramesOf(0x125).size(), 1u);
  EXPECT_EQ(FramesOf(0x125)[0].frame.flags & CANFRAME_FLAG_BRS, 0);
  std::memcpy(CanDrv_Settings, saved, sizeof saved);
}

TEST_F(CanSimEngine, OnChangeSignalsGoOnlyWhenTheirValueChanges) {
  AddSignal("Moving", 0x201, 1, 0, 16, "tsim_ms");
  AddSignal("Five", 0x202, 1, 0, 8, "5");
  // Values start at 0, so a constant 0 is no change and is never sent, while the 5 above changes
  // once, in the first tick.
  AddSignal("Zero", 0x203, 1, 0, 8, "0");
  AddSignal("Cmd", 0x204, 1, 0, 8);
  CanSim_Run();
  Tick(5);
  EXPECT_EQ(FramesOf(0x201).size(), 5u);
  EXPECT_EQ(FramesOf(0x202).size(), 1u);
  EXPECT_EQ(FramesOf(0x203).size(), 0u);
  EXPECT_EQ(FramesOf(0x204).size(), 0u);
  // Intel order has the low byte first: 0xF4 | 0x01 << 8 = 500, the time in ms after five ticks.
  EXPECT_EQ(FramesOf(0x201).back().frame.data[0] | FramesOf(0x201).back().frame.data[1] << 8, 500);
}

// A value the window sets between two ticks (typed into the grid or moved with the slider) goes out
// once with the next tick for a signal without TX cycle, running or paused; one that the terminal
// itself sends (flag bit 2) stays quiet, and a cyclic one waits for its cycle.
TEST_F(CanSimEngine, AValueSetBetweenTicksGoesOutOnceWithTheNextTick) {
  int cmd = AddSignal("Cmd", 0x204, 1, 0, 8);
  int own = AddSignal("Own", 0x205, 1, 0, 8);
  CanSim.signalDefs[own].flags = 4;
  int cyc = AddSignal("Cyc", 0x206, 1, 0, 8, "", 1000);
  CanSim_Run();
  // Gets past a due send of the 1000 ms signal, so the two rounds of three ticks below fall
  // between two of its sends.
  Tick(12);
  for (bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "running");
    CanSim.paused = paused ? 1 : 0;
    PassedFrames().clear();
    // The second round needs another number, because writing 42 again would not be a change.
    const uint8_t typed = paused ? 43 : 42;
    CanSim.value[cmd] = CanSim.value[own] = CanSim.value[cyc] = typed;
    Tick(3);
    auto f = FramesOf(0x204);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].frame.data[0], typed);
    EXPECT_TRUE(FramesOf(0x205).empty());
    EXPECT_TRUE(FramesOf(0x206).empty()) << "its 1000 ms cycle has not come round";
  }
}

TEST_F(CanSimEngine, CommandSendsACyclicSignalAtOnceAndRestartsItsCycle) {
  int s = AddSignal("Cyc", 0x210, 1, 0, 8, "", 1000);
  // First true in tick 3, at 300 ms, and true from then on. The repeated assignments of 7 change
  // nothing and so send nothing more.
  std::snprintf(CanSim.actions[0].ifText, 80, "tsim_ms > 250");
  std::snprintf(CanSim.actions[0].thenText, 255, "sim.Cyc = 7");
  CanSim_Run();
  std::vector<int> sendTicks;
  for (int t = 1; t <= 16; ++t) {
    PassedFrames().clear();
    Tick();
    for (const PassedFrame& p : FramesOf(0x210)) {
      sendTicks.push_back(t);
      if (t == 3) {
        EXPECT_EQ(p.frame.data[0], 7);
      }
    }
  }
  EXPECT_EQ(CanSim.value[s], 7);
  std::vector<int> after;
  // Sends before the command belong to the ordinary cycle and are not judged here.
  for (int t : sendTicks)
    if (t >= 3) after.push_back(t);
  EXPECT_EQ(after, (std::vector<int>{3, 14})) << "the cycle of 1000 ms restarts at the command";
}

TEST_F(CanSimEngine, MultiplexedMessageGoesOncePerValueInAscendingOrder) {
  int mux = AddSignal("Mux", 0x300, 1, 0, 8, "", 50);
  // The text starts with the multiplexer value that selects this signal, here 5, followed by the
  // multiplexer's start bit, length and byte order. B is added before A, so the ascending order
  // cannot come from the order of the table.
  int b = AddSignal("B", 0x300, 1, 16, 8, "22", 50, "5,0,8,I");
  int a = AddSignal("A", 0x300, 1, 8, 8, "11", 50, "2,0,8,I");
  AddSignal("C", 0x300, 1, 24, 8, "33", 50);
  CanSim_Run();
  Tick();
  auto f = FramesOf(0x300);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].frame.data[0], 2);
  EXPECT_EQ(f[0].frame.data[1], 11);
  EXPECT_EQ(f[0].frame.data[3], 33);
  EXPECT_EQ(f[1].frame.data[0], 5);
  EXPECT_EQ(f[1].frame.data[2], 22);
  // C has no multiplexer value and therefore travels in both frames. It ends at bit 31, which
  // makes the frame 4 bytes long.
  EXPECT_EQ(f[1].frame.data[3], 33);
  EXPECT_EQ(f[1].frame.length, 4);
  // Sending writes each multiplexer value into the signal itself, so the last one sent remains.
  EXPECT_EQ(CanSim.value[mux], 5);
  EXPECT_TRUE(CanSim.flags[mux] & CANSIM_SIG_MULTIPLEXER);
  EXPECT_TRUE(CanSim.flags[a] & CANSIM_SIG_MULTIPLEXED);
  EXPECT_TRUE(CanSim.flags[b] & CANSIM_SIG_MULTIPLEXED);
}

TEST_F(CanSimEngine, PausedSimulatorKeepsCyclicMessagesWithFrozenValues) {
  int s = AddSignal("P", 0x310, 1, 0, 16, "tsim_ms", 50);
  ASSERT_EQ(Exec("sim.n = 0: sim.ts0(100)"), 0);
  std::snprintf(CanSim.actions[0].ifText, 80, "1");
  std::snprintf(CanSim.actions[0].thenText, 255, "sim.n++");
  CanSim_Run();
  Tick(2);
  // Snapshot before the pause. A stimulus still being evaluated would move the signal on from 200
  // to 300 in the next tick.
  double value = CanSim.value[s], elapsed = CanSim.timers[0].elapsed, n = Eval("sim.n");
  CanSim.paused = 1;
  PassedFrames().clear();
  Tick(3);
  auto f = FramesOf(0x310);
  ASSERT_EQ(f.size(), 3u);
  for (const PassedFrame& p : f) EXPECT_EQ(p.frame.data[0] | p.frame.data[1] << 8, int(value));
  EXPECT_EQ(CanSim.value[s], value);
  EXPECT_EQ(CanSim.timers[0].elapsed, elapsed);
  EXPECT_EQ(Eval("sim.n"), n);
  // Two ticks running and three paused: 5 * 0.1 s.
  EXPECT_NEAR(CanSim_GetTsim(), 0.5, 1e-6) << "the simulation time goes on while paused";
}

TEST_F(CanSimEngine, The65thMessageIsNeverSent) {
  for (int i = 0; i < 65; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "S%d", i);
    AddSignal(name, 0x400 + uint32_t(i), 1, 0, 8, "tsim_ms");
  }
  CanSim_Run();
  Tick(2);
  // 64 messages in each of two ticks. The message left out is 0x400 + 64 = 0x440; it still gets
  // index 64, one past the last that is sent.
  EXPECT_EQ(PassedFrames().size(), 128u);
  EXPECT_TRUE(FramesOf(0x440).empty());
  EXPECT_EQ(CanSim_MessageIndex(64), 64);
}

TEST_F(CanSimEngine, SeenFrameRingKeepsTheNewest4096AndSkipsItsOwnInjections) {
  uint32_t start = CanSim.seenCount;
  CanFrame f{};
  // seenCount is a running total, not a fill level. Filled up to 5000, the ring holds numbers 5000
  // - 4096 = 904 to 4999.
  for (int i = 0; i < 5000 - int(start); ++i) CanSim_QueueSeenFrame(0, &f, 2);
  ASSERT_EQ(CanSim.seenCount, 5000u);
  EXPECT_EQ(CanSim_OldestSeenFrame(), 904u);
  EXPECT_EQ(CanSim_SeenFrameAt(903), nullptr);
  EXPECT_NE(CanSim_SeenFrameAt(904), nullptr);
  EXPECT_EQ(CanSim_SeenFrameAt(5000), nullptr);
  // While this flag is set, a frame queued with 1 as last argument is taken for the simulator's
  // own and skipped; one queued with 2 still counts.
  CanSim.sending = 1;
  CanSim_QueueSeenFrame(0, &f, 1);
  EXPECT_EQ(CanSim.seenCount, 5000u) << "the simulator's own injection";
  CanSim_QueueSeenFrame(0, &f, 2);
  CanSim.sending = 0;
  EXPECT_EQ(CanSim.seenCount, 5001u);
}

TEST_F(CanSimEngine, InjectedFramesReachTheTerminalButNotTheSeenRing) {
  AddSignal("I", 0x321, 1, 0, 8, "9");
  CanSim.options = CANSIM_OPT_INJECT;
  uint32_t seen = CanSim.seenCount;
  // The Errors tab counts an injected frame as a received one, through the layer's receive hook.
  static int counted;
  counted = 0;
  // The hook is global and must be reset after the tick, or later frames would go on counting
  // here.
  UCAN_RxHook = [](CanFrame*) { ++counted; };
  CanSim_Run();
  Tick();
  UCAN_RxHook = nullptr;
  ASSERT_EQ(FramesOf(0x321).size(), 1u);
  EXPECT_EQ(counted, 1);
  EXPECT_EQ(CanSim.seenCount, seen);
  EXPECT_EQ(CanSim_UpdateRequested(), 1);
  CanSim_Tick();   // the terminal has not taken the frames in yet: nothing new
  EXPECT_EQ(FramesOf(0x321).size(), 1u);
}

TEST_F(CanSimEngine, SimulationTimeSetByCommandRunsOn) {
  CanSim_Run();
  Tick();
  // The next tick adds its 100 ms to the new time: 10 + 0.1 = 10.1 s.
  ASSERT_EQ(Exec("sim.tsim = 10"), 0);
  Tick();
  EXPECT_NEAR(Eval("tsim"), 10.1, 1e-6);
  EXPECT_EQ(Eval("tsim_ms"), 10100);
  CanSim_Stop();
  EXPECT_EQ(Eval("tsim"), 0);
}

TEST_F(CanSimEngine, FailingStimulusKeepsTheValueAndIsToldOnce) {
  int s = AddSignal("Bad", 0x330, 1, 0, 8, "sim.var.nothing");
  CanSim_Run();
  CanSim.value[s] = 42;
  Tick();   // goes out once, as a value set from outside
  PassedFrames().clear();
  Tick(3);
  EXPECT_EQ(CanSim.value[s], 42);
  EXPECT_TRUE(FramesOf(0x330).empty()) << "the failing stimulus changes nothing";
  int told = 0;
  for (const std::string& line : Harness_LogLines()) told += line.find("CANS: stimulus of signal \"Bad\"") != std::string::npos;
  // The stimulus fails in all four ticks, yet the log has a single line about it.
  EXPECT_EQ(told, 1);
}

TEST_F(CanSimEngine, MessageIdentifierTexts) {
  // The number of digits decides, not the value: three hex digits give a standard identifier, four
  // or more an extended one, marked by 0x20000000. Extended ones are written with eight digits, so
  // the text reads back as the same kind.
  struct Case { const char* text; uint32_t word; const char* written; } cases[] = {
      {"0x123", 0x123, "0x123"},       {"0x0123", 0x20000123, "0x00000123"}, {"0x7FF", 0x7FF, "0x7FF"},
      {"0x07FF", 0x200007FF, "0x000007FF"}, {" $1FFFFFFF", 0x3FFFFFFF, "0x1FFFFFFF"}, {"zz", 0, "0x000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CanSim_ParseMessageId(c.text), c.word) << c.text;
    char out[16];
    CanSim_FormatMessageId(c.word, out, sizeof out);
    EXPECT_STREQ(out, c.written) << c.text;
  }
}

TEST_F(CanSimEngine, DefaultStimulusAndRangeFromType) {
  int wide = AddSignal("Wide", 0x340, 1, 0, 8);
  CanSim.signalDefs[wide].minimum = 0;
  CanSim.signalDefs[wide].maximum = 100;
  int narrow = AddSignal("Narrow", 0x340, 1, 8, 2);
  CanSim.signalDefs[narrow].maximum = 3;
  CanSim_GenerateStimulus(wide);
  CanSim_GenerateStimulus(narrow);
  // 50 is the middle of the range 0 to 100. The two-bit signal below gets a counter instead, where
  // % 4 yields 0 to 3.
  EXPECT_STREQ(CanSim.stimulus[wide], "isin(tsim_ms/1)*0.00153+50");
  EXPECT_STREQ(CanSim.stimulus[narrow], "((tsim_ms/2)%4)");
  CanSim.signalDefs[wide].type = 'S';
  CanSim.signalDefs[wide].factor = -0.5f;
  CanSim.signalDefs[wide].offset = 10;
  CanSim_SetRangeFromType(wide);
  // A signed byte spans -128 to 127. The negative factor swaps the ends: 127 * -0.5 + 10 = -53.5
  // is the minimum and -128 * -0.5 + 10 = 74 the maximum.
  EXPECT_EQ(CanSim.signalDefs[wide].minimum, -53.5f);
  EXPECT_EQ(CanSim.signalDefs[wide].maximum, 74.0f);
}
}  // namespace
