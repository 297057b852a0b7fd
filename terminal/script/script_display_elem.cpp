// The script's display elements (display.elem[...].xx, display.elem_by_id[...].xx), the global display
// array (display.arr), inline display-language expressions (display.expr...) and the group's reset.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "terminal/core/app_data.h"
#include "terminal/core/charset.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/display/button.h"
#include "terminal/display/display_colors.h"
#include "terminal/display/line_components.h"
#include "terminal/display/page_state.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/display_array.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_display_cmds.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_vkey_cmds.h"
#include "terminal/script/script_vm.h"

namespace {
// Sub-tokens of the 0xD9 instruction. The run code masks the token byte with 0x7F to separate it
// from the write flag, so a new number has to stay below 0x80.
constexpr int kPage = 8, kElem = 19, kElemById = 20, kArr = 22, kInlineRead = 29, kInlineWrite = 39;
// kArrRows, kArrColumns and kArrComps must stay consecutive and in this order: ArrRun uses sub -
// kArrRows as the index into the array's dim[], so 0x53 reads dim[1].
constexpr int kArrElement = DISPLAY_ARR_ELEMENT, kArrDim = 0x51, kArrRows = 0x52, kArrColumns = 0x53, kArrComps = 0x54;
constexpr int kMaxNameMessages = 20;
constexpr uint32_t kRW = SKU_WRITABLE | SKU_VALUE;

int NameMessages = 0;   // element-name-too-long messages logged since the last reset

// Kinds of element properties.
enum PropKind { PK_NONE, PK_INT16, PK_BYTE, PK_COLOR, PK_ZOOM, PK_STRING, PK_INT, PK_INDEX };

// Where a two-letter property lives and how its bytes are to be read. field points straight into
// the current page's data, so a store through it changes the page at once; kind decides the width
// and the conversion.
struct Prop {
  PropKind kind;
  int size;          // string fields: the room including the zero
  void* field;
};

// Maps a two-letter component to its storage on the given line. With a line out of range the kind
// is still found, so that a read can push a zero of the right type, but field then points to the
// single byte none8 (or is null): callers must not read or write through it unless the line is
// valid.
Prop Property(int line, const char* comp) {
  static uint8_t none8;
  bool valid = line >= 0 && line < MAX_COMMANDS_PER_PAGE;
  KlvCommand* k = valid ? &Page.lines[line] : nullptr;
  EEP_DisplDef* d = k ? &k->cmd.u.displ : nullptr;
  auto pick = [&](void* p) { return d ? p : static_cast<void*>(&none8); };
  // The length test lets is() compare just two characters; without it "xpos" would pass as "xp".
  if (std::strlen(comp) != 2) return {PK_NONE, 0, nullptr};
  auto is = [&](const char* c) { return comp[0] == c[0] && comp[1] == c[1]; };
  if (is("xp")) return {PK_INT16, 2, pick(d ? &d->x : nullptr)};
  if (is("yp")) return {PK_INT16, 2, pick(d ? &d->y : nullptr)};
  if (is("wp")) return {PK_INT16, 2, pick(d ? &d->width : nullptr)};
  if (is("hp")) return {PK_INT16, 2, pick(d ? &d->height : nullptr)};
  if (is("fn")) return {PK_BYTE, 1, pick(d ? &d->font : nullptr)};
  if (is("dm")) return {PK_BYTE, 1, pick(d ? &d->drawMode : nullptr)};
  if (is("fc")) return {PK_COLOR, 4, pick(d ? &d->fgColor : nullptr)};
  if (is("bc")) return {PK_COLOR, 4, pick(d ? &d->bgColor : nullptr)};
  if (is("b2")) return {PK_COLOR, 4, pick(d ? &d->bgColor2 : nullptr)};
  // Zoom is spread over two bytes, zoomX and zoomY, so field is the whole definition here and
  // PushProperty and StoreProperty reach the two bytes through their own pointer.
  if (is("zo")) return {PK_ZOOM, 1, pick(d)};
  if (is("ba")) return {PK_BYTE, 1, pick(d ? &d->base : nullptr)};
  if (is("ar")) return {PK_BYTE, 1, pick(d ? &d->access : nullptr)};
  if (is("fl")) return {PK_BYTE, 1, pick(d ? &d->flags : nullptr)};
  if (is("vi")) return {PK_BYTE, 1, pick(d ? &d->visible : nullptr)};
  // The run flags and the name belong to the line's command record, not to its display definition,
  // hence k instead of d.
  if (is("sf")) return {PK_BYTE, 1, pick(k ? &k->runFlags : nullptr)};
  if (is("na")) return {PK_STRING, int(sizeof k->cmd.name), pick(k ? k->cmd.name : nullptr)};
  if (is("vn")) return {PK_STRING, int(sizeof d->varName), pick(d ? d->varName : nullptr)};
  if (is("fs")) return {PK_STRING, int(sizeof d->format), pick(d ? d->format : nullptr)};
  // This is the same number that elem_by_id compares with an integer selector, so writing it
  // changes how the element is found afterwards.
  if (is("id")) return {PK_INT, 4, pick(valid ? &Page.lineId[line] : nullptr)};
  // The line number is the element's position and has no storage: PushProperty takes it from the
  // line, StoreProperty refuses it.
  if (is("nr")) return {PK_INDEX, 4, nullptr};
  return {PK_NONE, 0, nullptr};
}

// The range test has to come first, because callers pass -1 for "no element" and the array is
// indexed right after it.
bool IsDisplayLine(int n) { return n >= 0 && n < MAX_COMMANDS_PER_PAGE && Page.lines[n].cmd.type == LINE_DISPLAY; }

// The line a selector names, -1 when none. The selector cell stays on the stack.
int SelectLine(ScriptContext* ctx, const ScriptStackCell* sel, bool byId, bool* typeError) {
  uint32_t type = ScriptBaseType(sel->value.type) & 0xFF;
  *typeError = false;
  if (type == ST_INT || type == ST_BYTE || type == ST_WORD || type == ST_DWORD || type == ST_INT16) {
    int32_t v = ScriptVal_AsInt(&sel->value);
    // A plain number is taken as the line index without looking at the line's type; ElemRun checks
    // afterwards that it is a display line.
    if (!byId) return (v >= 0 && v < MAX_COMMANDS_PER_PAGE) ? v : -1;
    // With duplicate ids the lowest line wins.
    for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n)
      if (IsDisplayLine(n) && Page.lineId[n] == v) return n;
    return -1;
  }
  if (type != ST_STRING) {
    *typeError = true;
    return -1;
  }
  const char* name = ScriptVal_Text(&sel->value);
  if (!name) name = "";
  // A name beyond 20 characters counts as "no element", not as a script error: a read then gives
  // zero or empty text and a write does nothing. The message count keeps a script that does this
  // in a loop from flooding the log.
  if (std::strlen(name) > 20) {
    if (NameMessages < kMaxNameMessages) {
      ++NameMessages;
      LogMessage(LOG_ERROR, "Script: Display element name \"%.60s\" is too long (max. 20 chars)", name);
    }
    return -1;
  }
  (void)ctx;
  for (int n = 0; n < MAX_COMMANDS_PER_PAGE; ++n) {
    if (!IsDisplayLine(n)) continue;
    // With elem_by_id a string selector is compared with the element's id text, while an integer
    // selector is compared with Page.lineId.
    const char* own = byId ? Page.lines[n].cmd.u.displ.id : Page.lines[n].cmd.name;
    // Comparing 21 characters takes in the terminating zero of a 20-character name, so the match
    // is exact: "Speed" does not find "Speed2". The first matching line wins.
    if (std::strncmp(own, name, 21) == 0) return n;
  }
  return -1;
}

// A colour as the script sees it: RGB 5-6-5, the transparent colour kept.
uint32_t ScriptColor(tColor c) { return c == COLOR_TRANSPARENT ? COLOR_TRANSPARENT : ColorToRGB565(c); }
// Inverse of ScriptColor: the transparent colour passes unchanged, from other values the low 16
// bits are converted.
tColor DisplayColor(uint32_t v) { return v == COLOR_TRANSPARENT ? COLOR_TRANSPARENT : RGB565ToColor(v & 0xFFFF); }

// Pushes exactly one value whatever the kind and even when the element does not exist, because the
// compiled expression around it counts on one result. valid must be false when line is not a
// usable index.
void PushProperty(ScriptContext* ctx, int line, const Prop& p, bool valid) {
  EEP_DisplDef* d = valid ? &Page.lines[line].cmd.u.displ : nullptr;
  switch (p.kind) {
    case PK_INT16: {
      int16_t v = 0;
      if (valid) std::memcpy(&v, p.field, 2);
      ScriptStack_PushInt(ctx, v);
      return;
    }
    case PK_BYTE: ScriptStack_PushInt(ctx, valid ? *static_cast<uint8_t*>(p.field) : 0); return;
    case PK_INT: {
      int32_t v = 0;
      if (valid) std::memcpy(&v, p.field, 4);
      ScriptStack_PushInt(ctx, v);
      return;
    }
    case PK_INDEX: ScriptStack_PushInt(ctx, valid ? line : 0); return;
    case PK_COLOR: {
      tColor c = 0;
      if (valid) std::memcpy(&c, p.field, 4);
      ScriptStack_PushTyped(ctx, ST_COLOR, valid ? ScriptColor(c) : 0);
      return;
    }
    case PK_ZOOM:
      // Packs both zooms into one byte, x in the low half and y in the high half: zoomX 0x20 and
      // zoomY 0x30 give 0x32.
      ScriptStack_PushInt(ctx, d ? ((d->zoomX >> 4) & 0x0F) | (d->zoomY & 0xF0) : 0);
      return;
    case PK_STRING: {
      char text[MAX_FORMAT_STRING_LEN + 2] = "";
      // p.size counts the terminating zero, so the copy is bounded by the field's own room.
      if (valid) STR_CopyN(text, static_cast<const char*>(p.field), p.size);
      // The format string is kept in the display's own character set.
      ScriptStack_PushString(ctx, text, p.field == (d ? d->format : nullptr) ? (uint32_t(ceDOS) << 20) : 0);
      return;
    }
    case PK_NONE: ScriptStack_PushInt(ctx, 0); return;
  }
}

// Stores the value on top of the stack into the property; true when it changed.
bool StoreProperty(ScriptContext* ctx, int line, const Prop& p) {
  // The value is left on the stack for ElemRun to drop. The caller must have checked that the
  // stack is not empty and that line is a display line, since both are used here unchecked.
  const ScriptStackCell* top = ScriptStack_Top(ctx);
  EEP_DisplDef* d = &Page.lines[line].cmd.u.displ;
  int32_t v = ScriptVal_AsInt(&top->value);
  switch (p.kind) {
    case PK_INT16: {
      // A value the property cannot hold is refused with a word; the property keeps its value.
      if (v < INT16_MIN || v > INT16_MAX) {
        LogMessage(LOG_WARNING, "Script: %d is outside -32768..32767 for a display element's position or size, it stays",
                   int(v));
        return false;
      }
      int16_t old, now = int16_t(v);
      // The old value is read before the new one is written, because the result decides whether
      // the line is redrawn.
      std::memcpy(&old, p.field, 2);
      std::memcpy(p.field, &now, 2);
      return old != now;
    }
    case PK_BYTE: {
      uint8_t* f = static_cast<uint8_t*>(p.field);
      if (v < 0 || v > UINT8_MAX) {
        LogMessage(LOG_WARNING, "Script: %d is outside 0..255 for a display element's property, it stays %d", int(v), int(*f));
        return false;
      }
      uint8_t old = *f;
      *f = uint8_t(v);
      return old != *f;
    }
    case PK_INT: {
      int32_t old;
      std::memcpy(&old, p.field, 4);
      std::memcpy(p.field, &v, 4);
      return old != v;
    }
    case PK_COLOR: {
      tColor old;
      std::memcpy(&old, p.field, 4);
      uint32_t now = uint32_t(v) == COLOR_TRANSPARENT ? COLOR_TRANSPARENT : (uint32_t(v) & 0xFFFF);
      // The comparison is made in the script's 5-6-5 form. Writing back a colour that was just
      // read therefore leaves the stored colour as it is, without rounding it and without a
      // redraw.
      if (ScriptColor(old) == now) return false;
      tColor c = DisplayColor(now);
      std::memcpy(p.field, &c, 4);
      return true;
    }
    case PK_ZOOM: {
      // Reverse of the packing in PushProperty: 0x32 gives zoomX 0x20 and zoomY 0x30. Bits above
      // the low byte are ignored.
      uint8_t x = uint8_t((v & 0x0F) << 4), y = uint8_t(v & 0xF0);
      bool changed = x != d->zoomX || y != d->zoomY;
      d->zoomX = x;
      d->zoomY = y;
      return changed;
    }
    case PK_STRING: {
      char text[MAX_FORMAT_STRING_LEN + 2] = "";
      uint32_t type = top->value.type;
      // A value that is not a string has no text here and so empties the property.
      const char* src = (ScriptBaseType(type) & 0xFF) == ST_STRING ? ScriptVal_Text(&top->value) : nullptr;
      if (!src) src = "";
      int enc = int((type & STF_ENCODING) >> 20);
      // The format string is kept in the DOS character set, so text marked as ANSI or Unicode is
      // converted by way of code points. Text with another encoding mark, and the name and
      // variable name, are copied byte for byte.
      if (p.field == d->format && (enc == ceANSI || enc == ceUnicode)) {
        uint32_t points[MAX_FORMAT_STRING_LEN + 1];
        int n = STR_DecodeToUnicode(src, enc, points, nullptr, MAX_FORMAT_STRING_LEN);
        STR_EncodeFromUnicode(points, n, ceDOS, p.size, text);
      } else {
        STR_CopyN(text, src, p.size);
      }
      char* f = static_cast<char*>(p.field);
      if (std::strncmp(f, text, size_t(p.size)) == 0) return false;
      // Clearing the whole field first leaves no tail of a longer old text behind the new zero.
      std::memset(f, 0, size_t(p.size));
      STR_CopyN(f, text, p.size);
      return true;
    }
    case PK_INDEX: case PK_NONE: return false;
  }
  return false;
}

// Runs display.elem and display.elem_by_id. The selector is on top of the stack and, for a write,
// the value lies below it, as DisplayElem_Compile pushes them. Each path has to take its operands
// off, or later instructions would find the wrong cells.
void ElemRun(ScriptContext* ctx, int byte, const char* comp) {
  bool write = byte & SCRIPT_SUBTOKEN_WRITE;
  bool byId = (byte & 0x7F) == kElemById;
  const ScriptStackCell* sel = ScriptStack_Top(ctx);
  if (!sel) {
    ScriptRaiseError(ctx, 49);
    return;
  }
  bool typeError = false;
  // sel points into the stack cell, and the text of a name selector is reached through it, so the
  // line is looked up before the cell is dropped.
  int line = SelectLine(ctx, sel, byId, &typeError);
  ScriptStack_Drop(ctx);
  if (typeError) {
    // A failed write still has its value below the selector; it is dropped too, so that the stack
    // is balanced when the error is raised.
    if (write) ScriptStack_Drop(ctx);
    ScriptRaiseError(ctx, 11);
    return;
  }
  // Only display lines have properties.
  bool valid = IsDisplayLine(line);
  Prop p = Property(valid ? line : -1, comp);
  if (!write) {
    PushProperty(ctx, line, p, valid);
    return;
  }
  if (!ScriptStack_Top(ctx)) {
    ScriptRaiseError(ctx, 49);
    return;
  }
  // Storing an equal value marks nothing, so a script may assign the same property in each cycle
  // without causing a redraw. For a button line the button's own changed flag is set as well.
  if (valid && p.kind != PK_NONE && StoreProperty(ctx, line, p)) {
    MarkLineForRedraw(line);
    if (Page.lines[line].isButton)
      if (ButtonStruct* b = BTN_ForLine(line)) b->changed = 1;
  }
  ScriptStack_Drop(ctx);
}

// Runs the display.arr forms; byte is the array's own sub-token with the write flag. Operands are
// popped in the reverse of the order in which DisplayArr_Compile pushes them.
void ArrRun(ScriptContext* ctx, int byte) {
  bool write = byte & SCRIPT_SUBTOKEN_WRITE;
  int sub = byte & 0x7F;
  auto popInt = [&]() {
    const ScriptStackCell* c = ScriptStack_Top(ctx);
    int32_t v = c ? ScriptVal_AsInt(&c->value) : 0;
    ScriptStack_Drop(ctx);
    return v;
  };
  FloatArray* a = &DisplayArray;
  switch (sub) {
    case kArrElement: {
      double value = 0;
      // The value is compiled behind the three indices and so comes off first. This is the
      // opposite of display.elem, where the selector is on top.
      if (write) {
        const ScriptStackCell* c = ScriptStack_Top(ctx);
        if (!c) {
          ScriptRaiseError(ctx, 101);
          return;
        }
        value = ScriptVal_AsDouble(&c->value);
        ScriptStack_Drop(ctx);
      }
      // The declarators are evaluated from left to right, so this pops the component, then the
      // column, then the row. Reordering them would swap the indices.
      int32_t k = popInt(), col = popInt(), r = popInt();
      float* e = FloatArray_ElementAddress(a, r, col, k);
      if (write) {
        // If there is no address for the indices, a write is dropped without an error and a read
        // below gives 0.
        if (e) *e = float(value);
        return;
      }
      ScriptStack_PushFloatValue(ctx, e ? *e : 0.0f);
      return;
    }
    case kArrDim: {
      // Call arguments are pushed last to first: the row count is on top.
      int32_t r = popInt(), col = popInt(), k = popInt();
      // With unchanged sizes the array is left alone, so a script can call dim repeatedly without
      // starting the array anew.
      if (r != a->dim[0] || col != a->dim[1] || k != a->dim[2]) FloatArray_Init(a, r, col, k);
      return;
    }
    case kArrRows: case kArrColumns: case kArrComps:
      // Assigning to a count takes the value off the stack and changes nothing; the sizes are set
      // through dim.
      if (write) {
        ScriptStack_Drop(ctx);
        return;
      }
      ScriptStack_PushInt(ctx, a->dim[sub - kArrRows]);
      return;
    default: ScriptRaiseError(ctx, 103); return;
  }
}

// Evaluates the operand's text with the display interpreter and pushes its result. The write form
// is refused with error 94 after its value has been taken off the stack.
void InlineRun(ScriptContext* ctx, int byte, const char* text) {
  if ((byte & 0x7F) == kInlineWrite || (byte & SCRIPT_SUBTOKEN_WRITE)) {
    ScriptStack_Drop(ctx);
    ScriptRaiseError(ctx, 94);
    return;
  }
  ParseContext pc;
  INTP_InitParseContext(&pc, text);
  pc.options = 0;
  int32_t type = 0;
  uintptr_t value = 0;
  INTP_CtxEvalExpr(&pc, &type, &value);
  // The error is copied out before the parse context is closed.
  int error = pc.error;
  INTP_DoneParseContext(&pc);
  if (error) {
    ScriptRaiseError(ctx, error);
    return;
  }
  uint32_t t = uint32_t(type) & INTP_TYPE_MASK;
  // Text and double results come from the evaluator's globals CalcSumText and CalcSumDouble. For
  // type 2 the low 32 bits of value are passed on as the bits of a float, not converted; other
  // types count as integers.
  if (t == 3) ScriptStack_PushString(ctx, CalcSumText ? CalcSumText : "", 0);
  else if (t == 10) ScriptStack_PushDouble(ctx, CalcSumDouble);
  else if (t == 2) ScriptStack_PushFloat(ctx, uint32_t(value));
  else ScriptStack_PushInt(ctx, int32_t(uint32_t(value)));
}

// display.page[page number or name].xx: a property of a stored page by the key of its record.
void PageRun(ScriptContext* ctx, const char* key) {
  // The selector is resolved completely, including the text of a page name, before its cell is
  // dropped.
  const ScriptStackCell* sel = ScriptStack_Top(ctx);
  if (!sel) {
    ScriptRaiseError(ctx, 49);
    return;
  }
  uint32_t type = ScriptBaseType(sel->value.type) & 0xFF;
  int page = -1;
  if (type == ST_STRING) {
    const char* name = ScriptVal_Text(&sel->value);
    page = APPL_FindPageByName(name ? name : "");
  } else if (type == ST_INT || type == ST_BYTE || type == ST_WORD || type == ST_DWORD || type == ST_INT16) {
    page = ScriptVal_AsInt(&sel->value);
  } else {
    ScriptStack_Drop(ctx);
    ScriptRaiseError(ctx, 11);
    return;
  }
  ScriptStack_Drop(ctx);
  // A number out of range or an unknown name leaves h null. The two-letter keys then push zero or
  // empty text instead of raising an error.
  const EEP_PageDef* def = page >= 0 && page < APPL_GetPageCount() ? APPL_GetPage(page) : nullptr;
  const Page_Header* h = def ? &def->header : nullptr;
  auto is = [&](const char* k) { return std::strlen(key) == 2 && key[0] == k[0] && key[1] == k[1]; };
  auto color = [&](tColor c) { ScriptStack_PushTyped(ctx, ST_COLOR, h ? ScriptColor(c) : 0); };
  auto text = [&](const char* t, int n) {
    char buffer[64] = "";
    // n is the field's length without the zero, hence n + 1, limited to the buffer: n = 43 copies
    // into 44 bytes.
    if (h) STR_CopyN(buffer, t, n + 1 < int(sizeof buffer) ? n + 1 : int(sizeof buffer));
    ScriptStack_PushString(ctx, buffer, 0);
  };
  // The long key goes through GetPageComponent, which reports a bad page as an error, unlike the
  // short keys below. The value is released on both paths.
  if (std::strcmp(key, "name") == 0) {
    ScriptValue value{ST_INT, 0};
    int error = GetPageComponent(page, key, &value);
    if (error) ScriptRaiseError(ctx, error);
    else ScriptStack_PushString(ctx, ScriptVal_Text(&value), 0);
    ScriptVal_Release(&value);
    return;
  }
  // Keys here differ from those of an element: "fn" is the night text colour, not the font. "nr"
  // gives -1 for a page that does not exist, so a script can use it to test for one.
  if (is("pn")) text(h ? h->name : "", MAX_PAGE_NAME_LENGTH);
  else if (is("bf")) text(h ? h->bgFile : "", 43);
  else if (is("fc")) color(h ? h->textColorDay : 0);
  else if (is("bc")) color(h ? h->bgColorDay : 0);
  else if (is("fn")) color(h ? h->textColorNight : 0);
  else if (is("bn")) color(h ? h->bgColorNight : 0);
  else if (is("gr")) ScriptStack_PushInt(ctx, h ? h->group : 0);
  else if (is("gs")) ScriptStack_PushInt(ctx, h ? h->subGroup : 0);
  else if (is("fl")) ScriptStack_PushInt(ctx, h ? h->flags : 0);
  else if (is("ut")) ScriptStack_PushInt(ctx, h ? h->updateTime : 0);
  else if (is("dw")) ScriptStack_PushInt(ctx, h ? h->designWidth : 0);
  else if (is("dh")) ScriptStack_PushInt(ctx, h ? h->designHeight : 0);
  else if (is("nr")) ScriptStack_PushInt(ctx, h ? page : -1);
  else ScriptStack_PushInt(ctx, 0);
}

bool IsIdentChar(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
}

// The end of an operand of the display language: a name with its brackets, parentheses and members.
const char* OperandEnd(const char* p) {
  // Alternates between name characters, bracket groups and points until none of them follows. For
  // bar(1,"a)b").x + 2 it stops at the blank behind x.
  for (;;) {
    while (IsIdentChar(*p)) ++p;
    if (*p == '(' || *p == '[') {
      int depth = 0;
      while (*p) {
        // Quoted text is skipped as a whole, with its backslash pairs, so a bracket inside it does
        // not change the depth.
        if (*p == '"') {
          ++p;
          while (*p && *p != '"' && *p != '\n') p += (*p == '\\' && p[1]) ? 2 : 1;
          if (*p == '"') ++p;
          continue;
        }
        // An unclosed bracket ends at the end of the line, so the operand cannot run into the next
        // statement.
        if (*p == '\n' || *p == '\r') return p;
        if (*p == '(' || *p == '[') ++depth;
        if (*p == ')' || *p == ']') --depth;
        ++p;
        if (depth == 0) break;
      }
      continue;
    }
    // A point belongs to the operand when a name character follows it; otherwise it is left for
    // the caller.
    if (*p == '.' && IsIdentChar(p[1])) {
      ++p;
      continue;
    }
    return p;
  }
}
}  // namespace

// dim yields no result and is refused inside an expression; the three counts yield one and are
// refused as statements. DisplayArr_Compile makes these checks from the rows.
const ScriptKeywordRow ScriptDisplayArrTable[] = {
    {"dim", kArrDim, nullptr, nullptr, 0, 3, 0, nullptr, nullptr, 0x0, 0, 0, "(rows, columns, components) : re-dimensions the array"},
    {"n_rows", kArrRows, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 1, 0, "number of rows"},
    {"n_columns", kArrColumns, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 1, 0, "number of columns"},
    {"n_comps", kArrComps, nullptr, nullptr, 0, 0, 1, nullptr, nullptr, kRW, 1, 0, "number of components"},
    {nullptr, SCRIPT_KW_END, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, 0, ""},
};

void DisplayCmd_Reset() {
  NameMessages = 0;
  Vkey_Reset();
}

// display.elem[selector].xx: the value (for a write) first, then the selector on top; the component
// follows the token as text.
int DisplayElem_Compile(ParseContext* c, int mode) {
  // mode 0 compiles a read, 1 an assignment, 2 a statement of its own, which is refused with 106
  // because a property yields a value.
  ScriptContext* ctx = c->script;
  // A copy, so that the selector's record survives if a nested expression fills the shared
  // ScriptKwPath again.
  ScriptKeywordPathRecord rec = ScriptKwPath[1];
  if (rec.indexCount != 1) return 21;
  if (!rec.freeName[0]) return 18;
  if (mode == 2) return 106;
  if (mode == 1) {
    ScriptSkipBlanks(c);
    if (*c->cursor != '=') return 34;
    ++c->cursor;
    if (CompileExpr(c, 0)) return c->error;
  }
  if (ScriptCompileExprList(c, &rec)) return c->error;
  int n = int(std::strlen(rec.freeName));
  ScriptEmitOpcode(ctx, 0xD9);
  // The length byte counts itself, the token, the name and its zero: display.elem[3].fc emits
  // 0xD9, 5, 19, 'f', 'c', 0.
  ScriptEmitByte(ctx, n + 3);
  ScriptEmitByte(ctx, int(rec.row->token & 0x7F) | (mode == 1 ? SCRIPT_SUBTOKEN_WRITE : 0));
  ScriptEmitBytes(ctx, rec.freeName, n);
  ScriptEmitByte(ctx, 0);
  return c->error;
}

// display.arr[r][c][k], display.arr.dim(r, c, k), display.arr.n_rows and the like.
int DisplayArr_Compile(ParseContext* c, int mode) {
  ScriptContext* ctx = c->script;
  ScriptKeywordPathRecord rec = ScriptKwPath[1];
  // Without a member behind it, the path means an element, and leaf stays the array's own row,
  // whose flags then decide whether it can be written or read.
  int sub = kArrElement;
  const ScriptKeywordRow* leaf = rec.row;
  if (ScriptKwPathDepth >= 3 && ScriptKwPath[2].row) {
    leaf = ScriptKwPath[2].row;
    sub = int(leaf->token);
    if (rec.indexCount) return 18;
    if (leaf->argCount > 0) {
      const char* starts[SCRIPT_MAX_CALL_ARGS];
      int lines[SCRIPT_MAX_CALL_ARGS];
      int count = 0;
      if (int err = CollectCallArguments(c, 0x11, leaf->argCount, &count, starts, lines)) return err;
      if (count != leaf->argCount) return 3;
      // Compiling the arguments moves the cursor back to their recorded starts, so the position
      // behind the closing parenthesis is kept and restored.
      const char* after = c->cursor;
      if (CompileCallArguments(c, count, 0, nullptr, starts, lines)) return c->error;
      c->cursor = after;
    }
  } else {
    if (rec.indexCount != 3) return 21;
    if (ScriptCompileExprList(c, &rec)) return c->error;
  }
  // The value is compiled after the indices and ends up on top, where ArrRun expects it.
  if (mode == 1) {
    if (!(leaf->usage & SKU_WRITABLE)) return 104;
    ScriptSkipBlanks(c);
    if (*c->cursor != '=') return 34;
    ++c->cursor;
    if (CompileExpr(c, 0)) return c->error;
  }
  if (mode == 0 && leaf->resultCount != 1) return 2;
  if (mode == 2 && leaf->resultCount > 0) return 106;
  ScriptEmitOpcode(ctx, 0xD9);
  ScriptEmitByte(ctx, 3);
  ScriptEmitByte(ctx, kArr);
  ScriptEmitByte(ctx, sub | (mode == 1 ? SCRIPT_SUBTOKEN_WRITE : 0));
  return c->error;
}

// display.name(...) with a lower-case name that is no display variable: the operand's text goes to the
// display interpreter when the statement runs.
int DisplayInline_Compile(ParseContext* c, int mode) {
  ScriptContext* ctx = c->script;
  // The name was read just before the cursor, right behind "display.".
  const char* name = ScriptKwPath[0].freeName;
  size_t length = std::strlen(name);
  // The operand's text is recovered from the source by stepping back over blanks and the name. The
  // check below makes sure that the name, with a point before it, really stands there.
  const char* start = c->cursor;
  while (start[-1] == ' ' || start[-1] == '\t') --start;   // blanks the statement compiler skipped
  start -= length;
  if (!length || start[-1] != '.' || std::strncmp(start, name, length) != 0) return 18;
  const char* end = OperandEnd(start);
  int n = int(end - start);
  // With at most 250 characters the count n + 3 is at most 253 and fits the single length byte.
  if (n <= 0 || n > 250) return 18;
  c->cursor = end;
  if (mode == 2) return 18;
  if (mode == 1) {
    ScriptSkipBlanks(c);
    if (*c->cursor != '=') return 34;
    ++c->cursor;
    if (CompileExpr(c, 0)) return c->error;
  }
  ScriptEmitOpcode(ctx, 0xD9);
  ScriptEmitByte(ctx, n + 3);
  ScriptEmitByte(ctx, mode == 1 ? kInlineWrite : kInlineRead);
  ScriptEmitBytes(ctx, start, n);
  ScriptEmitByte(ctx, 0);
  return c->error;
}

// The 0xD9 forms of this file; false when the token is none of them.
bool DisplayElem_RunNamed(ScriptContext* ctx, int byte, const uint8_t* text) {
  // text is the zero-terminated name or expression that the compile functions put behind the
  // token. The array form carries a second sub-token instead of text and goes through
  // DisplayArr_Run.
  int token = byte & 0x7F;
  const char* s = reinterpret_cast<const char*>(text);
  if (token == kElem || token == kElemById) {
    ElemRun(ctx, byte, s);
    return true;
  }
  if (token == kPage) {
    PageRun(ctx, s);
    return true;
  }
  if (token == kInlineRead || token == kInlineWrite) {
    InlineRun(ctx, byte, s);
    return true;
  }
  return false;
}

void DisplayArr_Run(ScriptContext* ctx, int byte) { ArrRun(ctx, byte); }
