// Message boxes, popups and timed messages drawn into the frame buffer and compared with reviewed
// pictures in golden/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/core/intp_commands.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/message_box.h"
#include "terminal/display/page_state.h"
#include "terminal/display/tests/lcd_test_support.h"
#include "terminal/system/bios.h"
#include "terminal/system/keyboard.h"
#include "terminal/display/tests/golden_compare.h"
#include "tests/support/frame_png.h"

namespace {
// Draws boxes and popups into frame buffer 0 and checks their picture, text, rectangle and
// countdown, and how many full redraws they ask for. ExpectGolden converts the buffer with the
// display's current geometry and depth, so a box must be drawn before it is called. No clock runs
// here: a test lowers the countdown in ProtState itself and calls ExpireTimedBoxes to let it take
// effect. Redraw requests are a running count, so tests read it before a step and compare the
// difference.
void ExpectGolden(const char* name) {
  int w = LCD_GetWidth(), h = LCD_GetHeight();
  CheckGoldenPicture(name, w, h, FrameToRgb(LCD_FrameBuffer(0), w, h, LCD_BitsPerPixel(), LCD_BytesPerRow(), nullptr, false));
}

// The box state, the countdowns, the message queue and the key buffer are global, so each test
// starts by emptying them. A key left over from another test could otherwise answer a modal box.
struct MessageBoxTest : ::testing::Test {
  void SetUp() override {
    FreshLcd(320, 240, 16, 0);
    MessageBox_Reset();
    // A timed box closes when its countdown reaches 0, so the idle value is -1.
    ProtState.timedBoxCountdown = ProtState.popupCountdown = -1;
    TerminalTerminating = 0;
    BIOS_SkipMessages(nullptr);
    while (KBD_GetKey()) {
    }
  }
  void TearDown() override {
    MessageBox_Reset();
    // The modal test ends with this flag set, and with it a modal box returns at once without an
    // answer.
    TerminalTerminating = 0;
  }
};

TEST_F(MessageBoxTest, TimedMessageIsDrawnAndExpiresWithAFullRedraw) {
  ShowTimedMessage(3, 2, "Remote %s", "Control");
  EXPECT_TRUE(MessageBoxOpen());
  ExpectGolden("msgbox_timed");
  // A duration of 3 gives 30 counts. The loop takes 29 of them and leaves 1, with the box still
  // open; the next one reaches 0, closes it and asks for one full redraw.
  EXPECT_EQ(ProtState.timedBoxCountdown, 30);
  for (int i = 0; i < 29; ++i) {
    --ProtState.timedBoxCountdown;
    ExpireTimedBoxes();
  }
  int redraws = MessageBox_RedrawRequests();
  EXPECT_TRUE(MessageBoxOpen());
  --ProtState.timedBoxCountdown;
  ExpireTimedBoxes();
  EXPECT_FALSE(MessageBoxOpen());
  EXPECT_EQ(MessageBox_RedrawRequests(), redraws + 1);
}

TEST_F(MessageBoxTest, PageNumberBoxWithIcon) {
  SetCurrentPageNumber(7);
  ShowPageNumberBox();
  EXPECT_TRUE(PageNumberBoxShown());
  ExpectGolden("msgbox_page_number");
  // The fixture does not reset the page number, so the test does.
  SetCurrentPageNumber(-1);
}

TEST_F(MessageBoxTest, PopupFedOverCanIsSizedToItsTextAndClosedByEscapeE) {
  // The escapes arrive as a backslash and a letter: \O opens a popup sized to its text and \n
  // becomes a line break. The length leaves out the terminating zero.
  const char feed[] = "\\OHello\\nCAN";
  PopupFeed(reinterpret_cast<const uint8_t*>(feed), int(sizeof feed - 1));
  EXPECT_TRUE(PopupShown());
  EXPECT_STREQ(MessageBox_PopupText(), "Hello\nCAN");
  DrawPopup();
  ExpectGolden("msgbox_popup_sized");
  MessageBoxRect r = MessageBox_GetRect();
  // However short the text, a sized popup takes at least a third of the screen height, here 80
  // pixels.
  EXPECT_GE(r.y2 - r.y1 + 1, 240 / 3);

  const char close[] = "\\e";
  PopupFeed(reinterpret_cast<const uint8_t*>(close), 2);
  // \e only asks for closing; the popup stays up until the next ExpireTimedBoxes, which removes it
  // and requests the redraw.
  EXPECT_TRUE(PopupShown());
  int redraws = MessageBox_RedrawRequests();
  ExpireTimedBoxes();
  EXPECT_FALSE(PopupShown());
  EXPECT_EQ(MessageBox_RedrawRequests(), redraws + 1);
}

TEST_F(MessageBoxTest, PopupFeedEscapesAndBackspace) {
  // The doubled backslash becomes one. \x is no known escape and stays as two characters; the
  // backspace then deletes the x and z takes its place, which gives the final \z.
  const char feed[] = "\\oab\\\\c\\x\bz";
  PopupFeed(reinterpret_cast<const uint8_t*>(feed), int(sizeof feed - 1));
  EXPECT_STREQ(MessageBox_PopupText(), "ab\\c\\z");
  std::string longText(1200, 'w');
  PopupFeed(reinterpret_cast<const uint8_t*>(longText.data()), int(longText.size()));
  // The text is cut at 1000 characters and the rest of the long feed is dropped.
  EXPECT_EQ(std::strlen(MessageBox_PopupText()), 1000u);
}

TEST_F(MessageBoxTest, PopupObjectOfTheDisplayLanguage) {
  RunMode = 1;
  INTP_RunCommandText("popup(#3, \"Hi there\", 20)", 0);
  EXPECT_TRUE(PopupShown());
  EXPECT_STREQ(MessageBox_PopupText(), "Hi there");
  EXPECT_EQ(ProtState.popupCountdown, 20);
  INTP_RunCommandText("popup.close(4)", 0);   // another id leaves it open
  EXPECT_TRUE(PopupShown());
  INTP_RunCommandText("popup.close(3)", 0);
  EXPECT_FALSE(PopupShown());
  // The fixture leaves RunMode alone, so a test that sets it must put it back.
  RunMode = 0;
}

// The popup's rectangle: 12 x 4 characters in the middle until popup.rect sets one, which the popup
// keeps whenever it is shown; moving a shown popup repaints the page below its old place.
TEST_F(MessageBoxTest, PopupRectangle) {
  RunMode = 1;
  INTP_RunCommandText("popup(#7, \"Hello\", 10)", 0);
  DrawPopup();
  MessageBoxRect r = MessageBox_GetRect();
  // The 96 and 64 pixels are 12 x 8 and 4 x 16, so the box runs from (112, 88) to (207, 151), with
  // equal margins on opposite sides.
  EXPECT_EQ(r.x1, (320 - 96) / 2);
  EXPECT_EQ(r.y1, (240 - 64) / 2);
  EXPECT_EQ(r.x2, 319 - r.x1);
  EXPECT_EQ(r.y2, 239 - r.y1);
  const struct {
    const char* before;   // run before the popup is shown
    const char* after;    // run while it is shown
    int redraws;          // full redraws asked for by the second command
  } cases[] = {
      {"popup.rect = (20, 20, 200, 100)", "popup.close", 1},
      {"", "popup.rect = (20, 20, 200, 100)", 1},
      {"popup.rect = (20, 20, 200, 100)", "popup.rect = (20, 20, 200, 100)", 0},   // not moved
  };
  for (const auto& c : cases) {
    // The reset also brings back the default rectangle. Without it the second row would start at
    // the place left by the first, and its move would count no redraw.
    MessageBox_Reset();
    INTP_RunCommandText(c.before, 0);
    INTP_RunCommandText("popup(#7, \"Hello\", 10)", 0);
    DrawPopup();
    int redraws = MessageBox_RedrawRequests();
    INTP_RunCommandText(c.after, 0);
    EXPECT_EQ(MessageBox_RedrawRequests(), redraws + c.redraws) << c.before << " / " << c.after;
    // The first row has closed its popup by now, and its rectangle must still be the one that was
    // set.
    if (PopupShown()) DrawPopup();
    r = MessageBox_GetRect();
    EXPECT_EQ(r.x1, 20) << c.before << " / " << c.after;
    EXPECT_EQ(r.y1, 20);
    EXPECT_EQ(r.x2, 200);
    EXPECT_EQ(r.y2, 100);
  }
  RunMode = 0;
}

TEST_F(MessageBoxTest, VirtualKeyboardObject) {
  RunMode = 1;
  // Colons separate three commands in one text, and all three must take effect.
  EXPECT_EQ(INTP_RunCommandText("vkey.disable: vkey.show(3): vkey.move(10, 20)", 0), 0);
  VKeyState v = MessageBox_VKeyState();
  EXPECT_EQ(v.enabled, 0);
  EXPECT_EQ(v.showMode, 3);
  EXPECT_EQ(v.x, 10);
  EXPECT_EQ(v.y, 20);
  RunMode = 2;
  INTP_RunCommandText("vkey.enable: vkey.show(2)", 0);   // not running normally: the mode counts as 0
  EXPECT_EQ(MessageBox_VKeyState().showMode, 0);
  EXPECT_EQ(MessageBox_VKeyState().enabled, 1);
  RunMode = 0;
}

TEST_F(MessageBoxTest, SizedBoxOnAWideScreen) {
  FreshLcd(800, 480, 16, 0);
  // The geometry changed after SetUp, so the box state is reset for the new screen.
  MessageBox_Reset();
  DrawMessageBox("One line", MB_KIND_SIZED, 0);
  MessageBoxRect r = MessageBox_GetRect();
  // A third of 480 is 160 and a quarter of 800 is 200.
  EXPECT_EQ(r.y2 - r.y1 + 1, 160);
  EXPECT_EQ(r.x2 - r.x1 + 1, 800 / 4);
}

// MessageBoxModal returns only when it has an answer or the terminal is ending, so the keys must
// be in the queue before it is called. No button is selected at first, which is why the first
// right key lands on YES and the second on NO.
TEST_F(MessageBoxTest, ModalBoxAnswersKeysAndShowsItsButtonRow) {
  BIOS_PostMessage(1, MSG_KEYDOWN, 77, 0);   // right: selects YES
  BIOS_PostMessage(1, MSG_KEYDOWN, 77, 0);   // right: NO
  BIOS_PostMessage(1, MSG_KEYDOWN, 13, 0);
  EXPECT_EQ(MessageBoxModal("Delete the log?", MB_YES | MB_NO), MB_NO);
  EXPECT_FALSE(MessageBoxModalActive());

  BIOS_PostMessage(1, MSG_KEYDOWN, 13, 0);   // Enter without a selection answers CANCEL
  // CANCEL is the answer even though the box offers only OK.
  EXPECT_EQ(MessageBoxModal("Save?", MB_OK), MB_CANCEL);

  TerminalTerminating = 1;
  // No key is queued here; the terminating flag alone ends the wait, and 0 matches no button.
  EXPECT_EQ(MessageBoxModal("Never answered", MB_OK), 0);
}

TEST_F(MessageBoxTest, ButtonRowShowsTheSelectionInUpperCase) {
  EXPECT_EQ(MessageBoxTakesKey(13), 0);   // without a modal box keys are not taken
  SetBoxSize(30, 6);
  // The first argument is the set of buttons, the second the selected one. Both are set before
  // drawing, because the row is read back after it. The row's order is fixed: ok, yes, no, cancel.
  MessageBox_SetButtons(MB_OK | MB_CANCEL, MB_OK);
  DrawMessageBox("Continue?", 0, -1);
  EXPECT_STREQ(MessageBox_ButtonRow(), "[OK] [cancel]");
  ExpectGolden("msgbox_modal_ok_cancel");
  MessageBox_SetButtons(MB_OK | MB_YES | MB_NO | MB_CANCEL, MB_CANCEL);
  DrawMessageBox("All four", 0, -1);
  EXPECT_STREQ(MessageBox_ButtonRow(), "[ok] [yes] [no] [CANCEL]");
}
}  // namespace
