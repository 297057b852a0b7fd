// The shutdown window and the five keyboard layouts painted at 16 bpp and compared with their
// reviewed pictures in golden/ (VISTREL_UPDATE_GOLDEN=1 writes them anew; review before commit).
#include "terminal/core/app_data.h"
#include "terminal/display/shutdown_window.h"
#include "terminal/display/tests/golden_compare.h"
#include "terminal/display/tests/window_test_support.h"
#include "terminal/display/virtual_keyboard.h"

#include <cstdio>

namespace {

void CheckScreen(const char* name) {
  MWin_PaintAll();
  int w = LCD_GetWidth(), h = LCD_GetHeight();
  CheckGoldenPicture(name, w, h, FrameToRgb(LCD_FrameBuffer(0), w, h, LCD_BitsPerPixel(), LCD_BytesPerRow(), nullptr, false));
}

TEST_F(WindowTest, ShutdownWindowGolden) {
  APPL_GeneralSettings().options1 &= uint16_t(~1);   // system menu disabled: Setup is greyed
  MWin_ShutdownWnd* s = Shutdown_Default();
  ASSERT_NE(Shutdown_Create(s, -1, -1, -1, -1, nullptr), nullptr);
  MWin_ShowWindow(&s->window, 1);
  MWin_SetFocus(&s->buttons[SDB_KEYBOARD].window);
  CheckScreen("shutdown_window_16bpp");
}

TEST_F(WindowTest, KeyboardLayoutGoldens) {
  VKey_Control* vk = VKey_Default();
  static char buffer[41];
  for (int layout = 0; layout <= 4; ++layout) {
    FreshLcd(320, 240, 16, 0);
    std::snprintf(buffer, sizeof buffer, "Layout %d", layout);
    VKey_SetLayout(vk, layout);
    VKey_Open(vk, "Keyboard", layout >= 2 ? buffer : nullptr, 40, nullptr);
    VKey_Show(vk, -1);
    vk->selRow = 1;
    vk->selCol = 1;
    vk->selectionShown = 1;
    char name[40];
    std::snprintf(name, sizeof name, "keyboard_layout%d_16bpp", layout);
    CheckScreen(name);
  }
}

// On a screen higher than wide the letter and symbol keyboards take their portrait grids (5 x 11).
TEST_F(WindowTest, PortraitKeyboardLayoutGoldens) {
  static char buffer[41];
  for (int layout = 3; layout <= 4; ++layout) {
    FreshLcd(240, 320, 16, 0);
    MWin_Init();   // the window system takes the new screen and makes its keyboard anew for it
    VKey_Control* vk = VKey_Default();
    std::snprintf(buffer, sizeof buffer, "Portrait %d", layout);
    VKey_SetLayout(vk, layout);
    VKey_Open(vk, "Keyboard", buffer, 40, nullptr);
    VKey_Show(vk, -1);
    EXPECT_EQ(vk->portrait, 1) << layout;
    EXPECT_EQ(vk->columns, 5) << layout;
    EXPECT_EQ(vk->rows, 11) << layout;
    vk->selRow = 1;
    vk->selCol = 1;
    vk->selectionShown = 1;
    char name[40];
    std::snprintf(name, sizeof name, "keyboard_layout%d_portrait_16bpp", layout);
    CheckScreen(name);
  }
}

}  // namespace
