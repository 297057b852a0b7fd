#include <gtest/gtest.h>

#include <string>

#include "debug/lcd_emu_layout.h"
#include "terminal/core/terminal_constants.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {
LcdEmuLayoutIn Photo(int clientW, int photoW, bool scroll) {
  LcdEmuLayoutIn in{};
  in.emuW = 320;
  in.emuH = 240;
  in.clientW = clientW;
  in.clientH = 2000;
  in.photoW = photoW;
  in.photoH = 300;
  in.scrollWhenTooLarge = scroll;
  return in;
}
}  // namespace

TEST(LcdEmuLayout, ZoomWithAPhoto) {
  EXPECT_EQ(LcdEmu_Layout(Photo(330, 320, false)).zoomX, 16);
  LcdEmuLayoutOut shrink = LcdEmu_Layout(Photo(330, 600, false));
  EXPECT_EQ(shrink.zoomX, 8);
  EXPECT_FALSE(shrink.scrollBars);
  LcdEmuLayoutOut scroll = LcdEmu_Layout(Photo(330, 600, true));
  EXPECT_EQ(scroll.zoomX, 16);
  EXPECT_TRUE(scroll.scrollBars);
  // 28 snaps to 32 (200 %), 27 to 16
  EXPECT_EQ(LcdEmu_Layout(Photo(562, 320, false)).zoomX, 32);   // 560*16/320 = 28
  EXPECT_EQ(LcdEmu_Layout(Photo(542, 320, false)).zoomX, 16);   // 540*16/320 = 27
}

TEST(LcdEmuLayout, SmallDisplayWithoutPhotoGetsAtLeastDoubleSize) {
  LcdEmuLayoutIn in{};
  in.emuW = 32;
  in.emuH = 16;
  in.clientW = 40;
  in.clientH = 40;
  in.allowMinimumZoom = true;
  LcdEmuLayoutOut out = LcdEmu_Layout(in);
  EXPECT_GE(out.zoomX, 32);
  EXPECT_GE(out.zoomY, 32);
  EXPECT_EQ(out.imageW, (32 * out.zoomX + 15) / 16);
}

// A window of any shape shows the display with square pixels: the smaller zoom in both directions.
TEST(LcdEmuLayout, WithoutPhotoTheZoomIsEven) {
  struct Case {
    int clientW, clientH, zoom;
  } cases[] = {{684, 315, 21}, {315 * 4 / 3, 2000, 21}, {640, 480, 32}, {1000, 240, 16}};
  for (const Case& c : cases) {
    LcdEmuLayoutIn in{};
    in.emuW = 320;
    in.emuH = 240;
    in.clientW = c.clientW;
    in.clientH = c.clientH;
    LcdEmuLayoutOut out = LcdEmu_Layout(in);
    EXPECT_EQ(out.zoomX, c.zoom) << c.clientW << "x" << c.clientH;
    EXPECT_EQ(out.zoomY, c.zoom) << c.clientW << "x" << c.clientH;
  }
}

TEST(LcdEmuLayout, LcdAreaOfAPhotoFromItsCentre) {
  // A 40 x 30 photo, grey frame, a black display area from (10, 5) to (29, 24).
  std::vector<uint32_t> photo(40 * 30, 0x808080);
  for (int y = 5; y <= 24; ++y)
    for (int x = 10; x <= 29; ++x) photo[size_t(y) * 40 + x] = 0;
  int x1, y1;
  LcdEmu_FindLcdArea(photo.data(), 40, 30, &x1, &y1);
  EXPECT_EQ(x1, 9);   // the first pixel of another colour
  EXPECT_EQ(y1, 4);
  std::vector<uint32_t> plain(40 * 30, 0);
  LcdEmu_FindLcdArea(plain.data(), 40, 30, &x1, &y1);
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(y1, 0);
}

TEST(LcdEmuLayout, NamesPositionsCaptionAndInterval) {
  EXPECT_EQ(LcdEmu_DefaultBackgroundName("/opt", 128, 128), "/opt/backgrounds/lcdsim_128_64.bmp");
  EXPECT_EQ(LcdEmu_DefaultBackgroundName("/opt", 800, 480), "/opt/backgrounds/lcdsim_800_480.bmp");
  int left = 10000, top = -100;
  LcdEmu_LimitPosition(&left, &top, 0, 0, 1919, 1079);
  EXPECT_EQ(left, 1887);
  EXPECT_EQ(top, -5);
  EXPECT_EQ(LcdEmu_CaptionWithZoom("Sim: page 1", 32, 16), "Sim: page 1 [x:200 %, y:100 %]");
  EXPECT_EQ(LcdEmu_NextTimerInterval(250, 100), 250);
  EXPECT_EQ(LcdEmu_NextTimerInterval(60, 250), 100);
}

TEST(LcdEmuLayout, PlaceBesideAMainWindowThatStays) {
  const LcdEmuRect screen{0, 0, 1920, 1040};
  struct Case {
    LcdEmuRect main;
    int w, h, x, y;
  } cases[] = {
      {{0, 0, 800, 600}, 480, 400, 808, 0},          // room on the right
      {{1200, 100, 700, 600}, 480, 400, 712, 100},   // none on the right: on the left
      {{100, 900, 1700, 300}, 480, 400, 1320, 492},  // room on neither side: above it
      {{0, 0, 800, 600}, 2400, 400, 0, 608},         // wider than the screen: below it, from the left edge
  };
  for (const Case& c : cases) {
    LcdEmuPlacement p = LcdEmu_PlaceBeside(c.main, c.w, c.h, screen, false);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.main.x, c.main.x);
    EXPECT_EQ(p.main.y, c.main.y);
  }
  // A second screen to the right of the first: the window stays on the main window's screen.
  LcdEmuPlacement p = LcdEmu_PlaceBeside({1920, 50, 600, 500}, 480, 400, {1920, 0, 1280, 1000}, false);
  EXPECT_EQ(p.x, 2528);
  EXPECT_EQ(p.y, 50);
}

// A first start (the main window centred, 1026 x 725 with its frame, the emulator 735 x 425): side
// by side where the screen is wide enough, one above the other where it is high enough, else the
// main window in the top left corner and the emulator in the bottom right one, clear of the main
// window's menus and tabs and covering as little of it as the screen allows.
TEST(LcdEmuLayout, AFirstStartPlacesBothWindowsWhereTheScreenHasRoom) {
  struct Case {
    int sw, sh;
    int mainX, mainY, x, y;
  } cases[] = {
      {2560, 1440, 395, 357, 1429, 357},   // side by side, the pair in the middle
      {1100, 1300, 37, 71, 328, 804},      // one above the other
      {1600, 1000, 0, 0, 865, 575},        // no room: 161 x 150 pixels of the main window covered
      {1280, 800, 0, 0, 545, 375},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh));
    const LcdEmuRect centred{(c.sw - 1026) / 2, (c.sh - 725) / 2, 1026, 725};
    LcdEmuPlacement p = LcdEmu_PlaceBeside(centred, 735, 425, {0, 0, c.sw, c.sh}, true);
    EXPECT_EQ(p.main.x, c.mainX);
    EXPECT_EQ(p.main.y, c.mainY);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_LE(p.x + 735, c.sw);
    EXPECT_LE(p.y + 425, c.sh);
    const bool overlapsTop = p.x < p.main.x + 1026 && p.x + 735 > p.main.x && p.y < p.main.y + 110;
    EXPECT_FALSE(overlapsTop) << "the emulator covers the main window's menus and tabs";
  }
}

namespace {
bool Meets(const LcdEmuRect& a, const LcdEmuRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Whether the screen has a place for a w x h window that meets none of the rectangles: tried on a
// grid of 16 pixels and along the screen's right and lower edges.
bool FreePlaceExists(const LcdEmuRect& s, int w, int h, const std::vector<LcdEmuRect>& keepFree) {
  if (w > s.w || h > s.h) return false;
  std::vector<int> xs, ys;
  for (int x = s.x; x < s.x + s.w - w; x += 16) xs.push_back(x);
  for (int y = s.y; y < s.y + s.h - h; y += 16) ys.push_back(y);
  xs.push_back(s.x + s.w - w);
  ys.push_back(s.y + s.h - h);
  for (int x : xs)
    for (int y : ys) {
      bool free = true;
      for (const LcdEmuRect& r : keepFree) free = free && !Meets({x, y, w, h}, r);
      if (free) return true;
    }
  return false;
}
}  // namespace

// Every display of the hardware table at the zooms of whole steps, on the screens users have, beside
// a main window where a first start puts it, where a user left it (in the middle, where a first
// start with the default emulator put it, at the right edge, in the top left corner, maximised) and
// with a CAN simulator window and a watch window open or not: the emulator lies on the screen where
// it fits, and it covers nothing of the main window and the other windows where the screen has such
// a place, else nothing of the main window where it has such a place, else nothing of the main
// window's top (menus and tabs) where it has such a place. Last, the one free place is between two
// other windows, beside none of the screen's corners.
TEST(LcdEmuLayout, TheEmulatorCoversNothingItCanLeaveFree) {
  std::vector<std::pair<int, int>> displays;
  for (int i = 0; i < HW_PROFILE_COUNT; ++i) {
    const std::pair<int, int> size{HardwareProfileTable[i].width, HardwareProfileTable[i].height};
    if (std::find(displays.begin(), displays.end(), size) == displays.end()) displays.push_back(size);
  }
  ASSERT_FALSE(displays.empty());
  const std::pair<int, int> screens[] = {{1920, 1080}, {1600, 1000}, {1280, 1024}};
  for (const auto& [sw, sh] : screens) {
    const LcdEmuRect s{0, 0, sw, sh - 40};   // a panel at the bottom
    struct Main {
      const char* where;
      LcdEmuRect rect;
      bool mayMove;
    } mains[] = {{"first start", {(s.w - 1026) / 2, (s.h - 725) / 2, 1026, 725}, true},
                 {"middle", {(s.w - 1026) / 2, (s.h - 725) / 2, 1026, 725}, false},
                 {"where a first start left it", {std::max(0, (s.w - 1516) / 2), (s.h - 725) / 2, 1026, 725}, false},
                 {"right edge", {s.w - 1026 - 10, 40, 1026, 725}, false},
                 {"top left", {0, 0, 1026, 725}, false},
                 {"maximised", s, false}};
    for (const auto& [dw, dh] : displays)
      for (int zoom = 1; zoom <= 4; ++zoom)
        for (const Main& m : mains)
          for (int open = 0; open < 3; ++open) {
            // The picture with the window's bottom panel and frame; the panel keeps it 390 wide.
            const int w = std::max(dw * zoom + 10, 390), h = dh * zoom + 120;
            std::vector<LcdEmuRect> others;
            if (open >= 1) others.push_back({s.w - 1302, s.h - 625, 1302, 625});
            if (open >= 2) others.push_back({s.w - 400, 0, 400, 250});
            const LcdEmuPlacement p = LcdEmu_PlaceBeside(m.rect, w, h, s, m.mayMove, others);
            SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + ", display " + std::to_string(dw) + "x" +
                         std::to_string(dh) + " at " + std::to_string(zoom) + "x, main window " + m.where +
                         (open >= 1 ? ", CAN simulator open" : "") + (open >= 2 ? ", watch window open" : "") + ": emulator at " + std::to_string(p.x) + "," +
                         std::to_string(p.y) + " (" + std::to_string(w) + "x" + std::to_string(h) + ")");
            const LcdEmuRect at{p.x, p.y, w, h};
            if (w <= s.w) EXPECT_TRUE(p.x >= s.x && p.x + w <= s.x + s.w);
            if (h <= s.h) EXPECT_TRUE(p.y >= s.y && p.y + h <= s.y + s.h);
            EXPECT_TRUE(p.main.x >= s.x && p.main.y >= s.y) << "the main window moved off the screen";
            const LcdEmuRect top{p.main.x, p.main.y, p.main.w, std::min(p.main.h, 110)};
            std::vector<LcdEmuRect> all = others;
            all.push_back(p.main);
            if (FreePlaceExists(s, w, h, all)) {
              for (const LcdEmuRect& r : all) EXPECT_FALSE(Meets(at, r)) << "covers " << r.x << "," << r.y;
            } else if (FreePlaceExists(s, w, h, {p.main})) {
              EXPECT_FALSE(Meets(at, p.main)) << "covers the main window";
            } else if (FreePlaceExists(s, w, h, {top})) {
              EXPECT_FALSE(Meets(at, top)) << "covers the main window's menus and tabs";
            }
          }
  }
  const LcdEmuRect s{0, 0, 1920, 1040}, main{0, 0, 1026, 725};
  const std::vector<LcdEmuRect> others = {{1030, 0, 890, 100}, {600, 500, 1320, 540}};
  const LcdEmuPlacement p = LcdEmu_PlaceBeside(main, 480, 380, s, false, others);
  const LcdEmuRect at{p.x, p.y, 480, 380};
  EXPECT_FALSE(Meets(at, main) || Meets(at, others[0]) || Meets(at, others[1])) << "emulator at " << p.x << "," << p.y;
}
