/*
 * Gives scripts a text screen: the compile functions turn console keywords into an opcode with
 * operands, and the run functions carry it out on the shared TextScreen grid. Arguments are pushed
 * before the opcode is emitted, so a run function pops them in reverse. Printed characters pass
 * through TextScr_PutChar, which writes cells, wraps and scrolls. The TextScr_ helpers return
 * non-zero when the picture may differ, and printing and clearing request a redraw only then.
 * ScriptConsole_Register has to fill the handler table before such bytecode runs, at the same
 * opcode numbers the compile functions emit.
 */
#include "terminal/script/script_console.h"

#include <cstring>

#include "terminal/core/intp_text.h"
#include "terminal/core/main_task.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/script_vm.h"

namespace {

constexpr int ERR_TYPE = 11, ERR_READ_ONLY = 91, ERR_UNKNOWN_MEMBER = 103;

// Yields 0 when the pop stores nothing.
int32_t PopInt(ScriptContext* ctx) {
  int32_t v = 0;
  ScriptStack_PopInt(ctx, &v);
  return v;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Pops the count pushed last by ScriptCompilePrint, then prints from the top of the stack
// downwards, dropping each value after its text is out. An empty stack ends the loop early, and
// one redraw request covers the whole call.
void RunPrint(ScriptContext* ctx) {
  int32_t n = PopInt(ctx);
  static char text[1024];
  bool changed = false;
  for (int32_t i = 0; i < n && ctx->depth > 0; ++i) {
    int encoding = 0;
    ScriptVal_ToText(ctx, &ctx->stack[ctx->depth - 1].value, text, &encoding, 0x02, sizeof text);
    for (const char* p = text; *p; ++p) changed |= TextScr_PutChar(&TextScreen, *p) != 0;
    ScriptVm_DropTop(ctx);
  }
  if (changed) InvalidateTextScreens();
}

void RunCls(ScriptContext*) {
  if (TextScr_Clear(&TextScreen)) InvalidateTextScreens();
}

// Blanks from the cursor to the end of its line; the cursor stays where it is.
void RunClrEol(ScriptContext*) {
  if (TextScr_ClearLine(&TextScreen, TextScreen.cursorX, TextScreen.cursorY)) InvalidateTextScreens();
}

// The second argument, the line, is on top and is popped first. Both are limited to the current
// screen size.
void RunGotoXY(ScriptContext* ctx) {
  int32_t line = PopInt(ctx), column = PopInt(ctx);
  TextScreen.cursorY = Clamp(line, 0, TextScreen.lines - 1);
  TextScreen.cursorX = Clamp(column, 0, TextScreen.columns - 1);
}

// A negative colour leaves that setting as it is, so a script can change just one of the two.
// Cells already written keep their colours.
void RunSetColor(ScriptContext* ctx) {
  int32_t background = PopInt(ctx), foreground = PopInt(ctx);
  if (foreground >= 0) TextScreen.fgColor = uint16_t(foreground);
  if (background >= 0) TextScreen.bgColor = uint16_t(background);
}

// Packs 8-bit channels into 16 bits as 5-6-5, dropping the low bits: red 255, green 128, blue 0
// gives 0xF800 + 0x0400 = 0xFC00.
void RunRgb(ScriptContext* ctx) {
  int32_t b = Clamp(PopInt(ctx), 0, 255), g = Clamp(PopInt(ctx), 0, 255), r = Clamp(PopInt(ctx), 0, 255);
  uint32_t color = ((uint32_t(r) << 8) & 0xF800) | ((uint32_t(g) << 3) & 0x07E0) | ((uint32_t(b) >> 3) & 0x1F);
  ScriptStack_PushTyped(ctx, ST_COLOR, color);
}

void RunGetKey(ScriptContext* ctx) { ScriptStack_PushInt(ctx, MainTask_TakeLastKey()); }

tScreenCell* CellAt(int32_t line, int32_t column) {
  TextScreenState& s = TextScreen;
  line = Clamp(line, 0, s.lines - 1);
  column = Clamp(column, 0, s.columns - 1);
  int32_t index = line * s.columns + column;
  return index < TEXT_SCREEN_CELLS ? &s.cells[index] : nullptr;
}

// Member numbers follow the order of kCellMembers in ScriptCompileTscreen; both switches and that
// table have to change together.
void PushCellMember(ScriptContext* ctx, const tScreenCell* cell, int member) {
  switch (member) {
    case 0: ScriptStack_PushTyped(ctx, ST_BYTE, cell->bChar); break;
    case 1: ScriptStack_PushTyped(ctx, ST_BYTE, cell->bFlags); break;
    case 2: ScriptStack_PushTyped(ctx, ST_BYTE, cell->bFontNr); break;
    case 3: ScriptStack_PushTyped(ctx, ST_BYTE, cell->bZoom); break;
    case 4: ScriptStack_PushTyped(ctx, ST_WORD, cell->fg_color); break;
    default: ScriptStack_PushTyped(ctx, ST_WORD, cell->bg_color); break;
  }
}

// Values are cut to the field's width, so 300 stored in a byte field becomes 44.
void StoreCellMember(tScreenCell* cell, int member, int32_t v) {
  switch (member) {
    case 0: cell->bChar = uint8_t(v); break;
    case 1: cell->bFlags = uint8_t(v); break;
    case 2: cell->bFontNr = uint8_t(v); break;
    case 3: cell->bZoom = uint8_t(v); break;
    case 4: cell->fg_color = uint16_t(v); break;
    default: cell->bg_color = uint16_t(v); break;
  }
}

// Reads a second operand byte, the cell selector: 0 to 5 picks one field, a larger value (the
// compiler emits 0xFF) the whole cell. The column is on top of the line, and for a write the new
// value lies beneath both.
void CellAccess(ScriptContext* ctx, bool write) {
  int member = ScriptVm_Operand(ctx)[0];
  ctx->codePtr += 1;
  bool whole = member > 5;
  int32_t column = PopInt(ctx), line = PopInt(ctx);
  tScreenCell* cell = CellAt(line, column);
  if (!cell) return;
  if (!write) {
    if (!whole) {
      PushCellMember(ctx, cell, member);
      return;
    }
    // The struct is pushed first to get its storage, then filled from the cell.
    if (ScriptStack_PushStruct(ctx, ST_SCREENCELL, 0) != 0) return;
    ScriptStackCell* top = ScriptStack_Top(ctx);
    if (void* d = top ? ScriptSpace_Span(top->value.payload, sizeof(tScreenCell)) : nullptr)
      memcpy(d, cell, sizeof(tScreenCell));
    return;
  }
  ScriptStackCell* top = ScriptStack_Top(ctx);
  if (!top) {
    ScriptRaiseError(ctx, 101);
    return;
  }
  if (!whole) {
    StoreCellMember(cell, member, ScriptVal_AsInt(&top->value));
  } else {
    // A whole cell accepts only a screen-cell struct; another type raises error 11 and leaves the
    // cell untouched.
    const void* d = ScriptBaseType(top->value.type) == ST_SCREENCELL ? ScriptSpace_Span(top->value.payload, sizeof(tScreenCell)) : nullptr;
    if (!d) {
      ScriptRaiseError(ctx, ERR_TYPE);
      return;
    }
    memcpy(cell, d, sizeof(tScreenCell));
  }
  ScriptVm_DropTop(ctx);
}

void RunTscreen(ScriptContext* ctx) {
  uint8_t sub = ScriptVm_Operand(ctx)[0];
  // Steps past the member byte before dispatching, so that CellAccess finds its selector at the
  // operand position.
  ctx->codePtr += 1;
  bool write = (sub & SCRIPT_SUBTOKEN_WRITE) != 0;
  int member = sub & 0x7F;
  TextScreenState& s = TextScreen;
  TextPanelRecord* panel = TextPanel_Current();
  if (member == 1) {
    CellAccess(ctx, write);
    return;
  }
  if (member >= 2 && member <= 4) {
    // Balances the stack for the five arguments compiled for these members.
    for (int i = 0; i < 5 && ctx->depth > 0; ++i) ScriptVm_DropTop(ctx);
    return;
  }
  if (member == 0 || member > 17) {
    ScriptRaiseError(ctx, ERR_UNKNOWN_MEMBER);
    return;
  }
  if (!write) {
    int32_t v = 0;
    switch (member) {
      case 5: v = s.cursorX; break;
      case 6: v = s.cursorY; break;
      case 7: v = s.cursorShape; break;
      // Members 8 and 9 hold the last valid index, not the size: an 80-column screen reads as 79.
      case 8: v = s.columns - 1; break;
      case 9: v = s.lines - 1; break;
      case 10: v = panel->scrollX; break;
      case 11: v = panel->scrollY; break;
      case 12: v = panel->visWidth; break;
      case 13: v = panel->visHeight; break;
      case 14: v = panel->cellWidth; break;
      case 15: v = panel->cellHeight; break;
      case 16: v = panel->modified[0] != 0; break;
      default: v = s.autoScroll; break;
    }
    ScriptStack_PushInt(ctx, v);
    return;
  }
  // The cursor position and the panel's measures can be read but not assigned.
  if (member == 5 || member == 6 || (member >= 12 && member <= 15)) {
    ScriptRaiseError(ctx, ERR_READ_ONLY);
    return;
  }
  int32_t v = PopInt(ctx);
  bool changed = false;
  switch (member) {
    case 7:
      changed = s.cursorShape != uint8_t(v);
      s.cursorShape = uint8_t(v);
      break;
    case 8: {
      // Turns the last index back into a count, 79 becoming 80. Testing against 99 before adding
      // keeps the largest integer from overflowing.
      int32_t columns = Clamp(v < 99 ? v + 1 : 100, 1, 100);
      changed = columns != s.columns;
      s.columns = uint16_t(columns);
      // A wider screen may have to give up lines so that lines times columns still fits the cell
      // array. Cells are not rearranged, so existing text appears at other positions after a width
      // change.
      if (s.lines > TEXT_SCREEN_CELLS / columns) s.lines = uint16_t(TEXT_SCREEN_CELLS / columns);
      break;
    }
    case 9: {
      // Brings the width into 1 to 100 first, as it is the divisor of the line limit below.
      int32_t columns = Clamp(s.columns, 1, 100);
      s.columns = uint16_t(columns);
      int32_t lines = Clamp(v < TEXT_SCREEN_CELLS ? v + 1 : TEXT_SCREEN_CELLS, 1, TEXT_SCREEN_CELLS / columns);
      changed = lines != s.lines;
      s.lines = uint16_t(lines);
      break;
    }
    case 10:
      changed = panel->scrollX != v;
      panel->scrollX = v;
      break;
    case 11:
      changed = panel->scrollY != v;
      panel->scrollY = v;
      break;
    // Stores nothing: a non-zero value just requests a redraw, which a script can use after cell
    // writes, since CellAccess requests none.
    case 16: changed = v != 0; break;
    default: s.autoScroll = v != 0; break;
  }
  if (changed) InvalidateTextScreens();
}

}  // namespace

// Blanks with the current colours but keeps each cell's flags, font and zoom. Returns 0 when the
// cells already looked that way, which spares a redraw.
int TextScr_ClearLine(TextScreenState* s, int firstColumn, int line) {
  if (firstColumn < 0 || line < 0) return 0;
  bool changed = false;
  for (int col = firstColumn; col < s->columns; ++col) {
    int index = line * s->columns + col;
    if (index >= TEXT_SCREEN_CELLS) break;
    tScreenCell& c = s->cells[index];
    if (c.bChar != ' ' || c.fg_color != s->fgColor || c.bg_color != s->bgColor) changed = true;
    c.bChar = ' ';
    c.fg_color = s->fgColor;
    c.bg_color = s->bgColor;
  }
  return changed;
}

int TextScr_Clear(TextScreenState* s) {
  bool changed = false;
  // Covers 100 lines whatever the current height, so text below the visible part goes too;
  // TextScr_ClearLine stops at the end of the array.
  for (int line = 0; line < 100; ++line) changed |= TextScr_ClearLine(s, 0, line) != 0;
  s->cursorX = 0;
  s->cursorY = 0;
  return changed;
}

int TextScr_ScrollUp(TextScreenState* s) {
  int columns = s->columns, lines = s->lines;
  if (lines < 1 || columns < 1) return 0;
  int moved = (lines - 1) * columns;
  // Keeps the source range, which starts one line in, inside the array.
  if (moved + columns > TEXT_SCREEN_CELLS) moved = TEXT_SCREEN_CELLS - columns;
  if (moved > 0) memmove(&s->cells[0], &s->cells[columns], size_t(moved) * sizeof(tScreenCell));
  TextScr_ClearLine(s, 0, lines - 1);
  return 1;
}

int TextScr_PutChar(TextScreenState* s, char c) {
  int changed = 0;
  if (s->autoScroll && s->cursorY >= s->lines) {
    changed |= TextScr_ScrollUp(s);
    s->cursorY = s->lines - 1;
    s->cursorX = 0;
  }
  if (c == '\n') {
    s->cursorX = 0;
    // The limit is 99, not the screen height. Without auto-scroll the cursor can thus go below the
    // last line, where characters are dropped.
    if (s->cursorY < 99) ++s->cursorY;
    else if (s->autoScroll) changed |= TextScr_ScrollUp(s);
    return changed;
  }
  if (c == '\r') {
    s->cursorX = 0;
    return changed;
  }
  if (s->cursorX >= 0 && s->cursorY >= 0 && s->cursorX < s->columns && s->cursorY < s->lines) {
    int index = s->cursorY * s->columns + s->cursorX;
    if (index < TEXT_SCREEN_CELLS) {
      tScreenCell& cell = s->cells[index];
      uint8_t ch = uint8_t(c);
      if (cell.bChar != ch || cell.fg_color != s->fgColor || cell.bg_color != s->bgColor) changed = 1;
      cell.bChar = ch;
      cell.fg_color = s->fgColor;
      cell.bg_color = s->bgColor;
    }
    // The cursor moves on even when the cell lay beyond the array, and may stop one line below the
    // screen, the state the scroll test at the top looks for.
    if (++s->cursorX >= s->columns) {
      s->cursorX = 0;
      if (s->cursorY < s->lines) ++s->cursorY;
    }
  }
  return changed;
}

// The indexes are the opcodes in the bytecode; 0xAA, 0xA8, 0xA3 and 0xDD are repeated as literals
// in the compile functions below.
void ScriptConsole_Register(ScriptRunHandler* t) {
  t[0xAA] = RunPrint;
  t[0xA1] = RunCls;
  t[0xA2] = RunClrEol;
  t[0xA8] = RunGotoXY;
  t[0xA3] = RunSetColor;
  t[0xB3] = RunRgb;
  t[0xDA] = RunGetKey;
  t[0xDD] = RunTscreen;
}

namespace {

// An optional "()" behind a keyword without arguments.
int SkipEmptyParentheses(ParseContext* c) {
  ScriptSkipBlanks(c);
  // The parentheses may be left out, but once opened they must be empty, else error 5.
  if (*c->cursor != '(') return 0;
  ++c->cursor;
  ScriptSkipBlanks(c);
  if (*c->cursor != ')') return 5;
  ++c->cursor;
  return 0;
}

// "(" a "," b ")" with both expressions compiled in order; arguments may span lines.
int CompileTwoArguments(ParseContext* c) {
  ScriptSkipBlanks(c);
  if (*c->cursor != '(') return 4;
  ++c->cursor;
  // The first argument ends up beneath the second, the order RunGotoXY and RunSetColor rely on.
  if (CompileExpr(c, SCF_MULTILINE)) return c->error;
  ScriptSkipSpace(c);
  if (*c->cursor != ',') return 31;
  ++c->cursor;
  if (CompileExpr(c, SCF_MULTILINE)) return c->error;
  ScriptSkipSpace(c);
  if (*c->cursor != ')') return 5;
  ++c->cursor;
  return 0;
}

}  // namespace

int ScriptCompilePrint(ParseContext* c, const ScriptKeywordRow*) {
  const char* starts[SCRIPT_MAX_CALL_ARGS];
  int lines[SCRIPT_MAX_CALL_ARGS];
  int count = 0;
  if (int err = CollectCallArguments(c, 0, SCRIPT_MAX_CALL_ARGS, &count, starts, lines)) return err;
  if (CompileCallArguments(c, count, 0, nullptr, starts, lines)) return c->error;
  // The count goes on top of the values because RunPrint needs it first; 0 prints nothing.
  ScriptEmitPushInt(c->script, count);
  ScriptEmitOpcode(c->script, 0xAA);
  return c->error;
}

// Takes the opcode from the keyword row, so keywords without arguments can share this function.
int ScriptCompileCls(ParseContext* c, const ScriptKeywordRow* row) {
  if (int err = SkipEmptyParentheses(c)) return err;
  ScriptEmitOpcode(c->script, int(row->token));
  return c->error;
}

int ScriptCompileGotoXY(ParseContext* c, const ScriptKeywordRow*) {
  if (int err = CompileTwoArguments(c)) return err;
  ScriptEmitOpcode(c->script, 0xA8);
  return c->error;
}

int ScriptCompileSetColor(ParseContext* c, const ScriptKeywordRow*) {
  if (int err = CompileTwoArguments(c)) return err;
  ScriptEmitOpcode(c->script, 0xA3);
  return c->error;
}


// Emits 0xDD, a member byte and, for cells, a selector byte: reading fg_color of a cell gives
// 0xDD, 1, 4 after its indexes. RunTscreen and CellAccess must consume exactly these bytes.
int ScriptCompileTscreen(ParseContext* c, const ScriptKeywordRow*) {
  static const char* const kCellMembers[] = {"bChar", "bFlags", "bFontNr", "bZoom", "fg_color", "bg_color"};
  if (ScriptKwPathDepth < 2 || !ScriptKwPath[1].row) return 2;
  const ScriptKeywordPathRecord& member = ScriptKwPath[1];
  int mode = ScriptComp.callMode;
  uint32_t sub = member.row->token & 0x7F;
  if (sub >= 2 && sub <= 4) {
    // fill, frame and scroll: five arguments, which the run time only removes (the text screen has no
    // rectangle operations); scroll also gives a value, 0.
    bool gives = (member.row->usage & SKU_VALUE) != 0;
    if (mode == 1) return 104;
    if (mode == 0 && !gives) return 105;
    if (mode != 0 && mode != 2) return 104;
    const char* starts[SCRIPT_MAX_CALL_ARGS];
    int lines[SCRIPT_MAX_CALL_ARGS];
    int count = 0;
    if (int err = CollectCallArguments(c, 0, SCRIPT_MAX_CALL_ARGS, &count, starts, lines)) return err;
    if (count < member.row->argCount) return 3;
    if (count > member.row->argCount) return 25;
    if (CompileCallArguments(c, count, 0, nullptr, starts, lines)) return c->error;
    ScriptEmitOpcode(c->script, 0xDD);
    ScriptEmitByte(c->script, int(sub));
    // The run time pushes no result for these members, so an expression gets its value from this
    // separate push.
    if (mode == 0) ScriptEmitPushInt(c->script, 0);
    return c->error;
  }
  if (mode == 2) return 106;
  if (mode != 0 && mode != 1) return 104;
  // Bits 16 to 19 of usage hold the number of indexes required: 0x20000 means two.
  int wanted = int((member.row->usage >> 16) & 0xF);
  if (member.indexCount != wanted) return 21;
  // -1 means no selector byte is emitted; member 1 without a field name selects the whole cell
  // with 0xFF.
  int selector = -1;
  if (sub == 1) {
    selector = 0xFF;
    if (member.freeName[0]) {
      selector = -1;
      for (int i = 0; i < 6; ++i)
        if (strcmp(member.freeName, kCellMembers[i]) == 0) selector = i;
      if (selector < 0) return 19;
    }
  }
  if (mode == 1) {
    ScriptSkipBlanks(c);
    if (*c->cursor != '=') return 34;
    ++c->cursor;
    // The assigned value is compiled before the indexes, which leaves them on top for CellAccess
    // to pop first.
    if (CompileExpr(c, 0)) return c->error;
  }
  if (ScriptCompileExprList(c, &member)) return c->error;
  ScriptEmitOpcode(c->script, 0xDD);
  ScriptEmitByte(c->script, int(sub | (mode == 1 ? SCRIPT_SUBTOKEN_WRITE : 0)));
  if (selector >= 0) ScriptEmitByte(c->script, selector);
  return c->error;
}
