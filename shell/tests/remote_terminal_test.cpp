// The remote-control screen: VT52/VT100 escapes, wrap, scroll, tabs and the keys.
#include <gtest/gtest.h>

#include <string>

#include "link/remote_link.h"
#include "shell/remote_terminal.h"

namespace {
// Gives a row's text without its trailing blanks. For a blank row find_last_not_of returns npos,
// and npos + 1 wraps to 0, so the result is an empty string.
std::string Row(int row) {
  char text[REMTERM_COLS + 1];
  RemTerm_RowText(row, text, sizeof text);
  std::string s = text;
  return s.substr(0, s.find_last_not_of(' ') + 1);
}
// A cell keeps its text colour in bits 8 to 11 and its background colour in bits 16 to 19; the
// shift binds tighter than the mask.
int TextColour(int x, int y) { return int(RemTerm.cells[y][x] >> 8 & 15); }
int BackColour(int x, int y) { return int(RemTerm.cells[y][x] >> 16 & 15); }

class RemoteTerminal : public ::testing::Test {
protected:
  // The rings and the screen are globals, so bytes or a cursor position left by one test would
  // otherwise leak into the next.
  void SetUp() override {
    RemoteRings_Clear();
    RemTerm_Reset();
    RemTerm_ClearScreen();
  }
  // Puts the whole text into the receive ring first and then processes it in one call. Bytes of an
  // unfinished sequence stay in the ring, so a later Feed continues them.
  static void Feed(const std::string& bytes, int kind = 2) {
    for (char c : bytes) RemoteRx_Put(uint8_t(c));
    RemTerm_ProcessInput(kind, 1000);
  }
};

TEST_F(RemoteTerminal, CursorAddressWaitsForItsBytes) {
  Feed("\x1bY");
  EXPECT_EQ(RemoteRx_Count(), 2) << "ESC Y stays in the ring";
  Feed("%");
  EXPECT_EQ(RemoteRx_Count(), 3);
  // Row and column are sent with 32 added: '%' is 37, giving row 5, and '*' is 42, giving column
  // 10. The X is drawn there and moves the cursor to 11.
  Feed("*X");
  EXPECT_EQ(RemTerm.cursorY, 5);
  EXPECT_EQ(RemTerm.cursorX, 11);
  EXPECT_EQ(Row(5), std::string(10, ' ') + "X");
  Feed("\x1b");
  EXPECT_EQ(RemoteRx_Count(), 1) << "a trailing ESC waits";
  Feed("H");
  EXPECT_EQ(RemTerm.cursorX, 0);
  EXPECT_EQ(RemTerm.cursorY, 0);
}

TEST_F(RemoteTerminal, AnsiColoursAndTheirReset) {
  Feed("\x1b[1;31mR\x1b[0mW\x1b[7m");
  EXPECT_EQ(TextColour(0, 0), 4) << "ANSI red is index 4; parameter 1 is ignored";
  EXPECT_EQ(TextColour(1, 0), 7);
  EXPECT_EQ(BackColour(1, 0), 0);
  RemTerm_ClearLine(3);
  EXPECT_EQ(TextColour(0, 3), 0) << "lines cleared while inverse swap the colours";
  EXPECT_EQ(BackColour(0, 3), 7);
  Feed("\x1b[2J");
  EXPECT_EQ(Row(0), "RW[2J") << "another final character: the ESC is dropped, the rest shown";
  Feed("\x1b[12");
  EXPECT_EQ(RemoteRx_Count(), 4) << "an unfinished sequence waits";
}

TEST_F(RemoteTerminal, WrapScrollTabAndLongInput) {
  RemTerm_GotoXY(78, 0);
  Feed("\t");
  // Column 80 is one past the last one. The cursor may rest there, and the wrap happens when the
  // next character is written.
  EXPECT_EQ(RemTerm.cursorX, 80) << "blanks in columns 78 and 79";
  Feed("AB");
  EXPECT_EQ(Row(1), "AB") << "past the last column the text wraps";
  RemTerm_GotoXY(0, 24);
  // "last" ends in column 4 of the bottom row. LF moves that row up to 23 and keeps the column,
  // hence the four blanks before "next".
  Feed("last\nnext");
  EXPECT_EQ(Row(23), "last");
  EXPECT_EQ(Row(24), "    next") << "LF scrolls at the last row; the column stays";
  RemTerm_ClearScreen();
  std::string many;
  for (int i = 0; i < 1500; ++i) many += char('a' + i % 26);
  Feed(many);
  // 1500 characters fill 18 rows of 80 and leave 60 in the next one, so a single processing call
  // must take the whole input.
  EXPECT_EQ(RemTerm.cursorY, 1500 / 80);
  EXPECT_EQ(RemTerm.cursorX, 1500 % 80);
  // The literal is split because E is a hex digit and would otherwise be read as part of the
  // escape. The sequence clears the screen and homes the cursor, as the next row check relies on.
  Feed("\x1b" "E");
  Feed("\x1bY", 4);
  EXPECT_EQ(Row(0), " Y") << "ANSI kind: ESC is a plain character (shown as a blank)";
  EXPECT_EQ(RemoteRx_Count(), 0);
}

// On the widest screen the end of the line is the end of the row's cells.
TEST_F(RemoteTerminal, TabAtTheEndOfTheWidestLineStaysInTheRow) {
  RemTerm_SetSize(REMTERM_COLS, 25);
  RemTerm_GotoXY(REMTERM_COLS - 1, 0);
  Feed("\t\t\t");
  EXPECT_EQ(RemTerm.cursorX, REMTERM_COLS);
  EXPECT_EQ(Row(1), "");
  Feed("A");
  EXPECT_EQ(Row(1), "A");
}

TEST_F(RemoteTerminal, KeysByKeyboardKind) {
  struct Case { int kind; uint8_t typed; int special; std::string sent; } cases[] = {
      {5, 13, 0, "\r"}, {2, 13, 0, "\r\n"}, {5, 0, RTK_F12, "\x49"}, {2, 0, RTK_F12, ""}, {5, 0, RTK_LEFT, "\x4b"},
      {5, 0x13, 0, "\x13"}};
  for (const auto& c : cases) {
    RemoteRings_Clear();
    // A typed value of 0 marks a case for a special key instead of a character.
    if (c.typed) RemTerm_TypeChar(c.kind, c.typed);
    else RemTerm_SpecialKey(c.kind, c.special);
    std::string sent;
    // A negative result means the transmit ring is empty; 0 would still be a byte.
    for (int b; (b = RemoteTx_Take()) >= 0;) sent += char(b);
    EXPECT_EQ(sent, c.sent) << c.kind << " " << int(c.typed) << " " << c.special;
  }
}
}  // namespace
