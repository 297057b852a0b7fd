// page_test_support.h — pages built straight into the application tables, variables with values,
// and pixel comparisons of what a page drew against text drawn directly through the LCD driver.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "terminal/core/app_data.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/terminal_start.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/object_areas.h"
#include "terminal/display/page_state.h"
#include "terminal/display/tests/lcd_test_support.h"
#include "terminal/script/script_context.h"

inline void FreshPages(int width = 320, int height = 240, int bpp = 16, int pages = 4, int twoBuffers = 1) {
  FreshLcd(width, height, bpp, twoBuffers);
  // A script left by an earlier test (a booted application) would run its page handlers here.
  GetScriptContext()->compiled = 0;
  GetScriptContext()->running = 0;
  VAR_ClearAll();
  APPL_ClearPages();
  APPL_GeneralSettings().nr_display_pages = pages;
  OfflineRendering = 0;
  SetLinesPerPage(MAX_COMMANDS_PER_PAGE);
  SelectDayNightColors(0);
  // The page handlers of a script an earlier test compiled or booted (OnPageUpdate drawing on the
  // screen) are not this page's.
  GetScriptContext()->compiled = 0;
}

// A page with black text on white at the screen's size.
inline EEP_PageDef* MakePage(int n, const char* name, int updateMs = 0) {
  EEP_PageDef* p = APPL_GetPage(n);
  p->header.pageNr = n;
  std::strncpy(p->header.name, name, MAX_PAGE_NAME_LENGTH);
  p->header.designWidth = int16_t(LCD_GetWidth());
  p->header.designHeight = int16_t(LCD_GetHeight());
  p->header.updateTime = int16_t(updateMs);
  p->header.textColorDay = 0;
  p->header.bgColorDay = 7;
  p->header.textColorNight = 7;
  p->header.bgColorNight = 0;
  return p;
}

inline EEP_DisplDef& AddLine(int page, int line, int x, int y, const char* format, const char* vn = "", int font = 2) {
  EEP_Command* c = APPL_GetPageLine(page, line);
  APPL_InitDisplayLine(c);
  EEP_DisplDef& d = c->u.displ;
  d.x = int16_t(x);
  d.y = int16_t(y);
  d.font = uint8_t(font);
  d.zoomX = d.zoomY = 16;
  std::strncpy(d.format, format, MAX_FORMAT_STRING_LEN);
  std::strncpy(d.varName, vn, MAX_DISPL_EXPR_LENGTH);
  return d;
}

// Defines variable n; call VAR_BuildNameIndex after the last one.
inline EEP_VarDef& DefineVar(int n, const char* name, int dataType, const char* unit = "") {
  EEP_VarDef* d = VAR_GetDef(n);
  std::strncpy(d->name, name, MAX_VAR_NAME_LENGTH);
  std::strncpy(d->unit, unit, 8);
  d->dataType = uint8_t(dataType);
  d->access = 2;
  d->channel = VAR_CHANNEL_NONE;
  return *d;
}

inline void SetVar(int n, double value) {
  VarVals* v = VAR_GetVals(n);
  v->valid = 1;
  v->value = value;
  v->intValue = value > -2147483649.0 && value < 2147483648.0 ? int32_t(value) : 0;   // NaN: 0
}

inline std::vector<uint8_t> Snapshot() {
  const uint8_t* fb = LCD_FrameBuffer(0);
  return std::vector<uint8_t>(fb, fb + LCD_BytesPerRow() * LCD_GetHeight());
}

// The screen as it looks when `text` is drawn at (x, y) in a built-in font with the page colours.
inline std::vector<uint8_t> ReferenceText(int x, int y, const std::string& text, const uint8_t* font = Font6x8,
                                          tColor fg = 0, tColor bg = 7) {
  FreshLcd(LCD_GetWidth(), LCD_GetHeight(), LCD_BitsPerPixel());
  SetDisplayColors(fg, bg);
  LCD_ClearScreen();
  LCD_SetFont(font);
  for (char c : text) {
    LCD_DrawChar(x, y, uint8_t(c));
    x += LcdState.font.cellWidth;
  }
  return Snapshot();
}

inline uint16_t Color565(tColor c) { return ColorToRGB565(c); }
