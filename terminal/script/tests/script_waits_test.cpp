// Waits, timers, stopwatches and the time functions of the script, in virtual time.
#include <cstddef>
#include <string>

#include "platform/clock.h"
#include "terminal/core/events.h"
#include "terminal/core/script_events.h"
#include "terminal/core/terminal_start.h"
#include "terminal/script/script_waits.h"
#include "terminal/script/tests/script_vm_fixture.h"

namespace {

// Runs scripts against a clock that the tests move with AdvanceMs, so deadlines can be met to the
// millisecond. The usual round is Compile, Slice up to a wait, AdvanceMs, Slice again, then a look
// at the script's variables.
class ScriptWaitsTest : public ScriptVmTest {
 protected:
  void SetUp() override {
    ScriptVmTest::SetUp();
    RunMode = 1;
    Plat_UseVirtualClock(true);
    AdvanceMs(1000);   // away from clock 0, which the run time reads as 1
  }
  void TearDown() override { Plat_UseVirtualClock(false); }
  void Compile(const std::string& source) {
    // Repeats the fixture's set-up so that one test can compile several scripts in a loop; each
    // call therefore also moves the clock on by 1000 ms.
    SetUp();
    ASSERT_EQ(CompileScript(source.c_str(), int(source.size()), nullptr, 2), 0) << source;
    ctx->running = 1;
  }
  void Slice() { ASSERT_EQ(ScriptRunSlice(st, 500, 1), 0); }
  // Widened before the multiplication: 100000000 ms are 10^14 ns, far beyond 32 bits.
  void AdvanceMs(int ms) { Plat_AdvanceVirtualClock(int64_t(ms) * 1'000'000); }
  int32_t Int(const char* name) { return int32_t(Named(name)->value.payload); }
  tTimer* Timer(const char* name) {
    return static_cast<tTimer*>(ScriptSpace_Span(Named(name)->value.payload, sizeof(tTimer)));
  }
};

TEST_F(ScriptWaitsTest, YieldsWaitOnlyWhenTheirLimitHasPassedSinceTheLastWait) {
  // A negative yield gives its own limit in ms: 20 ms since the last wait is too early for -50, 60
  // ms is enough. For 0 the cases only show that 5 ms is too short and 20 ms is enough.
  struct Case {
    int firstWait, yield;
    bool waits;
  } cases[] = {{5, 0, false}, {20, 0, true}, {20, -50, false}, {60, -50, true}};
  for (const Case& c : cases) {
    Compile("var\n int a;\nendvar\nwait_ms(" + std::to_string(c.firstWait) + ")\nwait_ms(" +
            std::to_string(c.yield) + ")\na = 1;\n");
    Slice();
    ASSERT_EQ(ctx->call.waiting, 1);
    AdvanceMs(c.firstWait);
    Slice();
    EXPECT_EQ(ctx->call.waiting, c.waits ? 1 : 0) << c.firstWait << " " << c.yield;
    EXPECT_EQ(Int("a"), c.waits ? 0 : 1) << c.firstWait << " " << c.yield;
    if (c.waits) {
      EXPECT_EQ(ctx->call.waitKind, 1);
      Slice();   // a yield waits 0 ms: the next slice goes on
      EXPECT_EQ(Int("a"), 1);
    }
  }
}

TEST_F(ScriptWaitsTest, TimedWaitsEndAtTheirDeadlineAndLargeValuesDoNotWrap) {
  Compile("var\n int a;\nendvar\nwait_ms(100)\na = 1;\nwait_ms(100000000)\na = 2;\n");
  Slice();
  AdvanceMs(99);
  Slice();
  EXPECT_EQ(Int("a"), 0);
  AdvanceMs(1);
  Slice();
  EXPECT_EQ(Int("a"), 1);
  EXPECT_STREQ(ScriptWakeReason(), "WaitTimeout");
  AdvanceMs(1000);
  Slice();
  EXPECT_EQ(ctx->call.waiting, 1);   // a 27-hour wait is not an instant time-out
  // nor does it end when one deadline of the 32-bit clock (14.9 hours) has passed: it keeps its time
  AdvanceMs(60000000);
  Slice();
  EXPECT_EQ(ctx->call.waiting, 1);
  EXPECT_EQ(Int("a"), 1);
  // 60001000 ms of the wait are gone and this step brings it to 99999998, so the script must still
  // wait; the last 2 ms then complete the 100000000.
  AdvanceMs(100000000 - 60000000 - 1000 - 2);
  Slice();
  EXPECT_EQ(Int("a"), 1);
  AdvanceMs(2);
  Slice();
  EXPECT_EQ(Int("a"), 2);
  EXPECT_STREQ(ScriptWakeReason(), "WaitTimeout");
  // The conversion saturates instead of wrapping, and a negative time becomes no time.
  EXPECT_EQ(ScriptMsToTicks(100000000), uint32_t(INT32_MAX));
  EXPECT_EQ(ScriptMsToTicks(-5), 0u);
}

TEST_F(ScriptWaitsTest, TimersWithoutHandlerArePolledThroughExpired) {
  // t is set twice to show that setting it again reuses its list entry, and u has period 0, which
  // leaves it stopped.
  Compile("var\n tTimer t;\n tTimer u;\n tTimer v;\nendvar\nsetTimer(t, 100, 0)\nsetTimer(u, 0, 0)\n"
          "setTimer(t, 100, 0)\nsetTimer(v, 50, 0)\n");
  Slice();
  tTimer* t = Timer("t");
  tTimer* u = Timer("u");
  ASSERT_TRUE(t && u);
  EXPECT_EQ(t->running, 1);
  EXPECT_EQ(u->running, 0);
  // One list entry per timer, however often it was set.
  int links = 0;
  // Links are script-space addresses with 0 as the end; the bound of 10 keeps a list that loops
  // back on itself from hanging the test.
  for (uint32_t link = ctx->timerList; link && links < 10; link = ScriptSpace_Read32(link + offsetof(tTimer, next)))
    ++links;
  EXPECT_EQ(links, 3);
  AdvanceMs(99);
  ScriptTimersDue(ctx);
  EXPECT_EQ(t->expired, 0);
  AdvanceMs(1);
  EXPECT_EQ(ScriptTimersDue(ctx), 0);   // no handler is pending
  EXPECT_EQ(t->expired, 1);
  EXPECT_EQ(u->expired, 0);
  // Missed periods are dropped: the next due time lies in the future.
  AdvanceMs(1000);
  ScriptTimersDue(ctx);
  // The signed difference still orders the two times when the 32-bit clock wraps: a due time of
  // 0x10 seen from 0xFFFFFFF0 is 32 ticks ahead.
  EXPECT_GT(int32_t(t->ts_next - ScriptNow()), 0);
}

TEST_F(ScriptWaitsTest, TimerHandlersRunFromTheEventPassAndTheirResultDecides) {
  // Both timers fall due every 10 ms. OnKeep returns 1 and is called in all five passes; OnStop
  // returns 0, which stops its timer after the first.
  Compile("var\n tTimer keep;\n tTimer stop;\n int kept;\n int stopped;\nendvar\n"
          "func OnKeep(tTimer ptr p)\n kept = kept + 1;\n return 1;\nendfunc\n"
          "func OnStop(tTimer ptr p)\n stopped = stopped + 1;\n return 0;\nendfunc\n"
          "setTimer(keep, 10, OnKeep)\nsetTimer(stop, 10, OnStop)\n");
  Slice();
  for (int i = 0; i < 5; ++i) {
    AdvanceMs(10);
    HandleScriptTimerEvents();
  }
  EXPECT_EQ(Int("kept"), 5);
  EXPECT_EQ(Int("stopped"), 1);
  EXPECT_EQ(Timer("keep")->running, 1);
  EXPECT_EQ(Timer("keep")->expired, 0);
  EXPECT_EQ(Timer("stop")->running, 0);
  EXPECT_EQ(ctx->depth, 0u);
}

TEST_F(ScriptWaitsTest, WrongTimerHandlersAndTargetsAreRefused) {
  // P is a proc and gives no result, F takes an int instead of a timer pointer. Compile asserts
  // that both scripts compile, so the refusal has to come as error 27 when the call runs.
  const char* handlers = "var\n tTimer t;\n int x;\nendvar\nproc P(tTimer ptr p)\nendproc\nfunc F(int a)\n return 1;\nendfunc\n";
  for (const char* call : {"setTimer(t, 10, P)\n", "setTimer(t, 10, F)\n"}) {
    Compile(std::string(handlers) + call);
    EXPECT_EQ(ScriptRunSlice(st, 500, 1), 27) << call;
  }
}

TEST_F(ScriptWaitsTest, StopwatchesMeasureMilliseconds) {
  Compile("var\n int sw;\n int ms;\nendvar\nStartStopwatch(&sw)\nwait_ms(1000)\nms = ReadStopwatch_ms(&sw);\n");
  Slice();
  AdvanceMs(1003);
  Slice();
  EXPECT_GE(Int("ms"), 1000);
  EXPECT_LE(Int("ms"), 1004);
}

TEST_F(ScriptWaitsTest, TimeFunctionsAgreeWithTheCalendar) {
  // Expected values from python3's datetime: (date - 1858-11-17).days and utcfromtimestamp.
  struct Date {
    int y, m, d, mjd;
  } dates[] = {{1970, 1, 1, 40587},   {2000, 2, 29, 51603}, {2024, 12, 31, 60675}, {1900, 3, 1, 15079},
               {2038, 1, 19, 65442},  {2100, 2, 28, 88127}, {1999, 12, 31, 51543}};
  for (const Date& d : dates) {
    Compile("var\n int mjd;\n int y;\n int m;\n int dd;\nendvar\nmjd = time.date_to_mjd(" + std::to_string(d.y) + ", " +
            std::to_string(d.m) + ", " + std::to_string(d.d) + ");\ntime.mjd_to_date(mjd, y, m, dd)\n");
    Slice();
    EXPECT_EQ(Int("mjd"), d.mjd) << d.y;
    EXPECT_EQ(Int("y"), d.y);
    EXPECT_EQ(Int("m"), d.m);
    EXPECT_EQ(Int("dd"), d.d);
  }
  struct Stamp {
    const char* seconds;
    // These agree with the day table above: 951782400 s are 11016 days, and 40587 + 11016 = 51603,
    // the value listed for 2000-02-29.
    const char* text;
  } stamps[] = {{"0", "1970-01-01 00:00:00"}, {"951782400", "2000-02-29 00:00:00"},
                {"2147483647", "2038-01-19 03:14:07"}, {"1735689599", "2024-12-31 23:59:59"}};
  for (const Stamp& s : stamps) {
    Compile(std::string("print(time.unix_to_str(\"YYYY-MM-DD hh:mm:ss\", ") + s.seconds + "))\n");
    Slice();
    EXPECT_EQ(Screen(1), std::string(s.text) + "\n");
  }
  // A number where the format string belongs is refused at run time, so the slice is run directly
  // here; Slice() would demand the result 0.
  Compile("var\n int x;\nendvar\nx = time.unix_to_str(5, 0);\n");
  EXPECT_EQ(ScriptRunSlice(st, 500, 1), 39);
}

}  // namespace
