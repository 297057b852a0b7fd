// script_debugger_views.cpp — the data views of the script debugger pane: values, structs and arrays
// in RTF, the stack, symbol table, watch, heap, trace, error, text panel and disassembly views
// (see script_debugger.h).
#include "debug/script_debugger.h"
#include "debug/script_debugger_rtf.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "can/can_replay.h"
#include "debug/debug_language.h"
#include "debug/script_editor_frame.h"
#include "debug/script_highlight.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/log_call.h"
#include "terminal/core/storage.h"
#include "terminal/core/trace_history.h"
#include "terminal/display/text_screen.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_debug_text.h"
#include "terminal/script/script_disasm.h"
#include "terminal/script/script_editor_support.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/script_value_text.h"
#include "terminal/script/script_vm.h"
#include "terminal/system/bios.h"
#include "terminal/system/error_history.h"
#include "terminal/net/net_helpers.h"

using script_debugger_detail::RtfDoc;

namespace {
// The fixed words of the views in the tool's language (numbers, names and the terminal's values are
// added around them as they are).
// (a letter beyond ASCII goes in as a Unicode control word, which counts as one column)
void AppendUtf8(RTF_Buffer* b, const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    if (*p < 0x80) {
      const char plain[2] = {char(*p++), 0};
      RTF_AppendEscaped(b, plain);
      continue;
    }
    const int extra = *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC0 ? 1 : 0;
    uint32_t code = extra ? *p & (0x3F >> extra) : '?';
    ++p;
    // A sequence cut short ends at the first byte that is not a continuation byte. The terminating
    // zero is such a byte, so p does not run past the string.
    for (int k = 0; k < extra && (*p & 0xC0) == 0x80; ++k) code = code << 6 | (*p++ & 0x3F);
    // The RTF control word holds a signed 16-bit number: code points above 0xFFFF are replaced,
    // and those from 0x8000 up come out negative, so 0xFFFD is written as -3.
    if (code > 0xFFFF) code = '?';
    char control[16];
    const int n = std::snprintf(control, sizeof control, "\\u%d?", int(int16_t(uint16_t(code))));
    const int before = b->length;
    RTF_Append(b, control);
    // The control word shows as one column, so all but one of its n characters count as markup.
    // Column padding works with length minus markup and would drift otherwise. Nothing is booked
    // when the length did not grow by exactly n.
    if (b->length - before == n) b->markup += n - 1;
  }
}
void Words(RTF_Buffer* b, const char* english) { AppendUtf8(b, DebugText(0, english)); }
void BuiltWords(RTF_Buffer* b, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats the English sentence first and passes the finished text, numbers included, to
// DebugBuiltText. The sentence is cut at 511 characters before that.
void BuiltWords(RTF_Buffer* b, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  AppendUtf8(b, DebugBuiltText(text).c_str());
}
}  // namespace

// ------------------------------------------------------------------------------------------------
void DebugFmt_Indent(RTF_Buffer* b, int depth) {
  // Depth 1 gives "  |__ ", and each further level adds another " |" before the underscores.
  RTF_Append(b, " ");
  for (int i = 0; i < depth; ++i) RTF_Append(b, " |");
  RTF_Append(b, "__ ");
}

// Null for anything that is not an array, has no payload, or whose payload is no valid script
// pointer. Callers must test the result before they read sizes or lengths.
static const tArrayHeader* HeaderOf(const ScriptValue* v) {
  if (!v || !(v->type & STF_ARRAY) || !v->payload) return nullptr;
  if (!IsValidScriptPointer(v->payload)) return nullptr;
  return static_cast<const tArrayHeader*>(ScriptSpace_Span(v->payload, sizeof(tArrayHeader)));
}

const tArrayHeader* DebugFmt_ArrayHeader(RTF_Buffer* b, const ScriptValue* value) {
  if (!(value->type & STF_ARRAY)) {
    // A value that is no array still gets its type name written, yet the result is null, so a
    // caller can't take null to mean that nothing was written.
    const ScriptTypeDesc* d = ScriptTypeDescriptor(value->type);
    RTF_Append(b, d && d->name ? d->name : "?type?");
    return nullptr;
  }
  const tArrayHeader* h = HeaderOf(value);
  if (!h) {
    RTF_Printf(b, "invalid array-header at %08lX", static_cast<unsigned long>(value->payload));
    return nullptr;
  }
  RTF_Append(b, ScriptTypeName(value->type & ~STF_ARRAY));
  int dims = 0;
  // Dimensions with size 0 are left out. The count decides the length format below: one dimension
  // gives "[10],len=3", two give "[4][5],len(0)=4,len(1)=5", where the number in brackets is the
  // header's own index.
  for (int i = 0; i < 3; ++i)
    if (h->size[i] > 0) {
      RTF_Printf(b, "[%d]", h->size[i]);
      ++dims;
    }
  for (int i = 0; i < 3; ++i)
    if (h->size[i] > 0) {
      if (dims == 1) RTF_Printf(b, ",len=%d", h->len[i]);
      else RTF_Printf(b, ",len(%d)=%d", i, h->len[i]);
    }
  return h;
}

void DebugFmt_ArrayTimeStamps(RTF_Buffer* b, const tArrayHeader* h) {
  // Null is accepted so that the result of DebugFmt_ArrayHeader can be passed straight in.
  if (!h) return;
  // The low word comes first. Both halves go through uint32_t, since a low word with its top bit
  // set would otherwise be sign-extended over the high word.
  int64_t ut = int64_t(uint64_t(uint32_t(h->unix_time[0])) | (uint64_t(uint32_t(h->unix_time[1])) << 32));
  // An array with neither a start time nor a sample time gets no time line at all.
  if (ut == 0 && h->t_sample == 0.0f) return;
  char when[40] = {};
  BIOS_FormatDateTime("YYYY-MM-DD hh:mm:ss", uint32_t(ut / 1000000), when, sizeof when);
  // The time is in microseconds: 1234567 leaves 234567 after the full second, and dividing by
  // 10000 gives ".23". A negative time would give a negative remainder, hence the 0.
  int hundredths = ut < 0 ? 0 : int((ut % 1000000) / 10000);
  RTF_Append(b, "\r\n\\par   |");
  RTF_Printf(b, " ut=%s.%02d,ts=%fs", when, hundredths, double(h->t_sample));
}

// The elements of an array of up to three dimensions, row by row: a row is the last index. A compact
// row stands on one line as "[0..n-1]=\\{a,b,...\\}", else each element gets a line of its own; the
// leading indices go before each line. `element(row, k, idx)` writes one element (idx holds all its
// indices). No more than `maxLines` lines are started.
template <class Element>
static void DebugFmt_ArrayRows(RTF_Buffer* b, int depth, const int sizes[3], int dims, bool compact, const char* assign,
                               int maxLines, Element element) {
  // dims must be at least 1, and the leading sizes must be positive because they are used as
  // divisors below. Both callers pack the positive sizes to the front and return early when there
  // are none.
  const int inner = sizes[dims - 1];
  int outer = 1;
  for (int i = 0; i + 1 < dims; ++i) outer *= sizes[i];
  int lines = 0;
  // The first line continues where the caller stands, after a name or an indent; later ones open a
  // paragraph and repeat the indent. Flushing at each break keeps a long array from piling up in
  // the fixed buffer.
  auto lineStart = [&]() {
    if (lines++ > 0) {
      RTF_Append(b, "\r\n\\par ");
      RTF_Flush(b);
      DebugFmt_Indent(b, depth);
    }
  };
  for (int o = 0; o < outer && lines < maxLines; ++o) {
    int idx[3] = {};
    int rest = o;
    // Splits the row number into the leading indices, last one fastest. With sizes 2, 3, 4 there
    // are 6 rows; row 4 gives 4 % 3 = 1, then 4 / 3 = 1, so its prefix is "[1][1]".
    for (int i = dims - 2; i >= 0; --i) {
      idx[i] = rest % sizes[i];
      rest /= sizes[i];
    }
    auto prefix = [&]() {
      for (int i = 0; i + 1 < dims; ++i) RTF_Printf(b, "[%d]", idx[i]);
    };
    // A compact row counts as one line against maxLines however many elements it has, and is
    // written in full once started.
    if (compact) {
      lineStart();
      prefix();
      RTF_Printf(b, "[%d..%d]%s\\{", 0, inner - 1, assign);
      for (int k = 0; k < inner; ++k) {
        idx[dims - 1] = k;
        if (k) RTF_Append(b, ",");
        element(o, k, idx);
      }
      RTF_Append(b, "\\}");
    } else {
      // The line limit is tested here as well, so a long row stops in the middle instead of
      // running to its end.
      for (int k = 0; k < inner && lines < maxLines; ++k) {
        idx[dims - 1] = k;
        lineStart();
        prefix();
        RTF_Printf(b, "[%d]%s", k, assign);
        element(o, k, idx);
      }
    }
  }
}

// The array of a struct member (type word with its dimension flags, sizes from the member).
static void DebugFmt_TypedArray(RTF_Buffer* b, int depth, uint32_t typeWord, const int32_t dim[3], uint32_t address);

void DebugFmt_Value(RTF_Buffer* b, int depth, uint32_t address, uint32_t typeWord, const int32_t* dims) {
  const uint32_t t = typeWord & 0xFF;
  // Must come before the pointer and scalar cases: with dims the address is that of the first
  // element, not of a single value. Without dims an array type word falls through and is treated
  // by its element type.
  if ((typeWord & STF_ARRAY) && dims) {
    DebugFmt_TypedArray(b, depth + 1, typeWord, dims, address);
    return;
  }
  if ((typeWord & STF_REF) || (typeWord & ~STF_ENCODING) == STF_RAWPTR) {
    // A reference or a bare raw pointer: follow it once.
    if (!ScriptSpace_Span(address, 4)) {
      RTF_Printf(b, "invalid pointer (%08lX)", static_cast<unsigned long>(address));
      return;
    }
    const uint32_t target = ScriptSpace_Read32(address);
    if (!target) {
      RTF_Append(b, "NULL");
      return;
    }
    // The target address is turned back into a name by looking for a global whose payload is that
    // address. Only arrays and types from 32 up (a bit of 0xE0 set) are compared, because a plain
    // number could equal the address by chance.
    for (int i = 0; i < 512; ++i) {
      const ScriptGlobalSlot* slot = Script_GlobalSlot(i);
      if (slot && slot->name[0] && slot->value.payload == target && (slot->value.type & (STF_ARRAY | 0xE0))) {
        RTF_Append(b, "&");
        RTF_AppendEscaped(b, slot->name);
        return;
      }
    }
    RTF_Append(b, "invalid");
    return;
  }
  // The flags are stripped to get the size of the bare element. An unknown size is checked as 4
  // bytes, and the check has to come before the reads through p below.
  const int32_t esize = ScriptArray_ElementSize(typeWord & ~(STF_ARRAY | STF_RAWPTR | STF_ENCODING));
  if (!ScriptSpace_Span(address, uint32_t(esize > 0 ? esize : 4))) {
    RTF_Printf(b, "invalid pointer (%08lX)", static_cast<unsigned long>(address));
    return;
  }
  const void* p = ScriptSpace_At(address);
  switch (t) {
    case ST_INT: case ST_BOOL: case ST_BYTE: case ST_WORD: case ST_INT16:
      RTF_Printf(b, "%ld", long(ScriptReadRawAsInt(address, t)));
      break;
    case ST_DWORD:
      // Read as int and cast back, so that 0xFFFFFFFF shows as 4294967295 and not as -1.
      RTF_Printf(b, "%lu", static_cast<unsigned long>(uint32_t(ScriptReadRawAsInt(address, t))));
      break;
    case ST_FLOAT: {
      double d;
      // A float is stored in 8 or 4 bytes depending on its type's element size. It is copied out
      // with memcpy because the address need not be aligned for a double.
      if (esize == 8) std::memcpy(&d, p, 8);
      else {
        float f;
        std::memcpy(&f, p, 4);
        d = f;
      }
      RTF_Printf(b, "%f", d);
      break;
    }
    case ST_STRING: {
      // The memory at address holds the script address of the text, not the text itself. A null
      // and an invalid address are told apart in the output, and the text goes through a 256-byte
      // buffer.
      uint32_t s = ScriptSpace_Read32(address);
      if (!s) RTF_Append(b, "NULL string");
      else if (!IsValidScriptPointer(s)) RTF_Append(b, "illegal address");
      else {
        char text[256];
        ConvertStringEncoding(ScriptSpace_Text(s), ScriptTypeEncoding(typeWord), text, sizeof text, 0);
        RTF_Append(b, "\"");
        RTF_AppendEscaped(b, text);
        RTF_Append(b, "\"");
      }
      break;
    }
    default:
      // Types from 32 up are user types. The depth rises by one on each such step, which is what
      // lets DebugFmt_Struct stop a type that leads back to itself.
      if (t >= 32) {
        const ScriptTypeDesc* desc = ScriptTypeDescriptor(t);
        if (!desc) RTF_Append(b, "<missing typedef>");
        else DebugFmt_Struct(b, depth + 1, desc, address);
      } else {
        RTF_Printf(b, "<?type%d?>", int(t));
      }
  }
}

static void DebugFmt_TypedArray(RTF_Buffer* b, int depth, uint32_t typeWord, const int32_t dim[3], uint32_t address) {
  if (!address) {
    RTF_Append(b, "NULL-array");
    return;
  }
  // Packs the used dimensions to the front, so dim 0, 4, 5 becomes sizes 4, 5 with dims = 2. Each
  // size is capped at 65536.
  int sizes[3], dims = 0;
  for (int i = 0; i < 3; ++i)
    if (dim[i] > 0) sizes[dims++] = std::min(dim[i], 65536);
  if (dims == 0) return;
  const uint32_t elementType = typeWord & ~STF_ARRAY;
  const uint32_t et = elementType & 0xFF;
  const int32_t esize = ScriptArray_ElementSize(elementType & ~STF_ENCODING);
  if (esize <= 0) {
    RTF_Printf(b, "<?type%d?>", int(et));
    return;
  }
  // Estimated characters per element, used to judge whether a row fits on one line. 0 marks types
  // whose text has no small bound, such as strings and user types; they get a line for each
  // element.
  const int width = (et == ST_INT || et == ST_FLOAT || et == ST_DWORD) ? 8 : et == ST_BYTE ? 4
                    : (et == ST_WORD || et == ST_INT16) ? 6 : 0;
  const int inner = sizes[dims - 1];
  // With 8 characters each, 31 integers (248) still share a line, while 32 (256) are put on
  // separate lines.
  const bool compact = width > 0 && inner * width < 255;
  DebugFmt_ArrayRows(b, depth, sizes, dims, compact, "=", 2000, [&](int o, int k, const int*) {
    // Elements lie row after row without gaps. For sizes 2 and 3 with 4-byte elements, row 1,
    // element 2 is at 1*3*4 + 2*4 = 20 bytes from the start.
    const uint32_t rowStart = address + uint32_t(o) * uint32_t(inner) * uint32_t(esize);
    // elementType has lost STF_ARRAY and no dims are passed, so the call formats one element and
    // does not come back to this function.
    DebugFmt_Value(b, depth, rowStart + uint32_t(k) * uint32_t(esize), elementType);
  });
}

void DebugFmt_Struct(RTF_Buffer* b, int depth, const ScriptTypeDesc* desc, uint32_t address) {
  if (!desc || !address) {
    RTF_Append(b, "NULL-ptr");
    return;
  }
  if (depth > 8) {   // a type that holds itself through members
    RTF_Append(b, "\\{..\\}");
    return;
  }
  RTF_Append(b, "\\{");
  if ((desc->typeId & 0xFF) == ST_CANMSG) {
    // The 20 bytes cover the identifier at 0, the length at 8 and eight data bytes from 12 to 19.
    // They are checked together before any of them is read.
    if (!ScriptSpace_Span(address, 20)) {
      RTF_Append(b, "NULL");
    } else {
      const uint32_t id = ScriptSpace_Read32(address);
      const int32_t length = int32_t(ScriptSpace_Read32(address + 8));
      RTF_Printf(b, " %08lX %d ", static_cast<unsigned long>(id), int(length));
      const uint8_t* data = static_cast<const uint8_t*>(ScriptSpace_At(address + 12));
      // The length is printed as stored, but at most 8 data bytes follow; a negative length prints
      // none.
      for (int i = 0; i < std::min(8, int(length)); ++i) RTF_Printf(b, "%02X ", data[i]);
    }
    RTF_Append(b, "\\}");
    return;
  }
  // The count is limited to 0..256, and a missing member table ends the loop at once, so a damaged
  // descriptor can't keep it running.
  const int members = std::clamp(desc->memberCount, 0, 256);
  for (int m = 0; m < members && desc->members; ++m) {
    const ScriptTypeMember& mem = desc->members[m];
    if (m) RTF_Append(b, ", ");
    // A member without a name, or whose name starts with a blank or control character, shows its
    // value alone.
    if (mem.name && static_cast<unsigned char>(mem.name[0]) > ' ') {
      RTF_AppendEscaped(b, mem.name);
      // Array members get no "=" here because DebugFmt_ArrayRows writes it after the index range,
      // as in "data[0..7]=".
      if (!(mem.type & STF_ARRAY)) RTF_Append(b, "=");
    }
    const uint32_t mt = mem.type & 0xFF;
    const uint32_t at = address + mem.offset;
    bool shown = false;
    if ((mem.type & STF_PTR) || mt == ST_INT || mt == ST_FLOAT || mt == ST_BYTE || mt == ST_WORD ||
        mt == ST_DWORD || mt == ST_INT16) {
      shown = true;
    } else if (mt == ST_STRING) {
      // A string member is shown when its element is 4 bytes wide, the size of the address
      // DebugFmt_Value reads for a string. Other widths end up as "?type".
      shown = ScriptArray_ElementSize(mem.type & ~(STF_ARRAY | STF_ENCODING)) == 4;
    } else if (mt >= 32) {
      const ScriptTypeDesc* md = ScriptTypeDescriptor(mt);
      shown = md && md->size > 0;
    }
    if (shown) DebugFmt_Value(b, depth, at, mem.type, (mem.type & STF_ARRAY) ? mem.dim : nullptr);
    else RTF_Printf(b, "?type%d?", int(mt));
  }
  RTF_Append(b, "\\}");
}

void DebugFmt_ValueArray(RTF_Buffer* b, int depth, const ScriptValue* value) {
  const tArrayHeader* h = HeaderOf(value);
  if (!h) {
    RTF_Append(b, "NULL-array");
    return;
  }
  // Unlike a struct member's array, sizes and lengths come from the header in script memory, and
  // each element's address is asked from ScriptVal_ArrayElementAddress.
  int sizes[3], dims = 0;
  for (int i = 0; i < 3; ++i)
    if (h->size[i] > 0) sizes[dims++] = h->size[i];
  if (dims == 0) return;
  // A one-dimensional array shows its used part: size 100 with length 3 lists 3 elements. Arrays
  // with more dimensions are listed at full size.
  if (dims == 1) sizes[0] = std::min(sizes[0], std::max(0, h->len[0]));
  const uint32_t et = value->type & 0xFF;
  // These estimates are tighter than those for struct members: 63 integers at 4 characters (252)
  // fit on a line, 64 do not. Types other than int, float and byte get a line for each element.
  const int width = et == ST_INT ? 4 : et == ST_FLOAT ? 8 : et == ST_BYTE ? 3 : 0;
  const int inner = sizes[dims - 1];
  const bool compact = width > 0 && inner * width < 255;
  DebugFmt_ArrayRows(b, depth, sizes, dims, compact, " = ", INT_MAX, [&](int, int, const int* idx) {
    uint32_t elementType = 0;
    uint32_t at = ScriptVal_ArrayElementAddress(value, idx, dims, &elementType);
    if (at) DebugFmt_Value(b, depth, at, elementType);
    else RTF_Append(b, "invalid pointer");
  });
}

// ------------------------------------------------------------------------------------------------
std::string StackViewRtf(const char* font, int size) {
  RtfDoc d(font, size);
  ScriptContext* ctx = GetScriptContext();
  if (!ctx || ctx->depth == 0) {
    Words(&d.b, "Stack : empty");
    d.Line();
    return d.End();
  }
  int shown = 0;
  // Lists the top of the stack first. The depth is limited to the cells that exist before it is
  // used as an index, and at most 2000 cells are shown.
  for (int i = int(std::min<uint32_t>(ctx->depth, SCRIPT_STACK_CELLS)) - 1; i >= 0 && shown < 2000; --i, ++shown) {
    const ScriptStackCell& c = ctx->stack[i];
    const ScriptValue& v = c.value;
    Words(&d.b, "Stack");
    // The '*' marks the cell at the current call's frame base.
    RTF_Printf(&d.b, "[%03d]%c: ", i, i == ctx->call.frameBase ? '*' : ' ');
    char text[256];
    if (v.type == SCRIPT_CODEADDR) {
      if (ReturnAddrToText(ctx, int32_t(v.payload), 1, sizeof text, text)) {
        // The number after "line " becomes a link, while the words before it stay plain. The 5 is
        // the length of "line ". A text without it is written escaped and unlinked.
        const char* number = std::strstr(text, "line ");
        if (number) {
          RTF_AppendN(&d.b, text, int(number - text) + 5);
          RTF_BeginLink(&d.b);
          RTF_Append(&d.b, number + 5);
          RTF_EndLink(&d.b);
        } else {
          RTF_AppendEscaped(&d.b, text);
        }
      }
    } else if (v.type & STF_ARRAY) {
      const tArrayHeader* h = DebugFmt_ArrayHeader(&d.b, &v);
      if (h) DebugFmt_ArrayTimeStamps(&d.b, h);
      RTF_Append(&d.b, "\r\n\\par ");
      // The header line is flushed before the elements, which may be far longer than what the
      // buffer holds.
      RTF_Flush(&d.b);
      DebugFmt_Indent(&d.b, 1);
      DebugFmt_ValueArray(&d.b, 1, &v);
    } else if (v.type & STF_PTR) {
      DescribeScriptPointer(ctx, &v, sizeof text, text);
      RTF_AppendEscaped(&d.b, text);
    } else {
      switch (v.type) {
        case ST_INT: RTF_Printf(&d.b, "%d", int32_t(v.payload)); break;
        case ST_STRING: {
          const char* s = ScriptVal_Text(&v);
          RTF_Append(&d.b, "\"");
          if (s) RTF_AppendEscaped(&d.b, s);
          RTF_Append(&d.b, "\"");
          break;
        }
        case ST_BYTE: RTF_Printf(&d.b, "%u.u8", v.payload); break;
        case ST_WORD: RTF_Printf(&d.b, "%u.u16", v.payload); break;
        case ST_DWORD: RTF_Printf(&d.b, "%lu.u32", static_cast<unsigned long>(v.payload)); break;
        // The payload is narrowed to 16 bits first, so 0xFFFF shows as -1.
        case ST_INT16: RTF_Printf(&d.b, "%d.i16", int(int16_t(v.payload))); break;
        default: {
          // Type 0 skips the descriptor lookup and shows as "?type0?".
          const ScriptTypeDesc* desc = v.type ? ScriptTypeDescriptor(v.type) : nullptr;
          if (v.type == ST_FLOAT) RTF_Printf(&d.b, "%f", ScriptVal_AsDouble(&v));
          else if (!desc) RTF_Printf(&d.b, "?type%d?", int(v.type));
          else if ((v.type & 0xFF) >= 32 && v.payload) {
            RTF_Printf(&d.b, "%s=", desc->name ? desc->name : "");
            DebugFmt_Struct(&d.b, 0, desc, v.payload);
          } else {
            RTF_Printf(&d.b, "%s=", desc->name ? desc->name : "");
            RTF_AppendEscaped(&d.b, ScriptVal_ToShortText(&v));
          }
        }
      }
    }
    d.Line();
  }
  return d.End();
}

std::string SymbolTableViewRtf(int view, int charsPerLine, const char* font, int size, int columns[4]) {
  RtfDoc d(font, size);
  ScriptContext* ctx = GetScriptContext();
  if (!ctx) return d.End();
  const int count = ScriptSymbolCount();
  BuiltWords(&d.b, "Symbol table: %d of %d entries in use", count, SCRIPT_MAX_SYMBOLS);
  d.Line();
  // Width beyond 60 characters is shared between the name and type columns. Up to 60 the columns
  // are 4, 20, 25, 34; at 80, spare is 20 and they become 4, 30, 35, 46.
  const int spare = std::max(0, std::min(charsPerLine, 1022) - 60);
  const int colName = 4, colLine = std::clamp(spare / 2 + 20, 20, 35), colType = colLine + 5,
            colValue = spare / 8 + colType + 9;
  // The caller gets the column positions of this listing, since they change with the pane's width.
  columns[0] = colName, columns[1] = colLine, columns[2] = colType, columns[3] = colValue;
  // (a heading longer in the language than its column keeps a space before the next one)
  const auto heading = [&d](const char* english, int next) {
    Words(&d.b, english);
    // length minus markup is the visible column. When a heading already reaches the next column,
    // padding would add nothing and the two words would run together.
    if (d.b.length - d.b.markup >= next) RTF_Append(&d.b, " ");
    else RTF_PadToColumn(&d.b, next);
  };
  heading("Idx", colName);
  heading("Name", colLine);
  heading("Line", colType);
  heading("Type", colValue);
  Words(&d.b, "Value");
  d.Line();
  const int currentScope = ScriptCurrentScope(ctx);
  int it = 0, index = 0;
  // index also advances for symbols the filters below skip, so a symbol keeps the same number in
  // all three table views.
  for (ScriptSymbol* s = NextSymbol(&it); s; s = NextSymbol(&it), ++index) {
    const bool routine = SymbolIsProcOrFunc(s) != 0;
    const bool constant = (s->type & SSF_CONST) != 0;
    const bool variable = SymbolIsVariable(s) != 0;
    if (view == DV_SYMBOLS_GLOBALS && !(variable && !constant && s->scope == 0)) continue;
    if (view == DV_SYMBOLS_FUNCS && !routine) continue;
    RTF_Printf(&d.b, "%03d ", index);
    const int room = colLine - colName - 1;
    // A name is a link only if it is global and fits whole: the link text is the name itself, and
    // a shortened one would no longer identify the symbol.
    const bool link = int(std::strlen(s->name)) <= room && s->scope == 0;
    if (link) RTF_BeginLink(&d.b);
    RTF_AppendN(&d.b, s->name, std::min(room, int(std::strlen(s->name))));
    if (link) RTF_EndLink(&d.b);
    RTF_PadToColumn(&d.b, colLine);
    if (s->line > 0) {
      char number[16];
      int n = std::snprintf(number, sizeof number, "%d", s->line);
      RTF_PadToColumn(&d.b, std::max(colLine, colType - 1 - n));
      RTF_BeginLink(&d.b);
      RTF_Append(&d.b, number);
      RTF_EndLink(&d.b);
    }
    RTF_PadToColumn(&d.b, colType);
    char type[64] = {}, value[128] = {};
    if (routine) {
      // SSF_FUNC is compared as a whole mask, because testing for any common bit could take a
      // procedure for a function.
      const char* kind = (s->type & SSF_FUNC) == SSF_FUNC ? "func" : "proc";
      if (s->paramCount >= 1) std::snprintf(type, sizeof type, "%s(%d)", kind, s->paramCount);
      else std::snprintf(type, sizeof type, "%s", kind);
      CodeAddrToText(s->location, value, sizeof value);
    } else if (constant) {
      std::snprintf(type, sizeof type, "C,%s", ScriptTypeShortName(s->type & 0xFF));
      ScriptValue v{};
      const void* item = nullptr;
      if (ResolveNamedConstant(ctx, s->name, &v, &item)) std::snprintf(value, 81, "%s", ScriptVal_ToShortText(&v));
    } else if (s->scope != 0) {
      std::snprintf(type, sizeof type, "%c,%s", 'L', ScriptTypeShortName(s->type & 0xFF));
      // A local variable can be evaluated only while its routine is the current scope; for others
      // the scope number is shown in place of a value.
      if (s->scope == currentScope) {
        int32_t ref = 0;
        const ScriptGlobalSlot* slot = LookupScriptVariable(ctx, s->scope, s->name, &ref);
        std::snprintf(value, sizeof value, "%s", slot ? ScriptVal_ToShortText(&slot->value) : "local: n/a");
      } else {
        std::snprintf(value, sizeof value, "local[%d]", s->scope);
      }
    } else {
      std::snprintf(type, sizeof type, "%c,%s", (s->type & SSF_TYPENAME) ? 'T' : 'V',
                    ScriptTypeShortName(s->type & 0xFF));
      int32_t ref = 0;
      const ScriptGlobalSlot* slot = LookupScriptVariable(ctx, 0, s->name, &ref);
      std::snprintf(value, sizeof value, "%s", slot ? ScriptVal_ToShortText(&slot->value) : "n/a");
    }
    RTF_Printf(&d.b, "%-8s ", type);
    RTF_PadToColumn(&d.b, colValue);
    RTF_BeginLink(&d.b);
    RTF_AppendEscaped(&d.b, value);
    RTF_EndLink(&d.b);
    d.Line();
  }
  return d.End();
}

std::string WatchViewRtf(const char* font, int size) {
  RtfDoc d(font, size);
  d.Line();
  ScriptContext* ctx = GetScriptContext();
  const int scope = ctx ? ScriptCurrentScope(ctx) : 0;
  for (const auto& e : ScriptWatchList) {
    if (!e.expr[0]) continue;
    RTF_BeginLink(&d.b);
    RTF_AppendEscaped(&d.b, e.expr);
    RTF_EndLink(&d.b);
    RTF_Append(&d.b, " : ");
    // A hidden entry skips the symbol lookup, so s stays null and only its name appears.
    const bool hidden = e.flags & 1;
    ScriptSymbol* s = nullptr;
    int foundScope = 0;
    if (!hidden && ctx) {
      // The current routine's locals are searched before the globals, so a local hides a global of
      // the same name. foundScope keeps where the symbol was found, and the variable lookup below
      // has to use that same scope.
      if (scope >= 1 && (s = FindSymbol(ctx, scope, e.expr))) foundScope = scope;
      else s = FindSymbol(ctx, 0, e.expr);
    }
    const ScriptGlobalSlot* slot = nullptr;
    if (s) {
      if (SymbolIsProcOrFunc(s)) RTF_Append(&d.b, (s->type & SSF_FUNC) == SSF_FUNC ? "func" : "proc");
      else if (s->type & SSF_CONST) {
        RTF_Append(&d.b, "const ");
        RTF_Append(&d.b, ScriptTypeName(s->type & 0xFF));
      } else {
        int32_t ref = 0;
        // The slot found for the type line is kept and used again for the value line.
        slot = LookupScriptVariable(ctx, foundScope, e.expr, &ref);
        if (!slot) Words(&d.b, "can't find variable");
        else if (slot->value.type & STF_ARRAY) DebugFmt_ArrayTimeStamps(&d.b, DebugFmt_ArrayHeader(&d.b, &slot->value));
        else RTF_Printf(&d.b, "%s ", ScriptTypeName(slot->value.type));
      }
    }
    RTF_Append(&d.b, "\r\n\\par ");
    RTF_Flush(&d.b);
    if (!hidden) {
      DebugFmt_Indent(&d.b, 1);
      // Also reached when there is no script context, as no lookup was made then.
      if (!s) {
        Words(&d.b, "not found in symbol table");
      } else if (SymbolIsProcOrFunc(s)) {
        char text[48];
        CodeAddrToText(s->location, text, 40);
        RTF_BeginLink(&d.b);
        RTF_Append(&d.b, text);
        RTF_EndLink(&d.b);
      } else if (s->type & SSF_CONST) {
        ScriptValue v{};
        const void* item = nullptr;
        if (ResolveNamedConstant(ctx, s->name, &v, &item)) RTF_AppendEscaped(&d.b, ScriptVal_ToShortText(&v));
      } else if (!slot) {
        Words(&d.b, s->scope ? "cannot evaluate local variable" : "n/a");
      } else if (slot->value.type & STF_ARRAY) {
        DebugFmt_ValueArray(&d.b, 1, &slot->value);
      } else if ((slot->value.type & 0xFF) >= 32 && !(slot->value.type & STF_PTR) && slot->value.payload) {
        const ScriptTypeDesc* desc = ScriptTypeDescriptor(slot->value.type & 0xFF);
        if (desc) DebugFmt_Struct(&d.b, 1, desc, slot->value.payload);
        else Words(&d.b, "can't find typedef");
      } else {
        RTF_AppendEscaped(&d.b, ScriptVal_ToShortText(&slot->value));
      }
    }
    d.Line();
  }
  return d.End();
}

std::string HeapViewRtf(const int32_t* counts, const int32_t* owners, int blocks, const char* font, int size) {
  RtfDoc d(font, size);
  ScriptContext* ctx = GetScriptContext();
  int objects = 0, used = 0, free_ = 0;
  // An object's first block holds its block count and the following ones count down, so three
  // blocks read 3, 2, 1. Zero or less is a free block, and the loop steps from one object's first
  // block to the next.
  for (int b = 0; b < blocks;) {
    const int n = counts[b];
    if (n <= 0) {
      ++free_;
      ++b;
      continue;
    }
    Words(&d.b, "Block");
    RTF_Printf(&d.b, "[%04d] : %4d ", b, n * 64);
    Words(&d.b, "byte");
    RTF_Append(&d.b, ", ");
    const int32_t owner = owners[b];
    switch (owner) {
      case OWNER_UNKNOWN: Words(&d.b, "owner=unknown"); break;
      case OWNER_TEMP: Words(&d.b, "owner=temp"); break;
      case OWNER_CONST: Words(&d.b, "owner=CONST"); break;
      case OWNER_DISPLAY: Words(&d.b, "owner=display"); break;
      case OWNER_STACK: {
        int cell = -1;
        const uint32_t address = SCRIPT_SPACE_HEAP + uint32_t(b) * SCRIPT_HEAP_BLOCK_SIZE;
        // Finds the stack cell that points at this block; if several do, the one nearest the top
        // wins. Empty cells and code addresses are passed over, since their payload is no heap
        // address even if the number matches.
        for (uint32_t i = 0; ctx && i < ctx->depth && i < SCRIPT_STACK_CELLS; ++i)
          if (ctx->stack[i].value.payload == address && (ctx->stack[i].value.type & (STF_ARRAY | 0xFF)) != 0 &&
              ctx->stack[i].value.type != SCRIPT_CODEADDR)
            cell = int(i);
        if (cell < 0) Words(&d.b, "owner=stack (orphaned)");
        else {
          Words(&d.b, "owner=stack");
          RTF_Printf(&d.b, "[%d], ", cell);
          Words(&d.b, "type=");
          const ScriptValue& v = ctx->stack[cell].value;
          if (v.type & STF_ARRAY) DebugFmt_ArrayHeader(&d.b, &v);
          else RTF_Append(&d.b, ScriptTypeShortName(v.type));
        }
        break;
      }
      default:
        // An owner that is none of the constants above is the index of a global slot, shown by
        // name as a link, or by number if the slot has no name.
        if (owner >= 0 && owner < 512) {
          const ScriptGlobalSlot* slot = Script_GlobalSlot(owner);
          if (slot && slot->name[0]) {
            Words(&d.b, "owner=");
            RTF_BeginLink(&d.b);
            RTF_AppendEscaped(&d.b, slot->name);
            RTF_EndLink(&d.b);
          } else {
            Words(&d.b, "owner=var");
            RTF_Printf(&d.b, "[%d]", owner);
          }
        } else {
          RTF_Printf(&d.b, "?owner=%d?", owner);
        }
    }
    // Checks the countdown and reports the first block that breaks it. For a count of 3 at block
    // 10, block 11 must hold 2 and block 12 must hold 1.
    for (int k = 1; k < n && b + k < blocks; ++k)
      if (counts[b + k] != n - k) {
        BuiltWords(&d.b, " corrupted ! Usage[%d] = %d, expected %d", b + k, counts[b + k], n - k);
        break;
      }
    d.Line();
    ++objects;
    // A count that reaches past the table's end is cut to the blocks that exist, so the summary
    // can't exceed the total.
    used += std::min(n, blocks - b);
    b += n;
  }
  BuiltWords(&d.b, "Summary: %d blocks in %d objects, %d blocks free.", used, objects, free_);
  d.Line();
  return d.End();
}

std::string TraceViewText(int* endIndex) {
  std::string out;
  const int end = TraceHist_GetEndIndex();
  // The end index is handed out even when there are no lines, so the caller can later tell whether
  // entries were added.
  if (endIndex) *endIndex = end;
  char line[256];
  int lines = 0;
  // The history is a ring: the index wraps to 0 after TRACEHIST_SIZE - 1, and the entry at end is
  // not part of it. The limit of 257 lines bounds the text in any case.
  for (int i = TraceHist_GetFirstIndex(); i != end && lines < 257; i = (i + 1) % TRACEHIST_SIZE, ++lines) {
    TraceHist_FormatEntry(i, line, sizeof line);
    out += line;
    out += "\n";
  }
  return out;
}

std::string ErrorHistoryViewText() {
  std::string out;
  for (int i = 0; i < ERRHIST_SIZE; ++i) {
    const ErrHistEntry* e = ErrHist_GetEntry(i);
    // The first empty entry ends the list; entries behind it are not looked at.
    if (!e || !e->text[0]) break;
    out += e->text;
    out += "\n";
  }
  return out;
}

std::string TextPanelViewRtf(const char* font, int size) {
  char buf[4096];
  std::string stream;
  RTF_Buffer b;
  // The buffer is set up by hand because RtfDoc writes the plain header, while this view needs the
  // one from RTF_WriteHeader256 for its cell colours.
  RTF_InitBuffer(&b, buf, sizeof buf, &stream);
  RTF_WriteHeader256(&b, font, size);
  const int columns = std::clamp(int(TextScreen.columns), 1, 100);
  // Rows are limited so that rows times columns stays within 10000: 80 columns allow 125 rows.
  const int rows = std::clamp(int(TextScreen.lines), 1, 10000 / columns);
  for (int r = 0; r < rows; ++r) {
    RTF_Append(&b, "\\par ");
    // -1 stands for no colour set yet, so each row starts afresh and does not rely on the colours
    // of the row before.
    int32_t fg = -1, bg = -1;
    for (int c = 0; c < columns; ++c) {
      // The offset uses the screen's real column count, not the clamped one. With more than 100
      // columns each row is cut at the right, yet the next still starts at its proper cell.
      const size_t at = size_t(r) * TextScreen.columns + size_t(c);
      if (at >= TEXT_SCREEN_CELLS) break;
      const tScreenCell& cell = TextScreen.cells[at];
      RTF_SetColors(&b, fg, cell.fg_color, cell.bg_color, bg);
      fg = cell.fg_color, bg = cell.bg_color;
      RTF_AppendTextChar(&b, cell.bChar ? cell.bChar : ' ');
    }
    RTF_Append(&b, "\r\n");
    RTF_Flush(&b);
  }
  RTF_Append(&b, "\\par }");
  RTF_Flush(&b);
  return stream;
}

std::string BuildDisassembly(int charsPerLine, std::vector<DisasmLineRef>* table, const char* font, int size,
                             const std::function<void()>& slow, int slowAfterMs) {
  RtfDoc d(font, size);
  const auto started = std::chrono::steady_clock::now();
  // Without a callback this starts as true, so the clock is not read in the loop.
  bool slowSeen = !slow;
  table->clear();
  ScriptContext* ctx = GetScriptContext();
  const int width = std::clamp(charsPerLine, 20, 254);
  if (ctx && ctx->compiled) {
    uint32_t at = ctx->codeStart;
    int charOffset = 0;
    char text[256];
    for (int n = 0; n < DISASM_MAX_LINES; ++n) {
      const int len = ScriptDisasm_Instruction(ctx, at, width - 2, sizeof text, text);
      // A length of 0 or less ends the listing; going on would leave the address where it is.
      if (len <= 0) break;
      ShortenWithDots(text, width);
      RTF_AppendEscaped(&d.b, text);
      d.Line();
      // Measured after shortening and on the unescaped text, because the table describes positions
      // in the text the pane shows, not in the RTF.
      const int tl = int(std::strlen(text));
      table->push_back(DisasmLineRef{at - ctx->codeStart, len, charOffset, tl});
      // The 2 is the line break: after a first line of 20 characters the second starts at 22. A
      // change to what is written per line must be matched here, or selections land beside their
      // line.
      charOffset += tl + 2;
      at += uint32_t(len);
      // The clock is read every 64 instructions: a few microseconds late at most, and cheap.
      if (!slowSeen && (n & 63) == 0 &&
          std::chrono::steady_clock::now() - started > std::chrono::milliseconds(slowAfterMs)) {
        slowSeen = true;
        slow();
      }
    }
  }
  return d.End();
}

int DisasmLineOf(const std::vector<DisasmLineRef>& table, uint32_t target) {
  // Needs the table sorted by codeOffset, which BuildDisassembly ensures as its address only
  // grows. The search finds the first entry starting after the target, so the one before it is the
  // sole candidate.
  auto it = std::upper_bound(table.begin(), table.end(), target,
                             [](uint32_t t, const DisasmLineRef& r) { return t < r.codeOffset; });
  if (it == table.begin()) return -1;
  --it;
  // With entries at 0 (3 bytes) and 3 (2 bytes), target 4 gives index 1, while target 5 lies
  // behind the last instruction and gives -1.
  if (it->length > 0 && target < it->codeOffset + uint32_t(it->length)) return int(it - table.begin());
  return -1;
}
