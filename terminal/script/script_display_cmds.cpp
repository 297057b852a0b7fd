/*
 * Gives scripts access to the display: keyword tables name the members, the compile functions turn
 * an access into bytecode, and the run functions carry it out on page, diagram and display
 * variables. Plain members become 0xD8 with one token byte, read by Display_Run; variables,
 * diagram, array and elements become 0xD9 with a length byte, read by Display_RunNamed. Operands
 * travel on the script's stack, so compiler and run side must agree on their order.
 * Display_EncodeCallPath builds the same 0xD9 forms for calls made from the display, so a changed
 * byte layout has to be changed there too.
 */
#include "terminal/script/script_display_cmds.h"
#include "terminal/script/script_value_ops.h"

#include <cstdio>
#include <cstring>

#include "terminal/core/app_data.h"
#include "terminal/core/charset.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/float_to_int.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/display/diagram.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/lcd_driver.h"
#include "terminal/display/line_components.h"
#include "terminal/display/line_focus.h"
#include "terminal/display/page_state.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/display_array.h"
#include "terminal/script/display_vars.h"
#include "terminal/script/script_math.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_vm.h"

namespace {
// The tokens stand in the bytecode with bit 7 as the write mark, so a member's number has to stay
// below 128 and be unique. The two write tokens for variables already contain that bit: 151 is 23
// + 128 and 152 is 24 + 128.
enum : int {
  kGotoPage = 2, kPageScan = 3, kPageName = 4, kExec = 10, kPageIndex = 5, kNumPages = 6, kRedraw = 9, kPixelsX = 11, kPixelsY = 12,
  kNight = 18, kDia = 21, kVarRead = 23, kVarComponentRead = 24, kUpdateDiagram = 28, kVarWrite = 151, kVarComponentWrite = 152,
  kPause = 1, kNumLines = 7, kRotation = 13, kFgColor = 14, kBgColor = 15, kMenuMode = 16, kMenuIndex = 17,
  kPage = 8, kElem = 19, kElemById = 20, kArr = 22, kEditMin = 25, kEditMax = 26, kGetVarDef = 27,
};
// The diagram's members and the components of its channels and scales.
enum : int {
  // These numbers go into the third operand byte of the 0xD9 diagram form, where bit 7 again marks
  // a write, so they too must stay below 128.
  kDiaClear = 50, kDiaRun = 51, kDiaReady = 52, kDiaChannel = 53, kDiaScale = 54, kDiaPoly = 55, kDiaUnixTime = 56, kDiaTimespan = 57,
  kDiaWidth = 58, kDiaHeight = 59, kDiaZoomFactor = 60, kDiaZoomOffset = 61,
};
// Channel, scale and polygon components share one byte and one run of numbers. DiaCompile
// recognises draw by its number alone, and DiaRun accepts kCompMin to kCompSamples as a range, so
// neither overlap nor reordering is possible without changing both.
enum : int { kCompMin = 0, kCompMax = 1, kCompSamples = 2, kPolyDraw = 3, kPolyWidth = 4, kPolyColor = 5, kPolyText = 6 };
// The writable flag is what the compile functions and Display_EncodeCallPath test before an
// assignment; the value flag lets the latter accept a read.
constexpr uint32_t kRW = SKU_WRITABLE | SKU_VALUE;
}  // namespace

// Serves channels and scales alike, so n_samples also compiles behind a scale; DiaRun then raises
// 103, because a scale has no sample count. The row without a name ends the table.
const ScriptKeywordRow ScriptDiaComponentTable[] = {
    {"min", kCompMin, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 2, 0, "lower end of the range"},
    {"max", kCompMax, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 2, 0, "upper end of the range"},
    {"n_samples", kCompSamples, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 1, 0, "number of recorded samples"},
    {nullptr, SCRIPT_KW_END, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, 0, ""},
};

// No row yields a result, so using one inside an expression ends in error 2 in DiaCompile. The 16
// of draw is the largest number of arguments, not a fixed one.
const ScriptKeywordRow ScriptDiaPolyTable[] = {
    {"draw", kPolyDraw, nullptr, nullptr, 0, 16, 0, nullptr, nullptr, 0x0, 0, 0, "(points, count, width, colour, text) : draws a polygon"},
    {"width", kPolyWidth, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, SKU_WRITABLE, 1, 0, "line width"},
    {"color", kPolyColor, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, SKU_WRITABLE, 12, 0, "colour"},
    {"text", kPolyText, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, SKU_WRITABLE, 3, 0, "label"},
    {nullptr, SCRIPT_KW_END, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, 0, ""},
};

// Rows with a table of their own (ch, scale, poly) need an index and a component behind them; the
// remaining rows are complete by themselves. For the former the component's row, not the one here,
// decides whether a write or a read is allowed.
const ScriptKeywordRow ScriptDiaSubTable[] = {
    {"clear", kDiaClear, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0x0, 0, 0, "clears the curves"},
    {"run", kDiaRun, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 1, 0, "1: recording, 0: stopped"},
    {"ready", kDiaReady, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 1, 0, "1 when a sweep is complete"},
    {"ch", kDiaChannel, ScriptDiaComponentTable, nullptr, 0, 0, 1, nullptr, nullptr, kRW | SKU_INDEX_UNIT, 2, 0, "[0..11] a channel"},
    {"scale", kDiaScale, ScriptDiaComponentTable, nullptr, 0, 0, 1, nullptr, nullptr, kRW | SKU_INDEX_UNIT, 2, 0, "[1..5] a scale"},
    {"poly", kDiaPoly, ScriptDiaPolyTable, nullptr, 0, 0, 0, nullptr, nullptr, SKU_INDEX_UNIT, 0, 0, "[0..19] a polygon"},
    {"unix_time", kDiaUnixTime, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 10, 0, "time of the leftmost visible sample in seconds"},
    {"timespan_sec", kDiaTimespan, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 2, 0, "visible time span in seconds"},
    {"width_pixels", kDiaWidth, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 1, 0, "width of the curve area"},
    {"height_pixels", kDiaHeight, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 1, 0, "height of the curve area"},
    {"horz_zoom_factor", kDiaZoomFactor, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 2, 0, "time axis zoom, 0.01..100"},
    {"horz_zoom_offset", kDiaZoomOffset, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 2, 0, "time axis offset in seconds"},
    {nullptr, SCRIPT_KW_END, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, 0, ""},
};

// Rows with one argument are called with parentheses, the others are read or assigned like
// variables. Display_Compile sends dia, page, elem, elem_by_id and arr to compilers of their own;
// each remaining row needs a matching case in Display_Run. The display's call code also compares a
// keyword's table pointer with this table to recognise the display group.
const ScriptKeywordRow ScriptDisplaySubTable[] = {
    {"goto_page", kGotoPage, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x0, 0, 0, "(page number or name) : switches to that page"},
    {"exec", kExec, nullptr, nullptr, 0, 1, 1, nullptr, nullptr, SKU_VALUE, 1, 0, "(commands) : runs display-interpreter commands"},
    {"page_scan", kPageScan, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 1, 0, "automatic page-scan interval in 100 ms"},
    {"page_name", kPageName, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 3, 0, "name of the current page"},
    {"page_index", kPageIndex, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 1, 0, "number of the current page"},
    {"num_pages", kNumPages, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 1, 0, "number of pages of the application"},
    {"redraw", kRedraw, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 1, 0, "1: redraw the page, -n: redraw line n"},
    {"pixels_x", kPixelsX, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 1, 0, "display width in pixels"},
    {"pixels_y", kPixelsY, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 1, 0, "display height in pixels"},
    {"dia", kDia, ScriptDiaSubTable, nullptr, 0, 0, 0, nullptr, nullptr, 0x0, 0, 0, "the diagram of the current page"},
    {"UpdateDiagram", kUpdateDiagram, nullptr, nullptr, 0, 1, 0, nullptr, nullptr, 0x0, 0, 0, "(request) : updates the diagram and redraws its channels"},
    {"night", kNight, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 1, 0, "night colours on (1) or off (0)"},
    {"pause", kPause, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 1, 0, "1: the display is paused"},
    {"num_lines", kNumLines, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 1, 0, "number of used lines of the current page"},
    {"rotation", kRotation, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 1, 0, "display rotation (always 0)"},
    {"fg_color", kFgColor, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 12, 0, "default foreground colour"},
    {"bg_color", kBgColor, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE, 12, 0, "default background colour"},
    {"menu_mode", kMenuMode, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 1, 0, "0: no selection, 1: line selected, 2: editing"},
    {"menu_index", kMenuIndex, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 1, 0, "the focused line"},
    {"page", kPage, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, SKU_VALUE | SKU_INDEX_UNIT, 0, 0, "[page number or name].xx : a property of a page"},
    {"elem", kElem, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW | SKU_INDEX_UNIT, 0, 0, "[line number or name].xx : a property of a display element"},
    {"elem_by_id", kElemById, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW | SKU_INDEX_UNIT, 0, 0, "[control id or id text].xx : a property of a display element"},
    {"arr", kArr, ScriptDisplayArrTable, nullptr, 0, 0, 1, nullptr, nullptr, kRW | 3 * SKU_INDEX_UNIT, 2, 0, "[row][column][component] : the display array"},
    {"GetVarDefinition", kGetVarDef, nullptr, nullptr, 0, 1, 1, nullptr, nullptr, SKU_VALUE, 0, 0, "(name or index) : pointer to a display variable's definition"},
    {"EditValueMin", kEditMin, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 10, 0, "lower limit of the value edited on the display"},
    {"EditValueMax", kEditMax, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 10, 0, "upper limit of the value edited on the display"},
    {nullptr, SCRIPT_KW_END, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, 0, ""},
};

namespace {
// A bare array variable as a whole argument.
bool IsArrayName(ParseContext* c, const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  char name[64];
  int n = 0;
  // An argument that starts with a digit, a sign, a quote or a parenthesis is an expression and
  // cannot be a bare name.
  if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '_')) return false;
  // A name longer than 63 characters stops here with an identifier character still at p, so the
  // delimiter test below turns it down instead of looking up a shortened name.
  while (n < 63 && ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_'))
    name[n++] = *p++;
  name[n] = 0;
  while (*p == ' ' || *p == '\t') ++p;
  // Only a name that fills the whole argument counts: "pts," and "pts)" pass, while "pts[2]" and
  // "pts + 1" are compiled as ordinary values.
  if (*p != ',' && *p != ')') return false;
  uint32_t type = 0;
  int32_t ref = 0;
  // This is only a question about the name. The cursor is put back, so that the argument can still
  // be compiled from its start.
  const char* saved = c->cursor;
  int found = ScriptVariableType(c, name, &type, &ref);
  c->cursor = saved;
  return found == 1 && (type & STF_ARRAY);
}

// display.dia.member, display.dia.ch[n].min and the like: the index, then for a write the value, then
// 0xD9, the length, the dia token, the member (bit 7 for a write) and the component byte.
int DiaCompile(ParseContext* c, int mode) {
  ScriptContext* ctx = c->script;
  // Level 0 of the path is the display keyword, level 1 dia, level 2 the member and level 3 the
  // component of a channel, scale or polygon.
  if (ScriptKwPathDepth < 3 || !ScriptKwPath[2].row) return 18;
  const ScriptKeywordRow* member = ScriptKwPath[2].row;
  const ScriptKeywordRow* leaf = member;
  int component = 0;
  if (member->subTable) {
    if (ScriptKwPathDepth < 4 || !ScriptKwPath[3].row) return 18;
    leaf = ScriptKwPath[3].row;
    // For members without components this byte stays 0; it is emitted nevertheless, since the run
    // side expects the diagram form to have a fixed length of 4.
    component = int(leaf->token);
    if (ScriptKwPath[2].indexCount < 1) return 21;
    // The index is compiled before anything else and so lies deepest on the stack. DiaRun and
    // PolyDraw rely on this when they take the value or the arguments first and the index last.
    if (ScriptCompileExprList(c, &ScriptKwPath[2])) return c->error;
    if (component == kPolyDraw) {
      // Any number of arguments; arrays are passed by reference, then the count.
      const char* starts[SCRIPT_MAX_CALL_ARGS];
      int lines[SCRIPT_MAX_CALL_ARGS];
      int count = 0;
      if (int err = CollectCallArguments(c, 0x11, 16, &count, starts, lines)) return err;
      const char* after = c->cursor;
      // Bit i stands for argument i. For draw(pts, 5, 2), with pts an array, the mask is 1: the
      // array goes by reference and both numbers by value.
      uint32_t byRef = 0;
      for (int i = 0; i < count; ++i)
        if (IsArrayName(c, starts[i])) byRef |= 1u << i;
      if (count && CompileCallArguments(c, count, byRef, nullptr, starts, lines)) return c->error;
      // Compiling the arguments moves the cursor to their texts, so it is set back behind the
      // closing parenthesis found while collecting them.
      c->cursor = after;
      // The count is pushed last and lies on top, because PolyDraw must know it before it can find
      // the index below the arguments.
      ScriptEmitPushInt(ctx, count);
    }
  }
  // Mode 1 is an assignment, mode 0 a use inside an expression, and mode 2 a statement of its own.
  if (mode == 1) {
    if (!(leaf->usage & SKU_WRITABLE)) return 104;
    ScriptSkipBlanks(c);
    if (*c->cursor != '=') return 34;
    ++c->cursor;
    if (CompileExpr(c, 0)) return c->error;
  }
  // An expression needs exactly one result on the stack, so clear and the polygon rows are refused
  // here.
  if (mode == 0 && leaf->resultCount != 1) return 2;
  // For ch[2].max = 5 the code pushes 2, then 5, and then emits 0xD9, 4, 21, 181, 1: the 4 counts
  // itself and the three bytes behind it, 181 is member 53 with bit 7 set, and 1 is the component
  // max.
  ScriptEmitOpcode(ctx, 0xD9);
  ScriptEmitByte(ctx, 4);
  ScriptEmitByte(ctx, kDia);
  ScriptEmitByte(ctx, int(member->token & 0x7F) | (mode == 1 ? SCRIPT_SUBTOKEN_WRITE : 0));
  ScriptEmitByte(ctx, component);
  // A statement has no use for the result; without the drop each execution would leave one more
  // cell on the stack.
  if (mode == 2 && leaf->resultCount > 0) ScriptEmitDrop(ctx, leaf->resultCount);
  return c->error;
}
}  // namespace

// Compiles one access to the display group from the path in ScriptKwPath. A path of one level is a
// display variable or an inline display expression; otherwise the second level's token selects a
// special compiler or the short 0xD8 form. Arguments and assigned values are compiled before the
// opcode, so they are on the stack when it runs. The result is 0 or an error code.
int Display_Compile(ParseContext* c, const ScriptKeywordRow*) {
  int mode = ScriptComp.callMode;
  if (mode < 0 || mode > 2) return 104;
  ScriptContext* ctx = c->script;
  if (ScriptKwPathDepth < 2 || !ScriptKwPath[1].row) {
    // A display variable by name.
    const char* name = ScriptKwPath[0].freeName;
    if (!name[0]) return 18;
    // A lower-case name that is no display variable: an expression of the display language.
    if (name[0] >= 'a' && name[0] <= 'z' && VAR_FindByName(name) < 0) return DisplayInline_Compile(c, mode);
    // An optional component: display.Name.xy. The statement compiler sees no '=' behind the name
    // then, so a statement with a component is a write when one follows.
    const char* at = c->cursor;
    // The component is read on a copy of the cursor, which is taken over only if one was found;
    // anything else behind the name is left to the surrounding parser.
    uint16_t component = ReadVarComponentCode(&at);
    if (component) c->cursor = at;
    bool assigned = false;
    if (mode != 0) {
      ScriptSkipBlanks(c);
      // A second '=' makes it a comparison, which must not be taken for an assignment.
      assigned = c->cursor[0] == '=' && c->cursor[1] != '=';
    }
    if (mode == 1 && !assigned) return 34;
    // A variable's name alone, as a statement, would have no effect and is refused with 18.
    if (mode == 2 && !assigned) return 18;
    if (assigned) {
      ++c->cursor;
      if (CompileExpr(c, 0)) return c->error;
    }
    int n = int(std::strlen(name));
    // The length counts itself, the token, the name and its zero: "Speed" gives 5 + 3 = 8, and
    // with a component's two bytes 10. Display_RunNamed advances by this number, so a wrong length
    // would make execution go on in the middle of the operand.
    ScriptEmitOpcode(ctx, 0xD9);
    // The length byte, the token, the component's two bytes, the name and its zero.
    ScriptEmitByte(ctx, n + 3 + (component ? 2 : 0));
    if (component) {
      ScriptEmitByte(ctx, assigned ? kVarComponentWrite : kVarComponentRead);
      // High byte first, the order in which Display_RunNamed puts the two characters together
      // again.
      ScriptEmitByte(ctx, component >> 8);
      ScriptEmitByte(ctx, component & 0xFF);
    } else {
      ScriptEmitByte(ctx, assigned ? kVarWrite : kVarRead);
    }
    ScriptEmitBytes(ctx, name, n);
    // Display_RunNamed reads the name as a terminated text and refuses the instruction if its last
    // byte is not zero.
    ScriptEmitByte(ctx, 0);
    return c->error;
  }
  const ScriptKeywordRow* row = ScriptKwPath[1].row;
  // These tokens have operands that do not fit the one-byte form, so they leave before the general
  // code below emits anything.
  if ((row->token & 0x7F) == kDia) return DiaCompile(c, mode);
  if ((row->token & 0x7F) == kElem || (row->token & 0x7F) == kElemById) return DisplayElem_Compile(c, mode);
  // Page properties can only be read, so an assignment is refused here, before the element
  // compiler shared with elem sees it.
  if ((row->token & 0x7F) == kPage) return mode == 1 ? 104 : DisplayElem_Compile(c, mode);
  if ((row->token & 0x7F) == kArr) return DisplayArr_Compile(c, mode);
  if (row->argCount > 0) {
    const char* starts[SCRIPT_MAX_CALL_ARGS];
    int lines[SCRIPT_MAX_CALL_ARGS];
    int count = 0;
    if (int err = CollectCallArguments(c, 0x11, row->argCount, &count, starts, lines)) return err;
    // The collector only enforces the upper limit, so too few arguments, such as goto_page(), are
    // caught here.
    if (count != row->argCount) return 3;
    const char* after = c->cursor;
    if (CompileCallArguments(c, count, 0, nullptr, starts, lines)) return c->error;
    c->cursor = after;
  }
  if (mode == 1) {
    if (!(row->usage & SKU_WRITABLE)) return 104;
    ScriptSkipBlanks(c);
    if (*c->cursor != '=') return 34;
    ++c->cursor;
    if (CompileExpr(c, 0)) return c->error;
  }
  if (mode == 0 && row->resultCount != 1) return 2;
  // For night = 1 the code pushes 1 and emits 0xD8 and 146, which is token 18 with bit 7 set.
  ScriptEmitOpcode(ctx, 0xD8);
  ScriptEmitByte(ctx, int(row->token & 0x7F) | (mode == 1 ? SCRIPT_SUBTOKEN_WRITE : 0));
  // A statement such as exec("...") ignores the result, which has to leave the stack again.
  if (mode == 2 && row->resultCount > 0) ScriptEmitDrop(ctx, row->resultCount);
  return c->error;
}

namespace {

// Takes a page number or name from the stack and switches at once if possible, otherwise by a
// request. Another type of argument raises 11, while an unknown name, a number out of range or the
// current page ends without an error.
void GotoPage(ScriptContext* ctx) {
  const ScriptStackCell* top = ScriptStack_Top(ctx);
  if (!top) {
    ScriptRaiseError(ctx, 101);
    return;
  }
  uint32_t type = ScriptBaseType(top->value.type) & 0xFF;
  int page = -1;
  if (type == ST_INT) {
    page = int32_t(top->value.payload);
  } else if (type == ST_STRING) {
    // The text belongs to the stack cell, so the lookup is done before the cell is dropped.
    const char* name = ScriptVal_Text(&top->value);
    page = APPL_FindPageByName(name ? name : "");
  } else {
    ScriptStack_Drop(ctx);
    ScriptRaiseError(ctx, 11);
    return;
  }
  ScriptStack_Drop(ctx);
  if (page < 0 || page >= APPL_GetPageCount() || page == CurrentPageNumber()) return;
  if (OfflineRendering || RunMode != 1) return;
  char reason[40];
  // Both entry points for calls from the display set caller code 13 in the context.
  if (ctx->call.callerCode == 13) {
    // Called from a display line, command line or reaction: the page whose text is being
    // interpreted stays until that text is done; the main task switches at its next pass.
    RequestPageSwitch(page, "script call from the display");
    return;
  }
  // The code address is made relative to the start of the code before it is turned into a line.
  // The operand has already been passed, so the address lies just behind this instruction.
  std::snprintf(reason, sizeof reason, "script line %d", CodeAddrToLine(ctx->codePtr - ctx->codeStart));
  SetPageSwitchReasonText(reason);
  // When the immediate switch does not succeed, the same page is requested for later, so the
  // script's wish is not lost.
  if (!SwitchToPage(16, page)) RequestPageSwitch(page, reason);
}

// display.GetVarDefinition(name or index): a raw pointer to the definition, null for an unknown name,
// the error value 17 for an index outside 0..254.
void GetVarDefinition(ScriptContext* ctx) {
  // Exactly one value replaces the argument in each normal case. An unknown name gives a null
  // pointer, whereas a bad index gives an error value without stopping the script, so a script can
  // tell the two apart.
  const ScriptStackCell* top = ScriptStack_Top(ctx);
  if (!top) {
    ScriptRaiseError(ctx, 101);
    return;
  }
  uint32_t type = ScriptBaseType(top->value.type) & 0xFF;
  int n = -1;
  if (type == ST_STRING) {
    const char* name = ScriptVal_Text(&top->value);
    n = VAR_FindByName(name ? name : "");
    // Indices above 254 cannot be addressed by the script; found by name, such a variable counts
    // as unknown.
    if (n > 254) n = -1;
    ScriptStack_Drop(ctx);
  } else {
    n = ScriptVal_AsInt(&top->value);
    ScriptStack_Drop(ctx);
    if (n < 0 || n > 254) {
      ScriptStack_PushTyped(ctx, ST_ERROR, 17);
      return;
    }
  }
  // The script receives an offset in its own address space instead of a native pointer; offset 0
  // is its null.
  uint32_t address = n < 0 ? 0 : ScriptSpace_OffsetOf(VAR_GetDef(n));
  ScriptStack_PushRawPointer(ctx, ST_DISPLAY_VARDEF, address, OWNER_UNKNOWN);
}

// Returns 0 for an empty stack without raising an error. A caller for whom 0 is a meaningful value
// has to test the stack first, as Display_Run does before a write.
int32_t PopInt(ScriptContext* ctx) {
  int32_t v = 0;
  const ScriptStackCell* top = ScriptStack_Top(ctx);
  if (top) v = ScriptVal_AsInt(&top->value);
  ScriptStack_Drop(ctx);
  return v;
}

// Unlike PopInt this raises 101 on an empty stack and leaves *v as it was, so the caller has to
// stop when it returns false.
bool PopDouble(ScriptContext* ctx, double* v) {
  const ScriptStackCell* top = ScriptStack_Top(ctx);
  if (!top) {
    ScriptRaiseError(ctx, 101);
    return false;
  }
  *v = ScriptVal_AsDouble(&top->value);
  ScriptStack_Drop(ctx);
  return true;
}

// Stores a new range end; true when it changed.
bool StoreFloat(float* field, double v) {
  // The comparison is made after narrowing to float. Compared as a double, 0.1 would differ from
  // the stored 0.1f, and a script assigning it in a loop would cause a redraw each time.
  float f = float(v);
  if (*field == f) return false;
  *field = f;
  return true;
}

// Grows the display array to at least the asked dimensions; all elements become 0.0 when it grows.
void FloatArray_Grow(FloatArray* a, int rows, int columns, int components) {
  // Nothing happens, and the contents stay, when the present size already holds the request in all
  // three dimensions.
  if (rows <= a->dim[0] && columns <= a->dim[1] && components <= a->dim[2]) return;
  // Each dimension takes the larger of the old and the asked size, so asking for more columns does
  // not cost rows.
  int r = rows > a->dim[0] ? rows : a->dim[0];
  int c = columns > a->dim[1] ? columns : a->dim[1];
  int k = components > a->dim[2] ? components : a->dim[2];
  // Over the element limit, components are cut to 4 first, then the columns if these were to grow,
  // else the rows. With 20 rows and 4 components, for instance, the columns end at the limit
  // divided by 80. The result can therefore be smaller than asked, and callers must look at the
  // dimensions afterwards.
  if (r * c * k > FLOAT_ARRAY_MAX_ELEMENTS) {
    if (k > 4) k = 4;
    if (r * c * k > FLOAT_ARRAY_MAX_ELEMENTS) {
      if (columns > a->dim[1]) c = FLOAT_ARRAY_MAX_ELEMENTS / (r * k);
      else r = FLOAT_ARRAY_MAX_ELEMENTS / (c * k);
    }
  }
  FloatArray_Init(a, r, c, k);
}

// One element of a script array of int, float or double.
double ArrayElement(const void* elements, uint32_t type, int32_t index) {
  // The value is copied bytewise, so the element's address needs no particular alignment. A type
  // other than double or float is read as a 32-bit int; the caller admits only these three.
  if (type == ST_DOUBLE) {
    double v;
    std::memcpy(&v, static_cast<const char*>(elements) + index * 8, 8);
    return v;
  }
  if (type == ST_FLOAT) {
    float v;
    std::memcpy(&v, static_cast<const char*>(elements) + index * 4, 4);
    return v;
  }
  int32_t v;
  std::memcpy(&v, static_cast<const char*>(elements) + index * 4, 4);
  return v;
}

// poly[n].draw(...): the points go into row n of the display array, the polygon record takes them.
void PolyDraw(ScriptContext* ctx, DiagramStruct* d) {
  // DiaCompile pushed the index, the arguments and then their count, so the count comes off first
  // and tells how deep the index lies.
  int32_t count = PopInt(ctx);
  // The count controls the reach into the stack and the number of cells dropped at the end, so an
  // impossible one is refused before it is used.
  if (count < 0 || count > SCRIPT_MAX_CALL_ARGS) {
    ScriptRaiseError(ctx, 101);
    return;
  }
  // Below count arguments lies the index: with three arguments it is the cell at depth 3, with
  // none the top cell.
  const ScriptStackCell* n_cell = ScriptStack_Top(ctx, count);
  int32_t n = n_cell ? ScriptVal_AsInt(&n_cell->value) : -1;
  bool valid = n >= 0 && n < DIA_POLYGONS;
  // Polygon n uses row n, so the array needs n + 1 rows. If it has to grow, the points already
  // stored for other polygons are set to 0.0 as well.
  if (valid && n >= DisplayArray.dim[0]) FloatArray_Grow(&DisplayArray, n + 1, 1, 4);
  // The growth may have been cut by the element limit, so the row is checked once more.
  if (valid && n >= DisplayArray.dim[0]) valid = false;
  // With a bad index poly stays null; the arguments are still walked and dropped, so the stack
  // ends up balanced without an error.
  DiagramPolygon* poly = valid ? &d->polygons[n] : nullptr;
  // Stays at -1 until points have really been copied, which separates "no usable array" from an
  // array with 0 points.
  int points = -1;
  bool afterArray = false;
  int pendingArray = -1;
  ScriptArrayArg arrays[1] = {};
  // Copies the waiting array into row n. A limit of 0 or more is the script's point count, a
  // negative one means the array's current length; both are cut to the allocated rows.
  auto copyPoints = [&](int limit) {
    const tArrayHeader* h = arrays[0].header;
    int32_t columns = h->size[1];
    int32_t total = h->size[0];
    int32_t m = limit >= 0 ? limit : h->len[0];
    if (m > total) m = total;
    if (m < 0) m = 0;
    uint32_t type = h->type & 0xFF;
    uint32_t element = type == ST_DOUBLE ? 8 : 4;
    // A data offset of 0 means that the elements follow directly behind the array's header.
    uint32_t data = h->data ? h->data : arrays[0].headerAt + uint32_t(sizeof(tArrayHeader));
    // A point needs an x and a y, so the array must have at least two columns.
    if (total <= 0 || columns < 2 || !poly) return;
    // Multiplied in 64 bits, so that a large array cannot wrap round to a small size and pass the
    // 32-bit check.
    uint64_t bytes = uint64_t(total) * uint64_t(columns) * element;
    if (bytes > 0xFFFFFFFFu) return;
    const void* elements = ScriptSpace_Span(data, uint32_t(bytes));
    if (!elements) return;
    if (m > DisplayArray.dim[1]) FloatArray_Grow(&DisplayArray, n + 1, m, 4);
    // If the growth was cut by the element limit, the surplus points are left out.
    if (m > DisplayArray.dim[1]) m = DisplayArray.dim[1];
    // The source is stored row after row, and columns beyond the second are skipped: with 3
    // columns, point 2 takes elements 6 and 7.
    for (int j = 0; j < m; ++j)
      for (int k = 0; k < 2; ++k)
        if (float* e = FloatArray_ElementAddress(&DisplayArray, n, j, k)) *e = float(ArrayElement(elements, type, j * columns + k));
    points = m;
  };
  // The meaning of an argument follows from its type and its place: an int directly behind an
  // array is the point count, any other int the line width, a text the label, a colour the colour.
  // In draw(pts, 5, 2) the 5 limits the points and the 2 is the width.
  for (int i = 0; i < count; ++i) {
    const ScriptStackCell* cell = ScriptStack_Top(ctx, i);
    if (!cell) break;
    uint32_t type = ScriptBaseType(cell->value.type) & 0xFF;
    ScriptArrayArg a = ScriptArrayOfCell(ctx, cell);
    if (a.isArray && a.header) {
      uint32_t et = a.header->type & 0xFF;
      if (et == ST_INT || et == ST_FLOAT || et == ST_DOUBLE) {
        // A second array before any count first completes the one still waiting. Both go to the
        // same row, so the later one overwrites the points it covers.
        if (pendingArray >= 0) copyPoints(-1);
        arrays[0] = a;
        pendingArray = i;
        afterArray = true;
        continue;
      }
    }
    if (type == ST_INT && afterArray) {
      copyPoints(ScriptVal_AsInt(&cell->value));
      // The array has been handled with its count; otherwise the call behind the loop would copy
      // it again at full length.
      pendingArray = -1;
    } else if (poly && type == ST_INT) {
      int w = ScriptVal_AsInt(&cell->value);
      // The record keeps the width in one byte, so a value outside 0 to 255 leaves the old width
      // in place.
      if (w >= 0 && w < 256) poly->width = uint8_t(w);
    } else if (poly && type == ST_STRING) {
      const char* t = ScriptVal_Text(&cell->value);
      STR_CopyN(poly->label, t ? t : "", 21);
    } else if (poly && type == ST_COLOR) {
      // The script's colours are 16-bit RGB565 values and are converted to the display's own
      // format.
      poly->colour = RGB565ToColor(uint32_t(ScriptVal_AsInt(&cell->value)) & 0xFFFF);
    }
    // Only the argument directly behind an array can be its count. In draw(pts, "A", 2) the text
    // comes between, so 2 is the width.
    afterArray = false;
  }
  // An array that got no count is copied here with its current length.
  if (pendingArray >= 0) copyPoints(-1);
  // The loop runs count + 1 times: the arguments and the index below them.
  for (int i = 0; i <= count; ++i) ScriptStack_Drop(ctx);
  if (!poly || points < 0) return;
  // The last point is inclusive: 5 points give 4, and 0 points give -1.
  int32_t last = points - 1;
  if (poly->row != n || poly->firstPoint != 0 || poly->lastPoint != last || !d->polygonsEnabled) {
    poly->row = n;
    poly->firstPoint = 0;
    poly->lastPoint = last;
    d->polygonsEnabled = 1;
    d->polygonsDirty = 1;
    d->redrawAll = 1;
  }
}

// Runs one diagram access; byte holds the member and the write bit. A write finds its value on top
// and, for channels, scales and polygons, the index below it. A read has to push exactly one
// result, which the compiler counts on.
void DiaRun(ScriptContext* ctx, int byte, int component) {
  bool write = byte & SCRIPT_SUBTOKEN_WRITE;
  int member = byte & 0x7F;
  DiagramStruct* d = &Diagram;
  if (member == kDiaPoly) {
    if (component == kPolyDraw) {
      PolyDraw(ctx, d);
      return;
    }
    // width, color and text are accepted and have no effect here.
    if (write) ScriptStack_Drop(ctx);
    // What remains is the polygon's index, which was compiled before the value.
    PopInt(ctx);
    return;
  }
  double v = 0;
  // The value is taken for every write before the member is known, so members that ignore a write
  // still leave the stack balanced.
  if (write && !PopDouble(ctx, &v)) return;
  if (member == kDiaChannel || member == kDiaScale) {
    int32_t n = PopInt(ctx);
    bool channel = member == kDiaChannel;
    // Channels count from 0, scales from 1, so scale[0] is treated as not valid.
    bool valid = channel ? (n >= 0 && n < DIA_CHANNELS) : (n >= 1 && n < DIA_SCALES);
    if (component < kCompMin || component > kCompSamples || (!channel && component == kCompSamples)) {
      ScriptRaiseError(ctx, 103);
      return;
    }
    // A read with a bad index yields 0 instead of an error, since the expression around it needs
    // its one result.
    if (!write) {
      if (component == kCompSamples) ScriptStack_PushInt(ctx, valid ? DiaBuffers[n].count : 0);
      else if (!valid) ScriptStack_PushFloatValue(ctx, 0.0);
      else if (channel) ScriptStack_PushFloatValue(ctx, component == kCompMin ? DiaChannels[n].min : DiaChannels[n].max);
      else ScriptStack_PushFloatValue(ctx, component == kCompMin ? d->scales[n].defMin : d->scales[n].defMax);
      return;
    }
    // A write with a bad index has no effect; value and index have already been taken off the
    // stack.
    if (!valid || component == kCompSamples) return;
    if (channel) {
      DiagramChannel* ch = &DiaChannels[n];
      if (StoreFloat(component == kCompMin ? &ch->min : &ch->max, v)) {
        ch->flags |= 1;
        d->redrawAll = 1;
      }
      return;
    }
    DiagramScale* s = &d->scales[n];
    if (StoreFloat(component == kCompMin ? &s->defMin : &s->defMax, v)) {
      s->scriptModified |= 1;
      s->needsRedraw = 1;
      // While bit 1 of the flags is clear, the range in use follows the range just set. When it is
      // set, only the default range changes and the current one is left alone.
      if (!(s->flags & 2)) {
        if (component == kCompMin) s->curMin = s->defMin;
        else s->curMax = s->defMax;
      }
      d->redrawAll = 1;
    }
    return;
  }
  const DiaRect& plot = d->stripRect[0];
  switch (member) {
    case kDiaClear:
      DIA_Clear(d);
      return;
    case kDiaRun:
      if (write) DIA_Run(d, v != 0 ? 1 : 0);
      else ScriptStack_PushInt(ctx, d->live ? 1 : 0);
      return;
    case kDiaReady:
      if (write) d->sweepDone = v != 0 ? 1 : 0;
      else ScriptStack_PushInt(ctx, d->sweepDone ? 1 : 0);
      return;
    case kDiaUnixTime: {
      double width = plot.x2 - plot.x1 + 1;
      // The width includes both edge pixels. With 400 pixels at 0.5 seconds each, the view spans
      // 200 seconds, here expressed in ticks.
      double spanTicks = width * DIA_SecondsPerPixel(d) * DIA_TICKS_PER_SECOND;
      if (!write) {
        double left = double(d->rightEdgeTime) - spanTicks;
        // The left edge can lie before tick 0, for instance shortly after the start; it is held at
        // 0, because a negative value does not fit the unsigned tick count.
        uint64_t ticks = left > 0 ? uint64_t(FloatToInt64(left)) : 0, us = 0;
        TIM_Ticks64ToTimeUs(&ticks, &us);
        ScriptStack_PushDouble(ctx, double(us) * 1e-6);
        return;
      }
      // The view starts at the given time: the diagram keeps its right edge, so that moves with it.
      uint64_t us = v > 0 ? uint64_t(FloatToInt64(v * 1e6)) : 0, ticks = 0, zero = 0, clockStartUs = 0;
      // Converting tick 0 gives the time at which the tick count began, the earliest time that can
      // be expressed in ticks.
      TIM_Ticks64ToTimeUs(&zero, &clockStartUs);
      if (us > clockStartUs) TIM_TimeUsToTicks64(&us, &ticks);   // before the clock started: its start
      uint64_t right = ticks + uint64_t(spanTicks > 0 ? spanTicks : 0);
      if (right != d->rightEdgeTime) {
        d->rightEdgeTime = right;
        d->redrawAll = 1;
      }
      // A view placed by time stands still: the additional offset is removed and recording display
      // is left, so run reads 0 afterwards.
      d->timeOffset = 0;
      d->live = 0;
      return;
    }
    // A write to the time span, the width or the height is accepted and has no effect; its value
    // was already taken off above.
    case kDiaTimespan:
      if (!write) ScriptStack_PushFloatValue(ctx, DIA_SecondsPerPixel(d) * (plot.x2 - plot.x1));
      return;
    case kDiaWidth:
      if (!write) ScriptStack_PushInt(ctx, plot.x2 - plot.x1);
      return;
    case kDiaHeight:
      if (!write) ScriptStack_PushInt(ctx, plot.y2 - plot.y1);
      return;
    case kDiaZoomFactor:
      if (!write) {
        ScriptStack_PushFloatValue(ctx, d->zoom);
      } else {
        // Limited before it is compared, so 250 is stored as 100, and writing 250 again changes
        // nothing and causes no redraw.
        v = v < 0.01 ? 0.01 : (v > 100 ? 100 : v);
        if (StoreFloat(&d->zoom, v)) d->redrawAll = 1;
      }
      return;
    case kDiaZoomOffset:
      if (!write) ScriptStack_PushFloatValue(ctx, d->timeOffset);
      else if (StoreFloat(&d->timeOffset, v)) d->redrawAll = 1;
      return;
    default:
      ScriptRaiseError(ctx, 103);
      return;
  }
}

}  // namespace

// Holds the argument of the script's latest UpdateDiagram call.
int32_t DiagramUpdateRequest = 0;
// Set to 0 or 1 by the script's pause member, whatever non-zero number the script writes.
int32_t DisplayPaused = 0;

// Runs the one-byte form 0xD8. On entry codePtr stands on the operand byte. Members with
// arguments, text or double values are handled first; what remains are int members, with a switch
// for writing and one for reading.
void Display_Run(ScriptContext* ctx) {
  if (!ScriptVm_HasOperand(ctx, 1)) {
    ScriptRaiseError(ctx, 102);
    return;
  }
  int byte = *ScriptVm_Operand(ctx);
  // Moved on before anything is done, so that each return below leaves codePtr at the next
  // instruction.
  ++ctx->codePtr;
  bool write = byte & SCRIPT_SUBTOKEN_WRITE;
  int token = byte & 0x7F;
  if (token == kGotoPage) {
    GotoPage(ctx);
    return;
  }
  if (token == kExec) {
    // The context's caller code: commands from inside a call that the display made are refused (121).
    const ScriptStackCell* top = ScriptStack_Top(ctx);
    if (!top) {
      ScriptRaiseError(ctx, 101);
      return;
    }
    // The command is copied out before its cell is dropped. A value that is not a string gives an
    // empty command, and a longer text is cut to the buffer.
    char text[256] = "";
    if ((ScriptBaseType(top->value.type) & 0xFF) == ST_STRING) STR_CopyN(text, ScriptVal_Text(&top->value), int(sizeof text));
    ScriptStack_Drop(ctx);
    int result = INTP_ExecCommandString(ctx->call.callerCode, text);
    if (result == 121) {
      ScriptRaiseError(ctx, 121);
      return;
    }
    ScriptStack_PushInt(ctx, result);
    return;
  }
  if (token == kGetVarDef) {
    GetVarDefinition(ctx);
    return;
  }
  if (token == kUpdateDiagram) {
    // The request is kept for the diagram; the curves and scales are drawn anew on the next pass.
    DiagramUpdateRequest = PopInt(ctx);
    Diagram.redrawAll = 1;
    // A negative line number means that the channel has no line on the page to mark.
    for (int i = 0; i < DIA_CHANNELS; ++i)
      if (Diagram.channelLine[i] >= 0) MarkLineForRedraw(Diagram.channelLine[i]);
    return;
  }
  if (token == kPageName && !write) {
    const EEP_PageDef* page = APPL_GetPage(CurrentPageNumber());
    char name[sizeof page->header.name + 1] = "";
    if (page) STR_CopyN(name, page->header.name, int(sizeof name));
    ScriptStack_PushString(ctx, name, 0);
    return;
  }
  // Handled apart from the int members below, whose way through PopInt would lose the fraction of
  // a limit.
  if (token == kEditMin || token == kEditMax) {
    double d = 0;
    if (!write) ScriptStack_PushDouble(ctx, EditValueLimit(token == kEditMax));
    else if (PopDouble(ctx, &d)) SetEditValueLimit(token == kEditMax, d);
    return;
  }
  if (write) {
    // PopInt would return 0 for an empty stack, and a member such as night would then be switched
    // off instead of the error being raised.
    if (!ScriptStack_Top(ctx)) {
      ScriptRaiseError(ctx, 101);
      return;
    }
    int32_t v = PopInt(ctx);
    switch (token) {
      case kPageScan:
        // Writing the interval already in force does not restart the timer, so a script that sets
        // it repeatedly does not keep putting off the next page.
        if (v != PageScanInterval()) {
          SetPageScanInterval(v < 0 ? 0 : v);
          RestartPageScanTimer();
        }
        return;
      case kRedraw:
        if (v == 1) RequestFullRedraw();
        else if (v <= 0 && v > -150) MarkLineForRedraw(-v);
        return;
      case kNight: SelectDayNightColors(v ? 1 : 0); return;
      case kPause: DisplayPaused = v ? 1 : 0; return;
      case kRotation: return;
      case kMenuMode:
        if (v != Page.editState) SetEditMode(v);
        return;
      case kMenuIndex:
        if (v != Page.selectedLine) FocusLine(v);
        return;
      // Known but read-only members give 91, unknown tokens 103. The compiler already refuses such
      // an assignment with 104.
      case kNumLines: case kFgColor: case kBgColor:
      case kPageName: case kPageIndex: case kNumPages: case kPixelsX: case kPixelsY: ScriptRaiseError(ctx, 91); return;
      default: ScriptRaiseError(ctx, 103); return;
    }
  }
  int32_t v = 0;
  switch (token) {
    case kPageScan: v = PageScanInterval(); break;
    case kPageIndex: v = CurrentPageNumber(); break;
    case kNumPages: v = APPL_GetPageCount(); break;
    // Reading redraw does not give back the number written, but 1 once the page has been drawn
    // completely.
    case kRedraw: v = PageDrawnCompletely() ? 1 : 0; break;
    case kPixelsX: v = LcdState.width; break;
    case kPixelsY: v = LcdState.height; break;
    case kNight: v = DayNightMode() ? 1 : 0; break;
    case kPause: v = DisplayPaused; break;
    case kRotation: v = 0; break;
    case kMenuMode: v = Page.editState; break;
    case kMenuIndex: v = Page.selectedLine; break;
    case kNumLines:
      // Lines of other types do not count as used.
      for (const KlvCommand& k : Page.lines)
        if (k.cmd.type == LINE_DISPLAY || k.cmd.type == LINE_COMMAND || k.cmd.type == LINE_EVENT) ++v;
      break;
    case kFgColor: case kBgColor: {
      bool night = DayNightMode() != 0;
      tColor c = token == kFgColor ? (night ? Page.header.textColorNight : Page.header.textColorDay)
                                   : (night ? Page.header.bgColorNight : Page.header.bgColorDay);
      // The marker for transparent is passed on as it is; the other colours are converted to the
      // script's 16-bit form.
      ScriptStack_PushTyped(ctx, ST_COLOR, c == COLOR_TRANSPARENT ? c : ColorToRGB565(c));
      return;
    }
    default: ScriptRaiseError(ctx, 103); return;
  }
  ScriptStack_PushInt(ctx, v);
}

// Runs the long form 0xD9. The first operand byte is the length including itself, the second the
// token. Array and diagram have fixed lengths, 3 and 4; the others end in a zero-terminated name.
// Each form is checked against its length before codePtr moves past it.
void Display_RunNamed(ScriptContext* ctx) {
  if (!ScriptVm_HasOperand(ctx, 2)) {
    ScriptRaiseError(ctx, 102);
    return;
  }
  const uint8_t* op = ScriptVm_Operand(ctx);
  int length = op[0];
  if (op[1] == kArr) {
    if (length != 3 || !ScriptVm_HasOperand(ctx, 3)) {
      ScriptRaiseError(ctx, 102);
      return;
    }
    ctx->codePtr += 3;
    DisplayArr_Run(ctx, op[2]);
    return;
  }
  if (op[1] == kDia) {
    // The diagram's form ends in a component byte, not in a name.
    if (length != 4 || !ScriptVm_HasOperand(ctx, 4)) {
      ScriptRaiseError(ctx, 102);
      return;
    }
    ctx->codePtr += 4;
    DiaRun(ctx, op[2], op[3]);
    return;
  }
  // The shortest operand is length, token and the closing zero. The whole length must lie within
  // the code and end in zero, otherwise reading the name could run into the following
  // instructions.
  if (length < 3 || !ScriptVm_HasOperand(ctx, uint32_t(length)) || op[length - 1] != 0) {
    ScriptRaiseError(ctx, 102);
    return;
  }
  int token = op[1];
  uint16_t component = 0;
  const uint8_t* nameAt = op + 2;
  if (token == kVarComponentRead || token == kVarComponentWrite) {
    // With a component, two more bytes stand before the name, so the shortest operand grows from 3
    // to 5.
    if (length < 5) {
      ScriptRaiseError(ctx, 102);
      return;
    }
    component = uint16_t(op[2] << 8 | op[3]);
    nameAt = op + 4;
    // From here on the component alone tells the two forms apart, and only the plain read and
    // write tokens need handling.
    token = token == kVarComponentRead ? kVarRead : kVarWrite;
  }
  char name[64];
  STR_CopyN(name, reinterpret_cast<const char*>(nameAt), int(sizeof name));
  ctx->codePtr += uint32_t(length);
  // Element and page accesses use the same layout with a component's name in place of the
  // variable's. They have to be tried before the lookup, which would report that name as an
  // unknown variable.
  if (DisplayElem_RunNamed(ctx, token, op + 2)) return;
  int n = VAR_FindByName(name);
  if (n < 0 || n > 254) {
    // The value to write is still on the stack and has to go before the error is raised.
    if (token == kVarWrite) ScriptStack_Drop(ctx);
    ScriptRaiseError(ctx, 92);
    return;
  }
  if (token == kVarWrite) {
    const ScriptStackCell* top = ScriptStack_Top(ctx);
    if (!top) {
      ScriptRaiseError(ctx, 101);
      return;
    }
    uint32_t type = ScriptBaseType(top->value.type) & 0xFF;
    char text[256] = "";
    int valueType = 1;
    if (type == ST_STRING) {
      valueType = 3;
      STR_CopyN(text, ScriptVal_Text(&top->value), int(sizeof text));
    } else if (type == ST_FLOAT || type == ST_DOUBLE) {
      valueType = 2;
    }
    if (component) {
      int error = SetDisplayVarComponent(name, component, &top->value);
      // Dropped only after the call, because the value passed to it lies in this very cell.
      ScriptStack_Drop(ctx);
      if (error) ScriptRaiseError(ctx, error);
      return;
    }
    double d = ScriptVal_AsDouble(&top->value);
    // The variable gets both forms of the number: for 2.5 the double and the int made from it. The
    // component is 0 at this point, so the variable as a whole is assigned.
    int32_t i = valueType == 2 ? FloatToInt(d) : ScriptVal_AsInt(&top->value);
    AssignVarComponent(n, component, valueType, text, d, i);
    ScriptStack_Drop(ctx);
    return;
  }
  if (token != kVarRead) {
    ScriptRaiseError(ctx, 103);
    return;
  }
  if (component) {
    // Starts as a plain int 0, so the release below has a valid value to work on when the read
    // fails.
    ScriptValue value{ST_INT, 0};
    int error = GetDisplayVarComponent(name, component, &value);
    uint32_t t = ScriptBaseType(value.type) & 0xFF;
    if (error) ScriptRaiseError(ctx, error);
    else if (t == ST_STRING) ScriptStack_PushString(ctx, ScriptVal_Text(&value), 0);
    else if (t == ST_DOUBLE) ScriptStack_PushDouble(ctx, ScriptVal_DoubleOf(&value));
    else if (t == ST_FLOAT) ScriptStack_PushFloat(ctx, value.payload);
    else ScriptStack_PushInt(ctx, ScriptVal_AsInt(&value));
    // The value may hold a text, so it is released only after the push has read it.
    ScriptVal_Release(&value);
    return;
  }
  // The value as the display language reads it.
  char text[72];
  if (component) std::snprintf(text, sizeof text, "%s.%c%c", name, char(component >> 8), char(component & 0xFF));
  else STR_CopyN(text, name, int(sizeof text));
  // The script may itself have been called while the interpreter was evaluating a display line.
  // Its cursor and error code are therefore saved and put back, or that evaluation would go on in
  // the local text.
  const char* saved = IntpCursor;
  uint8_t savedError = IntpErrorCode;
  IntpCursor = text;
  IntpErrorCode = 0;
  int32_t i = CalcSum(0);
  uint32_t t = uint32_t(CalcSumType) & INTP_TYPE_MASK;
  double d = CalcSumDouble;
  IntpCursor = saved;
  IntpErrorCode = savedError;
  // The result type decides what is pushed: 3 gives a text, 2 and 10 a double. A type 6 value with
  // all 32 bits set becomes 4294967295.0 instead of -1.
  if (t == 3) {
    ScriptStack_PushString(ctx, CalcSumText, 0);
  } else if (t == 2 || t == 10) {
    // The variable's value as the terminal holds it: a float would keep only 24 bits of it.
    ScriptStack_PushDouble(ctx, d);
  } else if (t == 6 && uint32_t(i) > uint32_t(INT32_MAX)) {
    // An unsigned 32-bit value above the int's range: as the number it is, not as a negative int.
    ScriptStack_PushDouble(ctx, double(uint32_t(i)));
  } else {
    ScriptStack_PushInt(ctx, i);
  }
}

// Encodes a path read from a display text as the compiler would. Returns 0 when the instruction is
// complete, a positive error code, or -1 when the member takes the plain 0xD8 form, which the
// caller builds itself. valueBelow tells the caller to push an assigned value before the indices
// instead of after them.
int Display_EncodeCallPath(const DisplayCallPath& path, const char** cursor, bool write, uint8_t* code, int capacity,
                           int* length, bool* valueBelow, bool* hasValue) {
  *length = 0;
  *valueBelow = false;
  *hasValue = false;
  int n = 0;
  auto put = [&](int byte) {
    // Bytes beyond the capacity are counted but not stored, so one comparison in finish is enough
    // to detect a code that is too long.
    if (n < capacity) code[n] = uint8_t(byte);
    ++n;
  };
  auto finish = [&]() {
    if (n > capacity) return 28;
    *length = n;
    return 0;
  };
  // A leaf must be written or read as the compiled script could.
  auto usable = [&](const ScriptKeywordRow* leaf) {
    // A read-only member gives 91 for a write; a member without a value gives 28 for a read.
    if (write) return (leaf->usage & SKU_WRITABLE) ? 0 : 91;
    if (!(leaf->usage & SKU_VALUE) && leaf->resultCount != 1) return 28;
    *hasValue = true;
    return 0;
  };
  if (path.depth < 1 || path.depth > 4) return 28;
  if (path.indexCount[0]) return 21;
  if (path.depth == 1) {
    // display.Name and display.Name.xy: a display variable by name. Inline display expressions
    // (lower-case names of no variable) are the display's own and are not sent round through here.
    const char* name = path.freeName[0];
    if (!name || !name[0]) return 18;
    // Unlike Display_Compile, which hands an unknown lower-case name to the inline compiler, this
    // refuses each unknown name with 19.
    if (VAR_FindByName(name) < 0) return 19;
    uint16_t component = ReadVarComponentCode(cursor);
    int len = int(std::strlen(name));
    put(0xD9);
    // The same length as in Display_Compile: the name plus 3, and 2 more for a component.
    put(len + 3 + (component ? 2 : 0));
    if (component) {
      put(write ? kVarComponentWrite : kVarComponentRead);
      put(component >> 8);
      put(component & 0xFF);
    } else {
      put(write ? kVarWrite : kVarRead);
    }
    for (const char* s = name; *s; ++s) put(uint8_t(*s));
    put(0);
    *hasValue = !write;
    *valueBelow = true;
    return finish();
  }
  const ScriptKeywordRow* member = path.rows[1];
  int token = int(member->token & 0x7F);
  if (token == kDia) {
    // display.dia.member and display.dia.ch[n].min: the index, then the value; 0xD9 4 dia member comp.
    if (path.indexCount[1] || path.freeName[1]) return 21;
    if (path.depth < 3) return 18;
    const ScriptKeywordRow* sub = path.rows[2];
    const ScriptKeywordRow* leaf = sub;
    int component = 0;
    if (sub->subTable) {
      if (path.depth < 4) return 18;
      leaf = path.rows[3];
      component = int(leaf->token);
      // Exactly one index belongs to the channel, scale or polygon, and none to the component
      // behind it.
      if (path.indexCount[2] != 1 || path.indexCount[3]) return 21;
    } else if (path.indexCount[2]) {
      return 21;
    }
    if (int err = usable(leaf)) return err;
    put(0xD9);
    put(4);
    put(kDia);
    put(int(sub->token & 0x7F) | (write ? SCRIPT_SUBTOKEN_WRITE : 0));
    put(component);
    // valueBelow stays false here: DiaRun takes the value first, so it must lie above the index.
    return finish();
  }
  if (token == kArr) {
    // display.arr[r][c][k] and display.arr.n_rows: the indices, then the value; 0xD9 3 arr sub.
    const ScriptKeywordRow* leaf = member;
    int sub = DISPLAY_ARR_ELEMENT;
    if (path.depth >= 3) {
      leaf = path.rows[2];
      if (path.indexCount[1] || path.indexCount[2]) return 21;
      sub = int(leaf->token & 0x7F);
    } else if (path.indexCount[1] != 3) {
      return 21;
    }
    if (int err = usable(leaf)) return err;
    put(0xD9);
    put(3);
    put(kArr);
    put(sub | (write ? SCRIPT_SUBTOKEN_WRITE : 0));
    return finish();
  }
  if (token == kElem || token == kElemById || token == kPage) {
    // display.elem[sel].xx: the value, then the selector; 0xD9 n+3 token component-name.
    if (path.indexCount[1] != 1) return 21;
    const char* name = path.freeName[1];
    if (!name || !name[0]) return 18;
    // The flags of the member's own row decide, so a write to a page property ends in 91.
    if (int err = usable(member)) return err;
    int len = int(std::strlen(name));
    put(0xD9);
    // Length byte, token, name and zero: a component name of two characters gives 5.
    put(len + 3);
    put(token | (write ? SCRIPT_SUBTOKEN_WRITE : 0));
    for (const char* s = name; *s; ++s) put(uint8_t(*s));
    put(0);
    *valueBelow = true;
    return finish();
  }
  // What is left must be a member directly below display, since the one-byte form has no room for
  // a deeper level or a name.
  if (path.depth > 2 || path.freeName[1]) return 28;
  return -1;
}
