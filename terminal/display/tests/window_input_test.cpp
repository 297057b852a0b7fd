// Painting, focus and the translation of input events into window messages.
#include "terminal/display/tests/window_test_support.h"

namespace {

TEST_F(WindowTest, HiddenParentPaintsOnlyItsOwnedPopups) {
  static MWin_Window parent{}, owned{}, child{};
  Make(&parent, 0, 0, 0, 200, 200);
  // The owned window lacks MWS_CHILD, so it is not part of its parent's area and paints though the
  // parent is hidden; the child stays unseen with its parent.
  Make(&owned, MWS_VISIBLE, 10, 10, 20, 20, &parent);
  Make(&child, MWS_VISIBLE | MWS_CHILD, 40, 10, 20, 20, &parent);
  Recorded().clear();
  EXPECT_EQ(MWin_PaintAll(), 1);
  EXPECT_EQ(CountMessages(&parent, MWM_PAINT), 0);
  EXPECT_EQ(CountMessages(&owned, MWM_PAINT), 1);
  EXPECT_EQ(CountMessages(&child, MWM_PAINT), 0);
  // Erased by the default handling in the class background.
  EXPECT_EQ(PixelAt(0, 15, 15), 0x1234u);
  EXPECT_EQ(PixelAt(0, 45, 15), 0u);
}

TEST_F(WindowTest, PaintAllDrawsBackToFrontWithTopmostLast) {
  static MWin_Window a{}, b{}, top{};
  // This window is created first and b is raised later, so neither creation order nor
  // MWin_BringToTop may decide alone: the topmost window must still paint last.
  Make(&top, MWS_VISIBLE | MWS_TOPMOST, 0, 0, 50, 50);
  Make(&a, MWS_VISIBLE, 0, 0, 50, 50);
  Make(&b, MWS_VISIBLE, 0, 0, 50, 50);
  MWin_BringToTop(&b);
  Recorded().clear();
  MWin_PaintAll();
  std::vector<MWin_Window*> order;
  for (const RecordedMessage& m : Recorded())
    if (m.message == MWM_PAINT) order.push_back(m.window);
  EXPECT_EQ(order, (std::vector<MWin_Window*>{&a, &b, &top}));
  EXPECT_EQ(MWin_GetInvalidCount(), 0);
}

// On a display with two frame buffers (blinking) a window is in both, so it shows in every phase.
TEST_F(WindowTest, WindowsPaintIntoBothFrameBuffers) {
  FreshLcd(320, 240, 16, 1);
  // SetUp started the window manager on a screen with one frame buffer, so it starts anew here and
  // the recording class is registered again after it.
  MWin_Terminate();
  MWin_Init();
  MWin_RegisterClass(&RecorderClass());
  static MWin_Window w{}, child{};
  Make(&w, MWS_VISIBLE, 300, 20, 100, 40);   // partly off the screen
  Make(&child, MWS_VISIBLE | MWS_CHILD, 2, 2, 10, 10, &w);
  EXPECT_EQ(MWin_PaintAll(), 1);
  for (int buffer = 0; buffer < 2; ++buffer) {
    // The child covers 302 to 311 across and 22 to 31 down, so this pixel is the child's; (319,
    // 59) is the last visible corner of the parent.
    EXPECT_EQ(PixelAt(buffer, 310, 30), 0x1234u) << buffer;
    EXPECT_EQ(PixelAt(buffer, 319, 59), 0x1234u) << buffer;
    EXPECT_EQ(PixelAt(buffer, 299, 30), 0u) << buffer << ": nothing beside the window";
  }
}

TEST_F(WindowTest, ContextsNeverDrawOffTheScreen) {
  static MWin_Window w{};
  Make(&w, MWS_VISIBLE, 300, 230, 100, 100);
  GFX_Context* c = MWin_GetWindowContext(&w);
  ASSERT_NE(c, nullptr);
  // Clip limits are inclusive and relative to the window: 319 - 300 = 19 and 239 - 230 = 9.
  EXPECT_EQ(c->clipRight, 19);
  EXPECT_EQ(c->clipBottom, 9);
  GFX_FillRect(c, 0, 0, 99, 99, 0xF800);   // ASan watches the frame buffer's end
  EXPECT_EQ(PixelAt(0, 319, 239), 0xF800u);
  MWin_DestroyWindow(&w);
  EXPECT_EQ(MWin_GetWindowContext(&w), nullptr);
}

TEST_F(WindowTest, PenUpsWithinHalfASecondMakeADoubleTap) {
  static MWin_Window w{};
  Make(&w, MWS_VISIBLE, 0, 0, 100, 100);
  struct Case {
    // Times count in ticks of 10 ms, so half a second is 50 ticks; the limit is inclusive, and 60
    // is too late.
    uint32_t gap;
    int taps;
  } cases[] = {{40, 1}, {60, 0}, {50, 1}};
  uint32_t t = 1000;
  for (const Case& c : cases) {
    Dispatch(MSG_PENUP, 10, 10, t);
    // Cleared after the first pen up, so only what the second one causes is counted.
    Recorded().clear();
    t += c.gap;
    Dispatch(MSG_PENUP, 10, 10, t);
    EXPECT_EQ(CountMessages(&w, MWM_PEN_DBLTAP), c.taps) << c.gap;
    EXPECT_EQ(CountMessages(&w, MWM_DBLTAP), c.taps) << c.gap;
    // The long pause keeps the last tap of one case from pairing with the first of the next.
    t += 1000;
  }
}

TEST_F(WindowTest, EncoderDoubleClickNeedsTwoDifferentTicks) {
  static MWin_Window w{};
  Make(&w, MWS_VISIBLE, 0, 0, 100, 100);
  MWin_SetFocus(&w);
  Dispatch(MSG_ENCODER_UP, 0, 0, 500);
  Recorded().clear();
  // A second event with the same time stamp does not count as another click; 30 ticks later the
  // pair is complete.
  Dispatch(MSG_ENCODER_UP, 0, 0, 500);
  EXPECT_EQ(CountMessages(&w, MWM_ENC_DBLCLICK), 0);
  Dispatch(MSG_ENCODER_UP, 0, 0, 530);
  EXPECT_EQ(CountMessages(&w, MWM_ENC_DBLCLICK), 1);
}

TEST_F(WindowTest, EncoderStepsBecomeArrowKeysWithARepeatCount) {
  static MWin_Window w{}, passive{};
  Make(&w, MWS_VISIBLE, 0, 0, 100, 100);
  Make(&passive, MWS_VISIBLE | MWS_DISABLED, 0, 0, 100, 100);
  MWin_SetFocus(&w);
  // The step arrives as 65533 and must be read back as -3: one press and release of the up arrow,
  // 38, with 3 as its repeat count instead of three presses.
  Dispatch(MSG_ENCODER, uint16_t(-3), 0);
  ASSERT_EQ(CountMessages(&w, MWM_KEYDOWN), 1);
  for (const RecordedMessage& m : Recorded())
    if (m.message == MWM_KEYDOWN || m.message == MWM_KEYUP) {
      EXPECT_EQ(m.first, 38);
      EXPECT_EQ(m.second, 3);
    }
  EXPECT_EQ(CountMessages(&w, MWM_KEYUP), 1);
  Recorded().clear();
  MWin_SendMessage(&passive, MWM_ENC_STEP, 2, 0);   // cannot take the focus: system keys
  EXPECT_EQ(CountMessages(&passive, MWM_SYSKEYDOWN), 1);
  EXPECT_EQ(CountMessages(&passive, MWM_KEYDOWN), 0);
  passive.style |= MWS_NOENCODERKEYS;
  EXPECT_EQ(MWin_SendMessage(&passive, MWM_ENC_STEP, 2, 0), -1);
}

TEST_F(WindowTest, KeyUpMakesCharactersOnlyForEnterAndDigitsInsideTheFocus) {
  static MWin_Window w{}, other{};
  Make(&w, MWS_VISIBLE, 0, 0, 100, 100);
  Make(&other, MWS_VISIBLE, 0, 0, 100, 100);
  MWin_SetFocus(&other);
  // The digit comes to a window without the focus and makes no character; later 'A' makes none
  // even with the focus, and only '7', code 55, gets through.
  MWin_SendMessage(&w, MWM_KEYUP, '7', 0);
  EXPECT_EQ(CountMessages(&w, MWM_CHAR), 0);
  MWin_SetFocus(&w);
  MWin_SendMessage(&w, MWM_KEYUP, 'A', 0);
  EXPECT_EQ(CountMessages(&w, MWM_CHAR), 0);
  MWin_SendMessage(&w, MWM_KEYUP, '7', 0);
  ASSERT_EQ(CountMessages(&w, MWM_CHAR), 1);
  EXPECT_EQ(Recorded().back().first, 55);
}

TEST_F(WindowTest, TerminalKeysReachTheFocusTranslatedWithTheirHeldFlags) {
  // The pairs cover both ends of a run, such as 59 to 112 and 70 to 123, each 53 apart, and
  // letters brought to capitals; 200 has no translation and comes back unchanged.
  struct Case {
    int code, vk;
  } cases[] = {{10, 13}, {59, 112}, {70, 123}, {72, 38}, {80, 40}, {97, 65}, {122, 90}, {24, 33}, {43, 107}, {200, 200}};
  for (const Case& c : cases) EXPECT_EQ(MWin_TranslateKey(c.code), c.vk) << c.code;
  static MWin_Window w{};
  Make(&w, MWS_VISIBLE, 0, 0, 100, 100);
  MWin_SetFocus(&w);
  Dispatch(MSG_KEYDOWN, 59, 0);
  EXPECT_EQ(MWin_GetKeyState(), MWK_F1);
  EXPECT_EQ(Recorded().back().message, MWM_KEYDOWN);
  EXPECT_EQ(Recorded().back().first, 112);
  Dispatch(MSG_KEYUP, 59, 0);
  EXPECT_EQ(MWin_GetKeyState(), 0u);
  // The flags follow the keys even with no window to receive them.
  MWin_SetFocus(nullptr);
  Dispatch(MSG_KEYDOWN, 60, 0);
  EXPECT_EQ(MWin_GetKeyState(), 0x2000u);
}

TEST_F(WindowTest, EnterClosesASystemMenuWindowUnlessLocked) {
  static MWin_Window w{};
  Make(&w, MWS_VISIBLE | MWS_SYSMENU, 0, 0, 100, 100);
  MWin_SetFocus(&w);
  Dispatch(MSG_KEYDOWN, 13, 0);
  EXPECT_EQ(w.ctx.marker, 0);
  EXPECT_EQ(CountMessages(&w, MWM_DESTROY), 1);
  EXPECT_EQ(MWin_GetFocus(), nullptr);

  // Made directly because Make always passes 0 as the last argument; the 1 here is what keeps
  // Enter from closing the window. The record is reused right after its destruction.
  MWin_CreateWindow(&w, "Recorder", "", MWS_VISIBLE | MWS_SYSMENU, nullptr, 0, 0, 100, 100, nullptr, 1);
  MWin_SetFocus(&w);
  Dispatch(MSG_KEYDOWN, 13, 0);
  EXPECT_EQ(w.ctx.marker, GFX_MARKER);
}

TEST_F(WindowTest, HidingTheFocusMovesItToTheNextSiblingOrClearsIt) {
  static MWin_Window dialog{}, a{}, b{};
  Make(&dialog, MWS_VISIBLE | MWS_SYSMENU, 0, 0, 200, 200);
  Make(&a, MWS_VISIBLE | MWS_CHILD, 10, 10, 50, 20, &dialog);
  Make(&b, MWS_VISIBLE | MWS_CHILD, 10, 40, 50, 20, &dialog);
  MWin_SetFocus(&a);
  MWin_ShowWindow(&a, 0);
  EXPECT_EQ(MWin_GetFocus(), &b);
  EXPECT_EQ(MWin_IsWindowVisible(&a), 0);
  // The focus sits on b inside the dialog, so hiding the container clears it.
  MWin_ShowWindow(&dialog, 0);
  EXPECT_EQ(MWin_GetFocus(), nullptr);
}

TEST_F(WindowTest, FocusMovesThroughAContainerWithTheArrowKeys) {
  static MWin_Window dialog{}, a{}, disabled{}, b{};
  Make(&dialog, MWS_VISIBLE | MWS_SYSMENU, 0, 0, 200, 200);
  Make(&a, MWS_VISIBLE | MWS_CHILD, 10, 10, 50, 20, &dialog);
  Make(&disabled, MWS_VISIBLE | MWS_CHILD | MWS_DISABLED, 10, 40, 50, 20, &dialog);
  Make(&b, MWS_VISIBLE | MWS_CHILD, 10, 70, 50, 20, &dialog);
  MWin_SetFocus(&dialog);
  EXPECT_EQ(MWin_GetFocus(), &dialog);   // a container keeps the focus
  // Codes 80 and 72 become the arrow keys 40 and 38, which walk the children in creation order and
  // back, with the container itself closing the ring.
  Dispatch(MSG_KEYDOWN, 80, 0);
  EXPECT_EQ(MWin_GetFocus(), &a);
  Dispatch(MSG_KEYDOWN, 80, 0);
  EXPECT_EQ(MWin_GetFocus(), &b);       // the disabled one is skipped
  Dispatch(MSG_KEYDOWN, 80, 0);
  EXPECT_EQ(MWin_GetFocus(), &dialog);  // after the last child: the container
  Dispatch(MSG_KEYDOWN, 72, 0);
  EXPECT_EQ(MWin_GetFocus(), &b);
}

TEST_F(WindowTest, TouchGoesToTheFrontWindowInClientCoordinates) {
  static MWin_Window back{}, front{};
  Make(&back, MWS_VISIBLE | 0x00800000, 0, 0, 100, 100);
  Make(&front, MWS_VISIBLE | 0x00800000, 50, 50, 100, 100);
  MWin_BringToTop(&front);
  EXPECT_EQ(Dispatch(MSG_PENDOWN, 60, 70), 1);
  EXPECT_EQ(CountMessages(&back, MWM_PEN_DOWN), 0);
  ASSERT_EQ(CountMessages(&front, MWM_LBUTTONDOWN), 1);
  for (const RecordedMessage& m : Recorded())
    if (m.message == MWM_LBUTTONDOWN) {
      // The client area begins one pixel inside the border, so (60, 70) on the screen becomes (9,
      // 19), packed with y in the high 16 bits.
      EXPECT_EQ(m.second, (70 - 50 - 1) << 16 | (60 - 50 - 1));
    }
  EXPECT_EQ(MWin_GetFocus(), &front);
  EXPECT_EQ(Dispatch(MSG_PENDOWN, 300, 200), 0);   // no window there
}

}  // namespace
