// diagram_script.cpp — the display language's dia object, the script polygons over the plot, and touch
// on a diagram: handed to the script's OnDiagramTouchEvent or used to zoom and scroll the ranges and
// the time axis.
// Components that act (plot_daq, run(v), clear, ready(v), assignments) keep still while an expression is
// only inspected or evaluated without side effects, so that previews and checks never freeze a diagram.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/script_events.h"
#include "terminal/display/diagram.h"
#include "terminal/display/inline_commands.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/lcd_fonts.h"
#include "terminal/display/lcd_lines.h"
#include "terminal/display/message_box.h"
#include "terminal/display/page_state.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/display_array.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value.h"
#include "terminal/system/bios.h"

namespace {
// Bit 0x40 tells that the component stands as a statement. Without it, or during inspection or
// evaluation without side effects, callers still parse their arguments but change nothing.
bool Acting(int flags) {
  return (flags & 0x40) && IntpEvalMode != INTP_MODE_INSPECT && !IntpNoSideEffects;
}

// The integer is returned and also stored as a double, so that a caller may read either one and
// get the same number.
int32_t ResultInt(int32_t v) {
  IntpResultType = 1;
  IntpResultDouble = v;
  return v;
}

// The return value is only the integer form; the full value is in IntpResultDouble, and type 2
// tells the caller to use it.
int32_t ResultFloat(double v) {
  IntpResultType = 2;
  IntpResultDouble = v;
  return FloatToInt(v);
}

// Type 15 marks a name or syntax that the dia object does not know, which sets it apart from a
// genuine result of 0.
int32_t NoComponent() {
  IntpResultType = 15;
  IntpResultDouble = 0;
  return 0;
}

// CalcSum returns an integer, so for the types 2 and 10 the value comes from CalcSumDouble;
// otherwise 1.5 would lose its fraction.
double NumberArg() {
  int32_t v = CalcSum(0);
  int32_t t = CalcSumType & int32_t(INTP_TYPE_MASK);
  return (t == 2 || t == 10) ? CalcSumDouble : double(v);
}

// "[n]" after a name; def when absent.
int Index(int def) {
  if (!INTP_AcceptChar('[')) return def;
  int n = CalcSum(0);
  // The result is ignored, so a missing closing bracket is tolerated.
  INTP_AcceptChar(']');
  return n;
}

// An optional "(v)" argument.
bool OptionalArg(double* v) {
  if (!INTP_AcceptChar('(')) return false;
  *v = NumberArg();
  INTP_SkipRightParen();
  return true;
}

// Assignment of a float when the component stands as a statement.
bool AssignedFloat(int flags, float* v) {
  // The assignment sign is looked for only in a statement; in an expression it stays unread for
  // the caller.
  if (!(flags & 0x40) || !INTP_SkipAssign()) return false;
  *v = float(NumberArg());
  // Asked only after the value has been read, so the cursor ends behind the assignment in previews
  // as well.
  return Acting(flags);
}

// An index out of range is still parsed to its end, but c stays null: reads give 0 and assignments
// have no effect.
int32_t Channel(int flags) {
  int n = Index(0);
  bool ok = n >= 0 && n < DIA_CHANNELS;
  if (!INTP_AcceptChar('.')) return NoComponent();
  DiagramChannel* c = ok ? &DiaChannels[n] : nullptr;
  bool isMin = INTP_AcceptText("min");
  if (isMin || INTP_AcceptText("max")) {
    float v = 0;
    if (AssignedFloat(flags, &v) && c && !OfflineRendering && !DiagramDialogOpen) {
      float& field = isMin ? c->min : c->max;
      // Bit 0 of flags marks a range that was set by script or touch. Setting it for the first
      // time needs a redraw even if the number is unchanged.
      if (field != v || !(c->flags & 1)) Diagram.redrawAll = 1;
      field = v;
      c->flags |= 1;
    }
    return ResultFloat(c ? (isMin ? c->min : c->max) : 0.0);
  }
  if (INTP_AcceptText("reset")) {
    if (Acting(flags) && c && (c->flags & 1)) {
      // Only the mark is removed here. min and max keep their last values, and a full redraw is
      // requested.
      c->flags &= uint8_t(~1u);
      RequestFullRedraw();
      Diagram.redrawAll = 1;
    }
    return ResultInt(0);
  }
  if (INTP_AcceptText("n_samples")) return ResultInt(ok ? DiaBuffers[n].count : 0);
  return NoComponent();
}

// Without a side letter the top scale is meant. Since the caller accepts the name with or without
// its dot, both sc.l.min and scl.min reach the left scale.
int32_t Scale(int flags) {
  int i = DIA_TOP;
  if (INTP_AcceptText("l.")) i = DIA_LEFT;
  else if (INTP_AcceptText("b.")) i = DIA_BOTTOM;
  else if (INTP_AcceptText("r.")) i = DIA_RIGHT;
  else if (INTP_AcceptText("t.")) i = DIA_TOP;
  DiagramScale& s = Diagram.scales[i];
  bool isMin = INTP_AcceptText("min");
  if (!isMin && !INTP_AcceptText("max")) return NoComponent();
  float v = 0;
  if (AssignedFloat(flags, &v)) {
    float& field = isMin ? s.curMin : s.curMax;
    // A range set by the script outlives redraws of its definition line until the page is entered again.
    s.scriptModified |= 1;
    // The defined range follows, so that a layout that takes the defined range keeps the new value.
    (isMin ? s.defMin : s.defMax) = v;
    // The script mark and the defined range are written in any case; only the redraw depends on a
    // real change.
    if (field != v) {
      field = v;
      s.needsRedraw = 1;
      Diagram.redrawAll = 1;
    }
  }
  return ResultFloat(isMin ? s.curMin : s.curMax);
}

bool SamePolygon(const DiagramPolygon& a, int row, int p0, int p1) {
  return a.row == row && a.firstPoint == p0 && a.lastPoint == p1;
}

// With n >= 0 one polygon is bound to row r0. Otherwise polygon i gets row r0 + i up to r1 and the
// rest get -1, which means unbound: rows 5 to 7 go to polygons 0 to 2.
void BindPolygons(int n, int r0, int r1, int p0, int p1, bool act) {
  if (!act) return;
  bool changed = !Diagram.polygonsEnabled;
  for (int i = 0; i < DIA_POLYGONS; ++i) {
    if (n >= 0 && i != n) continue;
    int row = n >= 0 ? r0 : (r0 + i <= r1 ? r0 + i : -1);
    DiagramPolygon& g = Diagram.polygons[i];
    if (!SamePolygon(g, row, p0, p1)) changed = true;
    g.row = row;
    g.firstPoint = p0;
    g.lastPoint = p1;
  }
  Diagram.polygonsEnabled = 1;
  // A script may repeat the same draw call in each cycle, so an unchanged binding must not trigger
  // a redraw.
  if (changed) Diagram.polygonsDirty = Diagram.redrawAll = 1;
}

// Reads the one-letter options up to the closing parenthesis or the end of the text: o for open, c
// for closed, s to clear bit 7, and t for a label. A negative n applies them to all polygons.
void PolygonOptions(int n, bool act) {
  while (INTP_SkipComma()) {
    INTP_SkipSpaces();
    char o = *IntpCursor;
    if (o == 0 || o == ')') break;
    ++IntpCursor;
    char label[21] = {};
    bool hasLabel = false;
    // A t without text labels each polygon with its own number.
    if (o == 't') {
      hasLabel = true;
      if (INTP_AcceptChar('=')) {
        char buf[16] = {};
        INTP_ReadNameOrString(buf, 8);
        std::memcpy(label, buf, 9);
      }
    }
    // The option has been read completely by now, so the cursor advances even when nothing may be
    // changed.
    if (!act) continue;
    for (int i = 0; i < DIA_POLYGONS; ++i) {
      if (n >= 0 && i != n) continue;
      DiagramPolygon& g = Diagram.polygons[i];
      // Bits 0 and 1 exclude each other, so each letter sets one and clears the other.
      // DIA_DrawPolygons leaves out the closing line when bit 0 is set.
      if (o == 'o') g.flags = uint8_t((g.flags | 1) & ~2);
      else if (o == 'c') g.flags = uint8_t((g.flags | 2) & ~1);
      else if (o == 's') g.flags &= 0x7F;
      else if (hasLabel) {
        if (label[0]) std::snprintf(g.label, sizeof g.label, "%s", label);
        else std::snprintf(g.label, sizeof g.label, "%d", i);
      }
    }
    Diagram.polygonsDirty = 1;
  }
}

void PolygonDraw(int n, int flags) {
  bool act = Acting(flags);
  if (!INTP_AcceptChar('(')) return;
  int32_t first = CalcArg(0);
  int32_t type = IntpResultType;
  // The types 16 to 19 mean that the argument was an array range and not a number. Its first
  // dimension supplies the rows and its second the points.
  if (type >= 16 && type <= 19) {
    const FloatArrayAccess& a = ArrayAccessors[type - 16];
    BindPolygons(n, a.first[0], a.last[0], a.first[1], a.last[1], act);
  } else {
    // One number draws a single row with point 0 only. In draw(5,7,0,99,o) the rows are 5 to 7,
    // the points 0 to 99, and o is left for the options.
    int r0 = first, r1 = r0, p0 = 0, p1 = 0;
    // Further numbers, then options: a comma followed by a letter starts the options.
    const char* at = IntpCursor;
    auto next = [&](int* v) {
      at = IntpCursor;
      if (!INTP_SkipComma()) return false;
      INTP_SkipSpaces();
      if (INTP_IsLetter(uint8_t(*IntpCursor))) {
        // The cursor goes back to before the comma, because PolygonOptions expects to find a comma
        // in front of each option.
        IntpCursor = at;
        return false;
      }
      *v = CalcSum(0);
      return true;
    };
    // Stops at the first number that is absent, so the remaining ones keep their defaults.
    if (next(&r1) && next(&p0)) next(&p1);
    // A row outside 0 to 3999 binds nothing, but the options that follow are still parsed and
    // applied.
    if (r0 >= 0 && r0 <= 3999) BindPolygons(n, r0, r1, p0, p1, act);
  }
  PolygonOptions(n, act);
  INTP_SkipRightParen();
}

// No index or a negative one addresses all polygons, and an index above 19 falls back to polygon
// 0.
int32_t Polygon(int flags) {
  int n = Index(-1);
  if (n > 19) n = 0;
  bool act = Acting(flags);
  // Reading a property needs one definite polygon, so the form without an index reports polygon 0
  // although it assigns to all.
  int one = n < 0 ? 0 : n;
  DiagramPolygon& g = Diagram.polygons[one];
  // Only looked at and not consumed, because PolygonDraw takes the parenthesis itself. The short
  // form poly(...) thus equals poly.draw(...).
  if (*IntpCursor == '(') {
    PolygonDraw(n, flags);
    return ResultInt(0);
  }
  if (!INTP_AcceptChar('.')) return NoComponent();
  if (INTP_AcceptText("draw")) {
    PolygonDraw(n, flags);
    return ResultInt(0);
  }
  if (INTP_AcceptText("clear")) {
    if (act) {
      bool changed = false;
      for (int i = 0; i < DIA_POLYGONS; ++i) {
        if (n >= 0 && i != n) continue;
        changed = changed || Diagram.polygons[i].row != -1;
        // Only the binding is dropped; colour, width, draw mode and label remain for the next
        // draw.
        Diagram.polygons[i].row = -1;
      }
      Diagram.polygonsEnabled = 0;
      if (changed) Diagram.redrawAll = 1;
    }
    return ResultInt(0);
  }
  // The properties below all read the assigned value first and then check act, which keeps the
  // cursor right during inspection.
  auto assigned = [&]() { return (flags & 0x40) && INTP_SkipAssign(); };
  if (INTP_AcceptText("dmode")) {
    bool assign = assigned();
    if (assign) {
      int v = CalcSum(0);
      if (act) DIA_SetPolygonDrawMode(&Diagram, n, v);
    }
    return ResultInt(g.drawMode);
  }
  if (INTP_AcceptText("width")) {
    bool assign = assigned();
    if (assign) {
      int v = CalcSum(0);
      if (act) DIA_SetPolygonWidth(&Diagram, n, v);
    }
    return ResultInt(g.width);
  }
  if (INTP_AcceptText("color")) {
    bool assign = assigned();
    if (assign) {
      tColor v = INTP_ReadColor(0);
      if (act) DIA_SetPolygonColor(&Diagram, n, v);
    }
    return ResultInt(int32_t(g.colour));
  }
  if (INTP_AcceptText("text")) {
    bool assign = assigned();
    if (assign) {
      char buf[sizeof g.label] = {};
      INTP_ReadNameOrString(buf, int(sizeof buf) - 1);
      if (act && std::strcmp(buf, g.label) != 0) {
        std::memcpy(g.label, buf, sizeof g.label);
        Diagram.redrawAll = 1;
      }
    }
    // A text result travels in IntpResultText with type 3, so the integer returned carries no
    // meaning.
    std::snprintf(IntpResultText, sizeof IntpResultText, "%s", g.label);
    IntpResultType = 3;
    return 0;
  }
  return NoComponent();
}

// The script's handler for diagram touch: exactly (int, int, float|double, float|double).
int CallTouchHandler(int event, int area, double a, double b) {
  // Returns 0 if there is no script or no handler with a matching signature. DIA_HandleTouch takes
  // 0 as "not handled" and goes on with its own zoom and scroll.
  ScriptContext* ctx = Script_Context();
  if (!ctx) return 0;
  ScriptWakeUp(ctx, "DiagTouchEvent");
  const ScriptSymbol* h = FindSymbol(ctx, 0, "OnDiagramTouchEvent");
  if (!h || !SymbolIsProcOrFunc(h) || h->paramCount != 4) return 0;
  // Bits 19 to 21 of the parameter type are masked out, so they play no part in the comparison.
  auto base = [&](int i) { return h->paramTypes[i] & 0xFFC7FFFFu; };
  if (base(0) != ST_INT || base(1) != ST_INT) return 0;
  for (int i = 2; i < 4; ++i)
    if (base(i) != ST_FLOAT && base(i) != ST_DOUBLE) return 0;
  ScriptStackCell cells[4] = {};
  cells[0].value = {ST_INT, uint32_t(event)};
  cells[1].value = {ST_INT, uint32_t(area)};
  float fa = float(a), fb = float(b);
  // Both values are passed as floats, also to a handler that declares double; the type in the cell
  // says so.
  cells[2].value.type = cells[3].value.type = ST_FLOAT;
  std::memcpy(&cells[2].value.payload, &fa, 4);
  std::memcpy(&cells[3].value.payload, &fb, 4);
  int kind = event == EV_PEN_DOWN ? SEK_PEN_DOWN : event == EV_PEN_UP ? SEK_PEN_UP : SEK_PEN_MOVE;
  return HandleEvent(nullptr, h, cells, 0, kind, 4);
}

// The border pixels themselves count as outside.
bool Contains(const DiaRect& r, int x, int y) { return x > r.x1 && x < r.x2 && y > r.y1 && y < r.y2; }

// Scales each channel range by f around the point at fraction m, which stays where it is. Range 0
// to 100 with m = 0.25 and f = 2 has its centre at 25 and becomes -25 to 175. It starts from the
// values saved at pen down, so successive moves do not multiply.
void ZoomChannelsAbout(DiagramStruct* d, double m, double f) {
  for (int c = d->firstChannel; c <= d->lastChannel && c < DIA_CHANNELS; ++c) {
    double lo = d->savedChannelMin[c], hi = d->savedChannelMax[c];
    double centre = lo + (hi - lo) * m;
    DiaChannels[c].min = float(centre - f * (centre - lo));
    DiaChannels[c].max = float(centre + f * (hi - centre));
    DiaChannels[c].flags |= 1;
  }
}
}  // namespace

// Each branch parses its component to the end whether or not it may act, and then reports a
// result. Assignments and actions therefore also return the current state.
int32_t CalcDiagram(int flags) {
  if (!INTP_AcceptChar('.')) {
    CalcSkipComponent(0);   // the rest of what was written is stepped over, not read as an expression
    return NoComponent();
  }
  bool act = Acting(flags);
  if (INTP_AcceptText("clear")) {
    if (act) DIA_Clear(&Diagram);
    return ResultInt(0);
  }
  if (INTP_AcceptText("ch")) return Channel(flags);
  if (INTP_AcceptText("poly")) return Polygon(flags);
  if (INTP_AcceptText("plot_daq")) {
    double t = 0;
    OptionalArg(&t);
    // Unlike clear and run, this does not require bit 0x40, so plot_daq also acts inside an
    // expression.
    if (IntpEvalMode != INTP_MODE_INSPECT && !IntpNoSideEffects)
      DIA_PlotDaq(&Diagram, t > 0 && t < 1e18 ? uint64_t(t) : 0);
    return ResultInt(0);
  }
  if (INTP_AcceptText("ready")) {
    double v = 0;
    if (OptionalArg(&v) && act) Diagram.sweepDone = v != 0;
    return ResultInt(Diagram.sweepDone);
  }
  if (INTP_AcceptText("run")) {
    double v = 1;
    bool given = OptionalArg(&v);
    // As a statement, dia.run starts the diagram and dia.run(0) stops it. Inside an expression
    // both only report whether it is live.
    if (act && (given || (flags & 0x40))) DIA_Run(&Diagram, v != 0);
    return ResultInt(Diagram.live);
  }
  if (INTP_AcceptText("sc.") || INTP_AcceptText("sc")) return Scale(flags);
  return NoComponent();
}

// A negative n sets all polygons, otherwise only polygon n is set; an index beyond the last one
// changes nothing.
void DIA_SetPolygonDrawMode(DiagramStruct* d, int n, int mode) {
  bool changed = false;
  for (int i = 0; i < DIA_POLYGONS; ++i) {
    if (n >= 0 && i != n) continue;
    // Compared in the stored 8-bit form. Otherwise 257, which is kept as 1, would look like a
    // change on each call and cause endless redraws.
    changed = changed || d->polygons[i].drawMode != uint8_t(mode);
    d->polygons[i].drawMode = uint8_t(mode);
  }
  if (changed) d->redrawAll = 1;
}

void DIA_SetPolygonWidth(DiagramStruct* d, int n, int width) {
  bool changed = false;
  for (int i = 0; i < DIA_POLYGONS; ++i) {
    if (n >= 0 && i != n) continue;
    // Narrowed before the comparison for the same reason as the draw mode.
    changed = changed || d->polygons[i].width != uint8_t(width);
    d->polygons[i].width = uint8_t(width);
  }
  if (changed) d->redrawAll = 1;
}

void DIA_SetPolygonColor(DiagramStruct* d, int n, tColor colour) {
  bool changed = false;
  for (int i = 0; i < DIA_POLYGONS; ++i) {
    if (n >= 0 && i != n) continue;
    // One differing polygon is enough to request the redraw; setting the same colour again costs
    // nothing.
    changed = changed || d->polygons[i].colour != colour;
    d->polygons[i].colour = colour;
  }
  if (changed) d->redrawAll = 1;
}

// Draws the bound polygons into one strip, with points taken from DisplayArray: index 0 of the
// last dimension is x and index 1 is y. In XY mode x follows the range of the first channel,
// otherwise it is a time in seconds.
void DIA_DrawPolygons(DiagramStruct* d, DiagramChannel* channels, int strip) {
  const DiaRect& r = d->stripRect[strip];
  bool xy = d->flags & DIAF_XY;
  // In XY mode the first slot belongs to the x channel, so the y channels begin one slot later.
  int yslot = xy ? strip + 1 : strip;
  int yc = yslot < DIA_CHANNELS ? d->slotChannel[yslot] : -1;
  if (yc < 0) yc = d->firstChannel;
  const DiagramChannel& ych = channels[yc];
  const DiagramChannel& xch = channels[d->firstChannel];
  double left = DIA_LeftEdgeSeconds(d);
  double perStep = d->secondsPerStep > 0 ? double(d->secondsPerStep) : 0;
  ClipRect clip;
  ClipRect_Set(&clip, r.x1, r.y1, r.x2, r.y2);
  LCD_SetClipWindowXY(r.x1, r.y1, r.x2, r.y2);
  for (const DiagramPolygon& g : d->polygons) {
    // Skips unbound polygons, whose row is -1, and rows beyond the present size of the array.
    if (g.row < 0 || g.row >= DisplayArray.dim[0]) continue;
    SetDisplayColors(g.colour, d->bgColour);
    LCD_SetDrawMode(g.drawMode);
    int w = g.width ? g.width : 1;
    int firstX = 0, firstY = 0, prevX = 0, prevY = 0, points = 0;
    // The value 1 << 30 means that no point has been visible yet, and such a polygon gets no
    // label.
    int cornerX = 1 << 30, cornerY = 1 << 30;
    for (int j = g.firstPoint; j <= g.lastPoint && j < FLOAT_ARRAY_MAX_ELEMENTS; ++j) {
      float* px = FloatArray_ElementAddress(&DisplayArray, g.row, j, 0);
      float* py = FloatArray_ElementAddress(&DisplayArray, g.row, j, 1);
      if (!px || !py) break;
      int x, y;
      if (xy) {
        DIA_ValueToX(&xch, *px, r.x1, r.x2, 0, &x);
      } else {
        // Seconds from the left edge become pixels: x = 12 with the edge at 10, zoom 2 and 0.5 s
        // per step lies 8 pixels from the left. Without a step time, one unit is one pixel times
        // the zoom.
        double dx = (*px - left) * d->zoom;
        x = r.x1 + FloatToInt(perStep > 0 ? dx / perStep : dx);
      }
      DIA_ValueToY(&ych, *py, r.y1, r.y2, 0, &y);
      if (x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2) {
        // The smallest x and the smallest y may come from different points; together they form the
        // upper left corner of the visible part.
        if (x < cornerX) cornerX = x;
        if (y < cornerY) cornerY = y;
      }
      if (points == 0) {
        firstX = x;
        firstY = y;
      } else {
        // Clipping changes its arguments, so it works on copies. The next segment must start from
        // the true point, or its slope would be wrong.
        int x1 = prevX, y1 = prevY, x2 = x, y2 = y;
        if (ClipRect_ClipLine(&clip, &x1, &y1, &x2, &y2)) LCD_DrawLine(x1, y1, x2, y2, w, 0xFFFF, 0);
      }
      prevX = x;
      prevY = y;
      ++points;
    }
    // A single point has no line, so it is drawn as a dot of the pen width.
    if (points == 1 && firstX >= r.x1 && firstX <= r.x2 && firstY >= r.y1 && firstY <= r.y2) LCD_DrawPen(firstX, firstY, w);
    // Two points are already joined, so a closing line makes sense only from three points on and
    // only if the polygon is not marked open.
    if (points > 2 && !(g.flags & 1)) {
      int x1 = prevX, y1 = prevY, x2 = firstX, y2 = firstY;
      if (ClipRect_ClipLine(&clip, &x1, &y1, &x2, &y2)) LCD_DrawLine(x1, y1, x2, y2, w, 0xFFFF, 0);
    }
    if (g.label[0] && cornerX < (1 << 30)) {
      const uint8_t* f = GetFontByNumber(LCD_GetWidth() <= 480 ? 4 : 19);
      if (f) LCD_SetFont(f);
      int ch = LcdState.font.cellHeight, cw = LcdState.font.cellWidth;
      int tw = int(std::strlen(g.label)) * cw;
      int lx = cornerX, ly = cornerY - ch;
      // The label sits above the corner and is pushed back into the strip. With the right edge at
      // 300, a text 40 wide and the corner at 280, it starts at 261 and ends at 300. If it still
      // does not fit, it is left out.
      if (ly < r.y1) ly = r.y1 + 1;
      if (lx + tw - 1 > r.x2) lx = r.x2 - tw + 1;
      if (lx >= r.x1 && ly + ch - 1 <= r.y2)
        for (const char* p = g.label; *p; ++p, lx += cw) LCD_DrawChar(lx, ly, uint8_t(*p));
    }
  }
  // The clip window is shared by all drawing, so it must be opened to the full display again.
  LCD_SetClipWindowXY(0, 0, LCD_GetWidth() - 1, LCD_GetHeight() - 1);
}

// Finds the page line that owns the touched diagram, or returns -1. The right and lower limits are
// exclusive, and the first matching line wins.
int DIA_TouchedLine(int x, int y) {
  const DiagramStruct& d = Diagram;
  if (!DiagramPresent || !(d.flags & (DIAF_TOUCH | DIAF_SCRIPT_TOUCH))) return -1;
  if (x < d.x1 || x >= d.x1 + d.width || y < d.y1 || y >= d.y1 + d.height) return -1;
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    const KlvCommand& k = Page.lines[n];
    // The character after the name is checked too, because other commands may begin with the same
    // four characters.
    if (k.cmd.type == LINE_DISPLAY && !std::strncmp(k.cmd.u.displ.format, "\\dia", 4) &&
        (k.cmd.u.displ.format[4] == '(' || k.cmd.u.displ.format[4] == '2'))
      return n;
  }
  return -1;
}

// The script handler is asked first and ends the handling with a nonzero answer. Otherwise pen
// down (272) saves the start state, moves (304) compute new ranges from it, and pen up (288) ends
// the drag.
int DIA_HandleTouch(DiagramStruct* d, int code, int x, int y) {
  if (!(d->flags & DIAF_TOUCH)) return 0;
  int area = -1, strip = -1;
  double p = 0, v = 0;
  for (int i = 0; i < DIA_SCALES; ++i) {
    const DiagramScale& s = d->scales[i];
    if (!(s.flags & 1) || !Contains(s.rect, x, y)) continue;
    area = i;
    const DiaRect& r = s.rect;
    if (i == DIA_LEFT || i == DIA_RIGHT) {
      // Percent of the height counted from the bottom: a scale from y = 100 to 300 touched at 250
      // gives 25.
      p = r.y2 > r.y1 ? double(r.y2 - y) * 100 / (r.y2 - r.y1) : 0;
      v = DIA_ScalePixelToValue(&s, x, y);
    } else if (i == DIA_BOTTOM || i == DIA_TOP) {
      v = DIA_ScalePixelToValue(&s, x, y);
      p = r.y2 > r.y1 ? double(r.y2 - y) * 100 / (r.y2 - r.y1) : 0;
    } else {
      // A copy is given the left side so that the pixel is converted vertically; the scale itself
      // stays unchanged.
      DiagramScale vert = s;
      vert.side = DIA_LEFT;
      v = DIA_ScalePixelToValue(&vert, x, y);
      if (d->flags & DIAF_XY) {
        const DiagramChannel& xc = DiaChannels[d->firstChannel];
        p = r.x2 > r.x1 ? xc.min + double(x - r.x1) / (r.x2 - r.x1) * (double(xc.max) - xc.min) : xc.min;
      } else {
        p = DIA_LeftEdgeSeconds(d) + (x - r.x1) * DIA_SecondsPerPixel(d);
      }
    }
    int strips = d->splitAreas ? d->lastChannel - d->firstChannel + 1 : 1;
    for (int k = 0; k < strips && k < DIA_CHANNELS; ++k)
      if (Contains(d->stripRect[k], x, y)) {
        strip = k;
        break;
      }
    break;
  }
  if ((d->flags & DIAF_SCRIPT_TOUCH) && area >= 0) {
    int event = code == 272 ? EV_PEN_DOWN : code == 288 ? EV_PEN_UP : EV_PEN_MOVE;
    bool side = area == DIA_LEFT || area == DIA_RIGHT;
    // For the left and right scales the percentage comes first and then the value; for the bottom
    // and top scales it is the other way round.
    int r = CallTouchHandler(event, area, side ? p : v, side ? v : p);
    if (r) {
      GestureConsumed();
      return r;
    }
  }
  if (code == 272) {
    GestureConsumed();
    d->touchArea = area;
    d->touchStrip = strip;
    d->penDownX = x;
    d->penDownY = y;
    // Moves are computed from these saved values and the total pen distance, so rounding does not
    // add up over many small steps.
    for (int c = 0; c < DIA_CHANNELS; ++c) {
      d->savedChannelMin[c] = DiaChannels[c].min;
      d->savedChannelMax[c] = DiaChannels[c].max;
    }
    for (int i = 0; i < 4; ++i) {
      d->savedScaleMin[i] = d->scales[i].curMin;
      d->savedScaleMax[i] = d->scales[i].curMax;
    }
    d->savedRightEdgeTime = d->rightEdgeTime;
    d->savedZoom = d->zoom;
    d->savedTimeOffset = d->timeOffset;
    uint32_t now = BIOS_GetTickCount();
    // The unsigned difference stays correct when the tick counter wraps. A tap that comes 50 ticks
    // or more after the last one starts the count again.
    if (d->tapCount > 0 && now - d->lastTapTime < 50) {
      ++d->tapCount;
    } else {
      d->tapCount = 1;
      d->touchZoomMode = 0;
    }
    d->lastTapTime = now;
    if (area >= 0 && area <= 3) {
      // Two quick taps turn the following drag from scrolling into zooming, and a third one resets
      // the view.
      if (d->tapCount == 2) d->touchZoomMode = 1;
      if (d->tapCount >= 3) {
        d->touchZoomMode = 0;
        for (DiagramChannel& c : DiaChannels) c.flags &= uint8_t(~1u);
        d->rangeOverridden = 0;
        d->paused = 0;
        d->zoom = 1;
        d->timeOffset = 0;
        // A running diagram returns to the present, a stopped one to the moment at which DIA_Run
        // stopped it.
        d->rightEdgeTime = d->live ? DIA_SamplingTime() : d->stopTime;
        for (int i = 0; i < 4; ++i) {
          // Ranges assigned by the script are kept, as the reset is meant to undo touch changes
          // only.
          if (d->scales[i].scriptModified & 1) continue;
          d->scales[i].curMin = d->scales[i].defMin;
          d->scales[i].curMax = d->scales[i].defMax;
        }
        d->redrawAll = 1;
        // Without a touched area, the moves that follow this third tap are ignored.
        d->touchArea = d->touchStrip = -1;
        d->tapCount = 0;
        RequestFullRedraw();
      }
    }
    return 0;
  }
  if (code == 288) {
    if (d->touchArea >= 0) d->touchArea = -1;
    else d->touchStrip = -1;
    d->touchZoomMode = 0;
    return 0;
  }
  if (code != 304 || d->touchArea < 0) return 0;
  int a = d->touchArea;
  DiagramScale& s = d->scales[a];
  const DiaRect& r = s.rect;
  if (a == DIA_LEFT || a == DIA_RIGHT) {
    if (r.y2 > r.y1) {
      double lo = d->savedScaleMin[a], hi = d->savedScaleMax[a], L = hi - lo;
      // The pen distance in units of the scale, positive when the pen moves up.
      double N = L * (d->penDownY - y) / (r.y2 - r.y1);
      if (N != 0) {
        if (d->touchZoomMode) {
          // Dragging up by a quarter of the range (N = 25, L = 100) gives f = 0.5 and halves the
          // range; down by an eighth gives 2. At a quarter down the divisor reaches 0, and the
          // limits below reject that result, so the last range stays.
          double f = L != 0 ? 1 / (4 * N / L + 1) : 0;
          if (f >= 0.1 && f <= 20) {
            // The value under the pen at the start is the fixed point of the zoom, for the scale
            // and for the channels alike.
            double M = double(r.y2 - d->penDownY) / (r.y2 - r.y1);
            double c = lo + L * M;
            s.curMin = float(c - f * (c - lo));
            s.curMax = float(c + f * (hi - c));
            ZoomChannelsAbout(d, M, f);
          }
        } else {
          // Both limits drop when the pen moves up, so the curve follows the pen: 0 to 100 with N
          // = 25 becomes -25 to 75.
          s.curMin = float(lo - N);
          s.curMax = float(hi - N);
          int strip0 = d->touchStrip >= 0 ? d->touchStrip : 0;
          // A channel spans the height of its strip and not that of the scale, so its shift is
          // calculated from the strip.
          int height = d->stripRect[strip0].y2 - d->stripRect[strip0].y1;
          if (height < 1) height = 1;
          for (int c = d->firstChannel; c <= d->lastChannel && c < DIA_CHANNELS; ++c) {
            double shift = double(d->penDownY - y) * (d->savedChannelMax[c] - d->savedChannelMin[c]) / height;
            DiaChannels[c].min = float(d->savedChannelMin[c] - shift);
            DiaChannels[c].max = float(d->savedChannelMax[c] - shift);
            DiaChannels[c].flags |= 1;
          }
        }
        d->rangeOverridden = 1;
      }
    }
  } else if (a == DIA_BOTTOM || a == DIA_TOP) {
    int W = r.x2 - r.x1;
    int dx = x - d->penDownX;
    double l = dx * DIA_SecondsPerPixel(d);
    if (W >= 1 && l != 0) {
      if (d->touchZoomMode) {
        // Dragging right by a quarter of the width doubles the zoom: W = 400 and dx = 100 give K =
        // 2. The lower limit keeps K positive for long drags to the left.
        double K = 4.0 * dx / W + 1;
        if (K > 10) K = 10;
        if (K < 0.01) K = 0.01;
        double z0 = d->savedZoom != 0 ? d->savedZoom : 1;
        d->zoom = float(z0 * K);
        if (d->zoom < 0.01f) d->zoom = 0.01f;
        if (d->zoom > 100) d->zoom = 100;
        double z1 = d->zoom != 0 ? d->zoom : 1;
        int64_t right = int64_t(r.x2 - d->penDownX) * d->ticksPerStep;
        // Keeps the time under the pen in place. With 100 pixels to its right, 10 ticks per step
        // and the zoom going from 1 to 2, the right edge moves from 1000 to 500 ticks after the
        // pen, so 500 are subtracted.
        d->rightEdgeTime = uint64_t(int64_t(d->savedRightEdgeTime) + int64_t(right / z1) - int64_t(right / z0));
        d->timeOffset = float(d->savedTimeOffset + (d->penDownX - r.x1) * d->secondsPerStep * (1 / z0 - 1 / z1));
      } else {
        // Dragging right brings older data into view, so the right edge moves back in time by the
        // distance dragged.
        d->rightEdgeTime = uint64_t(int64_t(d->savedRightEdgeTime) - int64_t(l * DIA_TICKS_PER_SECOND));
        d->timeOffset = float(d->savedTimeOffset - l);
      }
      // Set by any real time drag; a triple tap or DIA_Run with a nonzero argument clears it.
      d->paused = 1;
    }
  }
  d->redrawAll = 1;
  return 0;
}
