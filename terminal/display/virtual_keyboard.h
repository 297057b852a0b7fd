// virtual_keyboard.h — the terminal's on-screen keyboard: one top-level window of class
// "VirtualKeyboard" with five layouts (3 x 3 cursor block, 1 x 7 cursor column, numeric pad, letters,
// symbols), an edit line, auto-repeat, a drag handle and keys that switch layouts, toggle shift, hide
// the keyboard or ask the main task for the system menu or the shutdown window.
// It types into a target window (its text), a text buffer, or, with neither, the terminal's key queue.
// The umlaut keys label and type Windows-1252 codes (Ä 0xC4, Ö 0xD6, Ü 0xDC, ä 0xE4, ö 0xF6, ü 0xFC,
// ß 0xDF): the edit line draws through the graphics library, which takes that set, and the targets
// receive the same codes, so a letter looks the same on the key, in the edit line and in the target.
#pragma once
#include <cstdint>

#include "terminal/display/edit_control.h"
#include "terminal/display/window_manager.h"

struct VKey_Control {
  MWin_Window window;        // user data points back to this record
  MWin_Window* hwnd;
  int32_t requestedLayout;
  int32_t portrait;
  int32_t enabled;           // mirrors the display language's keyboard object (vkey.enable/disable)
  int32_t shift;             // 1: upper-case letters and digits
  int32_t columns, rows;
  int32_t layout;            // 0..4
  int32_t editLineHeight;    // 40..64 in layouts 2..4
  int32_t pressedRow, pressedCol;
  int32_t encRow, encCol;
  int32_t selRow, selCol;
  int32_t selectionShown;
  int32_t dragX, dragY;
  int32_t repeatCountdown, repeatCount;   // countdown in 50 ms timer ticks
  MWin_EditCtrl edit;        // control id 101
  MWin_Window* targetWindow;
  char* targetBuffer;        // holds maxLength characters and a terminating zero
  int32_t maxLength;
  MWin_WndProc notify;
};

VKey_Control* VKey_Default();            // the one keyboard of the terminal
const uint8_t* VKey_ClassIcon();
void VKey_Recreate();                    // destroys and creates the keyboard window anew (hidden)

MWin_Window* VKey_Create(VKey_Control* vk, const char* title, int x, int y, int width, int height,
                         MWin_Window* parent, int layout);
int  VKey_Open(VKey_Control* vk, const char* title, char* buffer, int maxLength, MWin_WndProc notify);
int  VKey_OpenForWindow(VKey_Control* vk, const char* title, MWin_Window* target);
int  VKey_SetLayout(VKey_Control* vk, int layout);
MWin_Window* VKey_Show(VKey_Control* vk, int layout);
void VKey_DefaultSize(int layout, int* width, int* height);
void VKey_GetGrid(int portrait, int layout, int* columns, int* rows);
int32_t VKey_WndProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second);

// The key at a grid cell of a layout: its label and key code (code 0: an empty key).
struct VKey_Key {
  const char* label;
  int16_t code;
};
VKey_Key VKey_KeyAt(int layout, int portrait, int row, int column);
// The character a key types with the given shift state; 0 when it types a virtual key instead.
int  VKey_KeyChar(int code, int shift);
// A one-character label or typed letter or digit under the shift state.
int  VKey_ShiftChar(int ch, int shift);

// The display language's keyboard object: show(mode) and move(x, y).
void VKey_ApplyShowMode(int mode);
void VKey_MoveTo(int x, int y);
