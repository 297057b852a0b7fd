/*
 * Steps the timers by hand and compares them with worked figures. The tests of tick arithmetic
 * move a virtual clock, while the 10 ms tests call TIM_10msTick directly, so neither waits for
 * real time. The last test covers a small parser that works through global interpreter state, set
 * before the call and read after it.
 */
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/stopwatch.h"
#include "terminal/core/tick_timer.h"
#include "terminal/script/calc_arg.h"

namespace {
struct VirtualClock : ::testing::Test {
  void SetUp() override {
    Plat_UseVirtualClock(false);
    Plat_UseVirtualClock(true);   // restarts at 0
  }
  void TearDown() override { Plat_UseVirtualClock(false); }
  // The clock is advanced in nanoseconds and one tick is 25 us, so 40 ticks make 1 ms and 40'000
  // make a second.
  static void AdvanceTicks(int64_t ticks25us) { Plat_AdvanceVirtualClock(ticks25us * 25'000); }
};
}  // namespace

TEST_F(VirtualClock, MsSinceTicksRounds) {
  AdvanceTicks(1000);
  TIM_UpdateTicks();
  uint32_t then = TIM_GetTicksLow();
  // The advances add up because then stays fixed: 19 ticks are 0.475 ms and give 0, 20 are 0.5 ms
  // and round up to 1, 60 are 1.5 ms and give 2.
  struct Case { int ticks, ms; } cases[] = {{19, 0}, {1, 1}, {40, 2}};   // 19, 20 and 60 ticks ago
  for (const auto& c : cases) {
    AdvanceTicks(c.ticks);
    EXPECT_EQ(TIM_MsSinceTicks(then), c.ms);
  }
}

TEST_F(VirtualClock, ExtendTicksAcrossTheWrap) {
  AdvanceTicks(0x10);
  TIM_UpdateTicks();
  // With the count at 0x10, 0xFFFFFFF0 is taken as a moment just before the 32-bit wrap, so its
  // high word becomes 0 - 1; 0x8 lies after the wrap and keeps 0.
  uint64_t v = 0xFFFFFFF0u;
  TIM_ExtendTicks(&v);
  EXPECT_EQ(int32_t(v >> 32), -1);
  EXPECT_EQ(uint32_t(v), 0xFFFFFFF0u);
  uint64_t near = 0x8;
  TIM_ExtendTicks(&near);
  EXPECT_EQ(near, 0x8u);
}

TEST_F(VirtualClock, TimeConversionsRoundTrip) {
  ClockStartSeconds = 1000;
  AdvanceTicks(40'000 * 3);
  uint64_t us;
  TIM_GetTimeUs(&us);
  EXPECT_EQ(us, 1000'000'000u + 3'000'000u);
  EXPECT_EQ(TIM_TimeUsToTicks32(us), 40'000u * 3);
  ClockStartSeconds = 0;
}

TEST(TickTimer, BlinkTogglesOnFirstTickThenEvery101) {
  TIM_Init();
  std::vector<int> toggles;
  uint8_t phase = TimState.blinkPhase;
  for (int t = 1; t <= 305; ++t) {
    TIM_10msTick();
    if (TimState.blinkPhase != phase) toggles.push_back(t), phase = TimState.blinkPhase;
  }
  EXPECT_EQ(toggles, (std::vector<int>{1, 102, 203, 304}));
}

TEST(TickTimer, HundredMillisecondWork) {
  TIM_Init();
  // Thirty ticks at a prescaler of 10 give three rounds of the 100 ms work: timer 0 falls from 5
  // to 2, 0xFFFF stays as it is, and the popup countdown stops at 0 instead of going to -1.
  ProtState.prescaler100ms = 10;
  ProtState.flags100ms = 0;
  ProtState.userTimers[0] = 5;
  ProtState.userTimers[1] = 0xFFFF;
  ProtState.popupCountdown = 2;
  uint8_t counter = ProtState.counter100ms;
  for (int i = 0; i < 30; ++i) TIM_10msTick();
  EXPECT_EQ(ProtState.flags100ms, 0xFF);
  EXPECT_EQ(uint8_t(ProtState.counter100ms - counter), 3);
  EXPECT_EQ(ProtState.userTimers[0], 2);
  EXPECT_EQ(ProtState.userTimers[1], 0xFFFF);
  EXPECT_EQ(ProtState.popupCountdown, 0);
  EXPECT_EQ(TIM_Get10msTicks(), 30u);
}

TEST(Stopwatch, SlowCounterGivesZeroAndDebugSlotsAreBounded) {
  Plat_SetPerfFrequencyForTest(1000);
  int64_t sw;
  TIM_StopwatchStart(&sw);
  EXPECT_EQ(sw, 0);
  EXPECT_EQ(TIM_StopwatchMs(&sw), 0);
  EXPECT_EQ(TIM_StopwatchUs(&sw), 0);
  Plat_SetPerfFrequencyForTest(0);

  DebugStopwatch_Start(20, "ignored");   // first call: clears every slot, sets nothing else
  EXPECT_STREQ(DebugStopwatch_Get(0)->name, "");
  EXPECT_EQ(DebugStopwatch_Get(20), nullptr);
  DebugStopwatch_Set(4, "ScriptMainLongName", 77);
  EXPECT_STREQ(DebugStopwatch_Get(4)->name, "ScriptMainLongN");
  EXPECT_EQ(DebugStopwatch_Get(4)->resultUs, 77);
}

TEST(CardComponent, MembersAndErrors) {
  // Blanks are skipped, even inside the word, and st is enough for state. Parsing stops at the
  // first character that does not fit, so .stx leaves x. An unknown name leaves the cursor behind
  // the dot, with result type 15 and error code 2.
  struct Case { const char* text; int flags; int result; const char* rest; int type; } cases[] = {
      {".state", 0, 1, "", 0}, {" .st", 0, 1, "", 0}, {".sta", 0, 1, "", 0}, {".stx", 0, 1, "x", 0},
      {".st a t e+1", 0, 1, "+1", 0}, {".remove+1", 0, 0, "+1", 0}, {".insert", 0x40, 1, "", 0},
      {".dspace", 0, 0, "", 0}, {".bogus", 0, 0, "bogus", 15}, {"insert", 0, 0, "insert", 15}};
  for (const auto& c : cases) {
    IntpCursor = c.text;
    IntpErrorCode = 0;
    IntpResultType = 0;
    EXPECT_EQ(CalcCardComponent(c.flags), c.result) << c.text;
    EXPECT_STREQ(IntpCursor, c.rest) << c.text;
    EXPECT_EQ(IntpResultType, c.type) << c.text;
    EXPECT_EQ(IntpErrorCode, c.type ? 2 : 0) << c.text;
  }
}
