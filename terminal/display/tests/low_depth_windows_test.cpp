// Windows and stroke texts at every colour depth: the virtual keyboard, a message box, a table's
// scroll bar and stroke-font texts (of a display line and of a polyline) draw the same pixels at 1,
// 4 and 8 bits per pixel as at 16, as the emulator shows them. On a screen of 128 x 64 the virtual
// keyboard's keys have the room their labels need.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "terminal/display/message_box.h"
#include "terminal/display/table.h"
#include "terminal/display/tests/element_page_support.h"
#include "terminal/display/virtual_keyboard.h"
#include "terminal/display/window_manager.h"

namespace {

struct Rect {
  int x1, y1, x2, y2;
};

// Pixels in a rectangle that differ from its most common colour (the face of the window or box, the
// page behind a text): frames, grid lines, labels and glyphs.
std::vector<bool> InkMask(const HarnessImage& img, const Rect& r) {
  std::map<std::tuple<int, int, int>, int> counts;
  auto at = [&](int x, int y) {
    const uint8_t* p = &img.rgb[size_t(y * img.width + x) * 3];
    return std::make_tuple(int(p[0]), int(p[1]), int(p[2]));
  };
  for (int y = r.y1; y <= r.y2; ++y)
    for (int x = r.x1; x <= r.x2; ++x) ++counts[at(x, y)];
  std::tuple<int, int, int> face{};
  int most = -1;
  for (const auto& [colour, n] : counts)
    if (n > most) most = n, face = colour;
  std::vector<bool> mask;
  for (int y = r.y1; y <= r.y2; ++y)
    for (int x = r.x1; x <= r.x2; ++x) mask.push_back(at(x, y) != face);
  return mask;
}

Rect WindowRect(const MWin_Window* w) {
  int x = 0, y = 0;
  MWin_GetAbsolutePos(w, &x, &y);
  return {x, y, x + w->width - 1, y + w->height - 1};
}

struct WindowCase {
  const char* name;
  std::string events;    // record lines before the page (what opens the window)
  std::string line;      // the page's display line
  Rect (*area)();        // where the window or text is, once it is shown
};

const std::string kOpenAfterASecond = "e ev=\"tv0==65535\",re=\"ts0(1)\"\n";

const WindowCase kWindows[] = {
    {"virtual keyboard", kOpenAfterASecond + "e ev=\"t0\",re=\"vkey.show(3)\"\n", "d xp=10,yp=10,fs=\"Page\"\n",
     [] {
       const VKey_Control* vk = VKey_Default();
       EXPECT_NE(MWin_IsWindowVisible(&vk->window), 0) << "the keyboard is shown";
       return WindowRect(&vk->window);
     }},
    {"message box", kOpenAfterASecond + "e ev=\"t0\",re=\"popup(\\\"Hello box\\\")\"\n", "d xp=10,yp=10,fs=\"Page\"\n",
     [] {
       const MessageBoxRect b = MessageBox_GetRect();
       return Rect{b.x1, b.y1, b.x2, b.y2};
     }},
    {"scroll bar", "",
     "d xp=10,yp=10,wp=300,hp=200,fs=\"\\table(tab,rc=30,cc=2,lw=1,fr=1,ss=2)\"\n",
     [] {
       const MWin_Window* bar = Table_ScrollBarWindow(0, 1);
       EXPECT_NE(bar, nullptr) << "the table has its vertical bar";
       return bar ? WindowRect(bar) : Rect{0, 0, 0, 0};
     }},
    {"stroke text of a display line", "", "d xp=10,yp=20,fs=\"\\f(21)Abc Stroke\"\n", [] { return Rect{0, 10, 200, 60}; }},
    {"stroke text of a polyline", "", "d xp=10,yp=20,fs=\"\\li(0,0,font=2,\\\"Poly\\\")\"\n",
     [] { return Rect{0, 10, 120, 60}; }},
};

TEST(LowDepthWindows, DrawTheSamePixelsAtEveryDepth) {
  const char* kScript = "var\n  tTable tab;\nendvar\n";
  for (const WindowCase& w : kWindows) {
    SCOPED_TRACE(w.name);
    const std::string app = ElementApp({w.line}, w.events, std::string(w.line).find("table") != std::string::npos ? kScript : "");
    std::vector<bool> reference;
    int referenceInk = 0;
    for (int bpp : {16, 8, 4, 1}) {
      SCOPED_TRACE(std::to_string(bpp) + " bpp");
      ElementPages shown;
      shown.Boot(app, ScreenCase{320, 240, bpp});
      Harness_Tick(30);   // the reactions open their window after a second
      const Rect r = w.area();
      ASSERT_LT(r.x1, r.x2);
      ASSERT_LT(r.y1, r.y2);
      const std::vector<bool> mask = InkMask(Harness_Screen(), r);
      int ink = 0, common = 0;
      for (size_t i = 0; i < mask.size(); ++i) {
        ink += mask[i];
        if (bpp != 16) common += mask[i] && reference[i];
      }
      if (bpp == 16) {
        reference = mask;
        referenceInk = ink;
        ASSERT_GT(ink, 40) << "drawn at 16 bpp";
        continue;
      }
      // The same frames, lines and glyphs: nearly every pixel of the 16-bpp picture, and not more.
      EXPECT_GE(common, referenceInk * 9 / 10) << ink << " pixels drawn, " << referenceInk << " at 16 bpp";
      EXPECT_LE(ink, referenceInk * 11 / 10 + 10);
    }
  }
}

TEST(LowDepthWindows, KeyboardRowsHaveRoomOnASmallScreen) {
  for (int layout : {2, 3, 4, 0}) {
    SCOPED_TRACE("layout " + std::to_string(layout));
    ElementPages shown;
    shown.Boot(ElementApp({"d xp=0,yp=0,fs=\"Page\"\n"}), ScreenCase{128, 64, 1});
    VKey_Control* vk = VKey_Default();
    VKey_SetLayout(vk, layout);
    MWin_ShowWindow(&vk->window, 5);
    Harness_Tick(2);
    const MWin_Window& w = vk->window;
    ASSERT_LE(w.y + w.height, 64) << "on the screen";
    const int top = layout >= 2 ? vk->editLineHeight : 0;
    const int keyHeight = (w.clientHeight - top) / vk->rows;
    EXPECT_GE(keyHeight, 8) << "a key holds a label of the smallest font";
    if (layout >= 2) {
      // The edit line stands inside the area above the keys and is not squeezed away.
      const MWin_Window& e = vk->edit.window;
      EXPECT_GE(e.height, 12);
      EXPECT_LE(e.y + e.height, top);
    }
    // Every key's label is drawn inside its cell: the key rows are not empty.
    const Rect r = WindowRect(&w);
    const std::vector<bool> mask = InkMask(Harness_Screen(), Rect{r.x1, r.y1 + w.clientTop + top, r.x2, r.y2});
    int ink = 0;
    for (bool b : mask) ink += b;
    EXPECT_GT(ink, 200) << "grid and labels";
  }
}

}  // namespace
