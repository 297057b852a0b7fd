// The virtual keyboard in virtual time: keys pressed by touch, auto-repeat, layouts, dragging and
// its three kinds of target.
#include "terminal/display/virtual_keyboard.h"

#include <cstring>

#include "terminal/display/tests/window_test_support.h"
#include "terminal/system/keyboard.h"

namespace {

// Drives the default keyboard by pen messages sent to the middle of a key, so the tests name key
// codes and need no coordinates.
struct KeyboardTest : WindowTest {
  VKey_Control* vk = VKey_Default();
  // Time stamp of the pen messages. Only Up moves it on, so a second tap is pressed at 10100 and
  // released at 10200.
  uint32_t clock = 10000;

  void SetUp() override {
    WindowTest::SetUp();
    // Empties the key queue, because keys left from before would be read first by the tests that
    // call KBD_GetKey.
    while (KBD_GetKey()) {
    }
  }
  // The screen point at the middle of the key with the given code in the current layout.
  bool KeyPoint(int code, int* x, int* y) {
    // Searches row by row and takes the first key with the code; x and y are written only when one
    // is found.
    for (int r = 0; r < vk->rows; ++r)
      for (int c = 0; c < vk->columns; ++c)
        if (VKey_KeyAt(vk->layout, vk->portrait, r, c).code == code) {
          int ax, ay;
          MWin_GetAbsolutePos(&vk->window, &ax, &ay);
          const MWin_Window& w = vk->window;
          // From layout 2 on, the edit line takes the top of the client area and the keys share
          // the rest. The odd multiples below give cell centres: with a client width of 140 and 5
          // columns, column 1 lies at 3 * 140 / 10 = 42.
          int top = vk->layout >= 2 ? vk->editLineHeight : 0, areaH = w.clientHeight - top;
          *x = ax + w.clientLeft + (2 * c + 1) * w.clientWidth / (2 * vk->columns);
          *y = ay + w.clientTop + top + (2 * r + 1) * areaH / (2 * vk->rows);
          return true;
        }
    return false;
  }
  void Down(int code) {
    int x, y;
    ASSERT_TRUE(KeyPoint(code, &x, &y)) << code;
    Dispatch(MSG_PENDOWN, x, y, clock);
  }
  // Looks the key up again, so if the press changed the layout, the code must exist in the new one
  // too.
  void Up(int code) {
    int x, y;
    ASSERT_TRUE(KeyPoint(code, &x, &y)) << code;
    clock += 100;   // far enough apart to be no double tap
    Dispatch(MSG_PENUP, x, y, clock);
  }
  void Tap(int code) {
    Down(code);
    Up(code);
  }
};

TEST_F(KeyboardTest, NumericPadDefaultSizeOnQvga) {
  int w, h;
  VKey_DefaultSize(2, &w, &h);
  EXPECT_EQ(w, 150);
  EXPECT_EQ(h, 187);
  EXPECT_EQ(vk->window.width, 150);
  EXPECT_EQ(vk->window.height, 187);
  // Gives 166, and 33 for y below: margins of 4 pixels at the right and 20 at the bottom.
  EXPECT_EQ(vk->window.x, 320 - 150 - 4);
  EXPECT_EQ(vk->window.y, 240 - 187 - 20);
  EXPECT_EQ(vk->window.style & MWS_VISIBLE, 0u);
  EXPECT_EQ(vk->window.id, int16_t(0xFE51));
}

TEST_F(KeyboardTest, TypesIntoATextBufferWithShiftAndUmlauts) {
  char buffer[41] = "";
  VKey_SetLayout(vk, 3);
  // The length passed leaves out the terminating zero, hence 40 for a buffer of 41 bytes.
  ASSERT_EQ(VKey_Open(vk, "Name", buffer, 40, nullptr), 1);
  EXPECT_NE(MWin_IsWindowVisible(&vk->window), 0);
  Tap('q');            // shift starts on
  Tap('1');
  Tap(516);            // shift off
  Tap('q');
  Tap('1');
  EXPECT_STREQ(buffer, "Q1q!");
  VKey_SetLayout(vk, 4);
  Tap(124);            // Ä
  Tap(126);            // ß
  // Key codes 124 and 126 arrive as the single Latin-1 bytes C4 and DF, and changing the layout
  // has kept the text typed so far.
  EXPECT_STREQ(buffer, "Q1q!\xC4\xDF");
  EXPECT_STREQ(vk->edit.text, buffer);
}

// Digits keep their own character with shift on and turn into signs with it off, while letters are
// small without shift.
TEST_F(KeyboardTest, ShiftChangesTheLabelsOfLettersAndDigits) {
  struct Case {
    int ch, shift, shown;
  } cases[] = {{'1', 0, '!'}, {'0', 0, '='}, {'9', 0, ')'}, {'1', 1, '1'}, {'Q', 0, 'q'}, {'q', 1, 'Q'}, {'.', 0, '.'}};
  for (const Case& c : cases) EXPECT_EQ(VKey_ShiftChar(c.ch, c.shift), c.shown) << char(c.ch) << c.shift;
}

TEST_F(KeyboardTest, BackspaceRepeatsAtOnceThenAfterASecondThenFaster) {
  char buffer[61];
  std::memset(buffer, 'x', 50);
  buffer[50] = 0;
  VKey_Open(vk, nullptr, buffer, 60, nullptr);
  Down(8);   // typed at once
  int length = int(std::strlen(vk->edit.text));
  EXPECT_EQ(length, 49);
  std::vector<int> typedAt;
  for (int ms = 10; ms <= 2400; ms += 10) {
    MWin_10msHdl(10);
    int now = int(std::strlen(vk->edit.text));
    if (now != length) typedAt.push_back(ms);
    length = now;
  }
  // The first repeat comes 1000 ms after the press, the next three 300 ms apart and the rest 150
  // ms apart. The one after 2350 would fall at 2500, behind the end of the loop.
  EXPECT_EQ(typedAt, (std::vector<int>{1000, 1300, 1600, 1900, 2050, 2200, 2350}));
  Up(8);
  int before = int(std::strlen(vk->edit.text));
  // Another 1000 ms is longer than either repeat interval, so a repeat that outlived the release
  // would show.
  for (int i = 0; i < 100; ++i) MWin_10msHdl(10);
  EXPECT_EQ(int(std::strlen(vk->edit.text)), before);
  EXPECT_EQ(MWin_FindTimer(&vk->window), -1);
}

TEST_F(KeyboardTest, NextLayoutKeyCycles) {
  VKey_Show(vk, 2);
  std::vector<int> layouts{vk->layout};
  for (int i = 0; i < 4; ++i) {
    Tap(514);
    layouts.push_back(vk->layout);
  }
  // The key passes over layout 1, which is reached only by setting it directly.
  EXPECT_EQ(layouts, (std::vector<int>{2, 3, 4, 0, 2}));
  // Layouts 0 and 1 drop the system-menu style and the edit line.
  VKey_SetLayout(vk, 0);
  EXPECT_EQ(vk->window.style & MWS_SYSMENU, 0u);
}

TEST_F(KeyboardTest, NotificationReturningZeroSwallowsTheKey) {
  // Static, so that the lambda can count without a capture; it is set to 0 for each run.
  static int seen;
  seen = 0;
  char buffer[21] = "";
  VKey_Open(vk, nullptr, buffer, 20,
            [](MWin_Window*, int32_t message, MWin_Param first, MWin_Param) -> int32_t {
              if (message != MWM_CHAR) return -1;
              ++seen;
              // Zero drops the '5' and -1 lets the '6' through to the buffer. Both are counted, as
              // the count comes before the decision.
              return first == '5' ? 0 : -1;
            });
  Tap('5');
  Tap('6');
  EXPECT_EQ(seen, 2);
  EXPECT_STREQ(buffer, "6");
}

TEST_F(KeyboardTest, WithoutATargetKeysGoToTheKeyQueue) {
  // Shown without being opened for a buffer or window, the keyboard has no target.
  VKey_Show(vk, 2);
  Tap('7');
  Tap(13);
  EXPECT_EQ(KBD_GetKey(), '7');
  EXPECT_EQ(KBD_GetKey(), 13);
  Tap(512);   // the hide key
  EXPECT_EQ(MWin_IsWindowVisible(&vk->window), 0);
}

TEST_F(KeyboardTest, TypesIntoAnEditControlAndTellsItsParent) {
  static MWin_Window dialog{};
  static MWin_EditCtrl edit{};
  Make(&dialog, MWS_VISIBLE, 0, 0, 160, 40);
  MWin_CreateEdit(&edit, "ab", 9, 0x50000000, &dialog, 2, 2, 150, 30);
  // Puts the cursor behind "ab"; the keyboard takes this position over, so the '3' is appended.
  MWin_SendMessage(&edit.window, MWM_EM_SETSEL, 2, 0);
  VKey_OpenForWindow(vk, nullptr, &edit.window);
  EXPECT_STREQ(vk->edit.text, "ab");
  EXPECT_EQ(vk->edit.cursor, 2);
  // Drops the messages from creating and opening, so the count below covers the tap alone.
  Recorded().clear();
  Tap('3');
  EXPECT_STREQ(edit.text, "ab3");
  EXPECT_EQ(edit.cursor, 3);
  EXPECT_GE(CountMessages(&dialog, MWM_COMMAND), 1);
}

TEST_F(KeyboardTest, DraggingTheHandleKeepsTheKeyboardOnScreen) {
  VKey_Show(vk, 3);
  int x, y;
  ASSERT_TRUE(KeyPoint(513, &x, &y));
  Dispatch(MSG_PENDOWN, x, y, clock);
  EXPECT_EQ(MWin_PenCaptured(), 1);
  // The first two points pull far beyond the upper left and lower right corners, the last returns
  // near the start; the window must stay inside 320x240 after each move.
  for (auto [px, py] : {std::pair{-200, -300}, std::pair{900, 900}, std::pair{x - 10, y - 10}}) {
    Dispatch(MSG_PENMOVE, px, py, clock);
    const MWin_Window& w = vk->window;
    EXPECT_GE(w.x, 0);
    EXPECT_GE(w.y, 0);
    EXPECT_LE(w.x + w.width, 320);
    EXPECT_LE(w.y + w.height, 240);
  }
  Dispatch(MSG_PENUP, x - 10, y - 10, clock + 100);
  EXPECT_EQ(MWin_PenCaptured(), 0);
}

TEST_F(KeyboardTest, EncoderWalksTheKeysAndTypesTheSelection) {
  VKey_Show(vk, 2);
  MWin_SetFocus(&vk->window);
  Dispatch(MSG_ENCODER, 1, 0);   // row 0, column 1: "7"
  EXPECT_EQ(vk->selCol, 1);
  // With five keys to a row, column 1 plus 5 steps is position 6, which is row 1, column 1.
  Dispatch(MSG_ENCODER, 5, 0);   // wraps into row 1
  EXPECT_EQ(vk->selRow, 1);
  EXPECT_EQ(vk->selCol, 1);
  Dispatch(MSG_ENCODER_DOWN, 0, 0, 100);
  Dispatch(MSG_ENCODER_UP, 0, 0, 200);
  EXPECT_EQ(KBD_GetKey(), '4');
}

}  // namespace
