/*
 * Builds display lines from ready-made texts and default values, lays out new pages, and edits the
 * point lists of polylines. The line builders start from a cleared record and then add text,
 * position, size and colours, so anything set beforehand is lost. NewPageTemplate instead claims
 * one slot after another through FindFreeLineSlot and moves a running y down the page, while the
 * buttons or menu items sit at a fixed height. The command parsers read a line's text and report
 * positions in it; HarmonizePageColors uses one of them to tell buttons from other lines.
 */
#include "link/line_templates.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/charset.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/key_names.h"
#include "terminal/core/keyword_helpers.h"
#include "terminal/core/record_codec.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/display_line.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/meter.h"
#include "terminal/display/page_state.h"
#include "terminal/display/poly_line.h"
#include "terminal/script/script_symbols.h"

namespace {

// Counts the terminator too, so a format text holds MAX_FORMAT_STRING_LEN characters.
constexpr int TEXT_SIZE = MAX_FORMAT_STRING_LEN + 1;

void SetText(EEP_Command* line, const char* text) { STR_CopyN(line->u.displ.format, text, TEXT_SIZE); }

// A null page and a page without a designed size both fall back to the target's display.
int PageWidth(const EEP_PageDef* page) {
  return page && page->header.designWidth > 0 ? page->header.designWidth : TerminalConstants.display_width;
}
int PageHeight(const EEP_PageDef* page) {
  return page && page->header.designHeight > 0 ? page->header.designHeight : TerminalConstants.display_height;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The polyline templates drawn in a 0..99 square.
const char* const shapeTemplates[] = {
    "\\li()",
    "\\li()",
    "\\li(w=2,polygon())",
    "\\li(w=2,polyfill())",
    "\\li(w=2,polygon(0,0,99,0,99,99,0,99))",
    nullptr,   // the circle is computed
    "\\li(w=2,polyfill(10,30,50,30,50,10,90,50,50,90,50,70,10,70))",
    "\\li(w=2,polyfill(14,47,8,67,21,75,40,92,66,52,93,11,61,43,39,71,29,59))",
    "\\li(polyfill(12,90;10,88;10,85;45,14;50,10;55,14;90,85;90,88;88,90);w=4;polygon(14,86,50,14,86,86);w=6;"
    "50,38,50,66;50,76,50,78)",
};

// Places 36 points in steps of 10 degrees on a circle of radius 45 around (50, 50), which keeps
// them inside the 0..99 square. The first point, for i = 0, comes out as 50,5.
void CircleTemplate(char* out, int size) {
  char* cur = out;
  const char* end = out + size - 1;
  STR_AppendString(&cur, end, "\\li(w=3,polyfill(");
  const double pi = 3.14159265358979323846;
  for (int i = 0; i < 36; ++i) {
    int x = static_cast<int>(std::sin(2 * pi * i / 36) * 45 + 50);
    int y = static_cast<int>(50 - std::cos(2 * pi * i / 36) * 45);
    STR_AppendPrintf(&cur, end, "%d,%d,", x, y);
  }
  // The closing brackets take the place of the comma behind the last point.
  if (cur > out && cur[-1] == ',') --cur;
  *cur = 0;
  STR_AppendString(&cur, end, "))");
}

// A target without a touch screen cannot press a button: its pages change with menu items instead.
// A menu item runs its command on its hot key (the first and the last function key, as soft keys
// below the arrows), and without function keys it is reached with the cursor keys and ENTER.
int KeyNavigationLines(EEP_PageDef* page, int y, int prevX, int nextX) {
  // The count doubles as the number of the last key: with F1 to F8 in the list, eight matches give
  // "F8". This needs function keys numbered from 1 without gaps.
  int functionKeys = 0;
  for (const char* const* name = GetTerminalKeyNames(); *name; ++name)
    if ((*name)[0] == 'F' && (*name)[1] >= '1' && (*name)[1] <= '9') ++functionKeys;
  char last[8];
  snprintf(last, sizeof last, "F%d", functionKeys);
  // One function key could not serve both items, so with fewer than two neither gets a hot key.
  struct Item {
    const char* name;
    int x;
    const char* format;
    const char* command;
    int hotKey;
  } items[] = {{"btnPrev", prevX, "\\x1B", "g(pn-1)", functionKeys >= 2 ? KeyNameToCode("F1") : 0},
               {"btnNext", nextX, "\\x1A", "g(pn+1)", functionKeys >= 2 ? KeyNameToCode(last) : 0}};
  const int width = PageWidth(page);
  for (const Item& item : items) {
    // An item placed before the page ran full stays in it; the 0 tells the caller that the
    // navigation is incomplete.
    int n = FindFreeLineSlot(page);
    if (n < 0) return 0;
    EEP_Command& line = page->lines[n];
    STR_CopyN(line.name, item.name, sizeof line.name);
    EEP_DisplDef& d = line.u.displ;
    d.x = static_cast<int16_t>(item.x);
    d.y = static_cast<int16_t>(y);
    // These are the width steps NewPageTemplate uses for its variable lines, so both show in the
    // same font; a change belongs in both places.
    d.font = static_cast<uint8_t>(width >= 800 ? 7 : width >= 640 ? 9 : width >= 480 ? 5 : 2);
    d.zoomX = d.zoomY = 16;
    d.flags = 0x02;
    d.access = static_cast<uint8_t>(item.hotKey);
    STR_CopyN(d.varName, item.command, sizeof d.varName);
    STR_CopyN(d.format, item.format, TEXT_SIZE);
  }
  return 1;
}

}  // namespace

// Clearing the whole record also removes the line's name and its old text; the defaults that
// follow are what a usable display line needs beyond zeros.
void InitDisplayLineDef(EEP_Command* line) {
  if (!line) return;
  memset(line, 0, sizeof *line);
  line->type = LINE_DISPLAY;
  line->u.displ.base = 10;
  line->u.displ.visible = 1;
  line->u.displ.drawMode = 0;
  line->u.displ.fgColor = line->u.displ.bgColor = line->u.displ.bgColor2 = COLOR_DEFAULT;
}

// With a null text the format stays empty from the clearing. The null check can follow the first
// call because InitDisplayLineDef accepts a null line.
void InitDisplayLineWithText(EEP_Command* line, const char* text) {
  InitDisplayLineDef(line);
  if (!line) return;
  if (text) SetText(line, text);
  line->u.displ.font = TerminalConstants.display_width < 256 ? 0 : 5;
}

void InitNewButtonDisplayLine(EEP_Command* line) {
  if (!line) return;
  // With this feature the button's size lives in the record, an eighth of the display each way;
  // otherwise the size has to stand in the command text itself.
  if (TerminalSupportsFeature(2)) {
    InitDisplayLineWithText(line, "\\btn($02,\"New\")");
    line->u.displ.width = static_cast<int16_t>(TerminalConstants.display_width / 8);
    line->u.displ.height = static_cast<int16_t>(TerminalConstants.display_height / 8);
  } else if (TerminalConstants.display_width < 256) {
    InitDisplayLineWithText(line, "\\btn(48,24,$02,\"New\")");
  } else {
    InitDisplayLineWithText(line, "\\btn(64,24,$02,\"New\")");
  }
  // Must follow the template call, which clears the flags.
  if (TerminalConstants.graph_funcs_s & (1 << 12)) line->u.displ.flags |= 8;
}

void InitTableDisplayLine(EEP_Command* line, int x, int y) {
  if (!line) return;
  // Stays as the placeholder when no symbol of scope 0 is a variable of the wanted type; otherwise
  // the first match is taken.
  const char* name = "SelectMe";
  int it = 0;
  while (const ScriptSymbol* s = NextSymbol(&it))
    if (s->scope == 0 && SymbolIsVariable(s) && (s->type & 0xFFF) == 38) {
      name = s->name;
      break;
    }
  char text[TEXT_SIZE];
  snprintf(text, sizeof text, "\\table(%s,rc=7,cc=4,bs=1,lw=1,fr=1,fc=1,t1=\"One\",t2=\"Two\",t3=\"Three\")", name);
  InitDisplayLineWithText(line, text);
  EEP_DisplDef& d = line->u.displ;
  d.flags = 8;
  d.x = static_cast<int16_t>(x);
  d.y = static_cast<int16_t>(y);
  const int w = TerminalConstants.display_width, h = TerminalConstants.display_height;
  // The table reaches to 16 pixels before the display's edge but is at least 8 pixels in size: on
  // a width of 480, x = 100 gives 364, and x = 470 gives -6, raised to 8. The upper bound is
  // lifted to 8 on tiny displays so that it cannot fall below the lower one.
  d.height = static_cast<int16_t>(Clamp(h - y - 16, 8, h < 8 ? 8 : h));
  d.width = static_cast<int16_t>(Clamp(w - x - 16, 8, w < 8 ? 8 : w));
}

void InitMeterDisplayLine(EEP_Command* line, int x, int y, int width, int height) {
  if (!line) return;
  InitDisplayLineWithText(line, nullptr);
  EEP_DisplDef& d = line->u.displ;
  d.x = static_cast<int16_t>(x);
  d.y = static_cast<int16_t>(y);
  d.width = static_cast<int16_t>(width);
  d.height = static_cast<int16_t>(height);
  // The geometry is stored first because Meter_Init receives the record; the resulting meter is
  // then written back as the line's text.
  MeterStruct meter;
  Meter_Init(&meter, &d);
  Meter_ToText(&meter, d.format, TEXT_SIZE);
}

// Shapes up to 8 are parsed from a template, scaled and written back as text; 9 and 10 turn each
// character into a point. For the latter two, the width and height passed in are replaced by the
// measured ones.
int CreatePolylineElement(EEP_Command* line, int shape, int x, const char* text, int parseOption, int height,
                          int width, int y) {
  if (line) {
    InitDisplayLineWithText(line, nullptr);
    EEP_DisplDef& d = line->u.displ;
    d.flags = 8;
    d.x = static_cast<int16_t>(x);
    d.y = static_cast<int16_t>(y);
    d.fgColor = 0;
    d.bgColor = COLOR_TRANSPARENT;
    d.bgColor2 = 2;
    d.width = static_cast<int16_t>(width);
    d.height = static_cast<int16_t>(height);
  }
  if (shape < 0 || shape > 10) shape = 0;
  static PolyLineDef def;   // 3 KB: kept off the stack of the editors' handlers
  // The static buffer still holds the previous call's points, and the character loop below counts
  // up from def.count, so it must start at zero. Being shared, it also rules out overlapping
  // calls.
  memset(&def, 0, sizeof def);
  if (shape <= 8) {
    char templ[TEXT_SIZE] = {};
    if (shape == 5) {
      if (line) line->u.displ.bgColor2 = 4;
      CircleTemplate(templ, sizeof templ);
    } else {
      if (shape == 8 && line) line->u.displ.bgColor2 = 6;
      STR_CopyN(templ, shapeTemplates[shape], sizeof templ);
    }
    const char* end = templ;
    ParsePolyLine(templ, &end, parseOption, &def);
    if (line) {
      for (int i = 0; i < def.count; ++i) {
        PolyPoint& p = def.points[i];
        // Maps 0..99 onto 0..width-1 with rounding: for a width of 200, 99 becomes 199 and 50
        // becomes 101. A coordinate equal to PL_EXPR is a marker, not a number, and must not be
        // scaled. Line widths keep their template values.
        if (p.x != PL_EXPR) p.x = static_cast<int32_t>(p.x * (width - 1) / 99.0 + 0.5);
        if (p.y != PL_EXPR) p.y = static_cast<int32_t>(p.y * (height - 1) / 99.0 + 0.5);
      }
      def.width = width;
      def.height = height;
      // A template without points ("polygon()") keeps its text: written from its (no) points it
      // would lose its kind and line width and come out as an empty "\li()".
      if (def.count > 0) PolyLineToText(&def, -1, 0, line->u.displ.format, TEXT_SIZE);
      else STR_CopyN(line->u.displ.format, templ, TEXT_SIZE);
    }
    return def.count;
  }
  // Text along a line in one of the two vector fonts.
  const uint8_t* font = LCD_BuiltinFont(shape == 10 ? 16 : 15);
  const uint8_t style = shape == 10 ? PL_FONT2 : PL_FONT1;
  int penX = 0;
  // Characters beyond PL_MAX_POINTS are dropped, and a null text gives no points.
  for (const char* p = text ? text : ""; *p && def.count < PL_MAX_POINTS; ++p) {
    PolyPoint& pt = def.points[def.count++];
    uint8_t code = static_cast<uint8_t>(*p);
    pt.x = penX;
    pt.y = 0;
    pt.width = 1;
    pt.value = code;
    pt.flags = static_cast<uint8_t>(style | PL_JOIN);
    const uint8_t* glyph = font ? LCD_FindStrokeGlyph(font, code) : nullptr;
    // The advance is read as a signed byte, and negative ones count as 0. A character without a
    // glyph does not move the pen, so the next one gets the same x.
    penX += glyph && static_cast<int8_t>(glyph[1]) > 0 ? static_cast<int8_t>(glyph[1]) : 0;
  }
  if (line) {
    line->u.displ.height = static_cast<int16_t>(font ? font[7] : 0);
    line->u.displ.width = static_cast<int16_t>(penX);
    def.width = penX;
    def.height = line->u.displ.height;
    PolyLineToText(&def, -1, 0, line->u.displ.format, TEXT_SIZE);
  }
  return def.count;
}

int ScaleToDisplayWidth(const EEP_PageDef* page, double factor) {
  return static_cast<int>(factor * PageWidth(page) + 0.5);
}

int ScaleToDisplayHeight(const EEP_PageDef* page, double factor) {
  return static_cast<int>(factor * PageHeight(page) + 0.5);
}

// The slot is initialised before it is returned, so the caller fills in just what differs, and the
// next search passes over it. Calling this without using the slot leaves an empty display line on
// the page.
int FindFreeLineSlot(EEP_PageDef* page) {
  if (!page) return -1;
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    EEP_Command& line = page->lines[n];
    if (line.type == 0 || line.type == LINE_UNUSED) {
      APPL_InitDisplayLine(&line);
      line.u.displ.width = line.u.displ.height = 0;
      return n;
    }
  }
  return -1;
}

// Running out of slots returns 0 at once, and the lines placed up to then remain on the page.
int NewPageTemplate(EEP_PageDef* page, int flags) {
  if (!page) return 0;
  const int width = PageWidth(page), height = PageHeight(page);
  int y = ScaleToDisplayHeight(page, 1.0 / 60);
  if (flags & 1) {
    int n = FindFreeLineSlot(page);
    if (n < 0) return 0;
    EEP_DisplDef& d = page->lines[n].u.displ;
    d.x = static_cast<int16_t>(ScaleToDisplayWidth(page, 0.0125));
    d.y = static_cast<int16_t>(y);
    d.font = 22;
    // The zoom fields are single bytes, so large pages are held at 255 instead of wrapping around.
    d.zoomX = static_cast<uint8_t>(Clamp(ScaleToDisplayWidth(page, 0.0375), 0, 255));
    d.zoomY = static_cast<uint8_t>(Clamp(ScaleToDisplayHeight(page, 0.05), 0, 255));
    STR_CopyN(d.varName, "pn", sizeof d.varName);
    STR_CopyN(d.format, "Page #* :", TEXT_SIZE);
    // Uses the clamped zoom, so the distance follows the zoom really stored. On a page 480 high, y
    // starts at 8 and zoomY is 24, which moves y by 60 to 68.
    y += d.zoomY * 40 / 16;
  }
  if (flags & 4) {
    const int x = ScaleToDisplayWidth(page, 0.1875);
    const char* text = "\\vvvvvvvvvvvv = ####*.* \\uuuu";
    int font, spacing, bottom = height - 1;
    if (width >= 800) {
      font = 7;
      spacing = 40;
    } else if (width >= 640) {
      font = 9;
      spacing = 30;
    } else if (width >= 480) {
      font = 5;
      spacing = 20;
    } else {
      text = "\\vvvvvv = *****.* \\uu";
      font = 2;
      spacing = 10;
      // Narrow pages end the variable lines where the button row starts. On wider pages they may
      // run beside the buttons, since the text starts at 0.1875 of the width and the left button
      // ends at 0.15.
      if (flags & 2) bottom = ScaleToDisplayHeight(page, 0.8333333);
    }
    // Keeps a spare line of space at the bottom. On a 640 x 480 page with a title, the lines start
    // at 68 and step by 30; the last is at 398, because 428 + 60 is not below 479.
    while (y + 2 * spacing < bottom) {
      int n = FindFreeLineSlot(page);
      if (n < 0) return 0;
      EEP_DisplDef& d = page->lines[n].u.displ;
      d.x = static_cast<int16_t>(x);
      d.y = static_cast<int16_t>(y);
      d.font = static_cast<uint8_t>(font);
      d.zoomX = d.zoomY = 16;
      STR_CopyN(d.varName, "<SelectMe>", sizeof d.varName);
      STR_CopyN(d.format, text, TEXT_SIZE);
      // Read/write, so that the value can be changed from the keys once a variable is chosen.
      d.access = 1;
      y += spacing;
    }
  }
  // Without buttons the caller gets the y at which a further line could follow.
  if (!(flags & 2)) return y;
  const int buttonY = ScaleToDisplayHeight(page, 0.8333333);
  const int w = ScaleToDisplayWidth(page, 0.125), h = ScaleToDisplayHeight(page, 0.125);
  const int margin = ScaleToDisplayWidth(page, 0.025);
  if (!TerminalConstants.touch_panel_s) return KeyNavigationLines(page, buttonY, margin, width - margin - w);
  struct Button {
    const char* name;
    int x;
    const char* format;
  } buttons[] = {{"btnPrev", margin, "\\btn($4,\"\\x1B\",0,g(pn-1),er=%d)"},
                 {"btnNext", width - margin - w, "\\btn($4,\"\\x1A\",0,g(pn+1),er=%d)"}};
  for (const Button& b : buttons) {
    int n = FindFreeLineSlot(page);
    if (n < 0) return 0;
    EEP_Command& line = page->lines[n];
    STR_CopyN(line.name, b.name, sizeof line.name);
    EEP_DisplDef& d = line.u.displ;
    d.x = static_cast<int16_t>(b.x);
    d.y = static_cast<int16_t>(buttonY);
    d.width = static_cast<int16_t>(w);
    d.height = static_cast<int16_t>(h);
    d.fgColor = COLOR_DEFAULT;
    d.bgColor = 2;
    d.bgColor2 = 3;
    d.font = 22;
    d.zoomX = static_cast<uint8_t>(Clamp(ScaleToDisplayWidth(page, 0.0375), 0, 255));
    d.zoomY = static_cast<uint8_t>(Clamp(ScaleToDisplayHeight(page, 0.05), 0, 255));
    // The table's format is itself the printf format, so it must hold exactly one %d and no other
    // percent sign. A button 60 high gets er=12.
    snprintf(d.format, TEXT_SIZE, b.format, h / 5);
  }
  return 1;
}

void FixPageHeaderColors(Page_Header* h) {
  if (!h) return;
  if (h->updateTime > 5000) h->updateTime = 5000;
  // The day pair is put right first because the night pair may be derived from it. If both pairs
  // are equal, day becomes 0 on 7 and night the reverse, 7 on 0.
  if (h->textColorDay == h->bgColorDay) {
    h->textColorDay = 0;
    h->bgColorDay = 7;
  }
  if (h->textColorNight == h->bgColorNight) {
    h->textColorNight = h->bgColorDay;
    h->bgColorNight = h->textColorDay;
  }
}

void HarmonizePageColors(EEP_PageDef* page) {
  if (!page) return;
  tColor t[7];
  // Seven entries are read: 0 to 3 for the page header, 4 to 6 for buttons. Without a service or
  // its table they count as COLOR_DEFAULT, which leaves the header alone but still resets the
  // colours of the lines.
  const int32_t* settings = SimHostService.harmonizedColours ? SimHostService.harmonizedColours() : nullptr;
  for (int i = 0; i < 7; ++i) t[i] = settings ? static_cast<tColor>(settings[i]) : COLOR_DEFAULT;
  Page_Header& h = page->header;
  if (t[0] != COLOR_DEFAULT) h.textColorDay = t[0];
  if (t[1] != COLOR_DEFAULT) h.bgColorDay = t[1];
  if (t[2] != COLOR_DEFAULT) h.textColorNight = t[2];
  if (t[3] != COLOR_DEFAULT) h.bgColorNight = t[3];
  for (EEP_Command& line : page->lines) {
    if (line.type != LINE_DISPLAY) continue;
    EEP_DisplDef& d = line.u.displ;
    int position;
    if (FindButtonCommand(d.format, &position)) {
      // Compares with the header colours as just updated, so the header has to be handled before
      // the lines. A button colour equal to either page text colour is replaced by COLOR_DEFAULT.
      auto pageText = [&](tColor c) { return c == h.textColorDay || c == h.textColorNight; };
      d.fgColor = pageText(t[4]) ? COLOR_DEFAULT : t[4];
      d.bgColor = pageText(t[5]) ? COLOR_DEFAULT : t[5];
      d.bgColor2 = t[6];
    } else {
      d.fgColor = COLOR_DEFAULT;
      // A background pair survives when both colours are explicit and differ: 2 and 4 stay, while
      // 2 and 2 are reset.
      if (d.bgColor == COLOR_DEFAULT || d.bgColor2 == COLOR_DEFAULT || d.bgColor == d.bgColor2)
        d.bgColor = d.bgColor2 = COLOR_DEFAULT;
    }
  }
}

int FindButtonCommand(const char* text, int* position) {
  if (!text) return 0;
  // The search ends at the first character below 32, the terminator included. In "ab\btn(" the
  // command starts at 2 and the position returned is 6, the bracket. When nothing is found,
  // position is left untouched.
  for (const char* p = text; static_cast<uint8_t>(*p) >= 32; ++p)
    if (p[0] == '\\' && p[1] == 'b' && p[2] == 't') {
      int at = static_cast<int>(p - text) + 3;
      if (p[3] == 'n') ++at;
      if (position) *position = at;
      return 1;
    }
  return 0;
}

// The range test relies on the order of the enumeration: a kind inserted between ELEM_PANEL and
// ELEM_CANVAS counts as having a size.
int ElementHasSize(int kind) {
  return kind == ELEM_BUTTON || kind == ELEM_BAR || (kind >= ELEM_PANEL && kind <= ELEM_CANVAS) ? 1 : 0;
}

// Reads alternatives separated by ':' until one has no value in brackets. "\i(1)on:(2)off:idle"
// gives the values 1, 2 and -1, a count of 3 and defaultIndex 2. A text without an icon command is
// no error: it returns 1 with count 0.
int ParseIconCommand(const char* text, IconCommandInfo* out) {
  if (!out) return 0;
  memset(out, 0, sizeof *out);
  // Slots that no alternative fills keep their own index as value.
  for (int k = 0; k < 8; ++k) out->value[k] = k;
  if (!text) return 1;
  const char* p = text;
  while (static_cast<uint8_t>(*p) >= 32 && *p != '\\') ++p;
  out->start = out->end = static_cast<int>(p - text);
  if (p[0] != '\\' || p[1] != 'i') return 1;
  p += 2;
  int result = 1, last = -1;
  for (int k = 0;; ++k) {
    // From the ninth alternative on, slot 7 is overwritten, so that parsing can go on to find the
    // end of the command while the result reports the excess.
    int slot = k < 8 ? k : 7;
    if (k >= 8) result = 0;
    int32_t value = -1;
    bool bracketed = *p == '(';
    if (bracketed) {
      // The value ends at the first ')', so it cannot contain brackets of its own.
      const char* close = strchr(p, ')');
      if (!close) break;
      char arg[81];
      int len = static_cast<int>(close - p - 1);
      // The limit includes the terminator: "(12)" has len 2 and copies with limit 3. Longer values
      // are cut to 80 characters.
      STR_CopyN(arg, p + 1, len + 1 < static_cast<int>(sizeof arg) ? len + 1 : static_cast<int>(sizeof arg));
      const char* a = arg;
      value = INTP_EvalIntAt(&a);
      p = close + 1;
    }
    char* name = out->name[slot];
    int n = 0;
    if (*p == '"') {
      ++p;
      while (*p && *p != '"') {
        // A backslash before a quote is skipped, so the quote becomes part of the name instead of
        // ending it. Characters past 80 are still consumed, which keeps p behind the whole name.
        if (*p == '\\' && p[1] == '"') ++p;
        if (n < 80) name[n++] = *p;
        ++p;
      }
      if (*p == '"') ++p;
    } else {
      while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_') {
        if (n < 80) name[n++] = *p;
        ++p;
      }
    }
    name[n] = 0;
    // An empty name ends the list before count and value are updated, so the slot does not count
    // as an alternative.
    if (!n) break;
    out->value[slot] = value;
    last = slot;
    out->count = k + 1 < 8 ? k + 1 : 8;
    if (*p == ',') {
      ++p;
      out->invert = 1;
      int m = 0;
      while (static_cast<uint8_t>(*p) >= 32 && m < 80) out->invertExpr[m++] = *p++;
      out->invertExpr[m] = 0;
      break;
    }
    // An alternative without a value is the one shown otherwise: it ends the list.
    if (!bracketed || *p != ':') break;
    ++p;
  }
  out->defaultIndex = last >= 0 && last <= 7 ? last : 0;
  out->end = static_cast<int>(p - text);
  return result;
}

// The end point comes before the start point in the parameters, and u runs from 0 at (x1, y1) to 1
// at (x2, y2). The value stored in t is not clamped: for the segment (0, 0)-(10, 0) and the point
// (15, 0) it is 1.5, with distance 5.
double DistanceToSegment(double* t, double x2, double y2, double x1, double y1, double px, double py) {
  const double dx = x2 - x1, dy = y2 - y1, len2 = dx * dx + dy * dy;
  // A segment of length 0 would divide by zero; -1 selects (x1, y1) as the nearest point instead.
  double u = len2 > 0 ? ((px - x1) * dx + (py - y1) * dy) / len2 : -1.0;
  if (t) *t = u;
  double cx = x1, cy = y1;
  if (u > 1) {
    cx = x2;
    cy = y2;
  } else if (u >= 0) {
    cx = x1 + u * dx;
    cy = y1 + u * dy;
  }
  return std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy));
}

int PolyPointDelete(PolyLineDef* def, int index) {
  if (!def) return 0;
  int count = Clamp(def->count, 0, PL_MAX_POINTS);
  // An index beyond the points deletes nothing: the last point must not be lost by a stale index.
  if (index < 0 || index >= count) return def->count = count;
  // Closes the gap: with 5 points and index 1, three points move down; for the last point nothing
  // moves.
  memmove(&def->points[index], &def->points[index + 1], sizeof(PolyPoint) * static_cast<size_t>(count - index - 1));
  return def->count = Clamp(count - 1, 0, PL_MAX_POINTS - 1);
}

namespace {
// A point that followed the one opening a polygon (or filled polygon) group: it joins that group.
void ContinueGroup(PolyPoint* p) {
  // The other flags, such as the end of a group, are kept.
  if (!(p->flags & (PL_POLYGON | PL_POLYFILL))) return;
  p->flags = static_cast<uint8_t>((p->flags & ~(PL_POLYGON | PL_POLYFILL)) | PL_JOIN);
}
}  // namespace

// The new point inherits width, flags and value from a neighbour and gets just its own position.
// The pointer returned leads into def's array, so a later insert or delete may leave it on a
// different point.
PolyPoint* PolyPointInsert(PolyLineDef* def, int index, int x, int y) {
  if (!def) return nullptr;
  int count = def->count;
  PolyPoint* point;
  if (index < 0 || index >= count) {
    if (count < 1 || count > PL_MAX_POINTS - 1) {
      // An empty list has no neighbour to copy, so the attributes come from parsing a one-point
      // command.
      PolyLineDef first;
      const char* end = nullptr;
      memset(&first, 0, sizeof first);
      ParsePolyLine("\\li(0,0)", &end, 0, &first);
      def->points[0] = first.points[0];
      count = 0;
      point = &def->points[0];
    } else {
      // The copy continues the group of the point before it: it ends that group, but never opens
      // a polygon of its own.
      def->points[count] = def->points[count - 1];
      ContinueGroup(&def->points[count]);
      // The copy now ends the group if its predecessor did; two end marks would split it.
      def->points[count - 1].flags &= static_cast<uint8_t>(~PL_GROUP_END);
      point = &def->points[count];
    }
  } else {
    int moved = count - index;
    if (count >= PL_MAX_POINTS - 1) moved = PL_MAX_POINTS - 2 - index;   // the last point falls off
    memmove(&def->points[index + 1], &def->points[index], sizeof(PolyPoint) * static_cast<size_t>(moved));
    // After the move this place still holds the old record, which thereby serves as the copy.
    point = &def->points[index];
    // The new point goes in front of its copy's original: it may open the original's group, but it
    // never ends it, and the original no longer opens it.
    point->flags &= static_cast<uint8_t>(~PL_GROUP_END);
    // With moved at 0 the original has fallen off the end, and there is nothing behind the new
    // point to adjust.
    if (moved > 0) ContinueGroup(&def->points[index + 1]);
  }
  point->x = x;
  point->y = y;
  def->count = Clamp(count + 1, 0, PL_MAX_POINTS - 1);
  return point;
}
