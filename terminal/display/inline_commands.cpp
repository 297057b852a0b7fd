/*
 * Interprets the backslash commands and tags inside display text, and draws or measures the
 * result. DrawTextWithCommands walks the text, sends plain characters to FlowDrawChar and each
 * backslash to DrawInlineCommand, whose handlers read their arguments through the shared
 * IntpCursor and leave it behind what they used. The pen lives in LcdState, while TextFlow gathers
 * extents, the current run of characters and the alignment. MeasureText sends the same commands
 * through in measuring mode and then puts all this state back, which lets alignment look ahead at
 * text not yet drawn. Script results can be remembered for one line between ScriptTextMemo_Begin
 * and ScriptTextMemo_End.
 */
#include "terminal/display/inline_commands.h"

#include <cstdio>
#include <cstring>

#include "terminal/core/charset.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/record_codec.h"
#include "terminal/core/storage.h"
#include "terminal/core/string_expr.h"
#include "terminal/display/bitmap_cache.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/display_line.h"
#include "terminal/display/gfx_context.h"
#include "terminal/display/gfx_copy.h"
#include "terminal/display/gfx_image.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/lcd_images.h"
#include "terminal/display/lcd_lines.h"
#include "terminal/display/object_areas.h"
#include "terminal/display/page_state.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/script_display_link.h"
#include "terminal/display/poly_line.h"

TextFlowState TextFlow;

namespace {
// Results of DrawInlineCommand. After kNotACommand the backslash has been drawn as text and the
// cursor stands on the character behind it, so the rest is shown literally.
constexpr int kNotACommand = 0, kDone = 1, kStopAtNewLine = 2;

// One flag per display line, so that a missing picture is logged once and not at every redraw,
// until ResetMissingIconReports clears them.
uint8_t missingReported[MAX_COMMANDS_PER_PAGE];

bool Measuring(int mode) { return (mode & TEXT_MEASURE) != 0; }

// An expression of the display language at the read cursor; errors stay local to it.
int32_t ReadValue() {
  uint8_t saved = IntpErrorCode;
  IntpErrorCode = 0;
  int32_t v = CalcSum(0);
  IntpErrorCode = saved;
  return v;
}

// Spaces are skipped even when no comma follows.
bool AcceptComma() {
  INTP_SkipSpaces();
  if (*IntpCursor != ',') return false;
  ++IntpCursor;
  return true;
}

// The line's working copy, which the colour commands change while the text is drawn. Callers check
// InLine first, because text can also be drawn without a display line.
const EEP_DisplDef& LineDef() { return CurrentKlv.cmd.u.displ; }
bool InLine(int line) { return line >= 0 && line < MAX_COMMANDS_PER_PAGE; }

int scriptTextDepth;   // a script's result being drawn

// FNV-1a hash. Passing the previous result as h chains several pieces into one value.
uint32_t Fnv(uint32_t h, const void* data, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
  return h;
}

// The script reference at IntpCursor (a global, an element, a constant, or a function or procedure
// called with its arguments) as text in buf, the cursor behind it; a reference the script cannot
// serve gives the text of its error. The result's encoding.
int EvaluateScriptReference(char* buf, int size) {
  // The reference's own failure is told by its text, whatever failed before it on the line; the
  // line keeps its first error.
  const uint8_t errorBefore = IntpErrorCode;
  IntpErrorCode = 0;
  int found = 0;
  int32_t v = CalcScriptOperand(0, &found, 1);
  const uint8_t failed = IntpErrorCode;
  IntpErrorCode = errorBefore ? errorBefore : failed;
  if (!found) {
    // The end of the reference is worked out from its text before the call, so the cursor lands
    // behind the argument list whatever the call does with it.
    const char* end = IntpCursor;
    while (INTP_IsAlnum(uint8_t(*end)) || *end == '_') ++end;
    if (*end == '(') {
      ++end;
      INTP_SkipPastClosingParen(&end);
    }
    char text[64];
    int type = 0;
    double value = 0;
    int rc = CallScriptFromDisplay(&IntpCursor, text, int(sizeof text), &type, &value);
    // This branch always yields an error text, that of error 14 when the call itself reports none.
    STR_CopyN(buf, INTP_ErrorText(rc ? rc : 14), size);
    IntpCursor = end;
    return 0;
  }
  uint32_t t = uint32_t(IntpResultType) & 0xFF;
  if (t == 15 || failed) STR_CopyN(buf, INTP_ErrorText(failed ? failed : 11), size);
  else if (t == 3 || (t == 1 && IntpResultText[0])) STR_CopyN(buf, IntpResultText, size);
  else if (t == 2 || t == 10) std::snprintf(buf, size_t(size), "%g", IntpResultDouble);
  else std::snprintf(buf, size_t(size), "%d", int(v));
  // The encoding of a string result sits in bits 20 and 21 of its type; numbers and error texts
  // count as encoding 0.
  return t == 3 && !failed ? int((uint32_t(IntpResultType) >> 20) & 3) : 0;
}

// Results of the script references that the page update met on the line it works on: the check for
// changes, measuring and drawing take the same value, so that a function of the script runs once
// per pass and tells a failure once.
struct ScriptTextMemo {
  // Hash of the reference's text as written, arguments included.
  uint32_t key;
  // How far the reference moved the cursor, so that a remembered result can skip the same
  // characters.
  int advance;
  int encoding;
  char text[256];
};
// With all entries taken, further references are still evaluated, just not remembered.
constexpr int kMemoEntries = 8;
ScriptTextMemo memo[kMemoEntries];
int memoCount;
// The line whose results may be reused; -1 turns remembering off.
int memoLine = -1;

// Where a script reference's text ends: its name, then argument lists, indices and members.
const char* ReferenceEnd(const char* p) {
  // Each round takes a name, then a bracketed part or a dot that leads to a member: "f(a[1]).x+2"
  // ends before the plus sign.
  for (;;) {
    while (INTP_IsAlnum(uint8_t(*p)) || *p == '_') ++p;
    if (*p == '(' || *p == '[') {
      char close = *p == '(' ? ')' : ']';
      // Both kinds of bracket share one depth count, and brackets inside quotes are not counted.
      // An unclosed bracket runs to the end of the text.
      int depth = 0;
      bool quoted = false;
      for (; *p; ++p) {
        if (*p == '"') quoted = !quoted;
        if (quoted) continue;
        if (*p == '(' || *p == '[') ++depth;
        else if ((*p == ')' || *p == ']') && --depth == 0) break;
      }
      if (*p == close) ++p;
      continue;
    }
    // A dot without a name behind it is taken as ordinary text after the reference.
    if (*p == '.' && (INTP_IsAlnum(uint8_t(p[1])) || p[1] == '_')) {
      ++p;
      continue;
    }
    return p;
  }
}

int ScriptReferenceText(char* buf, int size) {
  // Other lines drawn in between must not pick up or fill this line's results.
  const bool remembered = memoLine >= 0 && memoLine == CurrentLineNr;
  uint32_t key = 0;
  if (remembered) {
    const char* end = ReferenceEnd(IntpCursor);
    key = Fnv(2166136261u, IntpCursor, size_t(end - IntpCursor));
    for (int i = 0; i < memoCount; ++i) {
      if (memo[i].key != key) continue;
      STR_CopyN(buf, memo[i].text, size);
      IntpCursor += memo[i].advance;
      return memo[i].encoding;
    }
  }
  const char* start = IntpCursor;
  int encoding = EvaluateScriptReference(buf, size);
  // The result is stored after the evaluation, as only then is it known how far the cursor moved.
  if (remembered && memoCount < kMemoEntries) {
    ScriptTextMemo& m = memo[memoCount++];
    m.key = key;
    m.advance = int(IntpCursor - start);
    m.encoding = encoding;
    STR_CopyN(m.text, buf, int(sizeof m.text));
  }
  return encoding;
}

// Right and bottom limits for alignment: the line's box, or the screen's edge without a size.
void AlignLimits(int line, int* right, int* bottom) {
  *right = LCD_GetWidth() - 1;
  *bottom = LCD_GetHeight() - 1;
  if (!InLine(line)) return;
  const EEP_DisplDef& d = LineDef();
  // A line at x 20 with width 100 has its right limit at 119. A size of zero keeps the screen's
  // edge in that direction.
  if (d.width > 0) *right = d.x + d.width - 1;
  if (d.height > 0) *bottom = d.y + d.height - 1;
}

int LineX(int line) { return InLine(line) ? LineDef().x : TextFlow.originX; }

// Applies an alignment to the text that follows; false when a centring offset would be negative.
bool Align(int flags, int line, int encoding, int mode) {
  int right, bottom;
  AlignLimits(line, &right, &bottom);
  int first = 0, width = 0, height = 0;
  const char* rest = IntpCursor;
  // Horizontal alignment concerns just the line up to the next break, so measuring stops there;
  // vertical centring needs the full height and measures again without the stop.
  int measureMode = (flags & (ALIGN_RIGHT | ALIGN_HCENTER)) ? TEXT_STOP_AT_NEWLINE : 0;
  MeasureText(measureMode | (mode & TEXT_FROM_OUTSIDE), line, encoding, rest, &first, &width, &height);
  int fullFirst = 0, fullWidth = 0, fullHeight = height;
  if (flags & ALIGN_VCENTER) MeasureText(mode & TEXT_FROM_OUTSIDE, line, encoding, rest, &fullFirst, &fullWidth, &fullHeight);
  int x = LcdState.textX, y = LcdState.textY;
  if (flags & ALIGN_HCENTER) {
    // With the right limit 319, a width of 100 and the pen at 0, the text moves to 109.
    int dx = (right - width - x) / 2;
    // Text too wide to be centred leaves the pen alone, and the caller then draws the command as
    // text.
    if (dx < 0) return false;
    x += dx;
  }
  if (flags & ALIGN_VCENTER) {
    int dy = (bottom - fullHeight - y) / 2;
    if (dy < 0) return false;
    y += dy;
  }
  if (flags & ALIGN_RIGHT) x = right - (width - 1);
  if (!Measuring(mode)) {
    LcdState.textX = int16_t(x);
    LcdState.textY = int16_t(y);
  }
  // Remembered so that NewLine can align the lines that follow in the same way.
  TextFlow.align = flags;
  return true;
}

// On an adapted page an icon of a display line is stretched by the page's scale factors: the line's
// zoom (already scaled with the page) is taken back to its designed value, and the icon's size at
// that zoom is multiplied by the factors. False on a page shown at its design size.
bool ScaledIconSize(const IconHeader* h, int line, int* w, int* hgt) {
  if (!InLine(line) || !APPL_PageScaled()) return false;
  float fx = Page.header.scaleX, fy = Page.header.scaleY;
  // The negated comparisons also turn away a factor that is not a number, which would spoil the
  // divisions below.
  if (!(fx > 0) || !(fy > 0) || (fx == 1.0f && fy == 1.0f)) return false;
  auto designed = [](int zoom16, float f) {
    int z = int(float(zoom16 ? zoom16 : 16) / f + 0.5f);
    return z < 1 ? 1 : z > 255 ? 255 : z;
  };
  // A line zoom of 24 on a page scaled by 1.5 was designed as 16, so an icon 32 wide comes out at
  // 32 * 16 / 16 * 1.5 = 48 pixels.
  int zx = designed(LineDef().zoomX, fx), zy = designed(LineDef().zoomY, fy);
  *w = int(float(h->width) * float(zx) / 16.0f * fx + 0.5f);
  *hgt = int(float(h->height) * float(zy) / 16.0f * fy + 0.5f);
  if (*w < 1) *w = 1;
  if (*hgt < 1) *hgt = 1;
  return true;
}

void DrawIconAt(const IconHeader* h, int line, int highlightedMode, int offset) {
  int zx = LcdState.font.zoomX ? LcdState.font.zoomX : 1, zy = LcdState.font.zoomY ? LcdState.font.zoomY : 1;
  int x = LcdState.textX, y = LcdState.textY;
  int w = h->width * zx, hgt = h->height * zy;
  // This replaces w and hgt when it succeeds; otherwise the size by whole font zooms stays.
  const bool stretched = ScaledIconSize(h, line, &w, &hgt);
  LCD_Rect clip{};
  LCD_GetClipWindow(&clip);
  // The area is registered before the clip test, so an icon that is not drawn still has one.
  if (InLine(line)) RegisterObjectArea(x, y, x + w - 1, y + hgt - 1, line, offset);
  if (x >= clip.x1 && x <= clip.x2 && y >= clip.y1 && y <= clip.y2 && SelectCachedBitmap(h, 1)) {
    uint8_t savedMode = LcdState.drawMode;
    uint32_t savedKey = LcdState.transparentKey;
    if (highlightedMode) LCD_SetDrawMode(uint8_t(HighlightDrawMode()));
    // With a transparent line background, the line's second background colour names the pixels to
    // leave out. Key and draw mode are both put back after drawing so that they do not leak into
    // later output.
    if (InLine(line) && LineDef().bgColor == COLOR_TRANSPARENT) LcdState.transparentKey = ColorToRGB565(LineDef().bgColor2);
    if (stretched) BlitIconScaled(h, LcdState.bitmap.data, x, y, x + w - 1, y + hgt - 1);
    else LCD_BlitBitmap(x, y);
    LcdState.transparentKey = savedKey;
    LCD_SetDrawMode(savedMode);
  }
  FlowExtend(x, y, x + w - 1, y + hgt - 1);
  LcdState.textX = int16_t(x + w);
}

const IconHeader* FindPicture(const char* name) {
  if (FindIconByName(name)) return &STOR_CurrentIconHeader();
  return LoadBitmapFromFile(name, nullptr);
}

// '\i': a name, or cases '(' n ')' name separated by ':' and a last name as default.
int IconCommand(int mode, int line, int offset) {
  // For "(0)off:(1)on:fault" a value of 1 picks "on" and 7 picks "fault".
  int32_t value = CurrentValue.intValue;
  char chosen[MAX_ICON_NAME_LENGTH + 1] = "";
  bool found = false;
  for (;;) {
    int32_t caseValue = 0;
    bool hasCase = false;
    if (*IntpCursor == '(') {
      ++IntpCursor;
      caseValue = ReadValue();
      INTP_SkipSpaces();
      if (*IntpCursor == ')') ++IntpCursor;
      hasCase = true;
    }
    char name[MAX_ICON_NAME_LENGTH + 1];
    if (!INTP_ReadNameOrString(name, MAX_ICON_NAME_LENGTH)) return kNotACommand;
    // The first match wins, but the loop reads on through the remaining cases so that the cursor
    // ends behind the whole list.
    if (!found && (!hasCase || caseValue == value)) {
      std::memcpy(chosen, name, sizeof chosen);
      found = true;
    }
    // An entry without a case is the default and ends the list, even if a colon follows.
    if (!hasCase || *IntpCursor != ':') break;
    ++IntpCursor;
  }
  int highlight = 0;
  if (*IntpCursor == ',') {
    ++IntpCursor;
    highlight = ReadValue() != 0;
  }
  // No case matched and there is no default: the command is valid and draws nothing.
  if (!found) return kDone;
  const IconHeader* h = FindPicture(chosen);
  if (!h) {
    if (InLine(line) && !missingReported[line] && !OfflineRendering) {
      missingReported[line] = 1;
      LogMessage(127, "LoadBitmapFromFile (page %d, line %d) : File \"%s\" not found.", CurrentPageNumber(), line, chosen);
    }
    // A picture that cannot be found makes the caller show the command's text instead.
    return kNotACommand;
  }
  if (Measuring(mode)) {
    int zx = LcdState.font.zoomX ? LcdState.font.zoomX : 1, zy = LcdState.font.zoomY ? LcdState.font.zoomY : 1;
    FlowExtend(LcdState.textX, LcdState.textY, LcdState.textX + h->width * zx - 1, LcdState.textY + h->height * zy - 1);
    LcdState.textX = int16_t(LcdState.textX + h->width * zx);
    return kDone;
  }
  DrawIconAt(h, line, highlight, offset);
  return kDone;
}

// '\fi' with or without coordinates relative to the line.
void FilledBox(int mode, int line, int offset) {
  int x0 = InLine(line) ? LineDef().x : 0, y0 = InLine(line) ? LineDef().y : 0;
  int right, bottom;
  AlignLimits(line, &right, &bottom);
  int x1 = x0, y1 = y0, x2 = right, y2 = bottom;
  if (*IntpCursor == '(') {
    ++IntpCursor;
    if (APPL_ReadRect(x0, y0)) {
      APPL_DrawRectRec& r = APPL_DrawRect();
      x1 = r.x1, y1 = r.y1, x2 = r.x2, y2 = r.y2;
    }
    INTP_SkipSpaces();
    if (*IntpCursor == ')') ++IntpCursor;
  }
  // The box is cut to the display line when that has both a width and a height; otherwise the
  // coordinates are used as given.
  if (InLine(line) && LineDef().width > 0 && LineDef().height > 0) {
    if (x1 < x0) x1 = x0;
    if (y1 < y0) y1 = y0;
    if (x2 > right) x2 = right;
    if (y2 > bottom) y2 = bottom;
  }
  // The coordinates have been read by now, so measuring leaves the cursor in the same place as
  // drawing, but the box adds nothing to the measured size.
  if (Measuring(mode) || x2 < x1 || y2 < y1) return;
  if (InLine(line)) RegisterObjectArea(x1, y1, x2, y2, line, offset);
  LCD_FillBox(x1, y1, x2, y2, 0xFF, 0xFF);
  FlowExtend(x1, y1, x2, y2);
}

// Takes two digits ("24" is 2 across and 4 down), one digit for both directions, or expressions
// separated by a comma. One digit followed by a comma goes to the expression form, so "2,3" works
// as well.
void Zoom(int mode) {
  int zx, zy;
  char a = IntpCursor[0], b = a ? IntpCursor[1] : 0;   // never read past a text ending at \z
  if (a >= '0' && a <= '9' && b >= '0' && b <= '9') {
    zx = a - '0', zy = b - '0';
    IntpCursor += 2;
  } else if (a >= '0' && a <= '9' && b != ',') {
    zx = zy = a - '0';
    IntpCursor += 1;
  } else {
    zx = zy = ReadValue();
    if (AcceptComma()) zy = ReadValue();
    // The limit of 15 keeps the zoom at 240 sixteenths or less.
    LimitInt(&zx, 0, 15);
    LimitInt(&zy, 0, 15);
  }
  const EEP_DisplDef* d = InLine(CurrentLineNr) ? &LineDef() : nullptr;
  // Zero means the line's own zoom, or 16, the plain size, when it has none.
  int z16x = zx > 0 ? zx * 16 : (d && d->zoomX ? d->zoomX : 16);
  int z16y = zy > 0 ? zy * 16 : (d && d->zoomY ? d->zoomY : 16);
  // The baseline is held while the size changes, so mixed sizes stand on one line: with ascent 12
  // and the pen at 100, going from 16 to 32 sixteenths moves the top from 100 to 88.
  int oldAscent = LcdState.font.ascent * (LcdState.font.zoom16Y ? LcdState.font.zoom16Y : 16) / 16;
  int baseline = LcdState.textY + oldAscent;
  LCD_SetZoom16(z16x, z16y);
  int newAscent = LcdState.font.ascent * (LcdState.font.zoom16Y ? LcdState.font.zoom16Y : 16) / 16;
  int y = baseline - newAscent;
  // The larger text may not rise above the top of its display line, even if the baseline then
  // drops.
  if (d && y < d->y) y = d->y;
  (void)mode;
  LcdState.textY = int16_t(y);
  UpdateTextBaseline();
}

// One character by code: a special symbol over two cells above 255.
void CodeChar(int mode, uint32_t code) {
  if (code > 255) {
    if (Measuring(mode)) {
      // Advances by the same two cells that DrawSpecialSymbol uses.
      int w = 2 * LcdState.font.cellWidth;
      FlowExtend(LcdState.textX, LcdState.textY, LcdState.textX + w - 1, LcdState.textY + LcdState.font.cellHeight - 1);
      LcdState.textX = int16_t(LcdState.textX + w);
    } else {
      DrawSpecialSymbol(code);
    }
    return;
  }
  FlowDrawChar(mode, code);
}

// Text of the line's unit or variable name, one character per repeated letter.
void RepeatedText(int mode, char letter, const char* text) {
  // The caller has already consumed the first letter. With the text "kW", "uuu" draws k, W and a
  // space, so a field keeps its width whatever the text.
  int count = 1;
  while (*IntpCursor == letter) {
    ++count;
    ++IntpCursor;
  }
  int len = int(std::strlen(text));
  for (int i = 0; i < count; ++i) FlowDrawChar(mode, i < len ? uint8_t(text[i]) : ' ');
}

}  // namespace

// Returns the next character in the fonts' DOS set and moves *p behind it. The caller must not
// stand on the terminating zero, since one byte is consumed before any check.
uint32_t NextEncodedChar(const char** p, int encoding) {
  uint8_t c = uint8_t(**p);
  ++*p;
  if (c < 128) return c;
  if (encoding == 2) return STR_AnsiToDosChar(c);
  // Encoding 4 shows each byte above 127 as code 168, which also replaces whatever cannot be
  // decoded below.
  if (encoding == 4) return 168;
  if (encoding != 3) return c;
  // The lead byte tells how many bytes follow: C3 A4 gives 3 << 6 | 36 = 228. A stray continuation
  // byte has none and is replaced on its own.
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (!extra) return 168;
  uint32_t cp = extra == 3 ? c & 7u : extra == 2 ? c & 15u : c & 31u;
  for (int i = 0; i < extra; ++i) {
    uint8_t d = uint8_t(**p);
    // The offending byte is not consumed. It may be the terminating zero, and stepping over it
    // would run past the text.
    if ((d & 0xC0) != 0x80) return 168;
    cp = cp << 6 | (d & 63u);
    ++*p;
  }
  // Code points from 256 up have no place in the conversion and get the replacement.
  return cp < 256 ? STR_AnsiToDosChar(uint8_t(cp)) : 168;
}

const uint8_t* GetFontByNumber(int fn, uint32_t* size) {
  if (size) *size = 0;
  // Numbers 10 to 15 are the user font slots 0 to 5. The size is reported for these; for a
  // built-in font it stays 0.
  if (fn >= 10 && fn <= 15) {
    const UserFontSlot* slot = STOR_GetUserFontSlot(fn - 10);
    const uint8_t* data = STOR_GetUserFontData(fn - 10);
    if (!slot || !data || slot->size <= 0) return nullptr;
    if (size) *size = uint32_t(slot->size);
    return data;
  }
  switch (fn) {
    case 1: return Font4x6;
    case 2: return Font6x8;
    case 3: return Font7x12;
    case 4: return Font8x8;
    case 5: return Font8x16;
    case 6: return Font16x16;
    case 7: return Font16x32;
    case 8: return Font32x32;
    case 9: return Font12x24;
    case 19: return Font12x16;
    case 21: return StrokeFontSingle;
    case 22: return StrokeFontDouble;
    default: return nullptr;
  }
}

void ResetMissingIconReports() { std::memset(missingReported, 0, sizeof missingReported); }

// Widens the bounding box of everything placed so far; all four edges are inclusive. The separate
// area box grows just while tracking is on and output is really drawn.
void FlowExtend(int x1, int y1, int x2, int y2) {
  if (x1 < TextFlow.minX) TextFlow.minX = x1;
  if (y1 < TextFlow.minY) TextFlow.minY = y1;
  if (x2 > TextFlow.maxX) TextFlow.maxX = x2;
  if (y2 > TextFlow.maxY) TextFlow.maxY = y2;
  if (TextFlow.tracking && !TextFlow.measuring) {
    if (x1 < TextFlow.areaX1) TextFlow.areaX1 = x1;
    if (y1 < TextFlow.areaY1) TextFlow.areaY1 = y1;
    if (x2 > TextFlow.areaX2) TextFlow.areaX2 = x2;
    if (y2 > TextFlow.areaY2) TextFlow.areaY2 = y2;
  }
}

// A run is a stretch of characters between two commands or line breaks. It is registered as one
// area, with the offset of its text as the reference back into the line.
void FlowStartRun(int offset) {
  TextFlow.runX = LcdState.textX;
  TextFlow.runY = LcdState.textY;
  TextFlow.runOffset = offset;
  TextFlow.runCount = 0;
}

void FlowRegisterRun(int line) {
  if (TextFlow.runCount > 0 && !TextFlow.measuring && InLine(line))
    RegisterObjectArea(TextFlow.runX, TextFlow.runY, TextFlow.runEndX, TextFlow.runEndY, line, TextFlow.runOffset);
  // Clearing the count keeps the same run from being registered twice.
  TextFlow.runCount = 0;
}

void FlowDrawChar(int mode, uint32_t code) {
  const LCD_FontState& f = LcdState.font;
  int x = LcdState.textX, y = LcdState.textY;
  // Stroke fonts have an advance per character, the others a fixed cell.
  int adv = (f.type & 15) == 2 ? LCD_GetCharAdvance(f.current, code, nullptr) : f.cellWidth;
  // Measuring is asked for by the mode or by the flow state; either one keeps the screen
  // untouched.
  if (!Measuring(mode) && !TextFlow.measuring) LCD_DrawChar(x, y, code);
  if (adv > 0) FlowExtend(x, y, x + adv - 1, y + f.cellHeight - 1);
  // The first character fixes the run's corner, since the pen may have moved after FlowStartRun.
  if (TextFlow.runCount == 0) {
    TextFlow.runX = x;
    TextFlow.runY = y;
  }
  TextFlow.runEndX = x + adv - 1;
  TextFlow.runEndY = y + f.cellHeight - 1;
  ++TextFlow.runCount;
  LcdState.textX = int16_t(x + adv);
}

void DrawSpecialSymbol(uint32_t code) {
  const LCD_FontState& f = LcdState.font;
  int x = LcdState.textX, y = LcdState.textY;
  int cw = f.cellWidth, ch = f.cellHeight;
  // Two blanks paint the background, move the pen and extend the flow; the symbol is then drawn
  // over them from the saved position. An unknown code stays as these blanks.
  FlowDrawChar(0, ' ');
  FlowDrawChar(0, ' ');
  int w = 2 * cw;
  // Pen widths grow with the cell: a height of 48 gives 3 for normal and 6 for heavy symbols.
  int pen = ch / 24 + 1, heavy = ch / 12 + 2;
  int ix = cw / 16 + 1, iy = ch / 16 + 1;
  // The inset keeps the strokes off the cell's edge: with x 0 and cells 16 wide, the box runs from
  // column 2 to column 29.
  int bx1 = x + ix, by1 = y + iy, bx2 = x + w - 1 - ix, by2 = y + ch - 1 - iy;
  auto box = [&] {
    LCD_DrawLine(bx1, by1, bx2, by1, pen, 0xFFFF, 0);
    LCD_DrawLine(bx2, by1, bx2, by2, pen, 0xFFFF, 0);
    LCD_DrawLine(bx2, by2, bx1, by2, pen, 0xFFFF, 0);
    LCD_DrawLine(bx1, by2, bx1, by1, pen, 0xFFFF, 0);
  };
  auto check = [&](int p) {
    // The tick's lowest point lies a third of the way across, so the left arm is the short one.
    int mx = bx1 + (bx2 - bx1) / 3, my = by2 - p;
    LCD_DrawLine(bx1 + p, (by1 + by2) / 2, mx, my, p, 0xFFFF, 0);
    LCD_DrawLine(mx, my, bx2 - p, by1 + p, p, 0xFFFF, 0);
  };
  auto cross = [&](int p) {
    LCD_DrawLine(bx1 + p, by1 + p, bx2 - p, by2 - p, p, 0xFFFF, 0);
    LCD_DrawLine(bx1 + p, by2 - p, bx2 - p, by1 + p, p, 0xFFFF, 0);
  };
  switch (code) {
    case 0x2610: box(); break;
    case 0x2611: box(); check(pen + 1); break;
    case 0x2612: box(); cross(pen + 1); break;
    case 0x2713: check(pen); break;
    case 0x2714: check(heavy); break;
    case 0x2715: case 0x2717: cross(pen); break;
    case 0x2716: case 0x2718: cross(heavy); break;
    default: break;
  }
}

void DrawFrames(int x, int y, int width, uint16_t pattern) {
  int line = CurrentLineNr;
  for (;;) {
    INTP_SkipSpaces();
    if (*IntpCursor == ')' || uint8_t(*IntpCursor) < ' ') break;
    // A width or pattern setting applies to the rectangles behind it in the list, not to those
    // before.
    if ((IntpCursor[0] == 'w' || IntpCursor[0] == 'p') && IntpCursor[1] == '=') {
      char which = IntpCursor[0];
      IntpCursor += 2;
      int32_t v = ReadValue();
      if (which == 'w') {
        // A pen wider than the screen draws nothing more but would take ages; keep it sane.
        width = v;
        LimitInt(&width, 1, 255);
      }
      else pattern = uint16_t(v);
    } else {
      const char* before = IntpCursor;
      // Stops when the reader fails or does not move the cursor; otherwise bad input would keep
      // the loop going for ever.
      if (!APPL_ReadRect(x, y) || IntpCursor == before) break;
      APPL_DrawRectRec r = APPL_DrawRect();
      if (InLine(line)) RegisterObjectArea(r.x1, r.y1, r.x2, r.y2, line, int(before - TextFlow.textStart));
      if (!TextFlow.measuring) {
        if (width <= 1 || (pattern != 0 && pattern != 0xFFFF)) {
          // The pattern returned by one edge is passed to the next, so that dashes run on round
          // the corners instead of starting afresh.
          uint16_t p = pattern;
          p = LCD_DrawWindowLine(r.x1, r.y1, r.x2, r.y1, width, p, 0);
          p = LCD_DrawWindowLine(r.x2, r.y1, r.x2, r.y2, width, p, 1);
          p = LCD_DrawWindowLine(r.x2, r.y2, r.x1, r.y2, width, p, 1);
          LCD_DrawWindowLine(r.x1, r.y2, r.x1, r.y1, width, p, 1);
        } else {
          // A wide solid frame is four filled bars centred on the rectangle's edge; an even width
          // puts the extra pixel outside at the top left: 4 gives 2 before and 1 after.
          int lo = width / 2, hi = width - 1 - lo;
          LCD_FillBox(r.x1 - lo, r.y1 - lo, r.x2 + hi, r.y1 + hi, 0xFF, 0xFF);
          LCD_FillBox(r.x2 - lo, r.y1 - lo, r.x2 + hi, r.y2 + hi, 0xFF, 0xFF);
          LCD_FillBox(r.x1 - lo, r.y2 - lo, r.x2 + hi, r.y2 + hi, 0xFF, 0xFF);
          LCD_FillBox(r.x1 - lo, r.y1 - lo, r.x1 + hi, r.y2 + hi, 0xFF, 0xFF);
        }
        FlowExtend(r.x1 - width / 2, r.y1 - width / 2, r.x2 + width / 2, r.y2 + width / 2);
      }
    }
    if (!AcceptComma()) break;
  }
  INTP_SkipSpaces();
  if (*IntpCursor == ')') ++IntpCursor;
}

void NewLine(int mode, const char* text, int line, int encoding) {
  // The run has to be registered before the pen leaves the line.
  FlowRegisterRun(line);
  int cell = LcdState.font.cellHeight;
  LcdState.textX = int16_t(LineX(line));
  LcdState.textY = int16_t(LcdState.textY + cell);
  UpdateTextBaseline();
  // Realigns the new line by measuring it up to its own end. The measuring starts at IntpCursor,
  // so callers set that to the first character of the new line.
  if (Measuring(mode) || !(TextFlow.align & (ALIGN_RIGHT | ALIGN_HCENTER))) return;
  int first = 0, width = 0, height = 0;
  MeasureText(TEXT_STOP_AT_NEWLINE | (mode & TEXT_FROM_OUTSIDE), line, encoding, IntpCursor, &first, &width, &height);
  LCD_Rect clip{};
  LCD_GetClipWindow(&clip);
  int right, bottom;
  AlignLimits(line, &right, &bottom);
  int x = LcdState.textX;
  if (TextFlow.align & ALIGN_RIGHT) x = right - (width - 1);
  else x += (right - width - x) / 2;
  // A line that would not fit the clip window when aligned stays at the left.
  if (x >= clip.x1 && x + width - 1 <= clip.x2) LcdState.textX = int16_t(x);
  (void)text;
}

// Returns 1 with the cursor behind the tag, or 0 with the cursor unchanged, so that a '<' in
// ordinary text is drawn as it stands.
int TextTag(int mode) {
  const char* start = IntpCursor;
  const char* p = IntpCursor;
  bool close = *p == '/';
  if (close) ++p;
  char t = *p;
  if ((t == 'b' || t == 'i' || t == 'u' || t == 'w') && p[1] == '>') {
    IntpCursor = p + 2;
    // Measuring consumes the tag but leaves the style as it is.
    if (Measuring(mode)) return 1;
    LCD_FontState& f = LcdState.font;
    if (t == 'b') f.bold = !close;
    else if (t == 'i') f.italic = !close;
    else if (t == 'u') f.underline = !close;
    else f.strokePenWidth = 0;
    return 1;
  }
  if (t == 'w' && !close) {
    // The width ends at the tag's '>': a sum read on through it takes "<w2>x" for 2 > x.
    const char* end = std::strchr(p + 1, '>');
    char width[64];
    if (!end || end - (p + 1) >= int(sizeof width)) return 0;
    std::memcpy(width, p + 1, size_t(end - (p + 1)));
    width[end - (p + 1)] = 0;
    // The cursor points into a local buffer for a moment, so it must be moved back into the text
    // before any return.
    IntpCursor = width;
    int32_t v = ReadValue();
    INTP_SkipSpaces();
    // Anything left over after the number means that this was no width tag.
    bool whole = *IntpCursor == 0;
    IntpCursor = whole ? end + 1 : start;
    if (!whole) return 0;
    if (!Measuring(mode)) LcdState.font.strokePenWidth = v < 0 ? 0 : v;
    return 1;
  }
  return 0;
}

int DrawInlineCommand(int mode, int line, int encoding, int highlighted) {
  const char* start = IntpCursor;   // on the character after the backslash
  // Position of the backslash in the whole text, stored with the areas this command registers.
  int offset = int(start - 1 - TextFlow.textStart);
  char c = *IntpCursor;
  auto notCommand = [&] {
    IntpCursor = start;
    FlowDrawChar(mode, '\\');
    return kNotACommand;
  };
  switch (c) {
    case '\\': case '*': case '#': case '0': case '+': case '-': case '<':
      ++IntpCursor;
      FlowDrawChar(mode, uint8_t(c));
      return kDone;
    case 'c':
      if (IntpCursor[1] == 'h') {
        IntpCursor += 2;
        // Both "ch" and "chr(" are accepted; skipping the r leaves the bracket for the expression
        // reader.
        if (IntpCursor[0] == 'r' && IntpCursor[1] == '(') ++IntpCursor;
        CodeChar(mode, uint32_t(ReadValue()));
        return kDone;
      }
      if (!std::strncmp(IntpCursor, "canvas", 6)) return notCommand();
      [[fallthrough]];
    case 'C': {
      ++IntpCursor;
      // Colour numbers wrap at 16, so 17 selects colour 1.
      int32_t n = ReadValue() & 15;
      if (!Measuring(mode)) {
        // The line's working copy keeps the colour: every later command re-reads it from there.
        if (InLine(line)) (c == 'c' ? CurrentKlv.cmd.u.displ.fgColor : CurrentKlv.cmd.u.displ.bgColor) = tColor(n);
        if (c == 'c') LCD_SetFgColor(ColorToRGB565(tColor(n)));
        else LCD_SetBgColor(ColorToRGB565(tColor(n)));
      }
      return kDone;
    }
    case 'm': case 'M': {
      ++IntpCursor;
      int32_t n = ReadValue();
      int normal = MapLineDrawMode(n);
      // On a highlighted line the small m gives way to the highlight mode, while the capital M
      // keeps the mode it names.
      if (!Measuring(mode)) LCD_SetDrawMode(uint8_t(c == 'm' && highlighted ? HighlightDrawMode() : normal));
      return kDone;
    }
    case 'a': {
      char k = IntpCursor[1];
      int flags = k == 'c' ? (ALIGN_HCENTER | ALIGN_VCENTER) : k == 'h' ? ALIGN_HCENTER : k == 'v' ? ALIGN_VCENTER
                : k == 'r' ? ALIGN_RIGHT : k == 'l' ? 0 : -1;
      if (flags < 0) return notCommand();
      IntpCursor += 2;
      if (flags == 0) {
        TextFlow.align = 0;
        return kDone;
      }
      // Measuring ignores alignment. As Align itself calls MeasureText over the remaining text,
      // this also prevents endless recursion.
      if (Measuring(mode)) return kDone;
      if (!Align(flags, line, encoding, mode)) return notCommand();
      return kDone;
    }
    case 'n':
      ++IntpCursor;
      // Tells the measuring loop to end at the line break instead of moving on to the next line.
      if ((mode & TEXT_STOP_AT_NEWLINE) && Measuring(mode)) return kStopAtNewLine;
      NewLine(mode, TextFlow.textStart, line, encoding);
      return kDone;
    case 'f':
      if (IntpCursor[1] == 'r' && IntpCursor[2] == '(') {
        IntpCursor += 3;
        int x = InLine(line) ? LineDef().x : 0, y = InLine(line) ? LineDef().y : 0;
        int savedMeasuring = TextFlow.measuring;
        // DrawFrames has no mode argument, so the flow state tells it to read the rectangles
        // without drawing them.
        if (Measuring(mode)) TextFlow.measuring = 1;
        DrawFrames(x, y, 1, 0xFFFF);
        TextFlow.measuring = savedMeasuring;
        return kDone;
      }
      if (IntpCursor[1] == 'i') {
        IntpCursor += 2;
        FilledBox(mode, line, offset);
        return kDone;
      }
      if (IntpCursor[1] >= '0' && IntpCursor[1] <= '9') {
        // The font changes while measuring too, because the width of the following characters
        // depends on it; MeasureText restores the LCD state at its end.
        SelectLineFont(IntpCursor[1] - '0');
        IntpCursor += 2;
        return kDone;
      }
      if (IntpCursor[1] == '(') {
        ++IntpCursor;
        SelectLineFont(ReadValue());
        return kDone;
      }
      return notCommand();
    case 'i':
      ++IntpCursor;
      if (IconCommand(mode, line, offset) == kNotACommand) return notCommand();
      return kDone;
    case 'l':
      if (IntpCursor[1] == 'i' && IntpCursor[2] == '(') {
        // An inline polyline is placed relative to its display line.
        const EEP_DisplDef* d = line >= 0 && line < MAX_COMMANDS_PER_PAGE ? &Page.lines[line].cmd.u.displ : nullptr;
        const char* q = IntpCursor;
        int box[4];
        if (d && DrawPolyLineCommand(&q, d->x, d->y, d->width, d->height, LcdState.fg, LcdState.bg, box) &&
            InLine(line))
          RegisterObjectArea(box[0], box[1], box[2], box[3], line, offset);
        // If the polyline reader did not move on, its argument list is skipped here so that the
        // coordinates do not appear as text.
        if (q <= IntpCursor) {
          q = IntpCursor + 3;
          INTP_SkipPastClosingParen(&q);
        }
        IntpCursor = q;
        return kDone;
      }
      return notCommand();
    case 'U':
      if (IntpCursor[1] == '+') {
        IntpCursor += 2;
        CodeChar(mode, INTP_ReadHexDigitsAt(&IntpCursor));
        return kDone;
      }
      return notCommand();
    case 'x': {
      ++IntpCursor;
      uint8_t b = 0;
      int count = 0;
      // Takes as many hex bytes as follow directly, so "x414243" draws three characters.
      while (INTP_ReadHexByteAt(&IntpCursor, &b)) {
        FlowDrawChar(mode, b);
        ++count;
      }
      if (!count) return notCommand();
      return kDone;
    }
    case 'u': {
      ++IntpCursor;
      const char* unit = "";
      // Without a valid variable the unit is empty, and the repeated letters then draw spaces.
      if (InLine(line) && CurrentKlv.varIndex >= 0 && CurrentKlv.varIndex < MAX_NR_OF_VARIABLES) {
        const EEP_VarDef* def = VAR_GetDef(CurrentKlv.varIndex);
        if (def) unit = def->unit;
      }
      char buf[16];
      STR_CopyN(buf, unit, sizeof buf < 10 ? int(sizeof buf) : 10);
      RepeatedText(mode, 'u', buf);
      return kDone;
    }
    case 'v': {
      ++IntpCursor;
      const char* vn = InLine(line) ? LineDef().varName : "";
      if (!std::strncmp(vn, "script.", 7)) vn += 7;
      char buf[MAX_DISPL_EXPR_LENGTH + 1];
      STR_CopyN(buf, vn, sizeof buf);
      RepeatedText(mode, 'v', buf);
      return kDone;
    }
    case 's':
      if (!std::strncmp(IntpCursor, "script.", 7)) {
        // A script's result that names the script again is drawn as it stands.
        if ((mode & TEXT_FROM_OUTSIDE) || scriptTextDepth > 0) return notCommand();
        IntpCursor += 7;
        // A reference has to begin with a letter or an underscore; otherwise a message is drawn
        // and the text behind the dot follows it.
        if (!INTP_IsLetter(uint8_t(*IntpCursor)) && *IntpCursor != '_') {
          const char* saved = IntpCursor;
          DrawEncodedText(mode, 0, "missing script-expression");
          IntpCursor = saved;
          return kDone;
        }
        const char* name = IntpCursor;
        while (INTP_IsAlnum(uint8_t(*name)) || *name == '_') ++name;
        // Decided before the evaluation, which moves the cursor away from the name.
        bool called = *name == '(';
        char buf[256];
        int encoding = ScriptReferenceText(buf, int(sizeof buf));
        // Outside a display line the result is drawn as plain characters, and backslashes in it
        // have no effect.
        if (!InLine(line)) {
          const char* after = IntpCursor;
          DrawEncodedText(mode, encoding, buf);
          IntpCursor = after;
          return kDone;
        }
        // Inside a display line the result's own commands take effect; a reference without an
        // argument list takes the rest of the line's text with it.
        ++scriptTextDepth;
        DrawTextWithCommands(buf, encoding, mode & TEXT_MEASURE, line);
        --scriptTextDepth;
        if (!called) IntpCursor += std::strlen(IntpCursor);
        return kDone;
      }
      {
        ++IntpCursor;
        char text[64];
        int enc = 0;
        if (!INTP_ReadConditionalText(text, 40, 0, &enc)) return notCommand();
        const char* after = IntpCursor;
        DrawEncodedText(mode, enc, text);
        IntpCursor = after;
      }
      return kDone;
    case 'z':
      ++IntpCursor;
      Zoom(mode);
      return kDone;
    default:
      return notCommand();
  }
}

// Draws each character as it is: backslashes, tags and line feeds get no special treatment, and
// IntpCursor is not involved.
void DrawEncodedText(int mode, int encoding, const char* text) {
  if (!text) return;
  const char* p = text;
  while (*p) FlowDrawChar(mode, NextEncodedChar(&p, encoding));
}

int DrawTextWithCommands(const char* text, int encoding, int mode, int line) {
  if (!text) return 1;
  // The cursor and the text start are saved because this function is entered again for script
  // results in the middle of an outer text.
  const char* savedCursor = IntpCursor;
  const char* savedStart = TextFlow.textStart;
  // Expressions inside a text from outside are evaluated without side effects: no script calls.
  int savedPure = IntpNoSideEffects;
  if (mode & TEXT_FROM_OUTSIDE) IntpNoSideEffects = 1;
  TextFlow.textStart = text;
  TextFlow.originX = InLine(line) ? LineDef().x : LcdState.textX;
  FlowStartRun(0);
  const char* p = text;
  while (*p) {
    uint8_t c = uint8_t(*p);
    if (c == 10) {
      ++p;
      // NewLine measures the coming line from the cursor when the text is aligned.
      IntpCursor = p;
      NewLine(mode, text, line, encoding);
      FlowStartRun(int(p - text));
      continue;
    }
    if (c == 13) {
      ++p;
      // A carriage return goes back to the left edge without moving down.
      LcdState.textX = int16_t(TextFlow.originX);
      continue;
    }
    if (c == '<') {
      IntpCursor = p + 1;
      if (TextTag(mode)) {
        p = IntpCursor;
        continue;
      }
    }
    if (c == '\\') {
      // The run ends before the command, which may move the pen or change the font and so falsify
      // the run's corners.
      FlowRegisterRun(line);
      IntpCursor = p + 1;
      int r = DrawInlineCommand(mode, line, encoding, 0);
      p = IntpCursor;
      if (r == kStopAtNewLine) break;
      FlowStartRun(int(p - text));
      continue;
    }
    const char* q = p;
    uint32_t code = NextEncodedChar(&q, encoding);
    // Wraps before a character whose cell would cross the limit: with limit 99 and cells 8 wide,
    // column 92 still fits and 93 does not. A character at the left edge is drawn even if it is
    // too wide, since a new line would give no more room.
    if (TextFlow.rightLimit > 0 && LcdState.textX + LcdState.font.cellWidth - 1 > TextFlow.rightLimit &&
        LcdState.textX > TextFlow.originX) {
      IntpCursor = p;
      NewLine(mode, text, line, encoding);
      FlowStartRun(int(p - text));
    }
    FlowDrawChar(mode, code);
    p = q;
  }
  FlowRegisterRun(line);
  IntpCursor = savedCursor;
  TextFlow.textStart = savedStart;
  IntpNoSideEffects = savedPure;
  return 1;
}

// Finds the size of a text from the current pen position. The first line's width is reported
// separately, and each of the three results may be null.
int MeasureText(int mode, int line, int encoding, const char* text, int* firstLineWidth, int* width, int* height) {
  TextFlowState savedFlow = TextFlow;
  LCD_SavedState savedLcd;
  LCD_SaveState(&savedLcd);
  int16_t savedX = LcdState.textX, savedY = LcdState.textY;
  const char* savedCursor = IntpCursor;
  int startX = LcdState.textX, startY = LcdState.textY;
  TextFlow.minX = startX;
  TextFlow.minY = startY;
  // Starting one short of the pen makes an empty text come out with width and height 0.
  TextFlow.maxX = startX - 1;
  TextFlow.maxY = startY - 1;
  TextFlow.measuring = 1;
  TextFlow.originX = InLine(line) ? LineDef().x : startX;
  int savedPure = IntpNoSideEffects;
  if (mode & TEXT_FROM_OUTSIDE) IntpNoSideEffects = 1;
  int first = -1;
  const char* p = text ? text : "";
  // Only these two flags are carried over; measuring is always added.
  int m = TEXT_MEASURE | (mode & (TEXT_STOP_AT_NEWLINE | TEXT_FROM_OUTSIDE));
  while (*p) {
    uint8_t c = uint8_t(*p);
    if (c == 10) {
      if (m & TEXT_STOP_AT_NEWLINE) break;
      if (first < 0) first = TextFlow.maxX - startX + 1;
      LcdState.textX = int16_t(TextFlow.originX);
      LcdState.textY = int16_t(LcdState.textY + LcdState.font.cellHeight);
      ++p;
      continue;
    }
    if (c == 13) {
      ++p;
      continue;
    }
    if (c == '<') {
      IntpCursor = p + 1;
      if (TextTag(TEXT_MEASURE)) {
        p = IntpCursor;
        continue;
      }
    }
    if (c == '\\') {
      // Line breaks are handled here and not by NewLine, because the first line's width has to be
      // noted before the pen returns to the left.
      if (p[1] == 'n') {
        if (m & TEXT_STOP_AT_NEWLINE) break;
        if (first < 0) first = TextFlow.maxX - startX + 1;
        LcdState.textX = int16_t(TextFlow.originX);
        LcdState.textY = int16_t(LcdState.textY + LcdState.font.cellHeight);
        p += 2;
        continue;
      }
      IntpCursor = p + 1;
      int r = DrawInlineCommand(m, line, encoding, 0);
      p = IntpCursor;
      if (r == kStopAtNewLine) break;
      continue;
    }
    const char* q = p;
    uint32_t code = NextEncodedChar(&q, encoding);
    MeasureCharAdvance(encoding, code);
    // The pen already stands behind the character, so its last column is one to the left.
    FlowExtend(LcdState.textX - 1, LcdState.textY, LcdState.textX - 1, LcdState.textY + LcdState.font.cellHeight - 1);
    p = q;
  }
  int w = TextFlow.maxX >= startX ? TextFlow.maxX - startX + 1 : 0;
  int h = TextFlow.maxY >= startY ? TextFlow.maxY - startY + 1 : 0;
  if (width) *width = w;
  if (height) *height = h;
  // Without a break the first line is the whole text.
  if (firstLineWidth) *firstLineWidth = first >= 0 ? first : w;
  IntpNoSideEffects = savedPure;
  // Everything gathered while measuring is dropped, so an interrupted run or an area being tracked
  // continues as if nothing had happened.
  TextFlow = savedFlow;
  LCD_RestoreState(&savedLcd);
  LcdState.textX = savedX;
  LcdState.textY = savedY;
  IntpCursor = savedCursor;
  return 1;
}

// Measures text in a font chosen by number, without interpreting commands or tags, and leaves the
// LCD state as it was. An unknown font or a null text gives 0.
int MeasureTextWidth(const char* text, int encoding, int multiLine, int zoom16, int fontNumber, int* height) {
  if (height) *height = 0;
  uint32_t size = 0;
  const uint8_t* font = GetFontByNumber(fontNumber, &size);
  if (!font || !text) return 0;
  if (zoom16 <= 0) zoom16 = 16;
  bool stroke = (font[0] & 15) == 2;
  int widest = 0, current = 0, lines = 1;
  LCD_SavedState saved;
  LCD_SaveState(&saved);
  // The character advance of a stroke font follows the selected zoom, so font and zoom are set for
  // the loop; the zoom field holds 8 bits, hence the cap at 255.
  if (stroke) {
    LCD_SetFont(font);
    LcdState.font.zoom16X = uint8_t(zoom16 > 255 ? 255 : zoom16);
  }
  const char* p = text;
  while (*p) {
    uint8_t c = uint8_t(*p);
    // In multi-line mode a carriage return starts the width afresh but adds no line, so CR LF
    // counts as one break.
    if (c == 13 && multiLine) {
      ++p;
      if (current > widest) widest = current;
      current = 0;
      continue;
    }
    if (c == 10) {
      ++p;
      ++lines;
      if (current > widest) widest = current;
      current = 0;
      continue;
    }
    uint32_t code = NextEncodedChar(&p, encoding);
    if (stroke) {
      const uint8_t* g = LCD_FindStrokeGlyph(font, code);
      if (g) current += LCD_GetCharAdvance(font, code, nullptr);
    } else {
      // Bitmap fonts are scaled by whole factors, rounded up: zoom 24 counts as 2, so a cell of 8
      // takes 16 pixels.
      current += font[6] * ((zoom16 + 15) / 16);
    }
  }
  if (current > widest) widest = current;
  LCD_RestoreState(&saved);
  if (height) *height = font[7] * lines * ((zoom16 + 15) / 16);
  return widest;
}

int BlitIconScaled(const IconHeader* h, const uint8_t* pixels, int x1, int y1, int x2, int y2) {
  if (!h || !pixels || h->width <= 0 || h->height <= 0 || x2 < x1 || y2 < y1) return 0;
  const LCD_BitmapSource& b = LcdState.bitmap;
  int width = h->width, bpp = b.depth, line = width;
  // Rows are padded to whole bytes, which gives the pixel count per stored row: an icon 13 wide
  // has 16 pixels per row at 1 bit and 14 at 4 bits.
  if (bpp == 1) line = (width + 7) / 8 * 8;
  else if (bpp == 4) line = (width + 1) / 2 * 2;
  else if (bpp != 8 && bpp != 16) return 0;
  GFX_Context src;
  std::memset(&src, 0, sizeof src);
  if (!GFX_InitContext(&src, width, h->height, line, bpp, const_cast<uint8_t*>(pixels))) return 0;
  if (bpp == 1) {
    src.colorTable[0] = LcdState.bg;   // a set bit is drawn in the line's foreground
    src.colorTable[1] = LcdState.fg;
  } else if (bpp == 4) {
    std::memcpy(src.colorTable, GFX_DefaultColourTable(4), 16 * sizeof(uint16_t));
  } else if (bpp == 8) {
    std::memcpy(src.colorTable, b.palette ? b.palette : GFX_Expand332, 256 * sizeof(uint16_t));
  }
  src.keyColor = GFX_NO_KEY;
  if (LcdState.transparentKey != uint32_t(GFX_NO_KEY)) {
    // The copy compares a 4-bit image by its palette index, the others by colour.
    int index = FindPaletteIndex(src.colorTable, bpp == 16 ? 0 : bpp >= 8 ? 256 : 1 << bpp,
                                 uint16_t(LcdState.transparentKey));
    if (bpp == 4) src.keyColor = index >= 0 ? index : GFX_NO_KEY;
    else src.keyColor = int32_t(index >= 0 ? src.colorTable[index] : LcdState.transparentKey & 0xFFFF);
  }
  GFX_Context screen;
  std::memset(&screen, 0, sizeof screen);
  if (!LcdState.buf1 || !GFX_InitScreenContext(&screen)) return 0;
  LCD_Rect clip{};
  LCD_GetClipWindow(&clip);
  GFX_SetClip(&screen, clip.x1, clip.y1, clip.x2, clip.y2);
  GFX_ScreenTarget targets[2];
  int n = GFX_ScreenTargets(targets), drawn = 0;
  for (int i = 0; i < n; ++i) {
    // The same screen context is aimed at each target in turn. A target marked useBackground gets
    // the plain background colour over the icon's area in place of the icon.
    screen.pixels = targets[i].pixels;
    if (targets[i].useBackground) GFX_FillRect(&screen, x1, y1, x2, y2, LcdState.bg);
    else drawn |= GFX_StretchCopy(&src, &screen, src.colorTable, 0, 0, width - 1, h->height - 1, x1, y1, x2, y2);
  }
  return drawn;
}

int32_t IconDataSize(const IconHeader* h) {
  if (!h || h->type > 5) return 0;
  int w = h->width;
  // Bytes per row by type: 13 pixels take 2 bytes for type 0, 7 for type 1, 13 for types 2 and 3,
  // 26 for type 4 and 52 for type 5. Larger types give 0.
  int row = h->type == 0 ? (w + 7) / 8 : h->type == 1 ? (w + 1) / 2 : h->type <= 3 ? w : h->type == 4 ? 2 * w : 4 * w;
  return int32_t(row) * h->height;
}

int FindPaletteIndex(const uint16_t* palette, int count, uint16_t colour) {
  if (!palette) return -1;
  // The whole table is searched for an exact match first, so a near colour early in it cannot hide
  // the right one further on.
  for (int i = 0; i < count; ++i)
    if (palette[i] == colour) return i;
  // The mask drops the lowest bit of red, green and blue, so colours that differ just by rounding
  // still match.
  for (int i = 0; i < count; ++i)
    if ((palette[i] & 0xF7DE) == (colour & 0xF7DE)) return i;
  return -1;
}

// Puts the value in place of each group of stars: "T=*** C" with "12.5" becomes "T=12.5 C". A
// group may contain single dots or commas between stars, so "**.*" is replaced once. Returns the
// length written.
int SubstituteStars(const char* text, char* buffer, const char* bufferEnd, const char* value) {
  if (!text || !buffer || bufferEnd <= buffer) return 0;
  char* o = buffer;
  auto put = [&](char c) {
    // Characters that do not fit are dropped, and one byte stays free for the terminating zero.
    if (o < bufferEnd - 1) *o++ = c;
  };
  for (const char* p = text; *p; ++p) {
    // An escaped star is written as a plain star and takes no part in the substitution.
    if (p[0] == '\\' && p[1] == '*') {
      put('*');
      ++p;
    } else if (*p == '*') {
      while (p[1] == '*' || ((p[1] == '.' || p[1] == ',') && p[2] == '*')) ++p;
      for (const char* v = value ? value : ""; *v; ++v) put(*v);
    } else {
      put(*p);
    }
  }
  *o = 0;
  return int(o - buffer);
}

// Hashes the current results of all script references in the text, so that a caller can see by
// comparing two values whether the shown text has changed. A text without references gives the
// start value.
uint32_t ScriptTextsFingerprint(const char* text, bool* any) {
  *any = false;
  uint32_t h = 2166136261u;
  if (!text) return h;
  // The interpreter's state is kept aside only for a text that names the script: most do not.
  const char* savedCursor = nullptr;
  int32_t savedType = 0;
  double savedDouble = 0;
  uint8_t savedError = 0;
  char savedText[sizeof IntpResultText];
  // The scan ends at the first control character, a line feed included.
  for (const char* p = text; *p && uint8_t(*p) >= ' '; ++p) {
    if (*p != '\\') continue;
    // Skipping both backslashes keeps an escaped one from being taken as the start of a reference.
    if (p[1] == '\\') {
      ++p;
      continue;
    }
    if (p[1] != 's' || std::strncmp(p + 1, "script.", 7) != 0) continue;
    if (!*any) {
      savedCursor = IntpCursor;
      savedType = IntpResultType;
      savedDouble = IntpResultDouble;
      savedError = IntpErrorCode;
      std::memcpy(savedText, IntpResultText, sizeof savedText);
    }
    *any = true;
    // Eight characters on: the backslash and the seven of "script.".
    IntpCursor = p + 8;
    char shown[256];
    int encoding = ScriptReferenceText(shown, int(sizeof shown));
    // The encoding is hashed too, as the same bytes look different in another one.
    h = Fnv(h, &encoding, sizeof encoding);
    h = Fnv(h, shown, std::strlen(shown));
    // The loop adds one, so p is set to the last character the reference used.
    if (IntpCursor > p) p = IntpCursor - 1;
  }
  if (*any) {
    IntpCursor = savedCursor;
    IntpResultType = savedType;
    IntpResultDouble = savedDouble;
    IntpErrorCode = savedError;
    std::memcpy(IntpResultText, savedText, sizeof savedText);
  }
  return h;
}

// Starts remembering script results for one line and drops those of the line before. Without a
// fresh start for each pass, old values would be shown again.
void ScriptTextMemo_Begin(int line) {
  memoLine = line;
  memoCount = 0;
}

void ScriptTextMemo_End() {
  // From here on ScriptReferenceText evaluates each reference anew.
  memoLine = -1;
  memoCount = 0;
}
