/*
 * Turns the byte stream of a remote terminal into a grid of coloured cells and turns key presses
 * into bytes for the link. RemTerm_ProcessInput reads the receive ring, gathers plain characters
 * in lineBuffer and hands them to RemTerm_PutBytes, while escape sequences act on the cursor,
 * colours and cells directly. All of it shares the global RemTerm, so gathered text has to be
 * flushed before a sequence moves the cursor or changes a colour. A viewer polls
 * RemTerm_TakeChanges to learn whether the cells differ from the shadow copy. RemTerm_Reset must
 * run first, because a zeroed RemTerm has no columns or rows.
 */
#include "shell/remote_terminal.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "link/remote_link.h"
#include "link/transfer_host.h"

RemTermState RemTerm;
int RemoteControlActive, RemoteDisplayPaused;

const uint32_t RemTermPalette[16] = {0x000000, 0x0000FF, 0x007F00, 0x00C0C0, 0xC00000, 0xC000C0, 0xFFFF00, 0xFFFFFF,
                                     0x3F3F3F, 0x3F3FFF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xC08000, 0xC0C0C0};

namespace {
constexpr int kLineBuffer = 1024;
char lineBuffer[kLineBuffer];
int lineLength;

RemTermCell Cell(uint8_t c, int text, int back) { return c | uint32_t(text & 15) << 8 | uint32_t(back & 15) << 16; }
int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Text takes the cursor and colours in force at the moment it is flushed, not those at the moment
// it arrived.
void Flush() {
  RemTerm_PutBytes(lineBuffer, lineLength);
  lineLength = 0;
}
void Append(char c) {
  if (lineLength >= kLineBuffer) Flush();
  lineBuffer[lineLength++] = c;
}
// ANSI colour numbers to the palette.
const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Characters that are not hex digits give their low four bits, so the result is always 0..15: '!'
// is 33 and yields 1.
int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c & 15;
}
}  // namespace

void RemTerm_Reset() {
  std::memset(&RemTerm, 0, sizeof RemTerm);
  RemTerm.columns = 80;
  RemTerm.rows = 25;
  RemTerm.textColor = 7;
  // Cell() leaves the top byte of a cell 0, so a shadow of 0xFF bytes matches no real cell and the
  // next RemTerm_TakeChanges reports a change.
  std::memset(RemTerm.shadow, 0xFF, sizeof RemTerm.shadow);
  lineLength = 0;
}

void RemTerm_SetSize(int columns, int rows) {
  columns = Clamp(columns, 8, REMTERM_COLS);
  rows = Clamp(rows, 2, REMTERM_ROWS);
  // An unchanged size returns early, because going on would wipe the screen and move the cursor
  // home.
  if (columns == RemTerm.columns && rows == RemTerm.rows) return;
  RemTerm.columns = columns;
  RemTerm.rows = rows;
  RemTerm_ClearScreen();
  std::memset(RemTerm.shadow, 0xFF, sizeof RemTerm.shadow);
}

void RemTerm_SetTextColor(int index) { RemTerm.textColor = index & 15; }
void RemTerm_SetBackColor(int index) { RemTerm.backColor = index & 15; }
void RemTerm_SetInverse(int on) { RemTerm.inverse = on ? 1 : 0; }

void RemTerm_ClearLine(int row) {
  if (row < 0 || row >= REMTERM_ROWS) return;
  // Inverse swaps the two colours: with text 7 on background 0 the row is filled with blanks on
  // background 7.
  int text = RemTerm.inverse ? RemTerm.backColor : RemTerm.textColor;
  int back = RemTerm.inverse ? RemTerm.textColor : RemTerm.backColor;
  for (int x = 0; x < RemTerm.columns && x < REMTERM_COLS; ++x) RemTerm.cells[row][x] = Cell(' ', text, back);
}

void RemTerm_ClearToEndOfLine() {
  int y = Clamp(RemTerm.cursorY, 0, REMTERM_ROWS - 1);
  // After a full row cursorX equals columns, and the loop then clears nothing.
  for (int x = RemTerm.cursorX; x >= 0 && x < RemTerm.columns; ++x)
    RemTerm.cells[y][x] = Cell(' ', RemTerm.textColor, RemTerm.backColor);
}

void RemTerm_ClearScreen() {
  for (int y = 0; y < RemTerm.rows; ++y) RemTerm_ClearLine(y);
  RemTerm.cursorX = RemTerm.cursorY = 0;
}

void RemTerm_ClearToEndOfScreen() {
  RemTerm_ClearToEndOfLine();
  for (int y = RemTerm.cursorY + 1; y < RemTerm.rows; ++y) RemTerm_ClearLine(y);
}

void RemTerm_ScrollUp() {
  // Rows are copied from the top down, so each one is read before it is overwritten. The cursor
  // stays where it is.
  for (int y = 1; y < RemTerm.rows; ++y) std::memcpy(RemTerm.cells[y - 1], RemTerm.cells[y], sizeof RemTerm.cells[0]);
  RemTerm_ClearLine(RemTerm.rows - 1);
}

void RemTerm_GotoXY(int column, int row) {
  RemTerm.cursorX = Clamp(column, 0, RemTerm.columns - 1);
  RemTerm.cursorY = Clamp(row, 0, RemTerm.rows - 1);
}

// Wrapping is delayed: after the 80th character of an 80-column row the cursor rests at x = 80,
// and only the 81st moves it to the next row. A full last row therefore does not scroll until more
// text comes. The caller must have cursorY inside the used rows, as RemTerm_GotoXY ensures.
void RemTerm_PutBytes(const char* text, int n) {
  for (int i = 0; i < n; ++i) {
    uint8_t c = uint8_t(text[i]);
    int& x = RemTerm.cursorX;
    int& y = RemTerm.cursorY;
    if (c == '\t') {
      // Blanks up to the next tab stop; at the end of the line (the cursor past the last column
      // waits there for the next character) there is nothing left to fill.
      while (x < RemTerm.columns) {
        RemTerm.cells[y][x] = Cell(' ', RemTerm.textColor, RemTerm.backColor);
        // Tab stops are every 8 columns: from x = 5 the cells 5, 6 and 7 are blanked and the
        // cursor stops at 8.
        if (++x % 8 == 0) break;
      }
    } else if (c == '\n') {
      // A line feed keeps the column; only a carriage return goes back to column 0.
      if (y + 1 >= RemTerm.rows) RemTerm_ScrollUp();
      else ++y;
    } else if (c == '\r') {
      x = 0;
    } else {
      if (x >= RemTerm.columns) {
        x = 0;
        if (y + 1 >= RemTerm.rows) RemTerm_ScrollUp();
        else ++y;
      }
      RemTerm.cells[y][x++] = Cell(c, RemTerm.textColor, RemTerm.backColor);
    }
  }
}

void RemTerm_PutString(const char* text) { RemTerm_PutBytes(text, text ? int(std::strlen(text)) : 0); }

int RemTerm_TakeChanges() {
  // The whole arrays are compared, including cells outside the used columns and rows.
  if (std::memcmp(RemTerm.cells, RemTerm.shadow, sizeof RemTerm.cells) == 0) return 0;
  std::memcpy(RemTerm.shadow, RemTerm.cells, sizeof RemTerm.cells);
  return 1;
}

void RemTerm_RowText(int row, char* out, int size) {
  if (!out || size <= 0) return;
  int n = 0;
  if (row >= 0 && row < REMTERM_ROWS)
    for (int x = 0; x < RemTerm.columns && n < size - 1; ++x) {
      uint8_t c = uint8_t(RemTerm.cells[row][x] & 0xFF);
      out[n++] = char(c < 32 ? ' ' : c);
    }
  out[n] = 0;
}

int RemTerm_ProcessInput(int kind, int64_t nowMs) {
  lineLength = 0;
  // For other kinds an ESC is handled like an ordinary character.
  bool escapes = kind == 1 || kind == 2;
  for (int taken = 0; taken < 8192; ++taken) {
    int c = RemoteRx_Get();
    if (c < 0) break;
    if (escapes && c == 27) {
      int d = RemoteRx_Peek(0);
      // The ESC is the last byte so far. It goes back into the ring, and the next call starts with
      // it again.
      if (d < 0) {
        RemoteRx_Unget();
        break;
      }
      bool wait = false;
      switch (d) {
        case 'E':
          RemoteRx_Get();
          RemTerm_ClearScreen();
          RemTerm.lastClearMs = nowMs;
          // Text gathered before the clear would be erased anyway, so it is dropped instead of
          // flushed.
          lineLength = 0;
          break;
        case 'H':
          RemoteRx_Get();
          Flush();
          RemTerm_GotoXY(0, 0);
          break;
        case 'J':
          RemoteRx_Get();
          Flush();
          // Clearing from the home position empties the whole screen, so it counts as a clear for
          // the render delay below.
          if (RemTerm.cursorX == 0 && RemTerm.cursorY == 0) RemTerm.lastClearMs = nowMs;
          RemTerm_ClearToEndOfScreen();
          break;
        case 'K':
          RemoteRx_Get();
          Flush();
          RemTerm_ClearToEndOfLine();
          break;
        case 'Y': {
          Flush();
          // Needs 'Y', row and column, the last two sent with 32 added: ESC Y % * means row 37 -
          // 32 = 5 and column 42 - 32 = 10.
          if (RemoteRx_Count() < 3) {
            wait = true;
            break;
          }
          RemoteRx_Get();
          int row = RemoteRx_Get() - 32, column = RemoteRx_Get() - 32;
          RemTerm_GotoXY(column < 0 ? 0 : column, row < 0 ? 0 : row);
          break;
        }
        case '[': {
          // Looks ahead without taking anything, so an incomplete sequence can still be left in
          // the ring. At most 19 digits and semicolons are scanned; beyond that it no longer
          // waits, so a runaway sequence cannot block the input.
          int i = 1, e;
          while (i < 20 && (e = RemoteRx_Peek(i)) >= 0 && ((e >= '0' && e <= '9') || e == ';')) ++i;
          int final = RemoteRx_Peek(i);
          if (final < 0 && i < 20) {
            wait = true;
            break;
          }
          if (final != 'm') break;   // the ESC is dropped, '[' and the rest shown as text
          RemoteRx_Get();
          Flush();
          for (int p = 0; p < 5; ++p) {
            int value = -1, digits = 0;
            int ch;
            while (digits < 2 && (ch = RemoteRx_Peek(0)) >= '0' && ch <= '9') {
              RemoteRx_Get();
              value = (value < 0 ? 0 : value * 10) + (ch - '0');
              ++digits;
            }
            // For example 31 selects kAnsi[1] = 4, the palette's red 0xC00000.
            if (value >= 30 && value <= 37) RemTerm_SetTextColor(kAnsi[value - 30]);
            else if (value >= 40 && value <= 47) RemTerm_SetBackColor(kAnsi[value - 40]);
            else if (value == 0) {
              RemTerm_SetInverse(0);
              RemTerm_SetBackColor(0);
              RemTerm_SetTextColor(7);
            } else if (value == 7) {
              RemTerm_SetInverse(1);
            }
            // Takes the separator; the closing 'm' ends the loop here and so never reaches the
            // screen.
            int sep = RemoteRx_Get();
            if (sep != ';') break;
          }
          break;
        }
        case 'b':
        case 'c': {
          if (RemoteRx_Count() < 2) {
            wait = true;
            break;
          }
          RemoteRx_Get();
          int v = HexValue(RemoteRx_Get());
          Flush();
          if (d == 'b') RemTerm_SetTextColor(v);
          else RemTerm_SetBackColor(v);
          break;
        }
        default:
          // The character after the ESC stays in the ring and is read as ordinary text in the next
          // round.
          Flush();
          RemTerm_PutString("<ESC>");
          break;
      }
      if (wait) {
        RemoteRx_Unget();
        break;
      }
      continue;
    }
    if (c == 18) RemTerm.renderRequest = 1;
    Append(char(c));
  }
  Flush();
  // A freshly cleared screen is held back for 100 ms so that it can fill, yet 500 ms after the
  // last render it is shown regardless. With a clear at 1000 and a render at 900, a call at 1050
  // gives 0 and one at 1101 gives 1.
  bool render = nowMs - RemTerm.lastClearMs > 100 || nowMs - RemTerm.lastRenderMs > 500 || RemTerm.renderRequest;
  if (render) {
    RemTerm.renderRequest = 0;
    RemTerm.lastRenderMs = nowMs;
  }
  return render ? 1 : 0;
}

int RemTerm_TypeChar(int keyboardKind, uint8_t c) {
  if (c == 13) {
    // Kinds 0 to 4 get CR and LF, kind 5 a lone CR; for other kinds Enter sends nothing.
    if (keyboardKind >= 0 && keyboardKind <= 4) return RemoteTx_PutString("\r\n");
    if (keyboardKind == 5) return RemoteTx_PutChar('\r');
    return 0;
  }
  return RemoteTx_PutChar(c);
}

int RemTerm_SpecialKey(int keyboardKind, int key) {
  if (keyboardKind != 5) return 0;
  // Indexed by RemTermKey, which starts at 1, so entry 0 is a filler: RTK_UP is 2 and sends 72.
  // The table must keep the order of the enum.
  static const int codes[] = {0, 75, 72, 77, 80, 59, 60, 61, 62, 63, 64, 65, 73};
  if (key < RTK_LEFT || key > RTK_F12) return 0;
  return RemoteTx_PutChar(uint8_t(codes[key]));
}

void RemTerm_SendEndSequence() {
  for (int i = 0; i < 3; ++i) {
    RemoteTx_PutChar(0x1B);
    RemoteTx_PutChar(0xFE);
  }
  // Blocks the caller for at least 250 ms. threadAlive is read again in each step, so the link is
  // still served if the thread ends in between.
  for (int i = 0; i < 5; ++i) {
    if (!TransferHost.threadAlive) ServeTransfer();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
