// Push buttons, check boxes and scroll bars.
#include "terminal/display/window_controls.h"

#include "terminal/display/tests/window_test_support.h"

namespace {

// Expects the notification packed into the first parameter, with the code in the high 16 bits and
// the control id in the low ones: code 0 from id 7 is the value 7. The parent must be a recording
// window, or nothing is counted.
int Notifications(const MWin_Window* parent, int code, int id) {
  int n = 0;
  for (const RecordedMessage& m : Recorded())
    n += m.window == parent && m.message == MWM_COMMAND && m.first == (code << 16 | id);
  return n;
}

TEST_F(WindowTest, CheckBoxTogglesOnceForEachWayOfClicking) {
  static MWin_Window dialog{};
  static MWin_ButtonCtrl box{};
  Make(&dialog, MWS_VISIBLE | MWS_SYSMENU, 0, 0, 200, 100);
  ASSERT_NE(MWin_CreateCheckBox(&box, "Light", 7, 0, &dialog, 10, 10, 100, 24), nullptr);
  EXPECT_EQ(MWin_SendMessage(&box.window, MWM_BM_GETCHECK, 0, 0), 0);
  // Keys and encoder events carry no position and go to the focus, so the box must have it first.
  MWin_SetFocus(&box.window);

  // The log is emptied before each input, so every count belongs to one click alone; the state
  // runs 0, 1, 0, 1 and then stays.
  Recorded().clear();
  Dispatch(MSG_KEYDOWN, 13, 0);                           // Enter
  EXPECT_EQ(MWin_SendMessage(&box.window, MWM_BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(Notifications(&dialog, 0, 7), 1);

  Recorded().clear();
  Dispatch(MSG_PENDOWN, 20, 20, 100);                     // touch down and up while focused
  Dispatch(MSG_PENUP, 20, 20, 200);
  EXPECT_EQ(MWin_SendMessage(&box.window, MWM_BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(Notifications(&dialog, 0, 7), 1);

  Recorded().clear();
  Dispatch(MSG_ENCODER_DOWN, 0, 0, 300);                  // encoder press and release
  Dispatch(MSG_ENCODER_UP, 0, 0, 400);
  EXPECT_EQ(MWin_SendMessage(&box.window, MWM_BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(Notifications(&dialog, 0, 7), 1);

  Recorded().clear();
  Dispatch(MSG_ENCODER_UP, 0, 0, 1000);                   // a release without a press: nothing
  EXPECT_EQ(Notifications(&dialog, 0, 7), 0);
}

TEST_F(WindowTest, PushButtonHasNoCheckState) {
  static MWin_Window dialog{};
  static MWin_ButtonCtrl button{};
  Make(&dialog, MWS_VISIBLE, 0, 0, 200, 100);
  MWin_CreateButton(&button, "Go", 3, nullptr, 0x50000000, &dialog, 10, 10, 60, 24);
  MWin_SendMessage(&button.window, MWM_BM_SETCHECK, 3, 0);
  EXPECT_EQ(button.window.ctlState, 0u);
  EXPECT_EQ(MWin_SendMessage(&button.window, MWM_BM_GETCHECK, 0, 0), 0);
}

TEST_F(WindowTest, FocusedButtonPaintsItsFocusFramesAndCaption) {
  static MWin_Window dialog{};
  static MWin_ButtonCtrl button{};
  Make(&dialog, MWS_VISIBLE, 0, 0, 200, 100);
  MWin_CreateButton(&button, "Go", 3, nullptr, 0x50000000, &dialog, 10, 10, 60, 24);
  MWin_SetFocus(&button.window);
  MWin_PaintAll();
  EXPECT_EQ(PixelAt(0, 11, 11), 0x001Fu);   // outer frame at (1, 1)
  EXPECT_EQ(PixelAt(0, 12, 12), 0x001Fu);   // inner frame at (2, 2)
  EXPECT_EQ(PixelAt(0, 13, 13), 0x7BFFu);   // highlighted fill
  // The rectangle lies three pixels inside the button, so the frames are left out. A lower bound
  // shows that text was drawn without tying the test to glyph shapes.
  EXPECT_GT(CountPixels(0, 13, 13, 66, 30, 0x0000), 10);   // the caption's ink
}

struct ScrollFixture : WindowTest {
  MWin_Window owner{}, bar{};
  MWin_ScrollInfo info{};
  // A failed assertion leaves only this function, not the calling test. The thumb is computed at
  // once because tests read thumbStart and thumbEnd without painting first.
  void Attach(int maximum, int page, int position) {
    Make(&owner, MWS_VISIBLE | MWS_HSCROLL, 0, 0, 200, 120);
    info = {};
    info.maximum = maximum;
    info.page = page;
    info.position = position;
    ASSERT_EQ(MWin_AttachScrollBar(&owner, MWS_HSCROLL, &info, &bar), 1);
    MWin_UpdateScrollThumb(&bar);
  }
  int Positions() { return CountMessages(&owner, MWM_HSCROLL); }
};

TEST_F(ScrollFixture, BarSitsBelowTheClientAreaAndNamesItsWindow) {
  Attach(100, 10, 0);
  EXPECT_EQ(bar.y, 100);
  EXPECT_EQ(bar.width, 200);
  EXPECT_EQ(bar.height, 20);
  // The cast makes the literal -433, the value a signed 16-bit id holds for these bits.
  EXPECT_EQ(bar.id, int16_t(0xFE4F));
  EXPECT_EQ(info.bar, &bar);
  EXPECT_EQ(owner.hBar, &bar);
  // Destroying the owner must also cut the link in info, which lives on and would otherwise point
  // to a dead bar.
  MWin_DestroyWindow(&owner);
  EXPECT_EQ(info.bar, nullptr);
}

TEST_F(ScrollFixture, MaximumZeroShowsNoThumbAndTheArrowStaysAtZero) {
  Attach(0, 0, 0);
  EXPECT_EQ(info.thumbStart, 0);
  EXPECT_EQ(info.thumbEnd, 0);
  Recorded().clear();
  Dispatch(MSG_PENDOWN, 3, 110, 10);   // first arrow
  Dispatch(MSG_PENUP, 3, 110, 200);
  EXPECT_EQ(info.position, 0);
  EXPECT_EQ(Positions(), 0);
}

TEST_F(ScrollFixture, PageJumpWithoutAPageIsATenthOfTheRange) {
  Attach(95, 0, 0);
  ASSERT_GT(info.thumbEnd, info.thumbStart);
  Recorded().clear();
  Dispatch(MSG_PENDOWN, 150, 110, 10);   // the track after the thumb
  // A tenth of 95 is 9.5 and the expected jump is 10, so the fraction is not cut off. The jump
  // comes on pen down, and the message carries the new position.
  EXPECT_EQ(info.position, 10);
  EXPECT_EQ(Positions(), 1);
  EXPECT_EQ(Recorded().back().first, 10);
  Dispatch(MSG_PENUP, 150, 110, 200);
  Dispatch(MSG_PENDOWN, 197, 110, 400);  // second arrow
  EXPECT_EQ(info.position, 11);
}

TEST_F(ScrollFixture, DraggingTheThumbFollowsThePenUnlessTheTrackIsTooShort) {
  Attach(100, 10, 0);
  // thumbStart counts from the start of the track, which lies behind 1 pixel of edge and 18 of
  // arrow.
  int grip = 1 + 18 + info.thumbStart + 2;   // a point on the thumb
  Dispatch(MSG_PENDOWN, grip, 110, 10);
  EXPECT_EQ(info.dragging, 1);
  Dispatch(MSG_PENMOVE, grip + 40, 110, 11);
  EXPECT_GT(info.position, 0);
  Dispatch(MSG_PENUP, grip + 40, 110, 12);
  EXPECT_EQ(info.dragging, 0);

  // A bar of 56 pixels leaves at most 10 pixels of track beside its thumb.
  MWin_DestroyWindow(&owner);
  Make(&owner, MWS_VISIBLE | MWS_HSCROLL, 0, 0, 56, 120);
  info = {};
  info.maximum = 100;
  ASSERT_EQ(MWin_AttachScrollBar(&owner, MWS_HSCROLL, &info, &bar), 1);
  MWin_UpdateScrollThumb(&bar);
  ASSERT_LE(16 - (info.thumbEnd - info.thumbStart), 10);
  grip = 1 + 18 + info.thumbStart + 1;
  Dispatch(MSG_PENDOWN, grip, 110, 1000);
  // With so little room the drag is ignored: five pixels of movement leave the position at 0.
  Dispatch(MSG_PENMOVE, grip + 5, 110, 1001);
  EXPECT_EQ(info.position, 0);
}

}  // namespace
