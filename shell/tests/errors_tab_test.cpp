/*
 * Checks how a message line becomes a place to jump to, how two quick left releases act like a
 * right one, and how a frame counter is read from a base. The jump cases pass one line through
 * PlanMessageJump and compare the fields of the result. The click case depends on its order of
 * releases and ticks, while the three tests share no state.
 */
#include <gtest/gtest.h>

#include "shell/errors_tab.h"

namespace {

TEST(ErrorsTabJump, MessageLinesGoToTheirPlace) {
  // -1 means no place, except for canopenTab, where it is 0. Signals and actions count from 1 in
  // the text and from 0 in the result, while rows and global events keep their number. A place out
  // of range still counts as located.
  struct Case {
    const char* line;
    int scriptLine, page, pageItem;
    bool pageHeader;
    int canopenTab, cdbRow, canSimSignal, canSimAction, globalEvent;
  } const cases[] = {
      {"0001.000 INTP: (page 3, line 12) bad", -1, 3, 12, false, 0, -1, -1, -1, -1},
      {"INTP: (page 300, line 1) bad", -1, -1, -1, false, 0, -1, -1, -1, -1},   // no such page
      {"INTP: (global event #7) bad", -1, -1, -1, false, 0, -1, -1, -1, 7},
      {"Switched to page 1, reason: page 4, line 2, script line 9", -1, 4, 2, false, 0, -1, -1, -1, -1},
      {"Switched to page 1, reason: script line 9", 9, -1, -1, false, 0, -1, -1, -1, -1},
      {"Display Page Header, page 2: bad", -1, 2, -1, true, 0, -1, -1, -1, -1},
      {"Display Page Header, page 299: bad", -1, -1, -1, true, 0, -1, -1, -1, -1},
      {"CAN database check: row 15 is odd", -1, -1, -1, false, 0, 15, -1, -1, -1},
      {"CAN database check: row 40 is odd", -1, -1, -1, false, 0, -1, -1, -1, -1},   // beyond the table
      {"CAN database check: row 0 is odd", -1, -1, -1, false, 0, -1, -1, -1, -1},
      {"CAN simulator, Signal #1: bad", -1, -1, -1, false, 0, -1, 0, -1, -1},
      {"CAN simulator, Conditional Action #3: bad", -1, -1, -1, false, 0, -1, -1, 2, -1},
      {"0001.000 E: ID conflict in SDO 3", -1, -1, -1, false, 2, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // 256 pages and 30 table rows are the bounds here, so page 299 and row 40 are dropped.
    MessageJump j = PlanMessageJump(c.line, 256, 30);
    EXPECT_TRUE(j.located);
    EXPECT_EQ(j.scriptLine, c.scriptLine);
    EXPECT_EQ(j.page, c.page);
    EXPECT_EQ(j.pageItem, c.pageItem);
    EXPECT_EQ(j.pageHeader, c.pageHeader);
    EXPECT_EQ(j.canopenTab, c.canopenTab);
    EXPECT_EQ(j.cdbRow, c.cdbRow);
    EXPECT_EQ(j.canSimSignal, c.canSimSignal);
    EXPECT_EQ(j.canSimAction, c.canSimAction);
    EXPECT_EQ(j.globalEvent, c.globalEvent);
  }
  for (const char* none : {"", "plain information", "INTP: no place"}) {
    MessageJump j = PlanMessageJump(none, 256, 30);
    EXPECT_FALSE(j.located) << none;
    EXPECT_FALSE(j.Jumps()) << none;
  }
  EXPECT_FALSE(PlanMessageJump(nullptr, 256, 30).located);
}

TEST(ErrorsTabClicks, SecondLeftReleaseWithinTheTimerActsLikeARightClick) {
  MessageClickTimer t;
  EXPECT_TRUE(t.Release(true));
  // Lets more than 200 ms pass, so the next left release counts as a first one.
  t.Tick(250);
  EXPECT_FALSE(t.Release(false));   // first left release
  t.Tick(150);
  EXPECT_TRUE(t.Release(false));    // second within 200 ms of main-loop time
  t.Tick(200);
  EXPECT_FALSE(t.Release(false));   // the timer ran out
}

TEST(ErrorsTabCounters, ErrorFramesCountFromTheLastReset) {
  FrameCounterBase base;
  EXPECT_EQ(base.Since(5), 5u);
  base.Reset(5);
  EXPECT_EQ(base.Since(5), 0u);
  EXPECT_EQ(base.Since(8), 3u);
  // Unsigned arithmetic carries the difference over the wrap: 1 - 0xFFFFFFFF gives 2.
  base.Reset(0xFFFFFFFFu);
  EXPECT_EQ(base.Since(1), 2u);   // the layer's counter wraps
}

}  // namespace
