// The touch driver's pen messages and the gesture recogniser, alone and through the input pump.
#include <gtest/gtest.h>

#include <vector>

#include "terminal/core/events.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/main_task.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/message_box.h"
#include "terminal/system/bios.h"
#include "terminal/system/touch.h"
#include "tests/support/terminal_harness.h"

namespace {

struct Point {
  int x, y;
};

// Fills just the fields GEST_Track reads: code, time and the two coordinates. The other two stay
// 0.
InputMessage Pen(int code, int x, int y, uint32_t tick) { return {code, 0, tick, 0, x, y}; }

// Feeds a stroke with one point every `step` ticks (10 ms) and returns the code at pen-up.
int32_t Stroke(const std::vector<Point>& points, uint32_t step, uint32_t start = 1000) {
  uint32_t t = start;
  InputMessage m = Pen(MSG_PENDOWN, points[0].x, points[0].y, t);
  GEST_Track(&m);
  for (size_t i = 1; i < points.size(); ++i) {
    t += step;
    m = Pen(MSG_PENMOVE, points[i].x, points[i].y, t);
    GEST_Track(&m);
  }
  // Pen-up has the time of the last point, so a stroke lasts (points - 1) x step ticks.
  m = Pen(MSG_PENUP, points.back().x, points.back().y, t);
  return GEST_Track(&m);
}

// Straight runs between corners, `perSide` points on each run after the first corner.
std::vector<Point> Path(const std::vector<Point>& corners, int perSide) {
  // Each run leaves out its starting corner, which the run before has already added. Three runs of
  // 11 therefore give 34 points and no duplicates.
  std::vector<Point> out{corners[0]};
  for (size_t c = 1; c < corners.size(); ++c)
    for (int i = 1; i <= perSide; ++i)
      out.push_back({corners[c - 1].x + (corners[c].x - corners[c - 1].x) * i / perSide,
                     corners[c - 1].y + (corners[c].y - corners[c - 1].y) * i / perSide});
  return out;
}

// Over the 3 x 3 grid this runs down the left, along the bottom and up the right: cells 1 4 7 8 9
// 6 3, code 0x1478963.
const std::vector<Point> kU = {{0, 0}, {0, 200}, {200, 200}, {200, 0}};

TEST(Touch, PostsMovesBeyondThreePixelsAndPenUpAtTheLastPostedPoint) {
  TOUCH_Init();
  // Messages left in the ring would shift the three that are checked by index below.
  BIOS_SkipMessages(nullptr);
  TOUCH_OnPointer(1, 10, 10);
  TOUCH_OnPointer(1, 11, 11);   // 1 + 1: too little
  TOUCH_OnPointer(1, 12, 11);   // 2 + 1
  TOUCH_OnPointer(1, 13, 12);   // 1 + 1 from the last posted point
  TOUCH_OnPointer(0, 13, 12);
  TOUCH_OnPointer(0, 50, 50);   // released while not pressed
  std::vector<InputMessage> m = Harness_TakeInputMessages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].code, MSG_PENDOWN);
  EXPECT_EQ(m[1].code, MSG_PENMOVE);
  EXPECT_EQ(m[1].param1, 12);
  EXPECT_EQ(m[1].param2, 11);
  EXPECT_EQ(m[2].code, MSG_PENUP);
  EXPECT_EQ(m[2].param1, 12) << "the last posted point, not the release point";
  EXPECT_EQ(m[2].param2, 11);
  TouchState s;
  EXPECT_EQ(TOUCH_GetState(&s), 0);
  EXPECT_EQ(s.rawX, -1);
}

TEST(Gesture, CodesOfStrokes) {
  // The cases sit on both sides of each limit. Twenty moves of 20 ticks last 400 ticks and pass,
  // while 25 ticks each make 500, the first duration refused. The box counts both end pixels, so
  // corners 69 and 8 apart measure 70 + 9 = 79.
  struct Case {
    const char* what;
    std::vector<Point> corners;
    int perSide;
    uint32_t step;
    int32_t code;
  } cases[] = {
      {"left to right, 100 x 10", {{0, 0}, {99, 9}}, 20, 3, 0x123},
      {"the U, 200 x 200 in 1 s", kU, 11, 3, GESTURE_U_CELLS},
      {"down the right side, along the bottom to the left", {{200, 0}, {200, 200}, {0, 200}}, 10, 3,
       GESTURE_RESTORE_KEYBOARD},
      {"4 s", {{0, 0}, {99, 9}}, 20, 20, 0x123},
      {"5 s", {{0, 0}, {99, 9}}, 20, 25, 0},
      {"width + height 79", {{0, 0}, {69, 8}}, 20, 3, 0},
      {"width + height 80", {{0, 0}, {70, 8}}, 20, 3, 0x123},
  };
  for (const Case& c : cases) EXPECT_EQ(Stroke(Path(c.corners, c.perSide), c.step), c.code) << c.what;
}

TEST(Gesture, CloseSamplesWidenTheBoxButAddNoPoint) {
  InputMessage m = Pen(MSG_PENDOWN, 0, 0, 100);
  GEST_Track(&m);
  // One tick is below the 20 ms sampling minimum, so x = 150 moves the right edge of the box and
  // is not stored.
  m = Pen(MSG_PENMOVE, 150, 0, 101);   // 10 ms after the last sample
  GEST_Track(&m);
  EXPECT_EQ(GEST_PointCount(), 1);
  // The time is measured from the last stored point at tick 100, not from the skipped one, which
  // makes 30 ms.
  m = Pen(MSG_PENMOVE, 10, 0, 103);
  GEST_Track(&m);
  EXPECT_EQ(GEST_PointCount(), 2);
  int x, y;
  GEST_GetPoint(1, &x, &y);
  EXPECT_EQ(x, 10);
  m = Pen(MSG_PENUP, 10, 0, 104);
  // Without the skipped sample the box would be 11 + 1 = 12, below the minimum of 80, and the code
  // would be 0. With it a cell is 151 / 3 = 50 wide, so x = 0 and x = 10 share cell 1.
  EXPECT_EQ(GEST_Track(&m), 0x1) << "a box 151 wide: both points in the first cell";
}

struct PumpTest : ::testing::Test {
  void SetUp() override {
    Harness_Boot(HarnessBootOptions{});
    BIOS_SkipMessages(nullptr);
    // Both globals are checked by the tests, so a value from an earlier one would give a false
    // result.
    WindowManagerRequest = 0;
    IntpGestureCode = 0;
  }
  void TearDown() override {
    WindowManagerRequest = 0;   // a request left here would show its window in the next test's boot
    Harness_Shutdown();
  }
  // Posts a stroke through the ring with the tick counter moving 3 ticks per point.
  static void PostStroke(const std::vector<Point>& points) {
    for (size_t i = 0; i < points.size(); ++i) {
      BIOS_PostMessage(1, i == 0 ? MSG_PENDOWN : MSG_PENMOVE, points[i].x, points[i].y);
      // Three ticks are 30 ms, above the sampling minimum, so no point of the stroke is skipped.
      // Each point is pumped before the next is posted.
      TimState.biosTicks += 3;
      ProcessSystemEvents(1);
    }
  }
  // Evaluates the name through the interpreter's expression code, so the test sees what an
  // expression using that name would get.
  static int32_t ReadName(const char* name) {
    IntpCursor = name;
    return CalcSum(0);
  }
};

TEST_F(PumpTest, TheURequestsTheShutdownScreen) {
  PostStroke(Path(kU, 11));
  BIOS_PostMessage(1, MSG_PENUP, 200, 0);
  ProcessSystemEvents(1);
  EXPECT_EQ(WindowManagerRequest, 518);
  // The U is used up by the window request and must not reach the interpreter as a gesture as
  // well.
  EXPECT_EQ(IntpGestureCode, 0);
}

TEST_F(PumpTest, OtherCodesArePostedAsGesturesAndTheTrailComesAndGoes) {
  PostStroke(Path({{0, 0}, {99, 9}}, 20));
  EXPECT_EQ(GestureTrailVisible(), 1) << "more than two points";
  // The counter is compared with its value just before pen-up, since drawing the trail may already
  // have raised it.
  int redraws = MessageBox_RedrawRequests();
  BIOS_PostMessage(1, MSG_PENUP, 99, 9);
  ProcessSystemEvents(1);
  EXPECT_EQ(GestureTrailVisible(), 0);
  EXPECT_EQ(MessageBox_RedrawRequests(), redraws + 1) << "the page is drawn again without the trail";
  EXPECT_EQ(IntpGestureCode, 0x123);
  EXPECT_EQ(ReadName("gesture"), 0x123);
  EXPECT_EQ(WindowManagerRequest, 0);
}

}  // namespace
