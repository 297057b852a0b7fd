// The edit control and the shutdown window.
#include "terminal/display/edit_control.h"
#include "terminal/display/shutdown_window.h"

#include "terminal/display/tests/window_test_support.h"

namespace {

// Fixture with a dialog and one edit control, id 5, inside it. Both are members, so they exist for
// the whole test while the control refers to its parent.
struct EditTest : WindowTest {
  MWin_Window dialog{};
  MWin_EditCtrl edit{};
  void Create(const char* text, uint32_t style = 0x50000000) {
    Make(&dialog, MWS_VISIBLE | MWS_SYSMENU, 0, 0, 200, 60);
    ASSERT_NE(MWin_CreateEdit(&edit, text, 5, style, &dialog, 10, 10, 160, 30), nullptr);
    // Dispatched keys go to the window with the focus, so Key reaches the control only after this
    // call.
    MWin_SetFocus(&edit.window);
  }
  void Key(int terminalCode) {
    Dispatch(MSG_KEYDOWN, terminalCode, 0);
    Dispatch(MSG_KEYUP, terminalCode, 0);
  }
};

TEST_F(EditTest, TypingOverwritesInsideTheTextAfterHome) {
  Create("");
  Key('a');
  Key('b');
  Key(22);   // home
  Key('x');
  EXPECT_STREQ(edit.text, "xb");
  EXPECT_EQ(edit.cursor, 1);
  int changes = 0;
  // Notifications go to the parent, with the code in the high word and the control id 5 in the low
  // word. Three typed characters give three changes; home alters no text and adds none.
  for (const RecordedMessage& m : Recorded())
    changes += m.window == &dialog && m.message == MWM_COMMAND && m.first == (MWIN_EN_CHANGE << 16 | 5);
  EXPECT_EQ(changes, 3);
}

TEST_F(EditTest, BackspaceAtTheStartDeletesTheFirstCharacter) {
  Create("abc");
  // With nothing before the cursor, backspace removes the character at it. Further right it works
  // as usual: "bc" with the cursor at 2 becomes "b" and the cursor moves to 1.
  MWin_EditSetCursor(&edit, 0);
  Key(8);
  EXPECT_STREQ(edit.text, "bc");
  EXPECT_EQ(edit.cursor, 0);
  MWin_EditSetCursor(&edit, 2);
  Key(8);
  EXPECT_STREQ(edit.text, "b");
  EXPECT_EQ(edit.cursor, 1);
}

TEST_F(EditTest, RightAtTheEndKeepsCursorAndFocus) {
  Create("ab");
  MWin_EditSetCursor(&edit, 2);
  // Key 77 is cursor right. At the end of the text it must not pass the focus on to another
  // window.
  Key(77);
  EXPECT_EQ(edit.cursor, 2);
  EXPECT_EQ(MWin_GetFocus(), &edit.window);
}

TEST_F(EditTest, TextIsCappedAtOneHundredCharacters) {
  Create("");
  std::string hundred(100, 'x');
  // Setting a text of 100 characters is refused with 0, while 99 are accepted. The last place can
  // still be filled by typing, as y does below.
  EXPECT_EQ(MWin_SetWindowText(&edit.window, hundred.c_str()), 0);
  EXPECT_EQ(MWin_SetWindowText(&edit.window, hundred.substr(1).c_str()), 1);
  MWin_EditSetCursor(&edit, 99);
  Key('y');
  Key('z');   // beyond 100: dropped
  EXPECT_EQ(MWin_EditTextLength(&edit), 100);
  EXPECT_EQ(edit.text[99], 'y');
}

TEST(EditSpinner, CharacterTable) {
  struct Case {
    // Without numeric, z and 0 are neighbours in both directions and Z is followed by a. With
    // numeric, 9 stays 9 when turned up and letters lead back to digits.
    int ch, count, numeric, result;
  } cases[] = {{'9', 1, 0, ' '}, {'9', 1, 1, '9'}, {'0', -1, 0, 'z'}, {'0', -1, 1, ' '}, {'z', 1, 0, '0'},
               {'A', -1, 0, '9'}, {'Z', 1, 0, 'a'}, {'Z', 1, 1, '0'}, {'a', -1, 0, 'Z'}, {'a', -1, 1, '9'},
               {'5', 2, 0, '7'}, {'!', 1, 0, 'A'}, {'!', 1, 1, '0'}};
  for (const Case& c : cases)
    EXPECT_EQ(MWin_EditSpinChar(c.ch, c.count, c.numeric), c.result) << char(c.ch) << c.count << c.numeric;
}

TEST_F(EditTest, EncoderSpinsTheCharacterAtTheCursorWhileEditing) {
  Create("");
  MWin_SendMessage(&edit.window, MWM_ENC_DBLCLICK, 0, 0);
  EXPECT_EQ(edit.editing, 1);
  MWin_SendMessage(&edit.window, MWM_ENC_STEP, 1, 0);   // at the end: appends "A"
  // The cursor stays on the appended character, so two more steps turn A into C instead of adding
  // to the text.
  MWin_SendMessage(&edit.window, MWM_ENC_STEP, 2, 0);
  EXPECT_STREQ(edit.text, "C");
}

TEST_F(EditTest, TouchPlacesTheCursorOnTheCharacter) {
  Create("hello");
  MWin_PaintAll();   // the paint measures the character width
  ASSERT_GT(edit.charWidth, 0);
  int ax, ay;
  MWin_GetAbsolutePos(&edit.window, &ax, &ay);
  // One pixel into the third character, counting the text as starting 3 pixels inside the control,
  // so the cursor must land on index 2.
  int x = ax + 3 + 2 * edit.charWidth + 1, y = ay + 10;
  Dispatch(MSG_PENDOWN, x, y, 100);
  EXPECT_EQ(edit.cursor, 2);
  EXPECT_EQ(edit.editing, 1);
}

// Works on the default window object, created anew before each test. The -1 arguments leave
// position and size to Shutdown_Create.
struct ShutdownTest : WindowTest {
  MWin_ShutdownWnd* s = Shutdown_Default();
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NE(Shutdown_Create(s, -1, -1, -1, -1, nullptr), nullptr);
  }
};

TEST_F(ShutdownTest, GeometryOnQvga) {
  const MWin_Window& w = s->window;
  EXPECT_EQ(w.x, 1);
  EXPECT_EQ(w.y, 5);
  EXPECT_EQ(w.width, 318);
  EXPECT_EQ(w.height, 230);
  EXPECT_EQ(w.clientWidth, 316);
  EXPECT_EQ(w.clientHeight, 228);
  EXPECT_STREQ(w.title, "System Shutdown");
  EXPECT_EQ(w.style & MWS_VISIBLE, 0u);
  for (const MWin_ButtonCtrl& b : s->buttons) EXPECT_EQ(b.window.height, 47);
  // Rows are 47 high with gaps of 8. Four rows and five gaps give 4 x 47 + 5 x 8 = 228, exactly
  // the client height.
  EXPECT_EQ(s->buttons[SDB_KEYBOARD].window.y, 8 + 47 + 8);
  EXPECT_EQ(s->buttons[SDB_SNOOPER].window.y, 8 + 47 + 8 + 2 * (47 + 8));
  EXPECT_EQ(s->buttons[SDB_CLOSE].window.id, 100);
  EXPECT_EQ(MWin_FindWindowByClass("ShutdownWnd"), &s->window);
}

TEST_F(ShutdownTest, HoldingF1ForOverThreeSecondsOpensIt) {
  struct Case {
    int heldMs;
    bool opens;
  } cases[] = {{2000, false}, {3200, true}};
  for (const Case& c : cases) {
    // Hidden again before each case, so a window left open cannot pass for one opened by the key.
    MWin_ShowWindow(&s->window, 0);
    Dispatch(MSG_KEYDOWN, 59, 0);
    for (int ms = 0; ms < c.heldMs; ms += 10) MWin_10msHdl(10);
    Dispatch(MSG_KEYUP, 59, 0);
    // Time runs on for 500 ms after the release, so a late reaction to the short press would show
    // up as well.
    for (int ms = 0; ms < 500; ms += 10) MWin_10msHdl(10);
    EXPECT_EQ(MWin_IsWindowVisible(&s->window) != 0, c.opens) << c.heldMs;
  }
  EXPECT_EQ(MWin_FocusIsWithin(&s->window), 1);   // a dialog hands the focus to its first button
  MWin_SendMessage(&s->window, MWM_CLOSE, 0, 0);
  EXPECT_EQ(MWin_IsWindowVisible(&s->window), 0);
  EXPECT_EQ(s->window.ctx.marker, GFX_MARKER);   // closing only hides it
}

TEST_F(ShutdownTest, CloseButtonHidesTheWindow) {
  MWin_ShowWindow(&s->window, 1);
  const MWin_Window& close = s->buttons[SDB_CLOSE].window;
  int ax, ay;
  MWin_GetAbsolutePos(&close, &ax, &ay);
  // Press and release both land inside the button, at screen coordinates derived from its absolute
  // position.
  Dispatch(MSG_PENDOWN, ax + 10, ay + 10, 100);
  Dispatch(MSG_PENUP, ax + 10, ay + 10, 200);
  EXPECT_EQ(MWin_IsWindowVisible(&s->window), 0);
}

}  // namespace
