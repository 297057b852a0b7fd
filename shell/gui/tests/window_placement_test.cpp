// Where a window without a place of its own opens: clear of the main window's head and of the
// windows that stay on top (the LCD emulator), giving way down to its minimum size where its full
// size has no such place.
#include <gtest/gtest.h>

#include <vector>

#include "shell/gui/window_placement.h"

namespace {
bool Meet(const PlacementRect& a, const PlacementRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
bool Touch(const PlacementRect& a, const PlacementRect& b) {
  return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}
}  // namespace

TEST(WindowPlacement, AWindowGivesWayToTheEmulatorWhereItsSizeLeavesNoPlace) {
  // A 1920 x 1080 screen as a first start leaves it: the main window, its head down to the tab row,
  // and the LCD emulator right of it.
  const PlacementRect area{0, 0, 1920, 1080}, main{204, 171, 1024, 723}, emulator{1236, 191, 485, 423};
  const int headBottom = 255;
  const PlacementRect head{main.x, main.y, main.w, headBottom - main.y};
  struct Case {
    const char* what;
    int w, h, minW, minH;
    bool clearOfEmulator;   // a place clear of it exists at the minimum size
  } cases[] = {
      {"the CAN simulator: too wide beside, too tall below the emulator", 1300, 625, 900, 400, true},
      {"a small window: its own size", 500, 400, 200, 100, true},
      {"a window that cannot give way enough", 1800, 900, 1800, 900, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlacementRect r = ChooseWindowPlace(c.w, c.h, c.minW, c.minH, area, main, headBottom, {emulator});
    EXPECT_GE(r.w, c.minW);
    EXPECT_GE(r.h, c.minH);
    EXPECT_LE(r.w, c.w);
    EXPECT_LE(r.h, c.h);
    EXPECT_TRUE(r.x >= area.x && r.y >= area.y && r.x + r.w <= area.x + area.w && r.y + r.h <= area.y + area.h);
    EXPECT_TRUE(Touch(r, main)) << r.x << "," << r.y;
    if (!c.clearOfEmulator) continue;
    EXPECT_FALSE(Meet(r, emulator)) << r.x << "," << r.y << " " << r.w << "x" << r.h;
    EXPECT_FALSE(Meet(r, head)) << r.x << "," << r.y << " " << r.w << "x" << r.h;
    // It gives way no more than the emulator asks: as wide as the room left of it, or its own size.
    if (c.w * c.h > 600 * 600) EXPECT_EQ(r.w, emulator.x - area.x);
    else EXPECT_TRUE(r.w == c.w && r.h == c.h);
  }
}
