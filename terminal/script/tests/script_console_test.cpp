// The text screen under the console commands.
#include <string>

#include "terminal/script/script_console.h"
#include "terminal/script/tests/script_vm_fixture.h"

namespace {

// Scripts run here in two ways: as source text through RunSource, or as hand-emitted instructions
// through Tscreen and the fixture's assembler, closed by Finish and then Run.
class ScriptConsoleTest : public ScriptVmTest {
 protected:
  int RunSource(const char* source) {
    // Repeating the setup lets one test run several scripts, each starting without the previous
    // one's screen contents.
    SetUp();
    int err = CompileScript(source, int(strlen(source)), nullptr, 2);
    // The offset keeps the two kinds of failure apart: 1106 is compile error 106, while a plain 91
    // comes from running the script.
    if (err) return 1000 + err;
    ctx->running = 1;
    return Run();
  }
  // tscreen member access: sub-token (bit 7 write) and, for cell, the member selector.
  void Tscreen(int sub, int member = -1) {
    a.Op(0xDD);
    ScriptEmitByte(ctx, sub);
    // The selector byte is emitted only for cell access; after any other sub-token it would be
    // taken as the next instruction.
    if (member >= 0) ScriptEmitByte(ctx, member);
  }
};

TEST_F(ScriptConsoleTest, PrintWritesAtTheCursorAndWraps) {
  TextScreenState& s = TextScreen;
  TextScr_Clear(&s);
  s.columns = 40;
  // Forty characters fill row 0, so the 41st lands in column 0 of row 1 and leaves the cursor at
  // (1, 1).
  for (int i = 0; i < 41; ++i) TextScr_PutChar(&s, 'x');
  EXPECT_EQ(s.cursorX, 1);
  EXPECT_EQ(s.cursorY, 1);

  ASSERT_EQ(RunSource("gotoxy(2, 1)\nprint(\"AB\", 12)\nprint(\"\\nC\")\n"), 0);
  EXPECT_EQ(Screen(3), "\n  AB12\nC\n");
  EXPECT_EQ(TextScreen.cursorX, 1);
  EXPECT_EQ(TextScreen.cursorY, 2);
  EXPECT_TRUE(TextScreen.inUse);
}

TEST_F(ScriptConsoleTest, AutoScrollMovesTheScreenUpOneLine) {
  TextScreenState& s = TextScreen;
  s.lines = 3;
  s.autoScroll = 1;
  for (const char* p = "a\nb\nc"; *p; ++p) TextScr_PutChar(&s, *p);
  EXPECT_EQ(Screen(3), "a\nb\nc\n");
  TextScr_PutChar(&s, '\n');
  TextScr_PutChar(&s, 'd');
  EXPECT_EQ(Screen(3), "b\nc\nd\n");
  s.autoScroll = 0;
  // Row 3 is one past the last of three rows, so with scrolling off the character is dropped.
  s.cursorY = 3;
  s.cursorX = 0;
  TextScr_PutChar(&s, 'z');
  EXPECT_EQ(Screen(3), "b\nc\nd\n");
}

TEST_F(ScriptConsoleTest, ColoursAndCursorAreSetAndClamped) {
  // A colour of -1 keeps the current one, so the foreground stays 1234. Both colours also survive
  // cls.
  ASSERT_EQ(RunSource("setcolor(1234, 55)\nsetcolor(-1, 31)\ngotoxy(500, -3)\nprint(\"q\")\ncls\n"
                      "gotoxy(3,3)\nprint(rgb(255, 0, 0))\n"),
            0);
  EXPECT_EQ(TextScreen.fgColor, 1234);
  EXPECT_EQ(TextScreen.bgColor, 31);
  EXPECT_EQ(Screen(4), "\n\n\n   clRed\n");
  EXPECT_EQ(TextScreen.cells[3 * 80 + 3].fg_color, 1234);
  EXPECT_EQ(TextScreen.cells[3 * 80 + 3].bg_color, 31);
}

TEST_F(ScriptConsoleTest, TscreenMembers) {
  Global(0);
  Global(1);
  Global(2);
  // The value written is the highest column index: 199 would mean 200 columns, which is clamped to
  // 100.
  a.Int(199);
  Tscreen(0x80 | 8);
  // A cell write takes value, row, column in that order. The row stride follows the new width, so
  // the cell is 1 * 100 + 2 = 102.
  a.Int('Z');
  a.Int(1);
  a.Int(2);
  Tscreen(0x80 | 1, 0);
  a.Int(1);
  a.Int(2);
  Tscreen(1, 0);
  a.Pop(0);
  // Reads are index-based too: 40 lines come back as 39.
  Tscreen(9);
  a.Pop(1);
  a.Int(1);
  Tscreen(0x80 | 17);
  Tscreen(17);
  a.Pop(2);
  Finish();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(TextScreen.columns, 100);
  EXPECT_EQ(TextScreen.lines, 40);
  EXPECT_EQ(TextScreen.cells[1 * 100 + 2].bChar, 'Z');
  EXPECT_EQ(ScriptVal_AsInt(&Script_GlobalSlot(0)->value), 'Z');
  EXPECT_EQ(ScriptVal_AsInt(&Script_GlobalSlot(1)->value), 39);
  EXPECT_EQ(ScriptVal_AsInt(&Script_GlobalSlot(2)->value), 1);

  SetUp();
  a.Int(5000);
  Tscreen(0x80 | 9);
  Finish();
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(TextScreen.lines, 125);

  // Writing a read-only member gives 91; sub-tokens 0 and 18, just outside the accepted numbers,
  // give 103.
  const struct {
    int sub;
    int error;
  } faults[] = {{0x80 | 5, 91}, {0x80 | 12, 91}, {0, 103}, {18, 103}};
  for (const auto& f : faults) {
    SetUp();
    a.Int(1);
    Tscreen(f.sub);
    Finish();
    EXPECT_EQ(Run(), f.error) << f.sub;
  }
}

TEST_F(ScriptConsoleTest, TscreenFromScriptText) {
  ASSERT_EQ(RunSource("tscreen.xmax = 39;\ngotoxy(3, 1)\nprint(tscreen.cx, \",\", tscreen.xmax)\n"), 0);
  EXPECT_EQ(TextScreen.columns, 40);
  EXPECT_EQ(Screen(2), "\n   3,39\n");

  // Printing on row 3 leaves the cell at row 2, column 1 visible as 'A'.
  ASSERT_EQ(RunSource("tscreen.cell[2][1].bChar = 65;\ngotoxy(0, 3)\nprint(tscreen.cell[2][1].bChar + 1)\n"), 0);
  EXPECT_EQ(Screen(4), "\n\n A\n66\n");
  EXPECT_EQ(RunSource("tscreen.cx = 3;\n"), 91);
  EXPECT_EQ(RunSource("tscreen.xmax\n"), 1106);
  EXPECT_EQ(RunSource("print(tscreen.cell[1])\n"), 1021);
}

}  // namespace

// The member selector after tscreen.cell is part of the instruction: the link pass that resolves
// calls must step over it. A selector that reads like a jump (fg_color = 4) hid the call behind it.
TEST_F(ScriptConsoleTest, CallRightAfterACellAccessIsLinked) {
  const char* source =
      "var\n int i;\nendvar\n"
      "tscreen.cell[0][0].fg_color = 5;\n"
      "i = Twice(tscreen.cell[0][0].fg_color);\n"
      "end_script\n"
      "func Twice(int k)\n return k * 2;\nendfunc\n";
  // The value 5 passes through the cell into Twice, so 10 shows that the call reached its target.
  ASSERT_EQ(RunSource(source), 0);
  EXPECT_EQ(int32_t(Named("i")->value.payload), 10);
}
