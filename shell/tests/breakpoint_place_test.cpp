/*
 * Checks which tab, line and page the event breakpoint and the data breakpoint are shown at, and
 * that clearing the event breakpoint changes the counter.
 */
#include <gtest/gtest.h>

#include "terminal/host/sim_host.h"
#include "shell/breakpoint_place.h"

namespace {

TEST(BreakpointPlace, EventAndDataBreakpointsPointAtTheirEvents) {
  ClearEventBreakpoint();
  EXPECT_EQ(EventBreakpointPlace().tab, BreakpointPlace::NONE);
  struct Case { int page, event, tab, line, globalEvent; };
  // Page -1 means a global event, which has no line. Event 150 still leads to the page's events
  // but gets line -1, unlike event 12.
  const Case events[] = {{-1, 7, BreakpointPlace::GLOBAL_EVENTS, -1, 7},
                         {3, 12, BreakpointPlace::PAGE_EVENTS, 12, -1},
                         {3, 150, BreakpointPlace::PAGE_EVENTS, -1, -1}};
  for (const Case& c : events) {
    SetEventBreakpoint(c.page, c.event);
    BreakpointPlace p = EventBreakpointPlace();
    EXPECT_EQ(p.tab, c.tab) << c.event;
    EXPECT_EQ(p.line, c.line) << c.event;
    EXPECT_EQ(p.globalEvent, c.globalEvent) << c.event;
    EXPECT_EQ(p.page, -1) << "the event breakpoint keeps the current page";
  }

  // A data breakpoint on a page event shows that page, whatever the event breakpoint says.
  BreakpointPlace d = DataBreakpointPlace(-1, 4, 9);
  EXPECT_EQ(d.tab, BreakpointPlace::PAGE_EVENTS);
  EXPECT_EQ(d.page, 4);
  EXPECT_EQ(d.line, 9);
  EXPECT_TRUE(d.variablesGrid);
  // A global event takes precedence over the page and line given with it.
  d = DataBreakpointPlace(2, 4, 9);
  EXPECT_EQ(d.tab, BreakpointPlace::GLOBAL_EVENTS);
  EXPECT_EQ(d.globalEvent, 2);
  EXPECT_EQ(DataBreakpointPlace(-1, -1, -3).line, -1);

  int before = BreakpointChangeCounter;
  ClearEventBreakpoint();
  EXPECT_NE(BreakpointChangeCounter, before);
}

}  // namespace
