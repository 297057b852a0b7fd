// The system screens as the emulator shows them: each screen entered through the menu keeps its
// text on the frame buffer while it is open, not only in the menu engine's text copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "terminal/core/main_task.h"
#include "terminal/core/trace_history.h"
#include "terminal/core/terminal_screens.h"
#include "terminal/system/error_history.h"
#include "terminal/system/tests/system_screen_fixture.h"

namespace {

class SystemScreenPixels : public SystemScreenTest {
 protected:
  SystemScreenPixels() : SystemScreenTest("sysscreens_") {}

  // Pixels that differ from the screen's most common colour in the rows above the dialog buttons.
  static int InkAboveButtons() {
    HarnessImage img = Harness_Screen();
    const int rows = img.height * 3 / 4;
    auto pixel = [&](int x, int y) {
      const uint8_t* p = &img.rgb[size_t(y * img.width + x) * 3];
      return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    int background = pixel(img.width - 1, 0);
    int ink = 0;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < img.width; ++x) ink += pixel(x, y) != background;
    return ink;
  }
  void DumpIfAsked(const std::string& name) {
    if (const char* dir = std::getenv("VISTREL_SCREEN_DUMPS")) Harness_WritePng((std::string(dir) + "/" + name + ".png").c_str());
  }
  // Enters a screen by its menu path, and checks that it still shows text 1 and 2 s later.
  void ExpectStaysDrawn(const std::string& name, std::initializer_list<const char*> path) {
    MainTask_SetSysMenuRequest(1);
    Harness_Tick(2);
    ASSERT_EQ(SysMenuState(), 1);
    DumpIfAsked(name + "_menu");
    for (const char* label : path) Choose(label);
    Harness_Tick(1);
    int first = InkAboveButtons();
    DumpIfAsked(name + "_1");
    EXPECT_GT(first, 200) << name << " draws its text";
    for (int second = 1; second <= 2; ++second) {
      Harness_Tick(20);
      DumpIfAsked(name + "_" + std::to_string(second + 1));
      EXPECT_GT(InkAboveButtons(), first / 2) << name << " still shows its text after " << second << " s";
    }
    for (int i = 0; i < 4 && SysMenuState() != 0; ++i) Press(27, 3);   // ESC leaves each of them
    ASSERT_EQ(SysMenuState(), 0) << name;
  }
};

TEST_F(SystemScreenPixels, ScreensStayDrawnUntilLeft) {
  ExpectStaysDrawn("date", {"System Setup", "Date and Time"});
  for (int i = 0; i < 5; ++i) ErrHist_Add(2, "Something went wrong in a test");
  ExpectStaysDrawn("errors", {"Diagnostics", "Error History"});
  // The trace screen shows whatever the history holds; a fresh process holds only the start's few
  // lines, so the test writes its own rather than rely on what earlier tests traced.
  for (int i = 0; i < 10; ++i) TraceHist_Printf(1, "Trace line %d written by the test", i);
  ExpectStaysDrawn("trace", {"Diagnostics", "TRACE History"});
  ExpectStaysDrawn("version", {"Diagnostics", "Show version info"});
}

}  // namespace
