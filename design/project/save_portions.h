// save_portions.h — the File menu commands that change what a program file holds rather than where
// it goes: save chosen sections for debugging, and switch the application's file password on or off
// or forget the password remembered on this PC.
// Rules a caller must know:
// - Save portions starts from the full mask (all but the font pixel data) every time; sections no
//   row offers (header, file references, end line, script, signal definitions) are always written.
// - A password change takes effect with the next save: the application is only marked modified.
//   Passwords are never logged or shown; the remembered one lives for this session only.
#pragma once
#include <cstdint>

struct SavePortionRow {
  const char* text;
  int bit;              // bit of the portions mask (the file section)
};
constexpr int SAVE_PORTION_ROWS = 14;
extern const SavePortionRow SavePortionRows[SAVE_PORTION_ROWS];

// The mask after the dialog: each row's bit set when checked and cleared otherwise; other bits as
// in the starting mask; bit 31 never set.
uint32_t SavePortionsMaskFromRows(uint32_t startMask, const bool checked[SAVE_PORTION_ROWS]);

int  Menu_SavePortionsClick();   // a SaveResult; 0 when the dialog was cancelled
void MI_TogglePwdClick();
void MI_ForgetMemPwdClick();
