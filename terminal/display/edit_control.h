// edit_control.h — the one-line text field of the terminal's window system (class "Edit"): at most
// 100 characters, edited with keys (typing overwrites inside the text and appends at its end), the
// rotary encoder with a character spinner for terminals without a keyboard, touch and the virtual
// keyboard. The parent hears MWM_COMMAND with code 0 (clicked), 768 (text changed), 769 (Enter).
#pragma once
#include <cstdint>

#include "terminal/display/window_manager.h"

constexpr uint32_t MWS_EDIT_NUMERIC = 0x00002000, MWS_EDIT_KEYBOARD_ICON = 0x00004000;
constexpr int MWIN_EDIT_MAX = 100;
constexpr int MWIN_EN_CHANGE = 768, MWIN_EN_ENTER = 769;

struct MWin_EditCtrl {
  MWin_Window window;      // user data points back to this record
  MWin_Window* hwnd;
  int32_t font;            // > 0 fixed, otherwise chosen from the size on every paint
  char text[MWIN_EDIT_MAX + 1];
  int32_t editing;         // 1 while the character cursor is active
  int32_t cursor;          // 0..text length
  int32_t selLength;       // 0..text length - cursor
  int32_t charWidth;       // pixel width of "Q" in the current font
};

MWin_Window* MWin_CreateEdit(MWin_EditCtrl* edit, const char* text, int id, uint32_t style, MWin_Window* parent,
                             int x, int y, int width, int height);
int MWin_EditTextLength(const MWin_EditCtrl* edit);
int MWin_EditSetCursor(MWin_EditCtrl* edit, int position);
int32_t MWin_EditProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second);
// The character the encoder's spinner puts in place of ch for a step of count.
int MWin_EditSpinChar(int ch, int count, int numeric);
