// button.h — the "\btn" element of display lines: a plain, framed, 3-D, round-frame or round-rect box
// with a caption, a hot key, a reaction and optionally a check mark that toggles the line's variable.
// One record per display line of the page shown; the box is drawn again only when the record is
// marked changed (new caption, gradient, pressed state, hot key), the caption whenever it is.
#pragma once
#include <cstdint>

#include "terminal/display/display_colors.h"

constexpr int BTN_CAPTION_LEN = 80, BTN_REACTION_LEN = 128;
constexpr uint8_t BTN_OPT_CHECK = 1, BTN_OPT_VALUE = 2, BTN_OPT_NO_FOCUS = 4;

struct ButtonStruct {
  int32_t line;                 // display line number, -1 none
  tColor frameColor, fillColor, fillColor2;
  uint8_t style;                // 0 plain, 1 framed, 2 3-D, 3 round frame, 4 round rect
  uint8_t radius;               // 0..40
  uint8_t options;              // bit 0 check button, bit 1 value display, bit 2 never takes the focus
  uint8_t hotKey;               // 0 none
  char reaction[BTN_REACTION_LEN + 1];
  char caption[BTN_CAPTION_LEN + 1];
  char prevCaption[BTN_CAPTION_LEN + 1];
  int32_t captionKind;
  int32_t changed;
  int32_t captionSource;        // offset of the caption argument from the command's '(', -1 none
  int32_t checked;              // the check button's on/off state
  uint32_t shownTexts;          // what the caption's script texts and value stood for when drawn
};

ButtonStruct* BTN_ForLine(int n);   // null outside 0..149

void BTN_Init(ButtonStruct* btn, int line);
// Parses the command at IntpCursor ("\btn(" or "btn("); the cursor ends behind it.
int  BTN_Parse(ButtonStruct* btn);
int  BTN_WriteOptions(const ButtonStruct* btn, char* pos, const char* end);
void BTN_Draw(int line, ButtonStruct* btn);
int  BTN_Toggle(int origin, int line, ButtonStruct* btn);
void LCD_DrawRectFrame(int x1, int y1, int x2, int y2);
// One of the corner pieces 'A'..'L' of the framed shapes, in the foreground colour.
void BTN_DrawCornerPiece(int x, int y, char piece);
// 1 when the line's button is shown pressed (touched, or selected by its hot key).
int  BTN_IsPressed(int line);
