// The display language's simulator names: variables, timers, can_rx, can_tx, the console, sometimes
// and the csim door of display applications.
#include "can/tests/can_sim_fixture.h"

namespace {
class CanSimLanguage : public CanSimFixture {};

std::string Row(int row) {
  // The buffer holds a full row and its terminator. The rows compared below carry no trailing
  // blanks, and a cleared row reads as an empty string.
  char text[CANSIM_CONSOLE_COLS + 1];
  CanSim_ConsoleRowText(row, text, sizeof text);
  return text;
}

TEST_F(CanSimLanguage, VariablesAreCreatedByCommandsAndLimitedToTwenty) {
  EXPECT_EQ(Exec("sim.x = 5"), 0);
  EXPECT_EQ(CanSim.variables[CanSim_FindVariable("x")].type, 1);
  EXPECT_EQ(Eval("sim.x"), 5);
  EXPECT_EQ(Eval("sim.var.x + 1"), 6);
  EXPECT_EQ(Exec("sim.x++"), 0);
  EXPECT_EQ(Eval("sim.x"), 6);
  EXPECT_EQ(Exec("sim.d = 2.5"), 0);
  EXPECT_EQ(Eval("sim.d * 2"), 5);
  EXPECT_EQ(Exec("sim.X = 1"), 0) << "letter case counts";
  // x, d and X already hold three entries, so v3 to v19 add 17 and fill the table to 20. The next
  // new name gets code 41, while assigning to a known one needs no entry.
  for (int i = 3; i < 20; ++i) EXPECT_EQ(Exec(("sim.v" + std::to_string(i) + " = 1").c_str()), 0) << i;
  EXPECT_EQ(Exec("sim.one_too_many = 1"), 41);
  EXPECT_EQ(Exec("sim.x = 7"), 0) << "a known name still works";
  // Reading does not create a variable: an unknown plain name leaves 40 in IntpErrorCode, an
  // unknown signal 33, and a prefix without a name 18.
  struct Case { const char* text; int code; } errors[] = {
      {"sim.nothing", 40}, {"sim", 18}, {"sim.var", 18}, {"sim.sig.nothing", 33},
      {"sim.tscreen.wrong", 19},
  };
  for (const Case& c : errors) {
    IntpErrorCode = 0;
    Eval(c.text);
    EXPECT_EQ(IntpErrorCode, c.code) << c.text;
  }
  // A bare name is an expression, not a command, so it is refused although x exists.
  EXPECT_EQ(Exec("sim.x"), 34);
}

TEST_F(CanSimLanguage, SignalsByNameAndTheirStateBits) {
  int s = AddSignal("Speed", 0x100, 1, 0, 8);
  CanSim_Run();
  EXPECT_EQ(Exec("sim.Speed = 12.5"), 0);
  EXPECT_EQ(CanSim.value[s], 12.5);
  // Comparing with the whole mask demands both bits; a test for nonzero would pass with either
  // one.
  EXPECT_EQ(CanSim.flags[s] & (CANSIM_SIG_TX_FLAG | CANSIM_SIG_CHANGED), CANSIM_SIG_TX_FLAG | CANSIM_SIG_CHANGED);
  EXPECT_EQ(Eval("sim.sig.Speed.value"), 12.5);
  EXPECT_EQ(Eval("sim.Speed.tx_flag"), 1);
  EXPECT_EQ(Exec("sim.sig.Speed.enable_stimulus = 0"), 0);
  EXPECT_EQ(Eval("sim.Speed.enable_stimulus"), 0);
  EXPECT_EQ(Exec("sim.Speed = \"text\""), 11);
}

TEST_F(CanSimLanguage, TimersRepeatOrRunOnce) {
  CanSim_Run();
  // With a second argument the timer repeats; ts4(2) below has one argument and stops after its
  // expiry.
  ASSERT_EQ(Exec("sim.ts3(0.5, 0.5)"), 0);
  std::vector<int> expiredAt;
  for (int t = 1; t <= 12; ++t) {
    Tick();
    if (Eval("sim.t3")) {
      expiredAt.push_back(t);
      // The expired state stays set until this reset; without it every later tick would be
      // recorded as another expiry.
      Exec("sim.tr3");
    }
  }
  ASSERT_EQ(expiredAt.size(), 2u) << "every 0.5 s, kept until sim.tr3";
  // The first expiry may show at tick 5 or 6, but the next must follow exactly 5 ticks (0.5 s)
  // later. Twelve ticks therefore hold two expiries, at the latest 6 and 11, and no third.
  EXPECT_GE(expiredAt[0], 5);
  EXPECT_LE(expiredAt[0], 6);
  EXPECT_EQ(expiredAt[1] - expiredAt[0], 5);
  ASSERT_EQ(Exec("sim.ts4(2)"), 0);
  Tick(21);
  EXPECT_EQ(Eval("sim.t4.expired"), 1);
  EXPECT_EQ(Eval("sim.t4.running"), 0);
  // Starting the timer again also clears the expired state that the first run left behind.
  ASSERT_EQ(Exec("sim.ts4(2)"), 0);
  EXPECT_EQ(Eval("sim.t4"), 0);
  Tick(10);
  EXPECT_EQ(Eval("sim.t4"), 0);
  // Ten ticks of 100 ms give 1.0 s. Halfway through 2 s, elapsed and remaining time are equal; the
  // 100 s timer in the next test shows that tv counts elapsed seconds.
  EXPECT_NEAR(Eval("sim.tv4"), 1.0, 1e-6);
  Tick(11);
  EXPECT_EQ(Eval("sim.t4"), 1);
  EXPECT_EQ(Eval("sim.t3.period"), 0.5);
  EXPECT_EQ(Exec("sim.ts5(1"), 5);
}

// A timer name ends at any character that cannot continue a name, so operators may follow it at
// once, in an expression and in an IF cell of the automation.
TEST_F(CanSimLanguage, TimerNamesEndBeforeAnOperator) {
  CanSim_Run();
  // At 100 s the timer cannot expire during the test, and ten ticks bring tv2 to 1.0, from which
  // the expected values follow: 1*1000 is 1000, 1+1 is 2.
  ASSERT_EQ(Exec("sim.ts2(100)"), 0);
  Tick(10);
  struct Case { const char* text; double value; } cases[] = {
      {"sim.tv2*1000", 1000}, {"sim.tv2+1", 2}, {"sim.tv2>0.5", 1}, {"sim.tv2<0.5", 0}, {"(sim.tv2)-1", 0},
      {"sim.t2.running&&1", 1}};
  for (const Case& c : cases) EXPECT_NEAR(Eval(c.text), c.value, 1e-6) << c.text;
  // The automation row is filled in directly and run once. Bit 0x10 of its result marks an error,
  // and sim.hit exists only if the IF cell was true.
  std::snprintf(CanSim.actions[0].ifText, sizeof CanSim.actions[0].ifText, "sim.tv2>0.5");
  std::snprintf(CanSim.actions[0].thenText, sizeof CanSim.actions[0].thenText, "sim.hit = 1");
  CanSim_RunActions();
  EXPECT_EQ(CanSim.actions[0].result & 0x10, 0) << CanSim.actions[0].errorText;
  EXPECT_EQ(Eval("sim.hit"), 1);
  EXPECT_NE(Exec("sim.tv2x = 1"), 19) << "a longer name is a variable, not the timer";
}

TEST_F(CanSimLanguage, CanRxReadsEachFrameOnceOldestFirst) {
  CanFrame f{};
  f.id = 0x123;
  f.length = 1;
  uint32_t start = CanSim.seenCount;
  // Each frame carries the low byte of its number. Of 5000 frames the last 4096 are held, so the
  // oldest is number 904 with data byte 136, and the newest is 4999 with 135.
  for (uint32_t i = start; i < 5000; ++i) {
    f.data[0] = uint8_t(i);
    CanSim_QueueSeenFrame(0, &f, 1);
  }
  CanSim.currentLine = 7;
  int matches = 0;
  ASSERT_EQ(Eval("can_rx(123, xx)"), 1);
  EXPECT_EQ(Eval("can_rx.b[0]"), 904 & 0xFF) << "the oldest frame still held";
  // Counting starts at 1 because the call above already took a frame. The call that ends the loop
  // finds nothing, yet can_rx.b still shows the last match.
  for (matches = 1; Eval("can_rx(123, xx)") == 1; ++matches) {
  }
  EXPECT_EQ(matches, 4096);
  EXPECT_EQ(Eval("can_rx.b[0]"), 4999 & 0xFF) << "the remembered match";

  CanFrame g{};
  g.id = 0x123;
  CanSim_QueueSeenFrame(0, &g, 1);   // length 0
  g.length = 2;
  g.data[1] = 1;
  CanSim_QueueSeenFrame(0, &g, 2);
  g.data[1] = 2;
  CanSim_QueueSeenFrame(0, &g, 2);
  CanSim.currentLine = 8;
  // Without byte patterns only the frame of length 0 matches; the frames with one or two data
  // bytes are passed over, so the second call finds nothing.
  EXPECT_EQ(Eval("can_rx(0x123)"), 1);
  EXPECT_EQ(Eval("can_rx(0x123)"), 0) << "each frame once";
  CanSim.currentLine = 9;
  EXPECT_EQ(Eval("can_rx(0x123, xx, 01)"), 1);
  EXPECT_EQ(Eval("can_rx.len"), 2);
  EXPECT_EQ(Eval("can_rx.b[1]"), 1);
  EXPECT_EQ(Eval("can_rx.B[5]"), 0) << "outside the frame";
  EXPECT_EQ(Eval("can_rx.id"), 0x123);
  IntpErrorCode = 0;
  // The missing parenthesis is reported twice: as a code in IntpErrorCode, and as text and error
  // bit in the action row that currentLine selects.
  Eval("can_rx(0x123, 01");
  EXPECT_EQ(IntpErrorCode, 2);
  EXPECT_STREQ(CanSim.actions[9].errorText, "syntax error in 'can_rx()'");
  EXPECT_TRUE(CanSim.actions[9].result & 0x10);
  CanSim.currentLine = -1;
}

// The numbers a simulator line gives to 16-bit colours and to can_rx's data bytes: taken at the
// field's ends, refused one past them with "illegal value" (70000 was the colour 4464, a pattern
// byte 1FF matched the byte FF).
TEST_F(CanSimLanguage, ColoursAndPatternBytesBeyondTheirFieldAreRefused) {
  CanFrame f{};
  f.id = 0x123;
  f.length = 1;
  struct Case {
    const char* line;
    int code;           // 0 taken
    int64_t taken;      // what the colour then is, or whether the pattern matched
  } cases[] = {
      {"sim.tscreen.fc = 65535", 0, 65535}, {"sim.tscreen.fc = 0", 0, 0},
      {"sim.tscreen.fc = 65536", 13, 31},   {"sim.tscreen.fc = -1", 13, 31},
      {"sim.tscreen.bc = 65535", 0, 65535}, {"sim.tscreen.bc = 65536", 13, 31},
      {"sim.tscreen.bc = 1e12", 13, 31},
      {"sim.m = can_rx(123, FF)", 0, 1},    {"sim.m = can_rx(123, 00)", 0, 0},
      {"sim.m = can_rx(123, 1FF)", 13, 0},  {"sim.m = can_rx(123, 100000000FF)", 13, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Both colours start at 31 in each case, so a refused assignment is seen to leave them
    // untouched.
    CanSim.fg = CanSim.bg = 31;
    // 1FF and 100000000FF both end in FF, so a pattern cut down to a byte would wrongly match this
    // frame.
    f.data[0] = 0xFF;
    CanSim_QueueSeenFrame(0, &f, 1);
    CanSim.currentLine = 3;
    CanSim.actions[3].errorText[0] = 0;
    IntpErrorCode = 0;
    const int code = Exec(c.line);
    // The error may come back from the command or be left in IntpErrorCode; either counts.
    EXPECT_EQ(code ? code : IntpErrorCode, c.code);
    if (std::strncmp(c.line, "sim.m", 5) == 0) {
      if (!c.code) EXPECT_EQ(Eval("sim.m"), c.taken);
      else EXPECT_STREQ(CanSim.actions[3].errorText, "illegal value in 'can_rx()'");
    } else {
      // Character 12 is the first one after "sim.tscreen.", the f of fc or the b of bc.
      EXPECT_EQ(c.line[12] == 'f' ? CanSim.fg : CanSim.bg, c.taken);
    }
  }
  CanSim.currentLine = -1;
}

TEST_F(CanSimLanguage, PrintWritesStyledTextAndScrolls) {
  ASSERT_EQ(Exec("sim.s = \"<b>Bold</b>\""), 0);
  // A comma puts a space between items and a semicolon none, as "ab" below shows. print moves on
  // to the next row, whereas write leaves the cursor behind its text.
  ASSERT_EQ(Exec("sim.print(sim.s, 42)"), 0);
  EXPECT_EQ(Row(0), "Bold 42");
  EXPECT_EQ(CanSim.console[0][0].style, 1);
  EXPECT_EQ(CanSim.console[0][3].style, 1);
  EXPECT_EQ(CanSim.console[0][4].style, 0);
  EXPECT_EQ(CanSim.cursorY, 1);
  EXPECT_EQ(CanSim.cursorX, 0);
  ASSERT_EQ(Exec("sim.write(clRed, clBlue, \"a\"; \"b\")"), 0);
  EXPECT_EQ(Row(1), "ab");
  // These are 5-6-5 colours: 63488 is 0xF800, full red, and 31 is 0x001F, full blue.
  EXPECT_EQ(CanSim.console[1][0].fg, 63488);
  EXPECT_EQ(CanSim.console[1][0].bg, 31);
  // The first print completes the open row 1 to "ab0", and the others fill rows 2 to 99. Ending
  // row 99 scrolls once, so "98" moves up to row 98 and the cursor stays on row 99.
  for (int i = 0; i < 99; ++i) Exec(("sim.print(" + std::to_string(i) + ")").c_str());
  EXPECT_EQ(Row(0), "ab0") << "the 101st row scrolled the first away";
  EXPECT_EQ(Row(98), "98");
  EXPECT_EQ(CanSim.cursorY, 99);
  // Cursor positions are limited to the console instead of refused: 500 becomes 127 and -3 becomes
  // 0.
  ASSERT_EQ(Exec("sim.tscreen.cx = 500: sim.tscreen.cy = -3"), 0);
  EXPECT_EQ(Eval("sim.tscreen.cx"), 127);
  EXPECT_EQ(Eval("sim.tscreen.cy"), 0);
  EXPECT_EQ(Eval("sim.tscreen.width"), 128);
  EXPECT_EQ(Eval("sim.tscreen.height"), 100);
  // The end column and row are included: columns 0 to 2 in rows 0 and 1.
  ASSERT_EQ(Exec("sim.tscreen.fill(0, 0, 2, 1, \"#\")"), 0);
  EXPECT_EQ(Row(1).substr(0, 3), "###");
  ASSERT_EQ(Exec("sim.tscreen.cls"), 0);
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(Exec("sim.print(sim.undefined_x): sim.after = 1"), 40);
  EXPECT_EQ(CanSim.cursorY, 1) << "a failed command runs once and ends its line";
  EXPECT_EQ(CanSim_FindVariable("after"), -1);
  char caption[64];
  // Unlike a command line, a text list goes on after a bad item: the error stands in the text and
  // the call still returns 0.
  EXPECT_EQ(CanSim_EvalTextList("\"v=\"; 3*4, sim.nothing", caption, sizeof caption), 0);
  EXPECT_STREQ(caption, "v=12 <ERR40>");
}

TEST_F(CanSimLanguage, SometimesFollowsItsPatternInHalfSeconds) {
  EXPECT_EQ(Eval("sometimes"), 0) << "stopped";
  CanSim_Run();
  std::string first, second;
  // 320 ticks are 32 s, split into two halves of 16 s that must be alike.
  for (int t = 0; t < 320; ++t) {
    Tick();
    (t < 160 ? first : second) += char('0' + int(Eval("sometimes")));
  }
  EXPECT_EQ(first, second) << "repeats after 16 s";
  for (size_t i = 0; i < first.size(); ++i)
    if (i && first[i] != first[i - 1]) {
      // Entry i is taken after tick i + 1, so a change belongs at i = 4, 9, 14 and so on.
      EXPECT_EQ((i + 1) % 5, 0u) << "changes only at 0.5 s steps, tick " << i;
    }
  std::string pattern;
  // Every fifth entry gives one character per half second, 160 / 5 = 32 in all, each read one tick
  // after a possible change.
  for (size_t i = 0; i < first.size(); i += 5) pattern += first[i];
  EXPECT_EQ(pattern, "01010101000101011101000000000000");
}

TEST_F(CanSimLanguage, DisplayApplicationsReachTheSimulator) {
  // csim is the application's prefix for the same variables that the simulator's own lines reach
  // as sim, in both directions.
  ASSERT_EQ(INTP_RunCommandText("csim.shared = 3", 0), 0);
  EXPECT_EQ(Eval("csim.shared"), 3);
  EXPECT_EQ(Eval("sim.var.shared"), 3);
  ASSERT_EQ(Exec("sim.shared = 4"), 0);
  EXPECT_EQ(Eval("csim.shared"), 4);
  IntpErrorCode = 0;
  for (const char* name : {"tsim", "tsim_ms", "sometimes", "initialising", "initializing", "can_rx"}) {
    Eval(name);
    EXPECT_EQ(IntpErrorCode, 0) << name;
  }
  EXPECT_EQ(Eval("initialising"), 1);
  CanSim.options = CANSIM_OPT_INJECT;
  uint32_t seen = CanSim.seenCount;
  ASSERT_EQ(INTP_RunCommandText("can_tx(0x18FEF100, 01, 02)", 0), 0);
  ASSERT_EQ(PassedFrames().size(), 1u);
  // The identifier does not fit in 11 bits, so the frame goes out marked as extended.
  EXPECT_EQ(PassedFrames()[0].frame.id, 0x18FEF100u | CANID_EXTENDED);
  EXPECT_EQ(PassedFrames()[0].frame.length, 2);
  EXPECT_EQ(PassedFrames()[0].frame.data[1], 2);
  EXPECT_EQ(CanSim.seenCount, seen) << "injected by the simulator itself";
  EXPECT_EQ(INTP_RunCommandText("can_tx(nonsense", 0), 2);
}
}  // namespace
