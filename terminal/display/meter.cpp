/*
 * Draws an analogue gauge with border, scale, ticks, labels and needles into a display line's
 * rectangle, and converts its settings from option text to a MeterStruct and back. For a display
 * line the path is defaults first, then the options read over them, then the drawing, which works
 * from the outside in: background and border fix the free box, the box gives centre and radius,
 * and band, scale and needles follow, later ones over earlier ones. The struct also carries the
 * sine and cosine of one current angle; whatever places a point must set that angle before
 * rotating. Angles are in degrees, 0 pointing up and positive ones clockwise.
 */
#include "terminal/display/meter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/core/app_data.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/keyword_helpers.h"
#include "terminal/core/record_codec.h"
#include "terminal/display/button.h"
#include "terminal/display/display_line.h"
#include "terminal/display/gfx_text.h"
#include "terminal/display/lcd_console.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/lcd_lines.h"
#include "terminal/display/page_state.h"
#include "terminal/display/poly_line.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_value_ops.h"

namespace {
// Long and short spellings share one code. Codes of the same setting are consecutive, because the
// parser derives array indexes from them: 1..3 give needleType[0..2], 6..8 give needleColor[0..2],
// and 4 and 5 give valueExpr[1] and [2].
const KeywordTableEntry kOptions[] = {
    {"ArrowType", 1},   {"Arrow2Type", 2},  {"Arrow3Type", 3},  {"Arrow2Value", 4}, {"Arrow3Value", 5},
    {"ArrowColor", 6},  {"Arrow2Color", 7}, {"Arrow3Color", 8}, {"StartAngle", 9},  {"EndAngle", 10},
    {"ScaleStart", 11}, {"ScaleEnd", 12},   {"ScaleFrame", 13}, {"SmallTicks", 14}, {"LargeTicks", 15},
    {"LineWidth", 16},  {"OuterShape", 17}, {"BorderStyle", 18}, {"Unit", 19},
    {"ATyp", 1},        {"A2Typ", 2},       {"A3Typ", 3},       {"A2Val", 4},       {"A3Val", 5},
    {"ACol", 6},        {"A2Col", 7},       {"A3Col", 8},       {"SAng", 9},        {"EAng", 10},
    {"ScStart", 11},    {"ScEnd", 12},      {"ScFrame", 13},    {"SmTicks", 14},    {"LgTicks", 15},
    {"LWidth", 16},     {"OShape", 17},     {"BStyle", 18},     {nullptr, 0}};
// Type 0 makes Meter_Draw skip the needle. Numbers without a word here can also be stored; they
// get the same outline as thick_line.
const KeywordTableEntry kNeedleTypes[] = {{"none", 0},       {"thin_line", 1}, {"thick_line", 2},
                                          {"short_line", 3}, {"pointer", 4},   {"triangle", 5},
                                          {nullptr, 0}};
const KeywordTableEntry kScaleFrames[] = {{"none", 0}, {"inner", 1}, {"outer", 2}, {"both", 3}, {nullptr, 0}};
const KeywordTableEntry kShapes[] = {{"rect", 0}, {"round", 1}, {nullptr, 0}};
const KeywordTableEntry kBorders[] = {{"none", 0}, {"framed", 1}, {"3D", 2}, {"rounded", 3}, {nullptr, 0}};

// A background of this value is not filled, and the labels are then drawn with the background
// colour as the transparent key.
constexpr tColor kTransparent = 0x400000FE;

// Null means the option takes no words, which sends the parser on to the colour, text or number
// branch.
const KeywordTableEntry* WordsFor(int code) {
  switch (code) {
    case 1: case 2: case 3: return kNeedleTypes;
    case 13: return kScaleFrames;
    case 17: return kShapes;
    case 18: return kBorders;
    default: return nullptr;
  }
}

// The word of a value, or its decimal digits when no word has it.
const char* WordOf(const KeywordTableEntry* table, int32_t v, char* tmp, int size) {
  const char* w = STR_KeywordForValue(table, v);
  if (w) return w;
  // The result may now point into tmp, so it has to be used before the next call with the same
  // buffer.
  std::snprintf(tmp, size_t(size), "%d", int(v));
  return tmp;
}

// Skips a value up to the next ',' or ')' outside quotes and parentheses.
void SkipValue(const char** p) {
  const char* q = *p;
  int depth = 0;
  bool quoted = false;
  for (; *q; ++q) {
    if (*q == '"') quoted = !quoted;
    if (quoted) continue;
    // In "f(1,2),3" the first comma is passed at depth 1, the ')' brings the depth back to 0, and
    // the second comma ends the value. A ')' met at depth 0 belongs to the caller and stays
    // unread.
    if (*q == '(') ++depth;
    else if (*q == ')' && depth-- == 0) break;
    else if (*q == ',' && depth == 0) break;
  }
  *p = q;
}

// Stops at n characters, at METER_TEXT_LEN - 5 or at the end of the source, whichever comes first,
// and then writes the terminator.
void CopyText(char* out, const char* from, int n) {
  int i = 0;
  for (; i < n && i < METER_TEXT_LEN - 5 && from[i]; ++i) out[i] = from[i];
  out[i] = 0;
}

// Sums the raw bytes from x up to, but not including, checksum. The order of the fields in
// MeterStruct therefore decides which changes Meter_Draw notices; moving a field across either end
// changes that.
int SettingsSum(const MeterStruct* m) {
  const uint8_t* a = reinterpret_cast<const uint8_t*>(&m->x);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&m->checksum);
  return INTP_ByteSum(a, int(b - a));
}

// A point at radius r on the current angle, relative to the centre.
void PointAt(const MeterStruct* m, int r, int* x, int* y) {
  *x = 0;
  *y = -r;
  // The point starts straight above the centre, since y grows downwards, and is turned by the
  // angle last set in m.
  Meter_Rotate(m, x, y);
  *x += m->centreX;
  *y += m->centreY;
}

// Corners are inclusive.
struct Box {
  int x1, y1, x2, y2;
};

// With x = 10 and width = 100 the box spans 10..109.
Box MeterBox(const MeterStruct* m) { return {m->x, m->y, m->x + m->width - 1, m->y + m->height - 1}; }

// Shortens the segment in place to the meter's own rectangle; on false the callers draw nothing.
bool ClipSegment(const MeterStruct* m, int* x1, int* y1, int* x2, int* y2) {
  Box b = MeterBox(m);
  ClipRect r;
  ClipRect_Set(&r, b.x1, b.y1, b.x2, b.y2);
  return ClipRect_ClipLine(&r, x1, y1, x2, y2) != 0;
}

// Walks from a to b and joins each point to the one before it. With values set, a and b are scale
// values and get clamped to the scale; otherwise they are degrees. The negated test also refuses a
// NaN step, and the guard ends the loop when a step is too small to change t.
void DrawArcSteps(MeterStruct* m, int rho, int pen, float a, float b, float step, bool values) {
  if (!(step > 0)) return;
  Box box = MeterBox(m);
  int px = 0, py = 0;
  bool have = false;
  int guard = 0;
  for (float t = a; t <= b && guard < 2000; t += step, ++guard) {
    if (values) Meter_SetValueAngle(m, t);
    else Meter_SetAngle(m, t);
    int x = 0, y = 0;
    PointAt(m, rho, &x, &y);
    if (have) {
      int x1 = x, y1 = y, x2 = px, y2 = py;
      // A point exactly one column left of the box, as rounding can give, is moved onto the edge
      // so that the arc's outermost piece is drawn instead of clipped away.
      if (x1 == box.x1 - 1) x1 = box.x1;
      if (x2 == box.x1 - 1) x2 = box.x1;
      if (ClipSegment(m, &x1, &y1, &x2, &y2)) LCD_DrawLine(x1, y1, x2, y2, pen, 0xFFFF, 0);
    }
    px = x, py = y, have = true;
  }
}

// One step is a hundredth of the range; an empty or reversed range gives a step that is not
// positive and draws nothing.
void DrawValueArc(MeterStruct* m, int rho, int pen, float a, float b) {
  DrawArcSteps(m, rho, pen, a, b, (b - a) * 0.01f, true);
}
// For a full circle, 0 to 360, one step is one degree.
void DrawAngleArc(MeterStruct* m, int rho, int pen, float a, float b) {
  DrawArcSteps(m, rho, pen, a, b, (b - a) / 360.0f, false);
}

// Draws from radius r1 to r2 at scale value t. A result of 0 means the line lies outside the
// meter's box, and the caller then leaves out the label too.
int DrawRadialLine(MeterStruct* m, int r1, int r2, float t) {
  Meter_SetValueAngle(m, t);
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  PointAt(m, r1, &x1, &y1);
  PointAt(m, r2, &x2, &y2);
  if (!ClipSegment(m, &x1, &y1, &x2, &y2)) return 0;
  LCD_DrawLine(x1, y1, x2, y2, m->lineWidth, 0xFFFF, 0);
  return 1;
}

// Scratch shared by the scale band and the needles. Each use clears and refills it, so its content
// holds only until the next fill.
PolyLineDef polygon;

// The outline runs up the scale at radius v and back down at radius w, which closes it into a
// band. The step count follows the radius within 3..50: w = 90 gives 30 steps, about 31 points for
// each edge.
void FillScaleBand(MeterStruct* m, int v, int w, uint16_t colour) {
  int n = w / 3;
  if (n < 3) n = 3;
  if (n > 50) n = 50;
  float step = (m->scaleEnd - m->scaleStart) / float(n);
  if (!(step > 0)) return;
  // Adding up float steps can overshoot the end slightly; this margin keeps the last point of each
  // edge.
  float eps = step * 0.01f;
  std::memset(&polygon, 0, sizeof polygon);
  polygon.originX = m->centreX;
  polygon.originY = m->centreY;
  polygon.width = m->width;
  polygon.height = m->height;
  // Points stay relative to the centre, unlike those of PointAt, because the polygon carries the
  // centre as its origin. Points beyond PL_MAX_POINTS are dropped.
  auto add = [&](int r, float t) {
    if (polygon.count >= PL_MAX_POINTS) return;
    Meter_SetValueAngle(m, t);
    int x = 0, y = -r;
    Meter_Rotate(m, &x, &y);
    polygon.points[polygon.count++] = {x, y, 0xFFFF, 1, 0};
  };
  int guard = 0;
  for (float t = m->scaleStart; t <= m->scaleEnd + eps && guard < 300; t += step, ++guard) add(v, t);
  guard = 0;
  for (float t = m->scaleEnd; t >= m->scaleStart - eps && guard < 300; t -= step, ++guard) add(w, t);
  Box b = MeterBox(m);
  if (polygon.count >= 1) FillPolygon(&polygon, 0, polygon.count - 1, b.x1, b.y1, b.x2, b.y2, colour);
}

// Only COLOR_DEFAULT is replaced, by the page header's text or background colour for the current
// day or night mode.
tColor LineColour(tColor c, bool background) {
  if (c != COLOR_DEFAULT) return c;
  int night = DayNightMode();
  if (background) return night ? Page.header.bgColorNight : Page.header.bgColorDay;
  return night ? Page.header.textColorNight : Page.header.textColorDay;
}

void Shrink(int& x1, int& y1, int& x2, int& y2, int a, int b, int c, int d) {
  x1 += a, y1 += b, x2 -= c, y2 -= d;
}
}  // namespace

// Does nothing on a null meter. Without a line the meter is 100 x 100 pixels at 0,0. The defaults
// give a 270 degree sweep from -135 to 135 for a scale of 0 to 100.
void Meter_Init(MeterStruct* m, EEP_DisplDef* line) {
  if (!m) return;
  std::memset(m, 0, sizeof *m);
  m->marker = METER_MARKER;
  m->line = line;
  // Sets every bit, including the one that lets Meter_Draw paint a rectangular border.
  m->redraw = -1;
  if (line) {
    m->x = uint16_t(line->x);
    m->y = uint16_t(line->y);
    m->width = line->width;
    m->height = line->height;
  } else {
    m->width = m->height = 100;
  }
  m->needleType[0] = 1;
  m->needleColor[0] = m->needleColor[1] = m->needleColor[2] = COLOR_DEFAULT;
  m->lineWidth = 1;
  m->startAngle = -135;
  m->endAngle = 135;
  m->scaleStart = 0;
  m->scaleEnd = 100;
  m->smallTicks = 10;
  m->largeTicks = 25;
  std::strcpy(m->unit, "%");
}

// Reads one "name=value" at the cursor. The result is 1 for a known option, even if its value
// could not be used, and 0 for an unknown one whose value was skipped; a name without an
// assignment usually gives 34. With apply 0 the cursor moves the same way but nothing is stored.
int Meter_ParseOption(ParseContext* ctx, MeterStruct* m, int apply) {
  if (!ctx || !m || !ctx->cursor) return 0;
  int result = 1;
  INTP_CtxSkipSpaces(ctx);
  const char* p = ctx->cursor;
  int32_t code = STR_LookupKeyword(&p, kOptions);
  if (code <= 0) {
    p = ctx->cursor;
    SkipIdentifier(&p);
    if (p == ctx->cursor) {
      // Not even an identifier: pass over one character so that a caller's loop moves on.
      if (*p && *p != ',' && *p != ')') ++p;
    }
    code = 0;
    result = 0;
  }
  ctx->cursor = p;
  // A known name gives 34 here. An unknown one does so only before ',' or ')' or at the end of the
  // text; before anything else it gives 0.
  if (!INTP_CtxAcceptAssign(ctx)) return code ? 34 : (*ctx->cursor == ',' || *ctx->cursor == ')' || !*ctx->cursor ? 34 : 0);
  INTP_CtxSkipSpaces(ctx);
  // Stepping over the value of an unknown option lets the options after it still be read.
  if (!code) {
    SkipValue(&ctx->cursor);
    return 0;
  }
  const char* start = ctx->cursor;
  // Word values first.
  if (const KeywordTableEntry* words = WordsFor(code)) {
    const char* q = ctx->cursor;
    int32_t v = STR_LookupKeyword(&q, words);
    // Value 0 is a valid word ("none", "rect"), so the moved cursor is tested as well. A word that
    // runs on into a letter, digit or underscore is refused and left to the expression evaluation
    // below.
    if (v >= 0 && q != ctx->cursor && !INTP_IsAlnum(uint8_t(*q)) && *q != '_') {
      ctx->cursor = q;
      if (apply) {
        if (code <= 3) m->needleType[code - 1] = v;
        else if (code == 13) m->scaleFrame = v;
        else if (code == 17) m->outerShape = v;
        else m->borderStyle = v;
      }
      return result;
    }
  }
  if (code >= 6 && code <= 8) {
    const char* q = ctx->cursor;
    uint32_t colour = INTP_ReadColorAt(&q);
    if (q != ctx->cursor) {
      ctx->cursor = q;
      if (apply) m->needleColor[code - 6] = colour;
    } else {
      // Nothing was readable as a colour: the needle keeps its colour and the cursor still reaches
      // the next separator.
      SkipValue(&ctx->cursor);
    }
    return result;
  }
  if (code == 4 || code == 5 || code == 19) {
    // Texts: a literal in double quotes gives its characters, anything else its own text.
    char text[METER_TEXT_LEN] = {};
    if (*start == '"') {
      const char* q = start + 1;
      int n = 0;
      while (*q && *q != '"') {
        // Characters after the 39th are dropped but still read, so the cursor ends behind the
        // closing quote.
        if (n < 39) text[n++] = *q;
        ++q;
      }
      if (*q == '"') ++q;
      ctx->cursor = q;
    } else {
      // An unquoted value is kept as source text, not evaluated; for needles two and three
      // Meter_Draw evaluates it at each drawing.
      SkipValue(&ctx->cursor);
      const char* e = ctx->cursor;
      while (e > start && e[-1] == ' ') --e;
      CopyText(text, start, int(e - start) < 39 ? int(e - start) : 39);
    }
    if (apply) {
      // Codes 4 and 5 land in valueExpr[1] and [2]. Index 0 is not filled, because the first
      // needle shows the value passed to Meter_Draw.
      if (code == 19) std::strcpy(m->unit, text);
      else std::strcpy(m->valueExpr[code - 3], text);
    }
    return result;
  }
  // Numbers are reached here also for the options that have words, so ATyp=4 means the same as
  // ATyp=pointer.
  ScriptValue v{};
  int ok = EvalConstantExpression(ctx, &v);
  if (!ok || ctx->cursor == start) {
    // The evaluation may have moved the cursor part of the way, so skipping restarts at the
    // value's first character. The setting keeps its former value.
    ctx->cursor = start;
    SkipValue(&ctx->cursor);
    ScriptVal_Release(&v);
    return result;
  }
  if (apply) {
    int32_t iv = ScriptVal_AsInt(&v);
    float fv = float(ScriptVal_AsDouble(&v));
    switch (code) {
      case 1: case 2: case 3: m->needleType[code - 1] = iv; break;
      case 9: m->startAngle = iv; break;
      case 10: m->endAngle = iv; break;
      case 11: m->scaleStart = fv; break;
      case 12: m->scaleEnd = fv; break;
      case 13: m->scaleFrame = iv; break;
      case 14: m->smallTicks = fv; break;
      case 15: m->largeTicks = fv; break;
      // No meter is wider than 32767 pixels: a wider pen draws the same and keeps the box sums
      // that take it away from the edges within range.
      case 16: m->lineWidth = iv < -32768 ? -32768 : iv > 32767 ? 32767 : iv; break;
      case 17: m->outerShape = iv; break;
      case 18: m->borderStyle = iv; break;
      default: break;
    }
  }
  ScriptVal_Release(&v);
  return result;
}

// Reads options as long as a comma follows, 200 at most, and leaves the cursor on the first
// character that is not a separator. Without a line it reads nothing and returns 0. The result is
// 1 once an option returned non-zero.
int Meter_ParseOptions(ParseContext* ctx, MeterStruct* m) {
  if (!ctx || !m || !m->line) return 0;
  int any = 0;
  for (int guard = 0; guard < 200; ++guard) {
    const char* before = ctx->cursor;
    if (Meter_ParseOption(ctx, m, 1)) any = 1;
    INTP_CtxSkipSpaces(ctx);
    if (*ctx->cursor == ',') {
      ++ctx->cursor;
      continue;
    }
    if (ctx->cursor == before || *ctx->cursor != ',') break;
  }
  return any;
}

// Writes the settings as option text that Meter_ParseOptions can read. A room below 80 returns 0
// with the buffer untouched. Groups are written only while a reserve is left: with room 150 and 60
// characters used, the scale group (60 + 100) is left out but the unit (60 + 50) is written.
int Meter_ToText(const MeterStruct* m, char* buffer, int room) {
  if (!m || !buffer || room < 80) return 0;
  char out[1024];
  int used = 0;
  char tmp[24];
  auto add = [&](const char* fmt, auto... args) {
    char piece[256];
    if constexpr (sizeof...(args) == 0) {
      // Plain text goes through "%s" so that a percent sign in it is not taken as a format.
      std::snprintf(piece, sizeof piece, "%s", fmt);
    } else {
      std::snprintf(piece, sizeof piece, fmt, args...);
    }
    int n = int(std::strlen(piece));
    // A piece that does not fit is left out whole, which also keeps one byte free for the ')'.
    if (used + n < int(sizeof out)) {
      std::memcpy(out + used, piece, size_t(n));
      used += n;
    }
  };
  add("\\meter(");
  if (7 + 100 < room) {
    add("ATyp=%s", WordOf(kNeedleTypes, m->needleType[0], tmp, sizeof tmp));
    // Needles two and three are written only when present, since Meter_Init already sets them to
    // none. Option names count from 1, so index 1 gives A2Typ.
    for (int i = 1; i < 3; ++i)
      if (m->needleType[i]) add(",A%dTyp=%s", i + 1, WordOf(kNeedleTypes, m->needleType[i], tmp, sizeof tmp));
    add(",SAng=%d", int(m->startAngle));
    add(",EAng=%d", int(m->endAngle));
    add(",OShape=%s", WordOf(kShapes, m->outerShape, tmp, sizeof tmp));
  }
  if (used + 100 < room) {
    // The numbers as the shortest text that reads back as the same float ("%g" keeps 6 digits).
    char number[40];
    REC_FormatFloat(m->scaleStart, number, sizeof number);
    add(",ScStart=%s", number);
    REC_FormatFloat(m->scaleEnd, number, sizeof number);
    add(",ScEnd=%s", number);
    add(",LWidth=%d", int(m->lineWidth));
    add(",ScFrame=%s", WordOf(kScaleFrames, m->scaleFrame, tmp, sizeof tmp));
    REC_FormatFloat(m->smallTicks, number, sizeof number);
    add(",SmTicks=%s", number);
    REC_FormatFloat(m->largeTicks, number, sizeof number);
    add(",LgTicks=%s", number);
    add(",BStyle=%s", WordOf(kBorders, m->borderStyle, tmp, sizeof tmp));
  }
  if (used + 50 < room && m->unit[0]) add(",Unit=\"%.39s\"", m->unit);
  for (int i = 1; i < 3; ++i)
    if (used + 50 < room && m->valueExpr[i][0]) add(",A%dVal=\"%.39s\"", i + 1, m->valueExpr[i]);
  if (used + 50 < room) {
    for (int i = 0; i < 3; ++i) {
      // Default colours are left out; Meter_Init sets them again before the text is read.
      if (m->needleColor[i] == COLOR_DEFAULT) continue;
      if (i == 0) add(",ACol=%s", INTP_FormatColor(m->needleColor[i]));
      else add(",A%dCol=%s", i + 1, INTP_FormatColor(m->needleColor[i]));
    }
  }
  // Extreme numbers can make a block longer than the checks above allow for: the text is cut at
  // the last option that fits, and still ends with ')'.
  if (used + 2 > room) {
    // Leaves space for ')' and the terminator. The ')' replaces the comma found, and 7 is the
    // length of the opening "\meter(", which is kept.
    int cut = room - 2;
    while (cut > 7 && out[cut] != ',') --cut;
    used = cut;
  }
  out[used++] = ')';
  std::memcpy(buffer, out, size_t(used));
  buffer[used] = 0;
  return 1;
}

int Meter_NormaliseAngle(int a) {
  // Whole turns off at once (the same result as one turn at a time): above 360 into 1..360,
  // below -360 into -360..-1.
  int64_t v = a;
  // Examples: 725 becomes 724 % 360 + 1 = 5, and 720 stays a full turn as 360. The 64-bit copy
  // lets the branch below negate the smallest int without overflow.
  if (v > 360) v = (v - 1) % 360 + 1;
  else if (v < -360) v = -((-v - 1) % 360 + 1);
  return int(v);
}

// Sets the current angle that Meter_Rotate uses; the cosine is taken as the sine of 90 - a.
void Meter_SetAngle(MeterStruct* m, float a) {
  m->sine = GFX_SinDeg(a);
  m->cosine = GFX_SinDeg(90 - a);
}

// Maps the scale linearly onto the sweep. With the defaults, 25 gives f = 0.25 and -135 + 270 *
// 0.25 = -67.5 degrees. Values off the scale stop at its ends, and a zero span or NaN gives the
// start angle.
float Meter_ValueToAngle(const MeterStruct* m, float t) {
  float s = float(Meter_NormaliseAngle(m->startAngle)), e = float(Meter_NormaliseAngle(m->endAngle));
  float span = m->scaleEnd - m->scaleStart;
  float f = span != 0 ? (t - m->scaleStart) / span : 0;
  if (!(f >= 0)) f = 0;
  if (f > 1) f = 1;
  return s + (e - s) * f;
}

void Meter_SetValueAngle(MeterStruct* m, float t) { Meter_SetAngle(m, Meter_ValueToAngle(m, t)); }

// Both inputs are copied before either is overwritten. At 90 degrees the point (0, -r) becomes (r,
// 0), a clockwise quarter turn on the screen.
void Meter_Rotate(const MeterStruct* m, int* x, int* y) {
  float fx = float(*x), fy = float(*y);
  *x = GFX_Round(fx * m->cosine - fy * m->sine);
  *y = GFX_Round(fy * m->cosine + fx * m->sine);
}

// Finds the largest arc that fits the rectangle by measuring eleven directions at radius 1000 and
// scaling their bounding box. For the default sweep that box is 1976 x 1707, so in a 100 x 100
// meter the width limits: 99 / 1976 gives a radius of 50.
void Meter_FitArc(MeterStruct* m, int x1, int y1, int x2, int y2) {
  int minX = 32767, minY = 32767, maxX = -32768, maxY = -32768;
  // The directions are set on a copy, which leaves the meter's own current angle alone.
  MeterStruct t = *m;
  for (int k = 0; k <= 10; ++k) {
    // The span in floating point: two far apart angles of the file would overflow as integers.
    float a = float(double(m->startAngle) + (double(m->endAngle) - double(m->startAngle)) * k / 10.0);
    Meter_SetAngle(&t, a);
    int x = 0, y = -1000;
    Meter_Rotate(&t, &x, &y);
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
  }
  // The lower limit avoids a division by zero when the arc is a single direction or the rectangle
  // is flat.
  auto lim = [](int v) { return v < 2 ? 2 : v > 4096 ? 4096 : v; };
  int aw = lim(maxX - minX), ah = lim(maxY - minY), bw = lim(x2 - x1), bh = lim(y2 - y1);
  float sx = float(bw) / float(aw), sy = float(bh) / float(ah);
  bool heightLimits = sx > sy;
  float s = heightLimits ? sy : sx;
  int cx = x1 + int(-float(minX) * s), cy = y1 + int(-float(minY) * s), r = int(1000 * s);
  // Only the axis with space to spare is adjusted. A centre outside the rectangle is placed one
  // radius back from the far edge; one inside moves to the middle when half the side is longer
  // than the radius.
  if (heightLimits) {
    if (cx < x1) cx = x2 - r;
    else if (cx > x2) cx = x1 + r;
    else if (bw / 2 > r) cx = (x1 + x2) / 2;
  } else {
    if (cy < y1) cy = y2 - r;
    else if (cy > y2) cy = y1 + r;
    else if (bh / 2 > r) cy = (y1 + y2) / 2;
  }
  m->centreX = cx;
  m->centreY = cy;
  m->radius = r;
}

// Returns how far inside radius r the label's centre must lie for its outer corner to stay within
// the circle. Each round adds the corner's excess to d. With lw = 24, lh = 8, a = 90, r = 100, d
// starts at 4, the corner is 108 away, d becomes 12, and the next round finds no excess.
int Meter_LabelInset(int lw, int lh, int a, int r) {
  // Folds the angle into one quadrant, as the label box is symmetrical: 225 becomes -135, then
  // 135, then 45.
  if (a > 180) a -= 360;
  if (a < 0) a = -a;
  if (a > 90) a = 180 - a;
  float s = GFX_SinDeg(float(a)), c = GFX_SinDeg(float(90 - a));
  int d = lw < lh ? lw / 2 : lh / 2;
  for (int i = 0; i < 4; ++i) {
    float t = float(r - d);
    float px = t * s + float(lw) / 2, py = t * c + float(lh) / 2;
    int e = int(std::sqrt(px * px + py * py) + 0.5f) - r;
    if (e <= 0) break;
    d += e;
  }
  return d;
}

// Draws the whole meter; value moves the first needle, the others evaluate their own expressions.
// A line's position and size are read again each time, so the meter follows a changed line.
void Meter_Draw(MeterStruct* m, float value) {
  if (!m) return;
  LCD_FontState& font = LcdState.font;
  int zoomX = font.zoom16X ? font.zoom16X : 16, zoomY = font.zoom16Y ? font.zoom16Y : 16;
  if (m->line) {
    m->x = uint16_t(m->line->x);
    m->y = uint16_t(m->line->y);
    m->width = m->line->width;
    m->height = m->line->height;
  }
  int x1 = m->x, y1 = m->y, x2 = m->x + m->width - 1, y2 = m->y + m->height - 1;
  LCD_SetClipWindow(nullptr, 0);
  int maxX = LCD_GetWindowMaxX(), maxY = LCD_GetWindowMaxY();
  auto lim = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  x1 = lim(x1, maxX), x2 = lim(x2, maxX), y1 = lim(y1, maxY), y2 = lim(y2, maxY);
  // Nothing is left on the display after clamping. This return comes before any drawing state is
  // changed that would need restoring.
  if (x1 >= x2 || y1 >= y2) {
    m->redraw = 0;
    return;
  }
  int sum = SettingsSum(m);
  // A changed setting asks for a complete redraw, border included.
  if (sum != m->checksum) {
    m->checksum = sum;
    m->redraw = -1;
  }
  LCD_SetDrawMode(0);
  // Put back on the last line of the function; a return added in between would have to restore it
  // too.
  uint8_t savedConsole = LcdState.consoleFlags;
  LcdState.consoleFlags = 0;
  tColor fg = 0, bg = 7;
  tColor b2 = COLOR_DEFAULT;
  if (m->line) {
    fg = LineColour(m->line->fgColor, false);
    bg = LineColour(m->line->bgColor, true);
    b2 = m->line->bgColor2;
    SelectLineFont(m->line->font);
    LCD_SetZoom16(m->line->zoomX ? m->line->zoomX : 16, m->line->zoomY ? m->line->zoomY : 16);
    LCD_ResetTextStyle();
  }
  uint16_t fg565 = ColorToRGB565(fg);
  LCD_SetFgColor(fg565);
  LCD_SetBgColor(ColorToRGB565(bg));
  bool transparent = bg == kTransparent;
  // The lookup wants no result of its own. It stands after the choice of font and zoom and before
  // the cell size is read, and that order matters for the label sizes.
  LCD_LookupGlyph('Q', nullptr, nullptr);
  int cellW = font.cellWidth, cellH = font.cellHeight;
  LCD_SetClipWindow(nullptr, 0);
  int R = 0;
  bool round = m->outerShape == 1;
  if (round) {
    // A round meter uses a centred square along the longer side: 200 x 100 at 0,0 gives x 49..149
    // and R = 50.
    int W = x2 - x1 + 1, H = y2 - y1 + 1;
    if (W < H) {
      int mid = (y1 + y2) / 2;
      y1 = mid - W / 2, y2 = mid + W / 2;
    } else if (H < W) {
      int mid = (x1 + x2) / 2;
      x1 = mid - H / 2, x2 = mid + H / 2;
    }
    m->centreX = (x1 + x2) / 2;
    m->centreY = (y1 + y2) / 2;
    R = (x2 - x1) / 2;
    int p = m->lineWidth < 1 ? 1 : m->lineWidth > 10 ? 10 : m->lineWidth;
    // The ring moves in by half its pen so that its outer edge stays within the square. With R =
    // 50 and pen 3 it is drawn at 48, and the scale then gets R = 44.
    int r = m->borderStyle ? R - (p + 1) / 2 : R;
    if (!transparent) LCD_FillEllipse(m->centreX, m->centreY, r, r, x1, y1, x2, y2, ColorToRGB565(bg));
    if (m->borderStyle >= 1 && m->borderStyle <= 3) {
      DrawAngleArc(m, r, p, 0, 360);
      R -= 2 * p;
      p *= 2;
    }
    Shrink(x1, y1, x2, y2, p, p, p, p);
  } else {
    if (!transparent) LCD_FillBox(x1, y1, x2, y2, 0, 0);
    // Gates only the painting of the border. The shrinking below happens regardless, so the scale
    // keeps its place when the border is not repainted.
    bool draw = (m->redraw & 4) != 0;
    bool wide = LCD_GetWidth() > 128;
    auto line = [](int a, int b, int c, int d) { LCD_DrawWindowLine(a, b, c, d, 1, 0xFFFF, 0); };
    auto box = [](int a, int b, int c, int d) { LCD_FillBox(a, b, c, d, 0xFF, 0xFF); };
    auto piece = [&](int x, int y, char c) {
      LCD_SetZoom(1, 1);
      BTN_DrawCornerPiece(x, y, c);
      LCD_SetZoom16(zoomX, zoomY);
    };
    int a = x1 + 1, b = y1 + 1, c = x2 - 1, d = y2 - 1;   // the box shrunk by 1
    // Each style asks for a minimum size; a box too small for it gets neither the border nor the
    // shrink.
    switch (m->borderStyle) {
      case 1:
        if (x1 + 1 < x2 && y1 + 1 < y2) {
          if (draw) LCD_DrawRectFrame(a, b, c, d);
          Shrink(x1, y1, x2, y2, 2, 2, 2, 2);
        }
        break;
      // Single lines at the top and left against thicker bars at the bottom and right give the
      // raised look; displays wider than 128 pixels get bars of three pixels instead of two.
      case 2:
        if (!wide && x2 - x1 > 5 && y2 - y1 > 5) {
          if (draw) {
            line(a + 1, b, c - 1, b);
            line(a, b + 1, a, d - 2);
            box(a + 2, d - 1, c - 2, d);
            box(c - 1, b + 1, c, d - 2);
            piece(a, d - 1, 'A');
            piece(c - 1, d - 1, 'B');
          }
          Shrink(x1, y1, x2, y2, 3, 3, 3, 3);
        } else if (wide && x2 - x1 > 6 && y2 - y1 > 6) {
          if (draw) {
            line(a + 1, b, c - 1, b);
            line(a, b + 1, a, d - 2);
            box(a + 2, d - 2, c - 3, d);
            box(c - 2, b + 1, c, d - 2);
            piece(a, d - 2, 'C');
            piece(c - 2, d - 2, 'D');
          }
          Shrink(x1, y1, x2, y2, 3, 3, 3, 3);
        }
        break;
      case 3:
        if (x2 - x1 > 8 && y2 - y1 > 8) {
          if (!wide) {
            if (draw) {
              box(a + 1, b, c - 1, b);
              box(a, b + 1, a, d - 1);
              box(a + 1, d, c - 1, d);
              box(c, b + 1, c, d - 1);
              piece(a, b, 'E');
              piece(a, d - 1, 'F');
              piece(c - 1, b, 'G');
              piece(c - 1, d - 1, 'H');
            }
            Shrink(x1, y1, x2, y2, 2, 2, 2, 2);
          } else {
            if (draw) {
              box(a + 2, b, c - 2, b + 2);
              box(a, b + 2, a + 2, d - 2);
              box(a + 2, d - 2, c - 3, d);
              box(c - 2, b + 1, c, d - 2);
              piece(a, b, 'I');
              piece(a, d - 3, 'J');
              piece(c - 3, b, 'K');
              piece(c - 3, d - 3, 'L');
            }
            Shrink(x1, y1, x2, y2, 5, 4, 4, 4);
          }
        }
        break;
      default:
        break;
    }
  }
  // Thickness of the scale ring, an eighth of half the shorter side within 8..80: a free box of
  // 240 x 160 gives 79 / 8 = 9.
  int C = std::min((x2 - x1) / 2, (y2 - y1) / 2) / 8;
  if (C < 8) C = 8;
  if (C > 80) C = 80;
  if (!round) {
    Meter_FitArc(m, x1, y1, x2, y2);
    R = m->radius;
  }
  m->radius = R;
  // From here w is the outer and v the inner radius of the scale ring.
  int w = R - 1, v = w - C;
  m->innerRadius = v;
  // The band needs a second background colour that is neither default, transparent nor equal to
  // the first one.
  if (m->scaleEnd > m->scaleStart && m->line && b2 != m->line->bgColor && b2 != kTransparent && b2 != COLOR_DEFAULT)
    FillScaleBand(m, v, w, ColorToRGB565(b2));
  // A line width of 0 turns off frames, ticks and labels together; the needles are still drawn.
  if (m->lineWidth > 0 && m->scaleEnd > m->scaleStart) {
    LCD_SetFgColor(fg565);
    if (m->scaleFrame == 1 || m->scaleFrame == 3) DrawValueArc(m, v, m->lineWidth, m->scaleStart, m->scaleEnd);
    if (m->scaleFrame == 2 || m->scaleFrame == 3) DrawValueArc(m, w, m->lineWidth, m->scaleStart, m->scaleEnd);
    float M = m->smallTicks;
    if (M > 0) {
      // Small ticks cover half the ring, on the side of the drawn frame. With w = 90 and C = 20
      // they run 70..80 for the inner frame alone, otherwise 80..90.
      int ra = m->scaleFrame == 1 ? w - C : w - C / 2, rb = m->scaleFrame == 1 ? w - C / 2 : w;
      // Ticks are whole multiples of M, counted by index so that rounding does not add up. The
      // bounds are widened by 0.5 and the exact test in the loop drops what lies outside: 0..100
      // with M = 10 gives indexes 0 to 10. A range of 2000 steps or more draws no ticks.
      double lo = std::trunc((m->scaleStart - 0.5) / M), hi = std::trunc((m->scaleEnd + 0.5) / M);
      if (hi - lo < 2000)
        for (double i = lo; i <= hi; ++i) {
          float t = float(i) * M;
          if (m->scaleStart <= t && t <= m->scaleEnd) DrawRadialLine(m, ra, rb, t);
        }
    }
    float N = m->largeTicks;
    if (N > 0) {
      // Keeps the labels off the outermost pixels by the pen width; the full window is set again
      // after the scale.
      LCD_SetClipWindowXY(m->x + m->lineWidth, m->y + m->lineWidth, m->x + m->width - m->lineWidth - 1,
                          m->y + m->height - m->lineWidth - 1);
      double lo = std::trunc(m->scaleStart / N), hi = std::trunc(m->scaleEnd / N);
      if (hi - lo < 2000)
        for (double i = lo; i <= hi; ++i) {
          float t = float(i) * N;
          // Large ticks and their labels both disappear when the inner radius is no larger than
          // the text height.
          if (!(m->scaleStart <= t && t <= m->scaleEnd && v > cellH)) continue;
          if (!DrawRadialLine(m, v, w, t)) continue;
          char text[32];
          std::snprintf(text, sizeof text, "%g", double(t));
          int lw = int(std::strlen(text)) * cellW, lh = cellH;
          int d = Meter_LabelInset(lw, lh, int(Meter_ValueToAngle(m, t)), v);
          // Radius of the label's centre: v = 70, an inset of 12 and pen 1 give 56. If that is not
          // more than the label's width, the tick stays without its text.
          int k = v - d - m->lineWidth - 1;
          if (k <= lw) continue;
          Meter_SetValueAngle(m, t);
          int px = 0, py = 0;
          PointAt(m, k, &px, &py);
          LCD_SetTextPos(px - (lw + 1) / 2, py - (lh + 1) / 2);
          uint32_t savedKey = LcdState.transparentKey;
          // The key is taken before the option below alters the background, so an altered label
          // background differs from the key.
          if (transparent) LcdState.transparentKey = LcdState.bg;
          uint16_t savedBg = LcdState.bg;
          if (APPL_Options1() & 2) LCD_SetBgColor(uint16_t(savedBg ^ 0xF800));
          LCD_PutString(text);
          LCD_SetBgColor(savedBg);
          if (transparent) LcdState.transparentKey = savedKey;
        }
    }
    LCD_SetClipWindow(nullptr, 0);
  }
  for (int n = 0; n < 3; ++n) {
    int type = m->needleType[n];
    if (!type) continue;
    float val = value;
    if (n > 0) {
      val = 0;
      if (m->valueExpr[n][0]) {
        // The evaluation reads through the global cursor, which is put back because the caller may
        // be in the middle of its own text. An empty expression shows 0.
        const char* saved = IntpCursor;
        IntpCursor = m->valueExpr[n];
        double dv = CalcSumAsDouble(0);
        IntpCursor = saved;
        val = float(dv);
      }
    }
    int s = (m->width + m->height) / 2;
    // Half the needle's width from the average side s: s = 200 gives 1 for thin_line, 2 for
    // short_line and 4 for the others.
    int l = type == 1 ? s / 256 + 1 : type == 3 ? s / 128 + 1 : s / 80 + 2;
    if (l < 1) l = 1;
    if (l > 15) l = 15;
    // A short_line is measured from three quarters of the inner radius.
    int u = type == 3 ? v - v / 4 : v;
    int pts[7][2];
    // Outlines are laid out pointing up with the pivot at 0,0 and turned afterwards. Simpler
    // shapes repeat corners to fill the seven points.
    int count = 7;
    if (type == 3) {
      int q[7][2] = {{-l, 0}, {-l, 2 * l - u}, {-l, 2 * l - u}, {0, 2 * l - u}, {l, 2 * l - u}, {l, 2 * l - u}, {l, 0}};
      std::memcpy(pts, q, sizeof q);
    } else if (type == 4) {
      // The shaft is about half as wide as a thick line, and the head widens to 2 * l on both
      // sides over the last 4 * l pixels.
      int j = (l + 1) / 2;
      int q[7][2] = {{-j, 0}, {-j, 4 * l - u}, {-2 * l, 4 * l - u}, {0, -u}, {2 * l, 4 * l - u}, {j, 4 * l - u}, {j, 0}};
      std::memcpy(pts, q, sizeof q);
    } else if (type == 5) {
      // The triangle stands in the scale ring, not at the pivot: its tip touches the inner radius
      // and its base, C wide, lies inside the outer frame's pen.
      int f = m->lineWidth > 0 ? w - m->lineWidth : w;
      int q[3][2] = {{0, -v}, {-C / 2, -f}, {C / 2, -f}};
      std::memcpy(pts, q, sizeof q);
      count = 3;
    } else {
      int q[7][2] = {{-l, 0}, {-l, 2 * l - u}, {-l, 2 * l - u}, {0, -u}, {l, 2 * l - u}, {l, 2 * l - u}, {l, 0}};
      std::memcpy(pts, q, sizeof q);
    }
    // Replaces the angle left by the last tick or needle and must come before the points are
    // rotated.
    Meter_SetValueAngle(m, val);
    std::memset(&polygon, 0, sizeof polygon);
    polygon.count = count;
    polygon.originX = m->centreX;
    polygon.originY = m->centreY;
    polygon.width = x2 - x1;
    polygon.height = y2 - y1;
    for (int i = 0; i < count; ++i) {
      int px = pts[i][0], py = pts[i][1];
      Meter_Rotate(m, &px, &py);
      polygon.points[i] = {px, py, 0xFFFF, 1, 0};
    }
    tColor c = m->needleColor[n] == COLOR_DEFAULT ? fg : m->needleColor[n];
    FillPolygon(&polygon, 0, count - 1, x1, y1, x2, y2, ColorToRGB565(c));
  }
  m->redraw = 0;
  LcdState.consoleFlags = savedConsole;
}

// Draws the meter described at *cursor and moves the cursor behind its closing ')'. The static
// meter is initialised on each call, so no setting carries over. A line number out of range gives
// the default meter, its options passed over unread.
void DrawLineMeter(int line, const char** cursor, double value) {
  static MeterStruct meter;
  EEP_DisplDef* d = line >= 0 && line < MAX_COMMANDS_PER_PAGE ? &Page.lines[line].cmd.u.displ : nullptr;
  Meter_Init(&meter, d);
  const char* p = *cursor;
  while (*p == '\\') ++p;
  if (std::strncmp(p, "meter", 5) == 0) p += 5;
  while (*p == ' ') ++p;
  if (*p == '(') ++p;
  ParseContext ctx;
  INTP_InitParseContext(&ctx, p);
  int ok = Meter_ParseOptions(&ctx, &meter);
  p = ctx.cursor;
  INTP_DoneParseContext(&ctx);
  (void)ok;
  // Passes over whatever the option reader left. SkipValue stops at each comma, so the loop steps
  // on until the ')' that closes the list; one inside quotes or nested parentheses does not count.
  SkipValue(&p);
  while (*p && *p != ')') {
    ++p;
    SkipValue(&p);
  }
  if (*p == ')') ++p;
  *cursor = p;
  Meter_Draw(&meter, float(value));
}
