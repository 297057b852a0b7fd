// window_controls.h — the standard controls of the terminal's window system: the button (push
// button, check box, optionally with an image) and the scroll bar. Both are child windows; a click
// notifies the parent with MWM_COMMAND (code 0, control id), a moved scroll bar with MWM_HSCROLL or
// MWM_VSCROLL unless its notification function took the change.
#pragma once
#include <cstdint>

#include "terminal/display/window_manager.h"

struct MWin_ButtonCtrl {
  MWin_Window window;      // user data points back to this record; ctlState holds the check bits
  MWin_Window* hwnd;
  int32_t pressed;         // 1 between encoder-button press and release
  const uint8_t* image;
  int32_t captionCut;      // 1 when the last drawing could not show the whole caption
};

// A push button's caption as the LCD driver draws it on a display of 1 or 4 bits per pixel: in rows of
// the font inside the frame (3 pixels each side), broken at spaces and, where a word is wider than a
// row, inside the word. The number of rows the caption takes at this width; 0 for a font without a
// cell size. MWin_ButtonCaptionFits: 1 when all of them fit the button's height (and, asked for whole
// words, no word is broken).
int MWin_ButtonCaptionRows(const uint8_t* font, const char* caption, int width);
int MWin_ButtonCaptionFits(const uint8_t* font, const char* caption, int width, int height, bool wholeWords = false);

using MWin_ScrollNotify = int32_t (*)(MWin_ScrollInfo* info, MWin_Window* bar, int32_t message, int32_t a, int32_t b);

struct MWin_ScrollInfo {
  uint32_t kind;           // MWS_HSCROLL horizontal, otherwise vertical
  int32_t position, maximum;
  int32_t page;            // below 1: (maximum + 9) / 10
  int32_t reserved1;
  MWin_Window* bar;
  int32_t thumbStart, thumbEnd;
  int32_t dragging, dragStart, dragPosition;
  int32_t pressedPart;     // 0 none, 1 first arrow, 2 second arrow, 4 before, 8 after the thumb, 16 thumb
  int32_t keyMode;         // 0..3, highlighting only
  int32_t reserved2[2];
  MWin_ScrollNotify notify;
};

MWin_Window* MWin_CreateButton(MWin_ButtonCtrl* button, const char* caption, int id, const uint8_t* image,
                               uint32_t style, MWin_Window* parent, int x, int y, int width, int height);
MWin_Window* MWin_CreateCheckBox(MWin_ButtonCtrl* button, const char* caption, int id, int checked,
                                 MWin_Window* parent, int x, int y, int width, int height);
int32_t MWin_ButtonProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second);

int MWin_AttachScrollBar(MWin_Window* window, uint32_t kind, MWin_ScrollInfo* info, MWin_Window* bar);
int MWin_UpdateScrollThumb(MWin_Window* bar);
int32_t MWin_ScrollBarProc(MWin_Window* w, int32_t message, MWin_Param first, MWin_Param second);
