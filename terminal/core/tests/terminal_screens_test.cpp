/*
 * Drives the terminal's dialog buttons, dialogs, start-up, run mode and message screens and the
 * system menu, and checks them through button records, key codes, menu states and the pixels of
 * the frame buffer. Each test first sets a display size with Screen, since button positions and
 * fonts depend on it. Input is posted as messages or button commands. Run mode, transfer state,
 * rates and the termination flag are globals shared between tests, so the fixture or the test
 * itself has to put back what it changes.
 */
#include <gtest/gtest.h>

#include <string>

#include "terminal/core/terminal_screens.h"
#include "terminal/display/window_input.h"
#include "terminal/display/tests/golden_compare.h"
#include "tests/support/frame_png.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/core/main_task.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/system/bios.h"
#include "terminal/system/keyboard.h"

namespace {
struct ScreensTest : ::testing::Test {
  void SetUp() override {
    TerminalTerminating = 0;
    CreateMainWindow();
    // Left-over keys and messages are thrown away, because one of them could answer a dialog in
    // the next test.
    while (KBD_GetKey()) {
    }
    BIOS_SkipMessages(nullptr);
  }
  void TearDown() override {
    // While this flag is set, ShowTerminalDialog returns 0 instead of an answer, so it must not
    // carry over.
    TerminalTerminating = 0;
    SysMenu_ClearState();
    RunMode = 0;
  }
  // Sets 16 bits per pixel; the pixel checks in this fixture and in the tests rely on it by
  // stepping two bytes per pixel.
  static void Screen(int w, int h) {
    LCD_SetGeometry(w, h, 16, 0);
    LCD_Init();
  }
  // Whether any pixel of the given rows differs from the background colour at (0, 0) of the row.
  static bool RowsHaveInk(int y1, int y2) {
    // Each row is compared with its own first pixel, so a row in one solid colour counts as empty,
    // and column 0 must be free of text.
    const uint8_t* fb = LCD_FrameBuffer(0);
    int stride = LCD_BytesPerRow();
    for (int y = y1; y <= y2; ++y)
      for (int x = 0; x < LCD_GetWidth(); ++x)
        if (fb[y * stride + 2 * x] != fb[y * stride] || fb[y * stride + 2 * x + 1] != fb[y * stride + 1]) return true;
    return false;
  }
};

TEST_F(ScreensTest, DialogButtonGeometry) {
  Screen(480, 272);
  // A negative x gives the number of buttons sharing the row: 480 / 3 = 160 per place, less 16 for
  // the gap makes 144 wide, and button 2 starts at 2 * 160 + 8 = 328. The y of -1 places the row
  // 33 pixels above the bottom edge.
  SetDialogButton(2, -3, -1, "Cancel", 27, 0, -1);
  const DialogButton* b = GetDialogButton(2);
  EXPECT_EQ(b->width, 144);
  EXPECT_EQ(b->x, 328);
  EXPECT_EQ(b->y, 272 - 33);
  EXPECT_EQ(b->visible, 1);

  Screen(240, 128);
  // A positive position is taken as it is, a null caption becomes a single space, and the 3 turns
  // on both highlight and focus.
  SetDialogButton(0, 10, 5, nullptr, 13, 3, -1);
  b = GetDialogButton(0);
  EXPECT_EQ(b->width, 112);
  EXPECT_EQ(b->x, 10);
  EXPECT_STREQ(b->caption, " ");
  EXPECT_EQ(b->highlight, 1);
  EXPECT_EQ(b->focused, 1);

  SetDialogButton(4, 0, 0, "x", 1, 0, 10);   // ignored
  EXPECT_EQ(GetDialogButton(4), nullptr);
  HideDialogButtons();
  EXPECT_EQ(GetDialogButton(0)->visible, 0);
}

TEST_F(ScreensTest, ButtonCommandsBecomeKeys) {
  Screen(320, 240);
  SetDialogButton(1, -2, -1, "No", 'n', 0, -1);
  // Command ids count up from 12345 for button 0, so 12346 is button 1 and puts its key 'n' in the
  // key queue; -1 means the command was not taken.
  EXPECT_EQ(DialogButtonWndProc(273, 0, 12346), 0);
  EXPECT_EQ(KBD_GetKey(), 'n');
  EXPECT_EQ(DialogButtonWndProc(273, 0, 12345), -1);   // button 0 has no key code
  EXPECT_EQ(DialogButtonWndProc(273, 0, 12349), -1);
  EXPECT_EQ(DialogButtonWndProc(273, 1, 12346), -1);
}

TEST_F(ScreensTest, TerminalDialogRowAndAnswers) {
  Screen(480, 272);
  // Keys are posted before the dialog opens, because the call returns only once it has an answer.
  // It passes over 'x' and takes 'n' as answer 2.
  BIOS_PostMessage(1, MSG_KEYDOWN, 'x', 0);   // other keys go on
  BIOS_PostMessage(1, MSG_KEYDOWN, 'n', 0);
  EXPECT_EQ(ShowTerminalDialog("Format the card", 23), 2);
  EXPECT_EQ(GetDialogButton(0)->visible, 0);   // hidden again after the answer

  BIOS_PostMessage(1, MSG_KEYDOWN, 13, 0);
  EXPECT_EQ(AskAreYouSure("Reset"), 1);
  TerminalTerminating = 1;
  EXPECT_EQ(ShowTerminalDialog("Waiting", 8), 0);
}

TEST_F(ScreensTest, DialogRowIsThreePushButtonsAndATouchAnswers) {
  Screen(480, 272);
  // The row of a YES / No / Cancel dialog: three framed push buttons, painted by the LCD update.
  SetDialogButton(0, -3, -1, "YES", 13, 0, -1);
  SetDialogButton(1, -3, -1, "No", 'n', 0, -1);
  SetDialogButton(2, -3, -1, "Cancel", 27, 0, -1);
  LCD_Update();
  const uint8_t* fb = LCD_FrameBuffer(0);
  // Joins the two bytes of a pixel, low byte first.
  auto pixel = [&](int x, int y) { return fb[y * LCD_BytesPerRow() + 2 * x] | fb[y * LCD_BytesPerRow() + 2 * x + 1] << 8; };
  // The left edges of the three buttons. Each is 144 wide, so x + 150 lies in the gap.
  for (int x : {8, 168, 328}) {
    EXPECT_EQ(pixel(x + 1, 272 - 33 + 1), 0x0000) << x;     // the frame
    EXPECT_EQ(pixel(x + 4, 272 - 33 + 4), 0xC61F) << x;     // the face
    EXPECT_NE(pixel(x + 150, 272 - 33 + 4), 0xC61F) << x;   // the gap after it
  }
  HideDialogButtons();
  // A touch on the middle of "No" answers as the key 'n' does.
  BIOS_SkipMessages(nullptr);
  // Button 1 starts at 168 and is 144 wide, so 168 + 72 is its middle.
  BIOS_PostMessage(1, MSG_PENDOWN, 168 + 72, 272 - 33 + 14);
  BIOS_PostMessage(1, MSG_PENUP, 168 + 72, 272 - 33 + 14);
  EXPECT_EQ(ShowTerminalDialog("Format the card", 7), 2);
  // The dialog has used up the 'n' that the touch produced, so no key is left for the caller.
  EXPECT_EQ(KBD_GetKey(), 0);
  EXPECT_EQ(MWin_GetFocus(), nullptr);   // the hidden row gave the focus back
}

TEST_F(ScreensTest, StartupScreenTitleDependsOnTheWidth) {
  Screen(160, 80);
  ShowStartupScreen(0);
  EXPECT_EQ(LcdState.font.current, Font6x8);
  EXPECT_TRUE(RowsHaveInk(0, 15));
  // One pixel wider than 160 is enough for the large title, which reaches down to row 47; at 160
  // the small 6x8 font is used.
  Screen(161, 80);
  ShowStartupScreen(0);
  EXPECT_TRUE(RowsHaveInk(0, 15));
  EXPECT_TRUE(RowsHaveInk(16, 47));   // " CAN-Terminal" at double height
}

TEST_F(ScreensTest, RunModeAndMessageScreensShowTheirTexts) {
  Screen(320, 240);
  // These modes show one line of text, 8 pixel rows high; mode 3 below shows three lines, down to
  // row 23.
  for (int mode : {0, 1, 2, 7}) {
    RunMode = static_cast<uint8_t>(mode);
    ShowRunModeScreen();
    EXPECT_TRUE(RowsHaveInk(0, 7)) << mode;
    EXPECT_FALSE(RowsHaveInk(8, 239)) << mode;
  }
  RunMode = 3;
  TransferState = {1, 2, 1, 0};
  ShowRunModeScreen();
  EXPECT_TRUE(RowsHaveInk(16, 23));   // the third line: the medium
  EXPECT_FALSE(RowsHaveInk(24, 239));
  ShowMessageScreen(nullptr);
  EXPECT_FALSE(RowsHaveInk(0, 239));
}

// The transfer screen names the rate the bus runs at (here 500 kbit/s from the application), not
// the terminal's start-up rate.
TEST_F(ScreensTest, TransferScreenNamesTheBusRate) {
  Screen(320, 240);
  // Copies the whole frame buffer, so the expected picture survives the next screen being drawn.
  auto frame = [] {
    const uint8_t* fb = LCD_FrameBuffer(0);
    return std::string(reinterpret_cast<const char*>(fb), size_t(LCD_BytesPerRow()) * size_t(LCD_GetHeight()));
  };
  ShowMessageScreen("Transfer mode active\r\n Receiving PROGRAM \r\n CAN: 500 kbit/sec");
  const std::string want = frame();
  const int startRate = TermConfig.canBaud;
  const uint16_t busRate = CanDrv_BusRate[0];
  // The two rates are made to differ, so a screen that took the start-up rate would show 125 and
  // fail the comparison.
  TermConfig.canBaud = 125;
  CanDrv_BusRate[0] = 500;
  RunMode = 3;
  TransferState = {1, 1, 1, 0};
  ShowRunModeScreen();
  // Compared inside EXPECT_TRUE so that a mismatch prints the message and not the raw bytes of
  // both frames.
  EXPECT_TRUE(frame() == want) << "the screen does not show \"CAN: 500 kbit/sec\"";
  // The fixture does not restore the rates, so the test does it itself.
  TermConfig.canBaud = startRate;
  CanDrv_BusRate[0] = busRate;
}

TEST_F(ScreensTest, ScreensAsPictures) {
  auto picture = [](const char* name) {
    int w = LCD_GetWidth(), h = LCD_GetHeight();
    CheckGoldenPicture(name, w, h, FrameToRgb(LCD_FrameBuffer(0), w, h, LCD_BitsPerPixel(), LCD_BytesPerRow(), nullptr, false));
  };
  Screen(320, 240);
  ShowStartupScreen(0);
  picture("screen_startup_320");
  Screen(160, 80);
  ShowStartupScreen(0);
  picture("screen_startup_160");
  Screen(320, 240);
  RunMode = 3;
  TransferState = {4, 0, 5, 0};
  // The transfer picture contains the port's rate, so it is fixed at 115200 for the picture and
  // set back afterwards.
  const int serialRate = SER_GetBaudrate();
  SER_Init(1, 115200, 0);   // the rate the port runs at (no port named: nothing is opened)
  ShowRunModeScreen();
  picture("screen_transfer");
  SER_Init(1, serialRate, 0);
}

TEST_F(ScreensTest, SystemMenuEntryCodesSelectStates) {
  Screen(320, 240);
  struct {
    // Codes 0, -5, 7 and 44 end up in state 1 just as code 1 does, while the others lead to states
    // of their own, such as 9 to 35.
    int entry, state;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {7, 1}, {2, 6}, {9, 35}, {30, 27}, {40, 28}, {42, 7}, {43, 60}, {44, 1}};
  for (const auto& c : cases) {
    // Clearing first keeps the state reached by one case from passing as the result of the next.
    SysMenu_ClearState();
    EnterSystemMenu(c.entry);
    EXPECT_EQ(SysMenuState(), c.state) << c.entry;
  }
  SysMenu_Close();
  EXPECT_EQ(SysMenuState(), 0);
}
}  // namespace
