// The display language's logger. and snoop. components, read in expressions and run as commands.
#include <gtest/gtest.h>

#include <cstdio>

#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/script/calc_arg.h"
#include "terminal/system/can_snooper.h"
#include "terminal/system/tests/can_log_fixture.h"

namespace {

// The buffer is static because IntpCursor still points into it after the return. The error code is
// cleared first, so a test that reads it afterwards sees only this expression's error; text beyond
// 95 characters is cut.
int32_t Eval(const char* text) {
  static char buf[96];
  std::snprintf(buf, sizeof buf, "%s", text);
  IntpCursor = buf;
  IntpErrorCode = 0;
  return CalcArg(0);
}

using LoggerComponents = CanLoggerTest;

TEST_F(LoggerComponents, IdentifiersByIndexAndBus) {
  ASSERT_EQ(INTP_RunCommandText("logger.id.add(2, 0x100, 0x101, 0x102)", 0), 0);
  ASSERT_EQ(INTP_RunCommandText("logger.id.add(1 0x200, 0x201, 0x202)", 0), 0);
  // The add command counts buses from 1 and the index counts from 0, so bus 2 is index 1. Numbers
  // also start at 0: [0,2] is the third identifier of bus 1, and [0,3] is past the end and gives
  // -1.
  EXPECT_EQ(Eval("logger.id[2]"), 0x102) << "one index: the second bus (bus index 1)";
  EXPECT_EQ(Eval("logger.id[0,2]"), 0x202) << "two indices: bus index, then the number";
  EXPECT_EQ(Eval("logger.id[0,3]"), -1);
  EXPECT_EQ(Eval("logger.id.clear"), 1);
}

TEST_F(LoggerComponents, LoadsCountersAndUnknownNames) {
  // Distinct values in slots 0 and 3 show which one a name reads. The suffix 3 picks slot 3, while
  // 7 falls back to slot 0. The logger and snoop names read the same loads and counters.
  CanLogLoad[0].load = 1234;
  CanLogLoad[3].load = 56;
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"logger.load", 1234}, {"logger.load3", 56}, {"logger.load7", 1234}, {"logger.load0", 1234},
               {"snoop.load", 1234},  {"snoop.load3", 56},  {"snoop.load7", 1234},  {"logger.trigger", 0},
               {"logger.state", 0},   {"logger.menu", 1},   {"snoop.run", 1}};
  for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
  CanLogCount.lost = 9;
  CanLogCount.lostLine = 77;
  EXPECT_EQ(Eval("snoop.lost"), 9);
  EXPECT_EQ(Eval("logger.lost.line"), 77);
  Eval("logger.file");
  EXPECT_EQ(IntpResultType, 3);
  Eval("logger.nothing");
  EXPECT_EQ(IntpResultType, 15);
  EXPECT_EQ(IntpErrorCode, 2);
}

TEST_F(LoggerComponents, CommandsTriggerPauseAndStopTheLogger) {
  LoadConfig("ReceiveAll=1\r\nInitTrigger=1\r\n");
  EXPECT_EQ(Eval("logger.trigger"), 0);
  ASSERT_EQ(INTP_RunCommandText("logger.trigger=1", 0), 0);
  EXPECT_EQ(CanLogState(), CANLOG_TRIGGERED);
  EXPECT_EQ(Eval("logger.trigger"), 1);
  EXPECT_EQ(Eval("logger.trigger.cond1"), 1);
  // Pausing must leave the triggered state, but the state that follows is left open; stopping must
  // end in CANLOG_OFF.
  ASSERT_EQ(INTP_RunCommandText("logger.pause", 0), 0);
  EXPECT_NE(CanLogState(), CANLOG_TRIGGERED);
  ASSERT_EQ(INTP_RunCommandText("logger.stop", 0), 0);
  EXPECT_EQ(CanLogState(), CANLOG_OFF);
}

TEST_F(LoggerComponents, SnooperRunsOnlyWhileTheTerminalRuns) {
  LCD_SetGeometry(320, 240, 16, 0);
  LCD_Init();
  // RunMode is global, so it is put back at the end for later tests.
  uint8_t mode = RunMode;
  RunMode = 3;
  // In run mode 3 the command still returns 0, so only SnoopActive shows that nothing started.
  ASSERT_EQ(INTP_RunCommandText("snooper.run", 0), 0);
  EXPECT_FALSE(SnoopActive());
  RunMode = 1;
  ASSERT_EQ(INTP_RunCommandText("snooper.run", 0), 0);
  EXPECT_TRUE(SnoopActive());
  EXPECT_EQ(Eval("logger.run"), 1) << "reading does not start the logger";
  EXPECT_TRUE(SnoopActive());
  ASSERT_EQ(INTP_RunCommandText("logger.run", 0), 0);
  EXPECT_FALSE(SnoopActive()) << "starting the logger leaves snooper mode";
  RunMode = mode;
}

}  // namespace
