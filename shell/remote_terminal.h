// remote_terminal.h — the character screen of the remote-control view: 40 rows of 128 coloured cells
// of which columns x rows are used, the VT52/VT100 escape sequences of a real terminal's output,
// and the keys of the PC keyboard as the terminal expects them. The Errors tab shows the screen;
// this module has no window.
// Rules a caller must know:
// - Coordinates are clamped, never rejected.
// - An escape sequence that has not fully arrived stays in the receive ring until it has.
#pragma once
#include <cstdint>

constexpr int REMTERM_ROWS = 40, REMTERM_COLS = 128;

// One cell: character (bits 0-7), text colour 0..15 (bits 8-15), background 0..15 (bits 16-23).
using RemTermCell = uint32_t;

struct RemTermState {
  RemTermCell cells[REMTERM_ROWS][REMTERM_COLS];
  RemTermCell shadow[REMTERM_ROWS][REMTERM_COLS];
  int columns, rows;
  int cursorX, cursorY;
  int textColor, backColor, inverse;
  int64_t lastClearMs, lastRenderMs;
  int renderRequest;
};
extern RemTermState RemTerm;
extern int RemoteControlActive, RemoteDisplayPaused;

// The 16 colours as 0xRRGGBB.
extern const uint32_t RemTermPalette[16];

void RemTerm_Reset();
void RemTerm_SetSize(int columns, int rows);
void RemTerm_SetTextColor(int index);
void RemTerm_SetBackColor(int index);
void RemTerm_SetInverse(int on);
void RemTerm_ClearLine(int row);
void RemTerm_ClearToEndOfLine();
void RemTerm_ClearScreen();
void RemTerm_ClearToEndOfScreen();
void RemTerm_ScrollUp();
void RemTerm_GotoXY(int column, int row);
void RemTerm_PutString(const char* text);
void RemTerm_PutBytes(const char* text, int n);
// 1 when a cell changed since the last call (the shadow copy is updated), 0 when nothing did.
int  RemTerm_TakeChanges();
// Takes what arrived in the receive ring (at most 8192 characters per call) onto the screen for the
// terminal kind; 1 when the screen should be rendered now (a Ctrl-R, or the render times passed).
int  RemTerm_ProcessInput(int terminalKind, int64_t nowMs);
// The text of one used row (characters below 32 as blanks), for tests and copying.
void RemTerm_RowText(int row, char* out, int size);

// Keys of the PC keyboard: a typed character (Enter as 13) and the special keys.
enum RemTermKey { RTK_LEFT = 1, RTK_UP, RTK_RIGHT, RTK_DOWN, RTK_F1, RTK_F2, RTK_F3, RTK_F4, RTK_F5, RTK_F6, RTK_F7, RTK_F12 };
int  RemTerm_TypeChar(int keyboardKind, uint8_t c);    // bytes queued
int  RemTerm_SpecialKey(int keyboardKind, int key);     // bytes queued (kind 5 only)
// Disconnect, the link's part: queues the end sequence (ESC 0xFE three times) and gives the link five
// steps of 50 ms to send it (a step of its own when no transfer thread runs). The caller ends the
// transfer afterwards (StopTransfer).
void RemTerm_SendEndSequence();
