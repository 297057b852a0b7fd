// element_page_support.h — applications written as text and booted in the headless harness on a
// screen of a given size and colour depth, one element per page, and what a page drew: the screen
// as the emulator shows it and the box its ink covers.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "terminal/core/terminal_constants.h"
#include "terminal/display/page_state.h"
#include "terminal/host/sim_host.h"
#include "tests/support/terminal_harness.h"

// The screens and depths an element is walked on: its design size, a larger and a smaller screen
// of another aspect, and the four colour depths.
struct ScreenCase {
  int width, height, bpp;
};
inline const ScreenCase kElementScreens[] = {{320, 240, 16}, {320, 240, 8}, {320, 240, 4}, {320, 240, 1},
                                             {800, 480, 16}, {160, 120, 1}};

// An application designed for 320 x 240: `variables` and `extra` are record lines, each page the
// display lines that follow its header, `script` the script's source (none when empty).
inline std::string ElementApp(const std::vector<std::string>& pages, const std::string& variables = "",
                              const std::string& script = "", const std::string& extra = "") {
  std::string app = "Description=\"elements\"\nt display_type=16\nt display_width=320\nt display_height=240\n"
                    "t touch_panel_s=1\nt nr_display_pages=" + std::to_string(pages.size()) + "\n" + variables;
  for (size_t i = 0; i < pages.size(); ++i)
    app += "p" + std::to_string(i) + " pn=\"P" + std::to_string(i) + "\",dw=320,dh=240\n" + pages[i];
  app += extra;
  if (!script.empty()) app += "\\___begin_script___\n" + script + "\\___end_script___\n";
  return app;
}

// Boots the application on a screen of the case's size and depth; page 0 is shown.
class ElementPages {
 public:
  ~ElementPages() { Shutdown(); }
  void Boot(const std::string& app, const ScreenCase& screen) {
    path_ = (std::filesystem::temp_directory_path() /
             ("elements_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".rxb"))
                .string();
    std::ofstream(path_) << app;
    HarnessBootOptions boot;
    boot.appFile = path_.c_str();
    ASSERT_EQ(Harness_Boot(boot), 1);
    booted_ = true;
    TerminalConstants.display_width = uint16_t(screen.width);
    TerminalConstants.display_height = uint16_t(screen.height);
    TerminalConstants.display_type = uint16_t(screen.bpp);
    UpdateLcdFromTerminalConstants();
    RequestFullRedraw();
    Harness_Tick(2);
    Show(0);
  }
  // Switches to a page (adapted to the screen) and lets it draw.
  void Show(int page) {
    RequestPageSwitch(page, "test");
    Harness_Tick(3);
    ASSERT_EQ(CurrentPageNumber(), page);
  }
  void Shutdown() {
    if (!booted_) return;
    Harness_Shutdown();
    booted_ = false;
    std::remove(path_.c_str());
  }

 private:
  std::string path_;
  bool booted_ = false;
};

struct InkBox {
  int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
  bool Empty() const { return x2 < x1; }
};

// The box of every pixel whose colour differs from the bottom right corner's (the page's background
// where no element is drawn).
inline InkBox InkExtent(const HarnessImage& img) {
  InkBox b;
  auto at = [&](int x, int y) { return &img.rgb[size_t(y * img.width + x) * 3]; };
  const uint8_t* bg = at(img.width - 1, img.height - 1);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const uint8_t* p = at(x, y);
      if (p[0] == bg[0] && p[1] == bg[1] && p[2] == bg[2]) continue;
      if (x < b.x1) b.x1 = x;
      if (y < b.y1) b.y1 = y;
      if (x > b.x2) b.x2 = x;
      if (y > b.y2) b.y2 = y;
    }
  return b;
}

// Everything drawn lies in the box (x, y, width, height), a wide pen reaching `spill` pixels past it.
inline void ExpectInkInside(const InkBox& ink, int x, int y, int width, int height, int spill = 0) {
  ASSERT_FALSE(ink.Empty()) << "something is drawn";
  EXPECT_GE(ink.x1, x - spill);
  EXPECT_GE(ink.y1, y - spill);
  EXPECT_LE(ink.x2, x + width - 1 + spill);
  EXPECT_LE(ink.y2, y + height - 1 + spill);
}

// A display variable's value as a whole number.
inline int ReadIntVariable(const char* name) {
  std::string text;
  EXPECT_TRUE(Harness_ReadVariable(name, &text)) << name;
  return std::atoi(text.c_str());
}

// A length of the 320 x 240 design on a screen of another size, as the page adaptation scales it.
inline int ScaledX(int v, const ScreenCase& s) { return int(int64_t(v) * s.width / 320); }
inline int ScaledY(int v, const ScreenCase& s) { return int(int64_t(v) * s.height / 240); }

inline std::string CaseName(const ScreenCase& s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height) + "@" + std::to_string(s.bpp);
}

// Boots the application on every screen case and shows its pages in turn: `check` (screen, page)
// looks at each page as it is drawn, `compare` (screen, pictures of all pages, the booted pages) at
// all of them afterwards.
template <class Check, class Compare>
void ForEveryScreen(const std::string& app, int pages, Check check, Compare compare) {
  for (const ScreenCase& s : kElementScreens) {
    SCOPED_TRACE(CaseName(s));
    ElementPages shown;
    shown.Boot(app, s);
    std::vector<HarnessImage> pictures;
    for (int i = 0; i < pages; ++i) {
      SCOPED_TRACE("page " + std::to_string(i));
      shown.Show(i);
      check(s, i);
      pictures.push_back(Harness_Screen());
    }
    compare(s, pictures, shown);
  }
}
