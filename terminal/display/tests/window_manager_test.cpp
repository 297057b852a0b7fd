// The window manager's core: classes, the top-level list, messages, geometry, timers, destruction.
#include "terminal/display/tests/window_test_support.h"

#include <cstring>

namespace {

int TopLevelCount() {
  int n = 0;
  for (int i = 0; i < MWIN_MAX_TOPLEVEL; ++i) n += MWin_TopLevelSlot(i) != nullptr;
  return n;
}

TEST_F(WindowTest, ClassTableKeepsTheFirstOfANameAndDropsTheTwentyFirst) {
  // The table stores pointers, as the lookup below shows, so classes and their names are static
  // and outlive the registration.
  static MWin_Class again = {44, 0, nullptr, 0, 0, nullptr, 0, 0, 8, 0, "Recorder"};
  EXPECT_EQ(MWin_RegisterClass(&again), 1);
  EXPECT_EQ(MWin_FindClass("Recorder"), &RecorderClass());
  EXPECT_EQ(MWin_RegisterClass(nullptr), 0);

  static char names[24][8];
  static MWin_Class many[24];
  int registered = 0;
  for (int i = 0; i < 24; ++i) {
    std::snprintf(names[i], sizeof names[i], "C%d", i);
    many[i] = {44, 0, nullptr, 0, 0, nullptr, 0, 0, 8, 0, names[i]};
    // Registration answers 1 even when the table is full, so only a lookup tells whether the class
    // was kept.
    EXPECT_EQ(MWin_RegisterClass(&many[i]), 1);
    registered += MWin_FindClass(names[i]) != nullptr;
  }
  // Desktop, Scrollbar, VirtualKeyboard, Edit and Recorder were there first.
  EXPECT_EQ(registered, MWIN_MAX_CLASSES - 5);
  static MWin_Window w{};
  EXPECT_EQ(MWin_CreateWindow(&w, "C23", "", 0, nullptr, 0, 0, 10, 10, nullptr, 0), nullptr);
}

TEST_F(WindowTest, TwentyFirstTopLevelWindowIsRefusedButChildrenAreNot) {
  static MWin_Window windows[MWIN_MAX_TOPLEVEL];
  // Windows that already exist take up slots too, so counting starts from them and the last
  // creations may be refused.
  int made = TopLevelCount();
  for (auto& w : windows)
    if (Make(&w, 0, 0, 0, 10, 10)) ++made;
  EXPECT_EQ(made, MWIN_MAX_TOPLEVEL);
  EXPECT_EQ(TopLevelCount(), MWIN_MAX_TOPLEVEL);
  static MWin_Window children[30];
  // Children hang on their parent and use no top-level slot, so thirty fit although the list is
  // full; they stay in creation order.
  for (auto& c : children) EXPECT_NE(Make(&c, MWS_CHILD, 0, 0, 5, 5, &windows[0]), nullptr);
  EXPECT_EQ(MWin_GetLastChild(&windows[0]), &children[29]);
  EXPECT_EQ(MWin_GetPrevSibling(&children[1]), &children[0]);
}

TEST_F(WindowTest, NewWindowsShareZeroZOrderAndKeepTheirListOrderUntilBroughtToTop) {
  static MWin_Window a{}, b{};
  Make(&a, MWS_VISIBLE, 0, 0, 100, 100);
  Make(&b, MWS_VISIBLE, 0, 0, 100, 100);
  EXPECT_EQ(a.zOrder, 0);
  EXPECT_EQ(b.zOrder, 0);
  EXPECT_EQ(MWin_WindowFromPoint(50, 50, 0), &a);   // a tie: the earlier in the list is in front
  const MWin_Window* order[] = {&a, &b, &a};
  for (const MWin_Window* w : order) {
    EXPECT_EQ(MWin_BringToTop(const_cast<MWin_Window*>(w)), 1);
    EXPECT_EQ(MWin_WindowFromPoint(50, 50, 0), w);
    EXPECT_EQ(MWin_TopLevelSlot(0), w);
  }
  // The smaller zOrder is nearer the front: a was raised last and has the lower value.
  EXPECT_LT(a.zOrder, b.zOrder);
}

TEST_F(WindowTest, WindowInLifeStateOneReceivesOnlyCreate) {
  static MWin_Window w{};
  // The record is filled by hand to hold it in the state before creation is complete, which
  // MWin_CreateWindow passes through without stopping.
  std::memset(&w, 0, sizeof w);
  w.cls = &RecorderClass();
  w.lifeState = 1;
  // An answer of 0 can be told from the -1 of a refused message, so the result proves that the
  // procedure ran.
  RecorderAnswer(MWM_CREATE) = 0;
  EXPECT_EQ(MWin_SendMessage(&w, MWM_CREATE, 0, 0), 0);
  EXPECT_EQ(MWin_SendMessage(&w, MWM_SETTEXT, reinterpret_cast<MWin_Param>("x"), 0), -1);
  EXPECT_EQ(CountMessages(&w, MWM_SETTEXT), 0);
  // Creation itself sends MWM_CREATE before the window counts as created, then move and size.
  Recorded().clear();
  Make(&w, 0, 3, 4, 50, 60);
  ASSERT_GE(Recorded().size(), 3u);
  EXPECT_EQ(Recorded()[0].message, MWM_CREATE);
  EXPECT_EQ(*reinterpret_cast<MWin_Window**>(Recorded()[0].first), &w);
  EXPECT_EQ(w.lifeState, 2);
}

TEST_F(WindowTest, MoveWindowClampsToTheScreenWithoutResizing) {
  static MWin_Window w{};
  Make(&w, 0, 10, 10, 40, 30);
  // Creation may have posted a redraw request; the queue is emptied so that the message read below
  // comes from the move.
  BIOS_SkipMessages(nullptr);
  // Only the upper left corner is clamped, -5 to 0 and 9999 to the last row 239, even if most of
  // the window then lies below the screen. A size of -1 keeps the old one.
  EXPECT_EQ(MWin_MoveWindow(&w, -5, 9999, -1, -1, 0), 1);
  EXPECT_EQ(w.x, 0);
  EXPECT_EQ(w.y, 239);
  EXPECT_EQ(w.width, 40);
  EXPECT_EQ(w.height, 30);
  InputMessage* posted = BIOS_GetMessage(nullptr, 0, 0);
  ASSERT_NE(posted, nullptr);
  EXPECT_EQ(posted->code, MSG_ERASEBKGND);
}

TEST_F(WindowTest, TimersKeepOneEntryPerWindowAndFireByElapsedTime) {
  static MWin_Window w{};
  Make(&w, 0, 0, 0, 10, 10);
  EXPECT_EQ(MWin_SetTimer(&w, 100), 1);
  // The second call replaces the period of the first instead of adding an entry.
  EXPECT_EQ(MWin_SetTimer(&w, 25), 1);
  EXPECT_EQ(MWin_FindTimer(&w), 0);
  std::vector<int> fired;
  for (int call = 1; call <= 9; ++call) {
    Recorded().clear();
    MWin_10msHdl(10);
    if (CountMessages(&w, MWM_TIMER)) fired.push_back(call);
  }
  // With 25 ms and steps of 10 ms the timer is due at the third call, 30 ms. The extra 5 ms are
  // dropped: carried over, they would bring the second firing at call 5.
  EXPECT_EQ(fired, (std::vector<int>{3, 6, 9}));
  MWin_KillTimer(&w);
  EXPECT_EQ(MWin_FindTimer(&w), -1);
  EXPECT_EQ(MWin_SetTimer(nullptr, 10), 0);
}

TEST_F(WindowTest, TimerTableHoldsTenWindows) {
  static MWin_Window windows[11];
  int accepted = 0;
  for (auto& w : windows) {
    MWin_CreateWindow(&w, "Recorder", "", 0, nullptr, 0, 0, 5, 5, MWin_GetDesktop(), 0);
    accepted += MWin_SetTimer(&w, 10);
  }
  EXPECT_EQ(accepted, MWIN_MAX_TIMERS);
}

TEST_F(WindowTest, DestroyIsRecursiveAndStopsTimersAndMessages) {
  static MWin_Window top, child, grandchild;
  Make(&top, MWS_VISIBLE, 0, 0, 100, 100);
  Make(&child, MWS_VISIBLE | MWS_CHILD, 5, 5, 50, 50, &top);
  Make(&grandchild, MWS_VISIBLE | MWS_CHILD, 5, 5, 20, 20, &child);
  MWin_SetTimer(&grandchild, 10);
  MWin_SetFocus(&grandchild);
  Recorded().clear();
  MWin_DestroyWindow(&top);
  for (MWin_Window* w : {&top, &child, &grandchild}) {
    EXPECT_EQ(w->ctx.marker, 0);
    EXPECT_EQ(CountMessages(w, MWM_DESTROY), 1);
  }
  EXPECT_EQ(MWin_IsTopLevel(&top), 0);
  EXPECT_EQ(MWin_GetFocus(), nullptr);
  EXPECT_EQ(MWin_FindTimer(&grandchild), -1);
  // The creator may reuse the record at once: no timer message reaches it any more.
  std::memset(&grandchild, 0xA5, sizeof grandchild);
  // A zero marker in the garbage record says there is no live window. The five calls below make 50
  // ms, well past the 10 ms period, so an entry left in the table would have fallen due.
  grandchild.ctx.marker = 0;
  Recorded().clear();
  for (int i = 0; i < 5; ++i) MWin_10msHdl(10);
  EXPECT_TRUE(Recorded().empty());
}

TEST_F(WindowTest, TextMessagesRespectBufferAndTitleLimits) {
  static MWin_Window w{};
  Make(&w, 0, 0, 0, 10, 10, nullptr, "Seventh");
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  // A buffer of 1 has no room for text and is not touched, not even with a terminator; a size of 4
  // gives three characters and the terminator.
  EXPECT_EQ(MWin_GetWindowText(&w, buffer, 1), 0);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(MWin_GetWindowText(&w, buffer, 4), 3);
  EXPECT_STREQ(buffer, "Sev");
  EXPECT_EQ(MWin_SetWindowText(&w, "123456789012345678901234567890123456789"), 1);   // 39
  EXPECT_EQ(MWin_SetWindowText(&w, "1234567890123456789012345678901234567890"), 0);  // 40
  EXPECT_EQ(MWin_SetWindowText(&w, nullptr), 0);
  // A title that is too long is refused whole, not shortened: the earlier one of 39 characters
  // remains.
  EXPECT_EQ(MWin_TextLength(w.title, 100), 39);
}

TEST_F(WindowTest, ClientAreaFollowsBordersScrollBarsAndMaximising) {
  // A border takes 1 pixel from each side, the thick frame another, and a scroll bar 20 pixels:
  // with the border and both bars, 100 x 80 shrinks to 100 - 2 - 20 = 78 by 58.
  struct Case {
    uint32_t style;
    int left, width, height;
  } cases[] = {{0, 0, 100, 80},
               {0x00800000, 1, 98, 78},
               {MWS_THICKFRAME | 0x00800000, 2, 96, 76},
               {0x00800000 | MWS_VSCROLL | MWS_HSCROLL, 1, 78, 58},
               {MWS_VSCROLL, 0, 80, 80}};
  for (const Case& c : cases) {
    static MWin_Window w{};
    Make(&w, c.style, 10, 10, 100, 80);
    EXPECT_EQ(w.clientLeft, c.left) << c.style;
    EXPECT_EQ(w.clientWidth, c.width) << c.style;
    EXPECT_EQ(w.clientHeight, c.height) << c.style;
    MWin_DestroyWindow(&w);
  }
  static MWin_Window w{};
  Make(&w, MWS_VISIBLE, 10, 20, 100, 80);
  MWin_ShowWindow(&w, 3);
  EXPECT_EQ(MWin_IsMaximized(&w), 1);
  EXPECT_EQ(w.width, 320);
  EXPECT_EQ(w.height, 240);
  EXPECT_EQ(MWin_Restore(&w), 1);
  EXPECT_EQ(w.x, 10);
  EXPECT_EQ(w.width, 100);
}

TEST_F(WindowTest, NestingDeeperThanElevenSendsIsRefused) {
  static int depth, deepest;
  static MWin_Class deep = {44, 0,
                            [](MWin_Window* w, int32_t m, MWin_Param, MWin_Param) -> int32_t {
                              if (m != MWM_TIMER) return -1;
                              ++depth;
                              if (depth > deepest) deepest = depth;
                              // The procedure sends to itself without a limit of its own, so only
                              // the manager's refusal ends the recursion; deepest then holds the
                              // number of calls that were active at once.
                              MWin_SendMessage(w, MWM_TIMER, 0, 0);
                              --depth;
                              return 0;
                            },
                            0, 0, nullptr, 0, 0, 8, 0, "Deep"};
  MWin_RegisterClass(&deep);
  static MWin_Window w{};
  MWin_CreateWindow(&w, "Deep", "", 0, nullptr, 0, 0, 5, 5, nullptr, 0);
  MWin_SendMessage(&w, MWM_TIMER, 0, 0);
  EXPECT_EQ(deepest, 11);
}

}  // namespace
