/*
 * Fetches the value of a display line, merges it into the line's format text and draws the result.
 * FetchLineValue stores the value in Page.values and CurrentValue; DrawDisplayLine then works on
 * CurrentKlv and CurrentValue, so both must belong to the same line. PrepareLineFormat expands the
 * format into `prepared` and the value into `valueText`, and the drawing loop walks the first
 * while its placeholders use up the second. Commands met on the way go to the element modules,
 * which read their arguments through the shared IntpCursor. These buffers and globals serve one
 * line at a time.
 */
#include "terminal/display/display_line.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/core/charset.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/float_to_int.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/storage.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/string_expr.h"
#include "terminal/display/bar_graph.h"
#include "terminal/script/calc_arg.h"
#include "terminal/display/button.h"
#include "terminal/display/canvas.h"
#include "terminal/display/table.h"
#include "terminal/display/text_screen.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/inline_commands.h"
#include "terminal/display/meter.h"
#include "terminal/display/diagram.h"
#include "terminal/display/poly_line.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/object_areas.h"
#include "terminal/display/page_state.h"

KlvCommand CurrentKlv;
DisplayValue CurrentValue;
int32_t CurrentLineNr = -1;

namespace {
// The copy loops stop three bytes before the end, which leaves room for an escaped pair and the
// terminator.
constexpr int kPreparedSize = 1028;
constexpr int kValueTextSize = 256;

char prepared[kPreparedSize];
char valueText[kValueTextSize];
// Index of the next character in valueText that a placeholder takes; PrepareLineFormat sets it
// back to 0.
int valuePos;
// Sign that still waits for a '+' or '-' place in the format; 0 when there is none or it has been
// drawn.
char pendingSign;
int lineFont = -1;
// The normal mode and the highlight mode of the current line, filled together by MapLineDrawMode.
int drawModes[2];
int formatSign;          // the format has its own '+' or '-'
int clearFirst;
// One text buffer per line. A DisplayValue refers to it by line number plus one, so 0 can mean "no
// string".
char lineStrings[MAX_COMMANDS_PER_PAGE][kValueTextSize];

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

tColor LineColor(tColor c, bool background) {
  if (c != COLOR_DEFAULT) return c;
  int night = DayNightMode();
  if (background) return night ? Page.header.bgColorNight : Page.header.bgColorDay;
  return night ? Page.header.textColorNight : Page.header.textColorDay;
}

// Zoom counts in sixteenths, so an unset or negative zoom becomes 16, the natural size.
int LimitZoom(int z) { return z <= 0 ? 16 : z; }

void FormatFixed(double v, int width, int decimals, char* out, int size) {
  // Written by hand so that the C locale never changes the separator.
  bool neg = v < 0;
  // Rounding works on the magnitude, half away from zero: -3.14159 with 2 decimals gives 314, the
  // digits are collected backwards, and width 6 yields " -3.14".
  double m = std::fabs(v);
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  double r = std::floor(m * scale + 0.5);
  char digits[64];
  int n = 0;
  if (std::isnan(r)) {
    // Not a number is shown as such, not as a number too large for the line.
    std::snprintf(out, size_t(size), "%*s", width, "NaN");
    return;
  }
  // Written as a negated comparison against 1e18 so that infinity lands here too and the cast to
  // uint64_t below stays in range.
  if (!(r < 1e18)) {
    std::snprintf(out, size_t(size), "%s", neg ? "<9999999999999999999" : ">9999999999999999999");
    return;
  }
  uint64_t u = uint64_t(r);
  // Going on until n exceeds the decimals supplies the zeros before small values: 0.05 with 2
  // decimals has r = 5 and becomes "0.05".
  do {
    digits[n++] = char('0' + u % 10);
    u /= 10;
  } while (u || n <= decimals);
  char body[80];
  int k = 0;
  // A negative value that rounds to zero gets no minus, so -0.001 with 2 decimals shows as "0.00".
  if (neg && r > 0) body[k++] = '-';
  for (int i = n - 1; i >= 0; --i) {
    body[k++] = digits[i];
    if (i == decimals && decimals > 0) body[k++] = '.';
  }
  body[k] = 0;
  int pad = width - k;
  int o = 0;
  while (pad-- > 0 && o < size - 1) out[o++] = ' ';
  for (int i = 0; i < k && o < size - 1; ++i) out[o++] = body[i];
  out[o] = 0;
}

bool IsUnsignedType(int dt) { return dt == 1 || (dt >= 5 && dt <= 7); }

// Keeps the highest and lowest value on show for a while after the value has left them. The hold
// counters are loaded and tested here but not counted down. With a hold time of 10, a new maximum
// loads 10; above 5 the candidate follows the value, from 5 down it can only rise. When the
// counter has run out, the maximum drops to the candidate, and if the value is lower still, a half
// hold of 5 starts. The minimum mirrors this.
void PeakHold(DisplayValue& v) {
  // pktime, in 100 ms units; the hold countdowns are 16-bit.
  const int h = IntpPeakHoldTime < 0 ? 0 : (IntpPeakHoldTime > 32767 ? 32767 : int(IntpPeakHoldTime));
  double oldMax = v.maximum, oldMin = v.minimum;
  if (v.value > v.maximum) {
    v.maximum = v.value;
    v.maxHold = int16_t(h);
    v.maxCandidate = v.value;
  } else if (v.maxHold < 1) {
    v.maxHold = -1;
    v.maximum = v.maxCandidate;
    if (v.value < v.maxCandidate) v.maxHold = int16_t(h / 2);
    v.maxCandidate = v.value;
  } else if (v.maxHold > h / 2 || v.value > v.maxCandidate) {
    v.maxCandidate = v.value;
  }
  if (v.value < v.minimum) {
    v.minimum = v.value;
    v.minHold = int16_t(h);
    v.minCandidate = v.value;
  } else if (v.minHold < 1) {
    v.minHold = -1;
    v.minimum = v.minCandidate;
    if (v.minCandidate > v.value) v.minHold = int16_t(h / 2);
    v.minCandidate = v.value;
  } else if (v.minHold > h / 2 || v.value < v.minCandidate) {
    v.minCandidate = v.value;
  }
  if (v.maximum != oldMax || v.minimum != oldMin) v.changed = 1;
}

// The bar takes the variable's range when its command gives none.
void DrawLineBar(int n) {
  BargraphStruct* bar = BAR_ForLine(n);
  // Initialised only when the record belonged to another line, so what the bar remembers survives
  // from one pass to the next.
  if (bar->line != n) BAR_Init(bar, n);
  int ok = BAR_Parse(bar);
  // The size is taken again from the page's line after parsing, so drawing does not depend on what
  // the parser left in CurrentKlv.
  CurrentKlv.cmd.u.displ.width = Page.lines[n].cmd.u.displ.width;
  CurrentKlv.cmd.u.displ.height = Page.lines[n].cmd.u.displ.height;
  int32_t v = CurrentKlv.varIndex;
  // A range given in the command wins. A variable whose minimum is not below its maximum has no
  // usable range and leaves the bar's own one in place.
  if (!bar->hasRange && v >= 0 && v < MAX_NR_OF_VARIABLES) {
    const EEP_VarDef* def = VAR_GetDef(v);
    if (def && def->minimum < def->maximum) {
      bar->minimum = def->minimum;
      bar->maximum = def->maximum;
    }
  }
  // A command with missing arguments draws nothing; the rest of the line still shows.
  if (ok) BAR_Draw(bar, &CurrentValue);
}

void DrawLineButton(int n, tColor fg, tColor bg) {
  ButtonStruct* btn = BTN_ForLine(n);
  if (btn->line != n) BTN_Init(btn, n);
  int ok = BTN_Parse(btn);
  CurrentKlv.cmd.u.displ.width = Page.lines[n].cmd.u.displ.width;
  CurrentKlv.cmd.u.displ.height = Page.lines[n].cmd.u.displ.height;
  const EEP_DisplDef& d = CurrentKlv.cmd.u.displ;
  // Set after parsing, so the line's resolved colours win over whatever the record held. The
  // second fill colour falls back to bg when it is default or equal to the first, which gives an
  // even fill.
  btn->frameColor = fg;
  btn->fillColor = bg;
  btn->fillColor2 = (d.bgColor2 == COLOR_DEFAULT || d.bgColor2 == d.bgColor) ? bg : d.bgColor2;
  if (ok) BTN_Draw(n, btn);
}

// A diagram line fills the page's diagram record; the diagram itself is drawn once its run of lines ends.
void DrawLineDiagram(int n, const char* at, tColor fg, tColor bg, int drawMode) {
  const EEP_DisplDef& own = Page.lines[n].cmd.u.displ;
  const char* saved = IntpCursor;
  IntpCursor = at;
  // The result tells what the command described: 1 is the diagram itself, 2 to 5 a scale and from
  // 6 on a channel, so 4 colours scales[2] and 7 colours DiaChannels[1]. Other results change no
  // colours. The cursor is put back because the caller skips the command by itself.
  int r = DIA_Parse(&Diagram, DiaChannels, own.x, own.y, own.width, own.height, CurrentKlv.cmd.u.displ.varName, n);
  IntpCursor = saved;
  if (r == 1) {
    Diagram.fgColour = fg;
    Diagram.bgColour = bg;
    Diagram.drawMode = uint8_t(drawMode);
    DiagramPresent = 1;
  } else if (r >= 2 && r <= 5) {
    Diagram.scales[r - 2].fgColour = fg;
    Diagram.scales[r - 2].bgColour = bg;
  } else if (r >= 6 && r < 6 + DIA_CHANNELS && !DiagramDialogOpen) {
    DiaChannels[r - 6].colour = fg;
  }
}

// "\canvas(name)" or "\canvas(\"name\")" (the page editor quotes the name): the script's canvas at the
// text cursor, sized from the line when it has no size yet; its area is cleared while the canvas has
// nothing to show. Returns the text behind the command.
const char* DrawLineCanvas(int n, const char* at, int offset) {
  // Seven characters lead past the backslash and "canvas". A missing parenthesis leaves the name
  // empty.
  const char* p = at + 7;
  char name[41] = "";
  if (*p == '(') {
    ++p;
    while (*p == ' ') ++p;
    const bool quoted = *p == '"';
    if (quoted) ++p;
    int k = 0;
    while (*p && (quoted ? *p != '"' : *p != ')' && *p != ',' && *p != ' ') && uint8_t(*p) >= ' ') {
      // Characters beyond the 40th are read but dropped, so a long name is cut and the cursor
      // still gets behind it.
      if (k < 40) name[k++] = *p;
      ++p;
    }
    if (quoted && *p == '"') ++p;
    name[k] = 0;
    INTP_SkipPastClosingParen(&p);
  }
  const EEP_DisplDef& own = Page.lines[n].cmd.u.displ;
  tCanvas* c = Canvas_FindByName(name);
  if (c && (c->width < 1 || c->height < 1) && own.width > 0 && own.height > 0)
    Canvas_SetSize(c, own.width, own.height);
  int x1 = LcdState.textX, y1 = LcdState.textY;
  // Without a canvas, or with one that has no size, the box reaches to the lower right corner of
  // the display. Corners are inclusive: x 10 with width 50 ends at 59.
  int x2 = LcdState.width - 1, y2 = LcdState.height - 1;
  if (c && c->width > 0 && c->height > 0) {
    x2 = x1 + c->width - 1;
    y2 = y1 + c->height - 1;
  }
  if (!Canvas_Blit(c, x1, y1, x2, y2)) LCD_FillBox(x1, y1, x2, y2, 0, 0);
  RegisterObjectArea(x1, y1, x2, y2, n, offset);
  FlowExtend(x1, y1, x2, y2);
  return p;
}

// A '0' is a digit place only at the start or after a blank, '=' or ':'; later zeros join through
// zeroRun. So the zeros of "V=000" are places, while the one in "Ch10" stays text.
bool IsPlaceholderZeroContext(char before) { return before == 0 || before == ' ' || before == '=' || before == ':'; }
}  // namespace

const char* LineStringText(int n) {
  if (n < 0 || n >= MAX_COMMANDS_PER_PAGE) return "";
  // The pointer leads into the line's buffer, so its text changes when FetchLineValue stores a new
  // string for that line.
  return lineStrings[n];
}

// Gives a variable's index, or one of three codes for a line without one. An empty name, or one
// that starts with 0xFF, means no value. A name the variable table does not know is taken as an
// expression, and a leading quote makes it a string expression.
int32_t LineVarIndex(const char* vn) {
  if (!vn || !vn[0] || uint8_t(vn[0]) == 0xFF) return LINE_NO_VALUE;
  int v = VAR_FindByName(vn);
  if (v >= 0 && v < MAX_NR_OF_VARIABLES) return v;
  if (v == 0x7FFF) return LINE_NO_VALUE;
  return vn[0] == '"' ? LINE_STRING_EXPR : LINE_NUMERIC_EXPR;
}

// With leadingOnly the answer depends on the very first command; otherwise the scan passes over
// text and unknown commands until an element or a control character turns up. Names are compared
// by prefix, so "\btn" matches on "bt", and whatever starts with 'i' counts as an icon.
LineElementKind GetLineElementKind(const char* text, int leadingOnly) {
  if (!text) return ELEM_TEXT;
  for (const char* p = text; uint8_t(*p) >= ' '; ++p) {
    if (*p != '\\') {
      if (leadingOnly) return ELEM_TEXT;
      continue;
    }
    const char* c = p + 1;
    if (!std::strncmp(c, "panel", 5)) return ELEM_PANEL;
    if (!std::strncmp(c, "table", 5)) return ELEM_TABLE;
    if (!std::strncmp(c, "meter", 5)) return ELEM_METER;
    if (!std::strncmp(c, "canvas", 6)) return ELEM_CANVAS;
    if (!std::strncmp(c, "bt", 2)) return ELEM_BUTTON;
    if (!std::strncmp(c, "ba", 2) || !std::strncmp(c, "b(", 2)) return ELEM_BAR;
    if (!std::strncmp(c, "dia", 3)) return ELEM_DIAGRAM;
    if (c[0] == 'i') return ELEM_ICON;
    if (!std::strncmp(c, "li", 2)) return ELEM_POLYLINE;
    if (leadingOnly) return ELEM_TEXT;
    // Steps over the second half of an escaped backslash, so in "\\bar" the letters are not taken
    // for a command.
    if (*c == '\\') ++p;
  }
  return ELEM_TEXT;
}

int IsButtonCommand(const char* text) { return text && !std::strncmp(text, "\\btn", 4); }
int IsBarCommand(const char* text) { return text && !std::strncmp(text, "\\bar", 4); }

// Returns 1 when "width,height," was read and the cursor stands behind the second comma, and -1
// when a comma is missing. It returns 0 with both sizes zero when the argument starts with '$' or
// has 'x' as its second character; then the cursor has moved over blanks only.
int ReadElementSize(int32_t* width, int32_t* height) {
  *width = *height = 0;
  INTP_SkipSpaces();
  if (IntpCursor[0] == '$' || (IntpCursor[0] && IntpCursor[1] == 'x')) return 0;
  *width = CalcSum(0);
  INTP_SkipSpaces();
  if (!INTP_AcceptChar(',')) return -1;
  *height = CalcSum(0);
  INTP_SkipSpaces();
  return INTP_AcceptChar(',') ? 1 : -1;
}

void SelectLineFont(int fn) {
  // Font 0 chooses by the size the page was designed for: up to 320 x 320 font 2, up to 480 x 480
  // font 5, above that font 6. LineFontNumber then reports the chosen number, not 0.
  if (fn == 0) {
    int w = Page.header.designWidth, h = Page.header.designHeight;
    fn = (w <= 320 && h <= 320) ? 2 : (w <= 480 && h <= 480) ? 5 : 6;
  }
  lineFont = fn;
  // Numbers 10 to 15 are the user font slots 0 to 5. An empty slot, or data the driver refuses,
  // falls back to Font6x8, while lineFont keeps the number asked for.
  if (fn >= 10 && fn <= 15) {
    const uint8_t* data = STOR_GetUserFontData(fn - 10);
    const UserFontSlot* slot = STOR_GetUserFontSlot(fn - 10);
    if (data && slot && slot->size > 0 && LCD_SetUserFont(data, uint32_t(slot->size))) return;
    LCD_SetFont(Font6x8);
    return;
  }
  const uint8_t* f = GetFontByNumber(fn >= 23 && fn <= 25 ? 9 : fn);
  LCD_SetFont(f ? f : Font6x8);
}

int LineFontNumber() { return lineFont; }

// Sets the normal and the highlight mode in one go, so it must run before HighlightDrawMode is
// asked. The row is the line's mode and the table depends on the display buffering: mode 1 gives 1
// and 7 with two buffers, 0 and 6 with one. A mode outside the table passes through as its low
// byte, with 6 for the highlight.
int MapLineDrawMode(int dm) {
  static const uint8_t two[11][2] = {{0, 6}, {1, 7}, {2, 8}, {5, 6}, {4, 8}, {6, 12}, {7, 12}, {8, 13}, {12, 13}, {13, 12}, {9, 0}};
  static const uint8_t one[11][2] = {{0, 6}, {0, 6}, {0, 6}, {5, 6}, {5, 6}, {6, 12}, {6, 12}, {6, 12}, {12, 0}, {12, 6}, {9, 0}};
  if (dm >= 0 && dm <= 10) {
    const uint8_t* pair = LcdState.twoBuffers ? two[dm] : one[dm];
    drawModes[0] = pair[0];
    drawModes[1] = pair[1];
  } else {
    drawModes[0] = dm & 0xFF;
    drawModes[1] = 6;
  }
  return drawModes[0];
}

int HighlightDrawMode() { return drawModes[1]; }

// Counts the digit places outside parentheses; the decimal separator switches to counting decimals
// but is no digit itself. "##.#" gives digits 3 and decimals 1, and FormatValueText adds the
// separator's place again.
void CountFormatDigits(KlvCommand* line) {
  const char* f = line->cmd.u.displ.format;
  int digits = 0, decimals = 0, depth = 0;
  bool inDecimals = false, zeroRun = false;
  char before = 0;
  for (int i = 0; i < MAX_FORMAT_STRING_LEN && uint8_t(f[i]) >= ' '; ++i) {
    char c = f[i];
    bool escaped = before == '\\';
    if (c == '(') ++depth;
    else if (c == ')' && depth > 0) --depth;
    bool counts = false;
    if (!escaped && depth == 0) {
      if (c == '#' || c == '*') counts = true;
      else if (c == '0' && (zeroRun || IsPlaceholderZeroContext(before) || digits > 0)) counts = true;
      else if ((c == '.' || c == ',') && !IsLetter(before) && (f[i + 1] == '*' || f[i + 1] == '#' || f[i + 1] == '0'))
        inDecimals = true;
    }
    zeroRun = counts && c == '0';
    if (counts) {
      ++digits;
      if (inDecimals) ++decimals;
    }
    // The second backslash of a pair is forgotten, so the character after it does not count as
    // escaped.
    before = (escaped && c == '\\') ? 0 : c;
  }
  line->digits = uint8_t(digits > 255 ? 255 : digits);
  line->decimals = uint8_t(decimals);
  line->fillChar = '0';
}

// Starts from the stored value so that peaks, holds and the changed flag carry over. Returns 1
// when the line has a value; otherwise, or for a line number outside the page, 0.
int FetchLineValue(int n) {
  if (n < 0 || n >= MAX_COMMANDS_PER_PAGE) return 0;
  DisplayValue v = Page.values[n];
  v.arrayAccessor = 0;
  KlvCommand& line = Page.lines[n];
  const EEP_DisplDef& d = line.cmd.u.displ;
  int32_t idx = line.varIndex;
  // The stored index is checked against the name again, so a variable that now sits elsewhere, or
  // is gone, is found under its new index or treated as an expression. Names starting with a
  // capital letter skip this check.
  if (idx >= 0 && idx < MAX_NR_OF_VARIABLES && !IsUpper(d.varName[0])) {
    int32_t again = LineVarIndex(d.varName);
    if (again != idx) {
      line.varIndex = idx = again;
      v.changed = 1;
    }
  }
  if (idx >= 0 && idx < MAX_NR_OF_VARIABLES) {
    const EEP_VarDef* def = VAR_GetDef(idx);
    VarVals* vals = VAR_GetVals(idx);
    if (!def || !vals) {
      v.hasValue = 0;
    } else {
      int dt = def->dataType;
      v.dataType = uint8_t(dt);
      v.kind = (dt >= 1 && dt <= 7) ? VK_INT : dt == 8 ? VK_FLOAT : (dt == 9 || dt == 10) ? VK_STRING : dt == 17 ? VK_DOUBLE : VK_NONE;
      // Stored as index plus one, so 0 can stand for "no value table".
      v.valueTable = def->valueTable[0] && uint8_t(def->valueTable[0]) != 0xFF ? uint32_t(idx + 1) : 0;
      if (!OfflineRendering) vals->flags |= 1;
      if (v.kind == VK_STRING) {
        const char* text = "";
        for (int s = 0; s < MAX_VAR_STRING_SLOTS; ++s) {
          const VarStringSlot* slot = VAR_GetStringSlot(s);
          if (slot && slot->varNr == idx) text = slot->text;
        }
        // Compared before the copy, because the line's buffer still holds the text of the last
        // fetch. Strings return early and so bypass PeakHold, which is why this branch stores the
        // value in both places itself.
        if (std::strcmp(lineStrings[n], text)) v.changed = 1;
        STR_CopyN(lineStrings[n], text, kValueTextSize);
        v.string = uint32_t(n + 1);
        v.intValue = 0;
        v.hasValue = 1;
        Page.values[n] = v;
        CurrentValue = v;
        return 1;
      }
      v.hasValue = vals->valid ? 1 : 0;
      v.value = vals->value;
      // Both number fields are kept filled: a floating variable gets its integer by conversion, an
      // integer variable has its value overwritten by the integer.
      if (v.kind == VK_FLOAT || v.kind == VK_DOUBLE) {
        v.intValue = FloatToInt(vals->value);
      } else {
        v.intValue = vals->intValue;
        v.value = vals->intValue;
      }
    }
  } else if (idx == LINE_NUMERIC_EXPR || idx == LINE_STRING_EXPR) {
    // A stopped terminal draws its page at every pass with nothing changing: an expression that
    // failed there is told once, and evaluated quietly until its text changes or the terminal runs.
    static uint32_t quietFailure[MAX_COMMANDS_PER_PAGE];   // the failed text's fingerprint, 0: none
    // FNV-1a hash of the expression text. Setting the lowest bit keeps it from being 0, which
    // means "no failure".
    uint32_t fingerprint = 2166136261u;
    for (const char* p = d.varName; *p && p < d.varName + sizeof d.varName; ++p)
      fingerprint = (fingerprint ^ static_cast<unsigned char>(*p)) * 16777619u;
    fingerprint |= 1;
    const bool stopped = RunMode == 0 && !OfflineRendering;
    const uint8_t savedMode = IntpEvalMode;
    if (stopped && quietFailure[n] == fingerprint) IntpEvalMode = INTP_MODE_INSPECT;
    // The evaluation borrows the interpreter's cursor, error code and line number, so they are
    // saved here and put back as soon as the results have been read.
    const char* saved = IntpCursor;
    uint8_t savedError = IntpErrorCode;
    int32_t savedLine = CurrentLineNr;
    CurrentLineNr = n;
    IntpCursor = d.varName;
    IntpErrorCode = 0;
    int32_t r = OfflineRendering ? CalcSumPure(0) : CalcSum(0);
    uint32_t type = uint32_t(CalcSumType) & INTP_TYPE_MASK;
    // An error overrides the type of the result, so a failed expression ends up without a value,
    // even if a number came back.
    if (IntpErrorCode != 0) type = 15;
    IntpEvalMode = savedMode;
    // A success, or an evaluation while the terminal runs, clears the entry, so the next failure
    // is reported again.
    if (!OfflineRendering) quietFailure[n] = stopped && type == 15 ? fingerprint : 0;
    double result = CalcSumDouble;
    const char* text = CalcSumText;
    IntpCursor = saved;
    IntpErrorCode = savedError;
    CurrentLineNr = savedLine;
    v.hasValue = 1;
    if (type == 0 || type == 15) {
      v.hasValue = 0;
      v.kind = VK_NONE;
    } else if (type == 2 || type == 10) {
      v.kind = type == 2 ? VK_FLOAT : VK_DOUBLE;
      v.value = result;
      v.intValue = FloatToInt(result);
    } else if (type == 3) {
      v.kind = VK_STRING;
      STR_CopyN(lineStrings[n], text ? text : "", kValueTextSize);
      v.string = uint32_t(n + 1);
      v.intValue = 0;
      v.changed = 1;
    } else {
      v.kind = VK_INT;
      v.intValue = r;
      v.value = r;
    }
  } else {
    v.hasValue = 0;
    v.kind = VK_NONE;
  }
  // Page.values[n] must still hold the previous value here; it is overwritten only after the
  // comparison.
  if (v.hasValue && (v.kind == VK_INT || v.kind == VK_FLOAT || v.kind == VK_DOUBLE)) {
    PeakHold(v);
    if (v.value != Page.values[n].value) v.changed = 1;
  }
  Page.values[n] = v;
  CurrentValue = v;
  return int(v.hasValue);
}

// The table reads "0=Off,1=On". For 1 the key is "1=", which is compared only at the start of an
// entry, so "1=" does not match inside "11=". The text up to the next comma is copied and
// converted to the DOS character set. When nothing matches, `out` is left untouched.
int LookupValueText(const char* table, int64_t value, char* out, int size) {
  if (!table || size < 1) return 0;
  char key[24];
  int kl = std::snprintf(key, sizeof key, "%lld=", static_cast<long long>(value));
  const char* p = table;
  while (*p) {
    if (!std::strncmp(p, key, size_t(kl))) {
      p += kl;
      int k = 0;
      while (*p && *p != ',' && k < 251 && k < size - 1) out[k++] = char(STR_AnsiToDosChar(uint8_t(*p++)));
      out[k] = 0;
      return 1;
    }
    p = std::strchr(p, ',');
    if (!p) break;
    ++p;
  }
  return 0;
}

// The text of a value that does not fit its format: '>' or '<' and nines; with a sign place in the
// format the mark goes there.
void ShowOverflowMark(bool negative, char* sign) {
  std::snprintf(valueText, sizeof valueText, "%c9999999999999999999", negative ? '<' : '>');
  if (formatSign) {
    *sign = valueText[0];
    // Moves the nines one place down together with the terminator: the length still counts the
    // mark, which equals the nines plus the final zero.
    std::memmove(valueText, valueText + 1, std::strlen(valueText));
  }
}

// Writes the value into valueText without its minus sign, which goes out through `sign`: '+', '-',
// an overflow mark, or 0 for a table text. Base 0 means the table text if there is one and decimal
// otherwise; bases other than 0, 2 and 16 are treated as 10.
int FormatValueText(char* sign) {
  const DisplayValue& v = CurrentValue;
  const EEP_DisplDef& d = CurrentKlv.cmd.u.displ;
  int digits = CurrentKlv.digits;
  int decimals = CurrentKlv.decimals;
  int base = d.base == 0 || d.base == 2 || d.base == 16 ? d.base : 10;
  bool floating = v.kind == VK_FLOAT || v.kind == VK_DOUBLE;
  bool negative = floating && base == 10 ? v.value < 0 : v.intValue < 0;
  bool unsignedKind = IsUnsignedType(v.dataType) || (v.kind >= 4 && v.kind <= 6);
  *sign = unsignedKind ? '+' : negative ? '-' : '+';
  if (unsignedKind) negative = false;
  valueText[0] = 0;
  if (base == 0 && v.valueTable) {
    const EEP_VarDef* def = VAR_GetDef(int(v.valueTable) - 1);
    char text[kValueTextSize];
    // sizeof does not evaluate its operand, so a null def does no harm in this declaration.
    char table[sizeof def->valueTable + 1];
    if (def) STR_CopyN(table, def->valueTable, int(sizeof table));
    // An unsigned value from 2^31 on is listed as the database writes it (4294967295=SNA); a table
    // that lists it as a negative number is found as well.
    const bool unsignedKey = unsignedKind && v.intValue < 0;
    if (def && ((unsignedKey && LookupValueText(table, int64_t(uint32_t(v.intValue)), text, sizeof text)) ||
                LookupValueText(table, v.intValue, text, sizeof text))) {
      // Padded on the right to the number of places, so "On" in a six-place format also overwrites
      // what a longer text left behind.
      std::snprintf(valueText, sizeof valueText, "%-*s", digits, text);
      *sign = 0;
      return int(std::strlen(valueText));
    }
    base = 10;
  }
  if (base == 0) base = 10;
  if (floating && base == 10) {
    // The separator needs a place of its own: "##.#" has three digits and so a width of 4, which
    // 12.5 fills exactly.
    int width = digits + (decimals > 0 ? 1 : 0);
    FormatFixed(std::fabs(v.value), width, decimals, valueText, sizeof valueText);
    // A value wider than its format shows the overflow mark as an integer does, never the digits
    // that happen to fit (123.4 on ##.# is no "12.").
    if (digits > 0 && !std::isnan(v.value) && int(std::strlen(valueText)) > width) ShowOverflowMark(negative, sign);
    return int(std::strlen(valueText));
  }
  // Negated as unsigned, because the lowest int32_t has no positive counterpart; it becomes
  // 2147483648 here.
  uint32_t mag = negative ? 0u - uint32_t(v.intValue) : uint32_t(v.intValue);
  int width = digits < 1 ? 1 : digits > 32 ? 32 : digits;
  if (!APPL_FormatRadix(mag, valueText, base, '0', width) && base == 10) ShowOverflowMark(negative, sign);
  return int(std::strlen(valueText));
}

// Both pointers lead into shared buffers that the next PrepareLineFormat overwrites.
const char* ValueText() { return valueText; }
const char* PreparedFormat() { return prepared; }

// Expands the text-supplying commands of CurrentKlv's format into `prepared`, then sets up the
// state the drawing loop consumes: the sign place, the clear flag, the value text and its
// position. With `draw` zero the driver's zoom stays as it is. The interpreter's cursor is put
// back before it returns.
int PrepareLineFormat(int n, int draw, int* encoding) {
  const EEP_DisplDef& d = CurrentKlv.cmd.u.displ;
  if (draw) LCD_SetZoom16(LimitZoom(d.zoomX), LimitZoom(d.zoomY));
  if (encoding) *encoding = 0;
  const char* f = d.format;
  int o = 0;
  const char* savedCursor = IntpCursor;
  int limit = STR_LengthN(f, MAX_FORMAT_STRING_LEN);
  auto insert = [&](const char* text) {
    for (const char* t = text; *t && o < kPreparedSize - 3; ++t) prepared[o++] = *t;
  };
  for (int i = 0; i < limit && o < kPreparedSize - 3; ++i) {
    if (f[i] != '\\') {
      prepared[o++] = f[i];
      continue;
    }
    char next = f[i + 1];
    // Escaped backslashes are copied as a pair, because the drawing loop does the unescaping.
    if (next == '\\') {
      prepared[o++] = '\\';
      prepared[o++] = '\\';
      ++i;
      continue;
    }
    if (next == 'e' && i == 0) {
      // A leading string expression supplies the whole text that follows.
      char text[256];
      int enc = 0;
      IntpCursor = f + 2;
      bool paren = *IntpCursor == '(';
      if (paren) ++IntpCursor;
      if (INTP_ReadStringExpr(text, 255, 0, &enc)) {
        insert(text);
        if (encoding) *encoding = enc;
      }
      if (paren && *IntpCursor == ')') ++IntpCursor;
      // One less than the cursor position, since the loop's ++i then lands on the first character
      // behind the expression. The rest of the format is still copied.
      i = int(IntpCursor - f) - 1;
      continue;
    }
    if (next == 's' && std::strncmp(f + i + 1, "script.", 7)) {
      // A conditional text ends the format.
      char text[64];
      int enc = 0;
      IntpCursor = f + i + 2;
      if (INTP_ReadConditionalText(text, 40, 0, &enc)) {
        insert(text);
        if (encoding) *encoding = enc;
      }
      break;
    }
    // Further into the format only the backslash of such a command is dropped and its letters
    // remain as text; "\panel" keeps its backslash.
    if ((next == 'e' || next == 'p') && i > 0 && std::strncmp(f + i + 1, "panel", 5)) continue;
    prepared[o++] = f[i];
  }
  IntpCursor = savedCursor;
  prepared[o] = 0;
  // This scan must come before the value is formatted, because ShowOverflowMark looks at
  // formatSign. Signs in parentheses or behind a backslash do not count.
  formatSign = 0;
  int depth = 0;
  for (int i = 0; prepared[i]; ++i) {
    char c = prepared[i];
    if (c == '\\' && prepared[i + 1]) {
      ++i;
      continue;
    }
    if (c == '(') ++depth;
    else if (c == ')' && depth) --depth;
    else if (!depth && (c == '+' || c == '-')) formatSign = 1;
  }
  // Lines that begin with a 'b', 'd' or 'p' command, or contain a meter, are not cleared before
  // drawing.
  clearFirst = !(prepared[0] == '\\' && (prepared[1] == 'b' || prepared[1] == 'd' || prepared[1] == 'p')) &&
               !std::strstr(prepared, "\\meter");
  valuePos = 0;
  pendingSign = 0;
  int32_t idx = CurrentKlv.varIndex;
  const DisplayValue& v = CurrentValue;
  if (v.kind == VK_STRING || idx == LINE_STRING_EXPR) {
    STR_CopyN(valueText, v.string ? lineStrings[v.string - 1] : "", kValueTextSize);
  } else if (v.kind == VK_INT || v.kind == VK_FLOAT || v.kind == VK_DOUBLE) {
    FormatValueText(&pendingSign);
  } else if (idx == LINE_NO_VALUE || (idx >= 0 && idx < MAX_NR_OF_VARIABLES) || idx == LINE_NUMERIC_EXPR) {
    valueText[0] = 0;
  } else {
    // The leading '?' is what DrawDisplayLine looks for to show this text in the placeholders
    // although there is no value.
    std::snprintf(valueText, sizeof valueText, "?[i=%d]??????????????????", int(idx));
  }
  (void)n;
  return 1;
}

// Moves the text cursor on without drawing. For a font whose type is not 2, a kind 3 code above
// 255 takes two cells: with a cell width of 8 it advances 16.
int MeasureCharAdvance(int kind, uint32_t code) {
  const LCD_FontState& f = LcdState.font;
  int adv;
  if ((f.type & 15) == 2) adv = LCD_GetCharAdvance(f.current, code, nullptr);
  else if (kind == 3 && code > 255) adv = 2 * f.cellWidth;
  else adv = f.cellWidth;
  LcdState.textX = int16_t(LcdState.textX + adv);
  return adv;
}

void UpdateTextBaseline() {
  // The ascent is scaled in sixteenths, so 12 pixels at zoom 32 put the baseline 24 below the text
  // position.
  TextFlow.baseline = LcdState.textY + LcdState.font.ascent * LimitZoom(LcdState.font.zoom16Y) / 16;
}

// Draws the line held in CurrentKlv and CurrentValue and returns the kind of its leading element.
// Driver state is reset first, then font, colours and draw mode are set; the format comes after
// the font because it sets the zoom, and the baseline needs both.
int DrawDisplayLine(int n) {
  KlvCommand& line = CurrentKlv;
  EEP_DisplDef& d = line.cmd.u.displ;
  CurrentLineNr = n;
  bool touched = n == TouchedLine;
  bool menuItem = d.flags & LFL_MENU_ITEM;
  bool selected = Page.editState != 0 && Page.selectedLine == n;
  bool highlighted = false;
  tColor fg = LineColor(d.fgColor, false), bg = LineColor(d.bgColor, true);
  if (menuItem) {
    highlighted = (Page.editState == 1 && Page.selectedLine == n) || touched;
    // A highlighted menu item takes its second background colour for its text, unless it is a
    // button or bar or that colour is unset or equal to the first.
    if (highlighted && !line.isButton && !line.isBar && d.bgColor2 != COLOR_DEFAULT && d.bgColor2 != d.bgColor)
      fg = d.bgColor2;
  } else if ((d.flags & LFL_TOUCH) && touched && !selected) {
    highlighted = true;
  }
  LCD_SetClipWindowXY(0, 0, LCD_GetWidth() - 1, LCD_GetHeight() - 1);
  LCD_ResetTextStyle();
  LcdState.textX = d.x;
  LcdState.textY = d.y;
  TextFlow.align = 0;
  TextFlow.textStart = prepared;
  TextFlow.originX = d.x;
  TextFlow.originY = d.y;
  SelectLineFont(d.font);
  SetDisplayColors(fg, bg);
  int normalMode = MapLineDrawMode(d.drawMode);
  LCD_SetDrawMode(uint8_t(highlighted ? HighlightDrawMode() : normalMode));
  int encoding = 0;
  if (!PrepareLineFormat(n, 1, &encoding)) return ELEM_PANEL;
  UpdateTextBaseline();
  int kind = GetLineElementKind(prepared, 1);
  // Two 0xFF bytes at the start mark an unused line, which draws nothing.
  if (uint8_t(prepared[0]) == 0xFF && uint8_t(prepared[1]) == 0xFF) return kind;
  const LCD_FontState& font = LcdState.font;
  if (TextFlow.tracking) {
    TextFlow.areaX1 = d.x;
    TextFlow.areaY1 = d.y;
    TextFlow.areaX2 = d.width > 0 ? d.x + d.width : d.x + font.cellWidth - 1;
    TextFlow.areaY2 = d.height > 0 ? d.y + d.height : d.y + font.cellHeight - 1;
  }
  if (clearFirst && d.width > 0 && d.height > 0) {
    LCD_FillBox(d.x, d.y, d.x + d.width - 1, d.y + d.height - 1, 0, 0);
  }
  bool numeric = CurrentValue.kind == VK_INT || CurrentValue.kind == VK_FLOAT || CurrentValue.kind == VK_DOUBLE;
  // When this is false, '#' and '*' are drawn as ordinary characters instead of taking value text.
  bool shows = numeric || CurrentValue.kind == VK_STRING || CurrentKlv.varIndex == LINE_STRING_EXPR ||
               (valueText[0] == '?' && CurrentKlv.varIndex != LINE_NO_VALUE);
  bool floating = CurrentValue.kind == VK_FLOAT || CurrentValue.kind == VK_DOUBLE;
  // "NaN" has no decimal separator: its letters take the separator's place too.
  const bool notANumber = floating && std::isnan(CurrentValue.value);
  bool leading = numeric;
  bool negative = pendingSign == '-';
  // True from the start when there is no minus to find room for: the value is not negative or the
  // format has its own sign place.
  bool signUsed = formatSign != 0 || !negative;
  int placeholderCount = 0;
  int digitsTotal = line.digits + (floating && line.decimals ? 1 : 0);
  FlowStartRun(0);
  const char* p = prepared;
  char before = 0;
  bool zeroRun = false;
  // Ends at the terminator and at whatever other control character the prepared text contains.
  while (uint8_t(*p) >= ' ') {
    char c = *p;
    bool placeholder = false;
    if (shows) {
      if (c == '*' || c == '#') placeholder = true;
      else if (c == '0' && (zeroRun || IsPlaceholderZeroContext(before))) placeholder = true;
      else if (floating && (c == '.' || c == ',') && line.decimals && !IsLetter(before) &&
               (p[1] == '#' || p[1] == '*' || p[1] == '0'))
        placeholder = true;
    }
    zeroRun = placeholder && c == '0';
    if (placeholder) {
      char vc = valuePos < kValueTextSize ? valueText[valuePos] : 0;
      if (vc) ++valuePos;
      uint32_t shown = uint8_t(vc);
      // Leading zeros become blanks in '#' places, except in the last one: "0042" on "####" shows
      // as "  42", and "0000" keeps one 0. A '*' keeps its zeros, and a '0' place turns a blank
      // into a zero.
      if (numeric && leading) {
        if (vc >= '1' && vc <= '9') leading = false;
        else if (c == '#' && vc == '0' && placeholderCount < digitsTotal - 1) shown = ' ';
        else if (c == '0' && vc == ' ') shown = '0';
      }
      // The format's own separator is shown, so 12.5 on "##,#" reads "12,5".
      if ((c == '.' || c == ',') && !notANumber) shown = uint8_t(c);
      // The minus takes the first place if that would be blank or zero: "0042" of -42 on "####"
      // shows as "- 42".
      if (!signUsed && placeholderCount == 0 && (shown == ' ' || shown == '0') && numeric) {
        shown = '-';
        signUsed = true;
      }
      ++placeholderCount;
      // A line feed in the value starts a new line and a carriage return is dropped; both still
      // use up a placeholder.
      if (vc == 10) {
        NewLine(0, prepared, n, encoding);
        before = c;
        ++p;
        continue;
      }
      if (vc == 13) {
        ++p;
        continue;
      }
      if (shown == 0 || shown == 0xFF) shown = ' ';
      bool hl = Page.editState == 1 && Page.selectedLine == n;
      // While single characters are edited, only the one under the cursor is highlighted. Numbers
      // count from the right, so on "####" the last digit is position 0; strings count from the
      // left.
      if (Page.editState == 2 && Page.selectedLine == n) {
        int fromRight = digitsTotal - placeholderCount;
        int pos = CurrentValue.kind == VK_STRING ? placeholderCount - 1 : fromRight;
        hl = pos == Page.editCursor;
      }
      if (hl) LCD_SetDrawMode(uint8_t(HighlightDrawMode()));
      FlowDrawChar(0, shown);
      if (hl) LCD_SetDrawMode(uint8_t(highlighted ? HighlightDrawMode() : normalMode));
      before = c;
      ++p;
      continue;
    }
    if (c == '\\') {
      char next = p[1];
      if (next == '*' || next == '#' || next == '0' || next == '+' || next == '-' || next == '\\') {
        FlowDrawChar(0, uint8_t(next));
        before = 0;
        p += 2;
        continue;
      }
      // A command starts from the line's own colours, read again from CurrentKlv; a highlighted
      // menu item then gets its changed text colour back.
      SetDisplayColors(LineColor(CurrentKlv.cmd.u.displ.fgColor, false), LineColor(CurrentKlv.cmd.u.displ.bgColor, true));
      if (highlighted && menuItem && fg == d.bgColor2) SetDisplayColors(fg, bg);
      LineElementKind elem = GetLineElementKind(p, 1);
      if (elem == ELEM_BUTTON || elem == ELEM_BAR) {
        // The text drawn so far is registered before an element and a new run starts behind it, so
        // that the two have separate areas. The other elements below follow the same order.
        FlowRegisterRun(n);
        IntpCursor = p;
        if (elem == ELEM_BAR) DrawLineBar(n);
        else DrawLineButton(n, fg, bg);
        // If the parser left the cursor where it was, the command is skipped here, or the loop
        // would meet it again.
        if (IntpCursor <= p) INTP_SkipPastClosingParen(&IntpCursor);
        p = IntpCursor;
        FlowExtend(d.x, d.y, d.x + d.width - 1, d.y + d.height - 1);
        FlowStartRun(int(p - prepared));
        before = 0;
        continue;
      }
      if (elem == ELEM_POLYLINE || elem == ELEM_METER) {
        FlowRegisterRun(n);
        const char* q = p;
        if (elem == ELEM_POLYLINE) {
          const EEP_DisplDef& own = Page.lines[n].cmd.u.displ;
          int box[4];
          if (DrawPolyLineCommand(&q, d.x, d.y, own.width, own.height, LcdState.fg, LcdState.bg, box))
            RegisterObjectArea(box[0], box[1], box[2], box[3], n, int(p - prepared));
        } else {
          DrawLineMeter(n, &q, CurrentValue.value == LINE_VALUE_UNSET ? 0.0 : CurrentValue.value);
        }
        // Moves at least one character on even when the element did not advance its pointer.
        p = q > p ? q : p + 1;
        FlowStartRun(int(p - prepared));
        before = 0;
        continue;
      }
      if (elem == ELEM_DIAGRAM) {
        FlowRegisterRun(n);
        DrawLineDiagram(n, p, fg, bg, normalMode);
        // DrawLineDiagram does not report where the command ends, so its name, dotted suffix and
        // arguments are skipped here.
        p += 4;
        while (INTP_IsAlnum(uint8_t(*p)) || *p == '.') ++p;
        if (*p == '(') {
          ++p;
          INTP_SkipPastClosingParen(&p);
        }
        FlowStartRun(int(p - prepared));
        before = 0;
        continue;
      }
      if (elem == ELEM_CANVAS) {
        FlowRegisterRun(n);
        p = DrawLineCanvas(n, p, int(p - prepared));
        FlowStartRun(int(p - prepared));
        before = 0;
        continue;
      }
      if (elem == ELEM_TABLE) {
        FlowRegisterRun(n);
        // The pointer passed on is behind "\table" and one more character, whereas the panel below
        // gets the one directly behind "\panel".
        p = Table_DrawLine(n, p + 7);
        FlowStartRun(int(p - prepared));
        before = 0;
        continue;
      }
      if (elem == ELEM_PANEL) {
        FlowRegisterRun(n);
        p = TextScreen_DrawPanelLine(n, p + 6, PageDrawnCompletely());
        FlowStartRun(int(p - prepared));
        before = 0;
        continue;
      }
      if (elem == ELEM_POLYLINE) {
        // Elements are drawn by their own modules; until one is present its command shows nothing
        // and the rest of the line's text is drawn as usual.
        FlowRegisterRun(n);
        ++p;
        while (INTP_IsAlnum(uint8_t(*p))) ++p;
        if (*p == '(') {
          ++p;
          INTP_SkipPastClosingParen(&p);
        }
        FlowStartRun(int(p - prepared));
        before = 0;
        continue;
      }
      FlowRegisterRun(n);
      // The cursor starts behind the backslash, and the text goes on wherever DrawInlineCommand
      // leaves it.
      IntpCursor = p + 1;
      DrawInlineCommand(0, n, encoding, highlighted ? 1 : 0);
      p = IntpCursor;
      FlowStartRun(int(p - prepared));
      before = 0;
      continue;
    }
    if (c == '<') {
      IntpCursor = p + 1;
      // If it is not a tag, the '<' falls through and is drawn as a plain character.
      if (TextTag(0)) {
        FlowRegisterRun(n);
        p = IntpCursor;
        FlowStartRun(int(p - prepared));
        continue;
      }
    }
    // The first sign place shows the value's sign, so "+##" draws '-' for -5. With pendingSign
    // then 0, later signs in the format are drawn as they stand.
    if ((c == '+' || c == '-') && pendingSign && formatSign) {
      FlowDrawChar(0, uint8_t(pendingSign));
      pendingSign = 0;
      before = c;
      ++p;
      continue;
    }
    bool beforeGroup = shows && numeric && !signUsed && (p[1] == '#' || p[1] == '*' || p[1] == '0') &&
                       valuePos == 0 && valueText[0] >= '1' && valueText[0] <= '9';
    if (beforeGroup && c != ' ') {
      // A negative value that fills its places takes the blank before them for its sign; a label's
      // own character stays, and the value shows the overflow mark instead of a number without sign.
      // (Only a format without a sign place gets here: the mark stays in the value text.)
      char unused = 0;
      ShowOverflowMark(true, &unused);
      signUsed = true;
      beforeGroup = false;
    }
    if (beforeGroup) {
      FlowDrawChar(0, '-');
      signUsed = true;
      before = c;
      ++p;
      continue;
    }
    if (c == ' ' && placeholderCount) zeroRun = false;
    const char* q = p;
    // An encoded character can be longer than one byte, so the pointer is advanced by the decoder
    // and not by one.
    uint32_t code = NextEncodedChar(&q, encoding);
    FlowDrawChar(0, code);
    before = c;
    p = q;
  }
  FlowRegisterRun(n);
  // Noted in CurrentValue only; Page.values[n] is not written here.
  CurrentValue.shownInt = CurrentValue.intValue;
  return kind;
}
