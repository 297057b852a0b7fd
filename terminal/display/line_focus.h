// line_focus.h — the menu cursor over the display lines of the page shown and the editing of the
// value a line shows: edit states 0 (nothing selected), 1 (a line selected), 2 (its value edited),
// numbers stepped digit by digit by the encoder or typed by keys, texts edited character by
// character, and the write-back into the line's variable or through the line's expression.
// Leaving edit state 2 always sends the end-edit event, closes the edit keyboard and clears the
// variables' being-edited marks. Stepping never overflows: a step is computed in 64 bits and the
// result saturated to the variable's type; floating values become integers by saturation, NaN as 0.
// GUI thread only.
#pragma once
#include <cstdint>

#include "terminal/display/window_manager.h"

constexpr int EVT_BEGIN_EDIT = 8211, EVT_END_EDIT = 8212;

int  FocusLine(int n);
int  MoveFocus(int step);
int  SetEditMode(int mode);
int  EditFocusedValue(int delta, int key);
int  EditCursorLeft();
int  EditCursorRight();
int  EditDeleteChar();
int  EditTextLength();
int  StoreEditedValue();
int  OpenEditKeyboard(int n);
void CloseEditKeyboard();
// The virtual keyboard's notification while it edits a line: Enter or the edit line's Enter store
// the text in the line's variable and close; the hide key closes; a change stores it for lines that
// update while editing. Always -1, so the keyboard goes on with its own handling.
int32_t EditKeyboardCallback(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second);
int  StoreTextInVariable(const char* text, int v);
// Copies a line's format into a keyboard title of at most `size` - 1 characters: value placeholders
// dropped, escaped characters once, "\v" the variable's name, other characters from `encoding`
// (2 ANSI, 3 UTF-8, 4 none) into the display's character set.
void MakeEditTitle(const char* format, int encoding, const char* varName, int size, char* title);
int  IsLineSelectable(int n);
const char* EditText();
void ResetLineEditing();
// The limits of the value being edited (both 0: none); a new focus takes the variable's.
double EditValueLimit(int upper);
void SetEditValueLimit(int upper, double v);   // a new page: no edit text, no keyboard line
