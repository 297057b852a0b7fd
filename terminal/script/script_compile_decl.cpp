/*
 * Turns the script's declarations (const blocks, typedefs, variables, routine headers and their
 * ends) into records in the code space and symbols for the rest of the compiler. A handler reads
 * from the cursor, reserves and fills records at the code pointer, adds the symbols and returns 0
 * or an error code. Const blocks are read twice in one call, while typedefs and routine headers
 * split their work over the compiler's passes through ScriptComp.pass. ScriptComp also carries the
 * open routine, its parameters and its local count, so a header must come before its locals and
 * before its end word. Open blocks are kept on the script's own value stack by the push, pop and
 * peek functions at the end.
 */
#include "terminal/script/script_compile_decl.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <initializer_list>
#include <strings.h>

#include "terminal/core/charset.h"
#include "terminal/core/intp_text.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_keywords.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"

namespace {

constexpr int MAX_USER_TYPES = 20;
// Sizes the name and record tables in ScriptCompileTypedef; ReadStructInit refuses a type with
// more than the same 40 members, so the two limits have to move together.
constexpr int MAX_MEMBERS = 40;
// Bytes that must still be free before another declaration line is read. It is a coarse early
// check: a line that needs more is caught by ScriptReserveCode, whose zero result becomes error
// 41.
constexpr uint32_t ROOM_PER_LINE = 64;

int Line(const ParseContext* c) { return c->script ? c->script->currentLine : 0; }

// Stack cells a call needs besides its parameters and locals: its return address and links, and
// the operands of the statements it runs.
constexpr int kFrameCells = 6;
// Blocks and symbol locations are kept relative to the start of the code, while the pointers
// written into records are full script-space offsets. Mixing the two would be off by
// ScriptCodeStart.
uint32_t CodeOffset(const ScriptContext* ctx) { return ctx->codePtr - ScriptCodeStart; }

bool RoomForLine(const ScriptContext* ctx) { return ctx->codePtr + ROOM_PER_LINE < ScriptCodeLimit; }

// The word at the start of the line (after blanks) equals one of the given words, ignoring case;
// the cursor moves behind it when it does.
bool LineStartsWith(ParseContext* c, const char* a, const char* b) {
  // Blanks are skipped even when no word matches, so after a false result the cursor may have
  // moved, but only up to the first non-blank.
  ScriptSkipBlanks(c);
  for (const char* w : {a, b}) {
    if (!w) continue;
    size_t n = strlen(w);
    // The character behind the word must not continue an identifier: `endvar` matches before a
    // blank or `;`, but `endvars` is left alone as a name.
    if (strncasecmp(c->cursor, w, n) == 0 && !ScriptIsIdentChar(uint8_t(c->cursor[n]))) {
      c->cursor += n;
      return true;
    }
  }
  return false;
}

// A variable, parameter or constant of the script must not carry the name of a built-in constant:
// reading the name gives the built-in (the first letter exact, the rest in any case), never the
// script's own. Refused where it is declared, naming the constant; 0 when the name is free.
int RefuseBuiltinName(ParseContext* c, const char* name) {
  const char* builtin = ScriptBuiltinConstantName(name);
  if (!builtin) return 0;
  char text[48];
  snprintf(text, sizeof text, "%s is the built-in constant %s", name, builtin);
  return ScriptCompileFail(c, 113, text);
}

// Opens a block: aligned, opcode and three zero bytes; its code offset.
int32_t OpenBlock(ScriptContext* ctx, int opcode) {
  ScriptAlignCode(ctx, 0x02);
  // The offset is taken after the alignment, so it is that of the opcode itself. The first two of
  // the zero bytes are the length field that CloseBlock fills.
  int32_t at = int32_t(CodeOffset(ctx));
  ScriptEmitOpcode(ctx, opcode);
  ScriptEmitZeros(ctx, 3);
  return at;
}
// Fills the length of a block once its content is complete, counted from the length field and not
// from the opcode. A block opened at 100 and closed with the code pointer at 140 has its field at
// 101 and gets 39.
void CloseBlock(ScriptContext* ctx, int32_t at) {
  ScriptPatch16(ctx, at + 1, int32_t(CodeOffset(ctx)) - (at + 1));
}

// An address outside the script space is skipped without a report, so callers check their
// reservation before they write through it.
void WriteWord(uint32_t address, uint32_t value) {
  if (ScriptSpace_Span(address, 4)) ScriptSpace_Write32(address, value);
}

// Copies a name into the code space; its script-space offset, 0 when it does not fit.
uint32_t EmitName(ScriptContext* ctx, const char* name) {
  int n = int(strlen(name));
  // One byte more than the text is reserved and not written here; the text ends properly because
  // that reserved byte is expected to be zero already.
  uint32_t at = ScriptReserveCode(ctx, n + 1);
  if (!at) return 0;
  memcpy(ScriptSpaceArena + at, name, size_t(n));
  return at;
}

// Bytes one element takes inside an array or struct. The array and encoding bits are removed first
// because the descriptor lookup goes by the bare type; a pointer takes 4 bytes whatever it points
// to, and so does a type with no usable descriptor.
uint32_t ElementSize(uint32_t type) {
  uint32_t t = type & ~(STF_ARRAY | STF_ENCODING);
  if (t & STF_PTR) return 4;
  const ScriptTypeDesc* d = ScriptTypeDescriptor(t);
  if (d && d->size > 0) return uint32_t(d->size);
  return 4;
}

// A name without a suffix fits any type. The integer suffix fits the whole family of integer
// kinds, so a byte or colour variable may carry it, while other suffixes must name exactly the
// declared kind.
bool SuffixAgrees(int suffixType, uint32_t type) {
  if (!suffixType) return true;
  uint32_t t = type & 0xFF;
  if (suffixType == int(ST_INT)) return ScriptIsIntegerKind(t) != 0;
  return uint32_t(suffixType) == t;
}

// The kinds whose values are plain integers in the payload. InitValue may turn one into another by
// changing the type word alone.
bool IsIntegerDeclKind(uint32_t t) {
  t &= ~STF_ENCODING;
  return t == ST_INT || t == ST_BYTE || t == ST_WORD || t == ST_DWORD || t == ST_INT16 || t == ST_BOOL ||
         t == ST_COLOR;
}

// One initialiser value converted to the declared type (0 = take the value's own).
int InitValue(ParseContext* c, uint32_t declared, ScriptValue* v) {
  ScriptSkipSpace(c);
  if (!ScriptReadConstant(c, v, OWNER_TEMP)) return c->error ? c->error : 36;
  uint32_t vt = v->type & ~STF_ENCODING;
  uint32_t dt = declared & ~STF_ENCODING;
  if (declared == 0 || dt == 0) return 0;
  // Encoding bits were removed from both sides, so a string constant is accepted for a string of
  // another encoding and keeps its own encoding in v->type.
  if (vt == dt) return 0;
  if (IsIntegerDeclKind(vt) && IsIntegerDeclKind(dt)) {
    // Only the type word changes; the payload stays as it was read. An integer constant 5 given to
    // a byte member becomes a byte with payload 5.
    v->type = declared;
    return 0;
  }
  // The value is released and reset to integer 0 before the error is returned, because the callers
  // leave at once on an error and do not release it themselves.
  ScriptVal_Release(v);
  v->type = ST_INT;
  v->payload = 0;
  return 11;
}

// Stores a constant's value into `at` (4 bytes) with its data placed in the code space.
int StoreConstValue(ScriptContext* ctx, const ScriptValue* v, uint32_t at, uint32_t size) {
  uint32_t t = v->type & ~STF_ENCODING;
  if (t == ST_STRING) {
    const char* text = ScriptVal_Text(v);
    // The caller releases the value right after this, so the text is copied into the code space
    // and the slot gets the offset of the copy.
    uint32_t copy = EmitName(ctx, text ? text : "");
    if (!copy) return 41;
    WriteWord(at, copy);
    return 0;
  }
  if (t == ST_DOUBLE) {
    // A double does not fit the payload, which holds the offset of an 8-byte block instead. That
    // block is copied for the same reason as a text, and the slot points to the copy.
    const void* block = ScriptSpace_Span(v->payload, 8);
    uint32_t copy = ScriptReserveCode(ctx, 8);
    if (!copy) return 41;
    if (block) memcpy(ScriptSpaceArena + copy, block, 8);
    WriteWord(at, copy);
    return 0;
  }
  uint8_t* p = static_cast<uint8_t*>(ScriptSpace_Span(at, size));
  if (!p) return 41;
  // The low bytes are written first and no more than the element size. Payload 0x01020304 stored
  // with size 2 leaves 04 03 and does not touch the next element.
  for (uint32_t i = 0; i < size && i < 4; ++i) p[i] = uint8_t(v->payload >> (8 * i));
  return 0;
}

// A pointer to a user type does not count: it is a 4-byte word and cannot take a member list.
bool IsUserType(uint32_t type) {
  uint32_t t = type & 0xFF;
  return t >= SCRIPT_FIRST_USER_TYPE && !(type & STF_PTR);
}

// Stores a text into the code space as UTF-8; its offset, 0 when it does not fit.
uint32_t EmitUtf8Text(ScriptContext* ctx, const ScriptValue* v) {
  const char* text = ScriptVal_Text(v);
  if (!text) text = "";
  int encoding = ScriptTypeEncoding(v->type);
  // Text in these two encodings is copied as it stands; the rest goes through the conversion
  // below.
  if (encoding == ceUnicode || encoding == ceUnknown) return EmitName(ctx, text);
  // Sized for a literal whose bytes each grow to four, plus the terminator. The buffer is static,
  // so the converted text has to be copied out before the next call, which EmitName does.
  static char converted[4 * SCRIPT_MAX_STRING_LITERAL + 4];
  ConvertStringEncoding(text, encoding, converted, int(sizeof converted), ceUnicode);
  return EmitName(ctx, converted);
}

// `{ v1, v2, ... }` for a user type: one constant per member in member order; with target (second
// round) the member values are written into the instance there.
int ReadStructInit(ParseContext* c, uint32_t type, uint32_t target) {
  ScriptContext* ctx = c->script;
  const ScriptTypeDesc* desc = ScriptTypeDescriptor(type & ~(STF_ARRAY | STF_ENCODING));
  // The descriptor must be complete, with its members reachable, before a list can be matched
  // against it.
  if (!desc || desc->memberCount < 1 || desc->memberCount > 40 || !desc->members) return 35;
  ScriptSkipSpace(c);
  char open = *c->cursor;
  char close = 0;
  // Either kind of bracket opens the list and the same kind must close it. A type with a single
  // member may leave the brackets out, so `= 5` is enough there.
  if (open == '(' || open == '{') {
    close = open == '(' ? ')' : '}';
    ++c->cursor;
  } else if (desc->memberCount > 1) {
    return 8;
  }
  for (int i = 0; i < desc->memberCount; ++i) {
    const ScriptTypeMember& m = desc->members[i];
    if (i > 0) {
      ScriptSkipSpace(c);
      if (*c->cursor != ',') return 31;
      ++c->cursor;
    }
    uint32_t mt = m.type & ~STF_ARRAY;
    uint32_t base = mt & ~STF_ENCODING;
    // Members have to be plain integers, floats or strings. Pointers, doubles, nested user types
    // and array members have no form in this list and give 94.
    if (!(IsIntegerDeclKind(base) || base == ST_FLOAT || base == ST_STRING) || (m.type & STF_ARRAY)) return 94;
    uint32_t size = ElementSize(mt);
    if (size == 0) return 11;
    // Keeps the writes below inside the instance, for which the caller has set aside desc->size
    // bytes per element.
    if (m.offset + size > uint32_t(desc->size)) return 44;
    ScriptValue v{ST_INT, 0};
    int err = InitValue(c, mt, &v);
    if (err) return err;
    // With target 0 the constants are still read and checked, so the first round finds the same
    // syntax and type errors without using code space.
    if (target) {
      if (base == ST_STRING) {
        if ((v.type & ~STF_ENCODING) != ST_STRING) err = 22;
        uint32_t text = err ? 0 : EmitUtf8Text(ctx, &v);
        if (!err && !text) err = 41;
        if (!err) WriteWord(target + m.offset, text);
      } else {
        uint8_t* p = static_cast<uint8_t*>(ScriptSpace_Span(target + m.offset, size));
        if (!p) err = 41;
        for (uint32_t b = 0; p && b < size && b < 4; ++b) p[b] = uint8_t(v.payload >> (8 * b));
      }
    }
    // Released on the good and the failed path alike, since a member's text has already been
    // copied by now.
    ScriptVal_Release(&v);
    if (err) return err;
  }
  if (close) {
    ScriptSkipSpace(c);
    if (*c->cursor != close) return 9;
    ++c->cursor;
  }
  return 0;
}

// A byte blob for a byte array: `0x`/`$` and hex digits, or `(typename) constant`. The bytes go to
// out (at most room of them); their number, or -error.
int ReadByteBlob(ParseContext* c, uint8_t* out, int room) {
  ScriptSkipSpace(c);
  const char* p = c->cursor;
  int n = 0;
  if (p[0] == '$' || (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) {
    p += p[0] == '$' ? 1 : 2;
    int digits = 0;
    while (HexDigitValue(uint8_t(p[digits])) >= 0) ++digits;
    if (digits == 0) return -36;
    int i = 0;
    // An odd number of digits is read as if a zero stood in front: `0x123` gives the bytes 01 23.
    if (digits % 2) {
      if (n >= room) return -9;
      out[n++] = uint8_t(HexDigitValue(uint8_t(p[i++])));
    }
    for (; i < digits; i += 2) {
      if (n >= room) return -9;
      out[n++] = uint8_t(HexDigitValue(uint8_t(p[i])) * 16 + HexDigitValue(uint8_t(p[i + 1])));
    }
    // The cursor moves here, after the whole number fitted; on an error in the hex form it stays
    // at the start of the blob.
    c->cursor = p + digits;
    return n;
  }
  if (p[0] != '(') return -8;
  c->cursor = p + 1;
  const ScriptTypeDesc* desc = nullptr;
  int type = ScriptReadTypeName(c, &desc);
  if (type < 0) return -35;
  ScriptSkipBlanks(c);
  if (*c->cursor != ')') return -5;
  ++c->cursor;
  ScriptValue v{ST_INT, 0};
  ScriptSkipSpace(c);
  if (!ScriptReadConstant(c, &v, OWNER_TEMP)) return c->error ? -c->error : -36;
  // The constant is first converted to the named type, and the bytes of the converted value are
  // what the array gets.
  if (!ScriptVal_ConvertInPlace(&v, uint32_t(type), OWNER_TEMP)) {
    ScriptVal_Release(&v);
    return -11;
  }
  uint32_t t = v.type & ~STF_ENCODING;
  int result = 0;
  if (t == ST_STRING) {
    const char* text = ScriptVal_Text(&v);
    // The terminating zero is part of the blob: `(string) "AB"` gives 3 bytes and is refused with
    // 9 by an array of 2.
    int len = int(strlen(text ? text : "")) + 1;
    if (len > room) result = -9;
    else if (text) memcpy(out, text, size_t(len));
    else out[0] = 0;
    if (!result) result = len;
  } else {
    uint32_t size = ElementSize(t);
    if (int(size) > room) {
      result = -9;
    } else if (size <= 4) {
      // Values of up to 4 bytes sit in the payload and are laid down low byte first; larger ones
      // are copied from the block that the payload points to.
      for (uint32_t b = 0; b < size; ++b) out[b] = uint8_t(v.payload >> (8 * b));
      result = int(size);
    } else {
      const void* block = ScriptSpace_Span(v.payload, size);
      if (block) memcpy(out, block, size);
      else memset(out, 0, size);
      result = int(size);
    }
  }
  ScriptVal_Release(&v);
  return result;
}

// What is known of one constant while its line is read. declaredType is 0 until a type word, a
// suffix or the first array element settles the type. In dims a positive number is a size, -1 an
// open `[]` and 0 an absent dimension.
struct ConstLine {
  uint32_t type;
  int declaredType;
  char name[SCRIPT_IDENT_MAX + 1];
  // For a constant without dimensions the first round of ReadConstInit puts the value into
  // dims[1], from where ScriptCompileConstBlock takes it for the symbol.
  int32_t dims[3];
  uint32_t dimFlags;
};

// Reads `[type] [*] name [dims] =` of a const line.
int ReadConstHead(ParseContext* c, ConstLine* line) {
  *line = ConstLine{};
  const char* start = c->cursor;
  const ScriptTypeDesc* desc = nullptr;
  int type = ScriptReadTypeName(c, &desc);
  if (type >= 0) {
    // A name alone before '=' is the constant's name, not a type.
    ParseContext probe = *c;
    // The look-ahead works on a copy of the parser state. In `color = 5` the word could be read as
    // a type, but the `=` behind it makes it the constant's name, so the cursor goes back and the
    // type is left open.
    ScriptSkipBlanks(&probe);
    if (*probe.cursor == '=' || *probe.cursor == '[' || *probe.cursor == ':') {
      c->cursor = start;
      type = -1;
    }
  }
  if (type >= 0) {
    line->declaredType = 1;
    line->type = uint32_t(type);
    if (ScriptAcceptPointerMark(c)) line->type |= STF_PTR;
  }
  int suffix = 0;
  if (!ReadScriptIdentifier(c, line->name, &suffix)) return c->error ? c->error : 33;
  if (int err = RefuseBuiltinName(c, line->name)) return err;
  // Without a type word the suffix gives the type. With both, they have to agree or the line is
  // refused with 11.
  if (!line->declaredType && suffix) {
    line->declaredType = 1;
    line->type = uint32_t(suffix);
  } else if (suffix && !SuffixAgrees(suffix, line->type)) {
    return 11;
  }
  int err = ScriptReadArrayDims(c, line->dims, &line->dimFlags);
  if (err) return err;
  ScriptSkipBlanks(c);
  if (*c->cursor != '=') return 34;
  ++c->cursor;
  return 0;
}

// The initialiser of one const line. With `entry` (second round) the data goes into the code space
// and the entry's value words are written; the first round only reads and types.
int ReadConstInit(ParseContext* c, ConstLine* line, uint32_t entry) {
  // A zero entry marks the first round. Both rounds take the same path through the text, so the
  // second one meets the same constants in the same order as the first.
  ScriptContext* ctx = c->script;
  uint32_t base = line->type & ~STF_PTR;
  bool user = line->declaredType && IsUserType(line->type);
  if (line->declaredType && !user &&
      !(base == ST_ANY || base == ST_INT || base == ST_BYTE || base == ST_COLOR || base == ST_FLOAT ||
        (base & ~STF_ENCODING) == ST_STRING || base == ST_WORD || base == ST_DWORD || base == ST_INT16 ||
        base == ST_BOOL))
    return 94;
  // The flags are set from the first dimension on with no gaps, so their number is also the number
  // of bracket levels in the list.
  int dims = (line->dimFlags & STF_DIM1 ? 1 : 0) + (line->dimFlags & STF_DIM2 ? 1 : 0) +
             (line->dimFlags & STF_DIM3 ? 1 : 0);
  // A single struct needs no array header: the entry's value word points straight to the instance.
  // In the first round data stays 0, which makes ReadStructInit read without writing.
  if (dims == 0 && user) {
    uint32_t data = 0;
    if (entry) {
      const ScriptTypeDesc* desc = ScriptTypeDescriptor(line->type & 0xFF);
      if (!desc || desc->size <= 0) return 35;
      ScriptAlignCode(ctx, 0);
      data = ScriptReserveCode(ctx, desc->size);
      if (!data) return 41;
      WriteWord(entry, line->type & 0xFF);
      WriteWord(entry + 4, data);
    }
    line->dims[1] = 0;
    return ReadStructInit(c, line->type & 0xFF, data);
  }
  if (dims == 1 && line->declaredType && (line->type & ~STF_ENCODING) == ST_BYTE) {
    // A byte array may take a blob in place of a list.
    ParseContext probe = *c;
    ScriptSkipSpace(&probe);
    const char* q = probe.cursor;
    bool blob = q[0] == '$' || (q[0] == '0' && (q[1] == 'x' || q[1] == 'X'));
    if (!blob && probe.cursor[0] == '(') {
      // `(name)` before a constant is a conversion, whatever the name.
      const char* q = probe.cursor + 1;
      while (*q == ' ' || *q == '\t') ++q;
      const char* name = q;
      while (ScriptIsIdentChar(uint8_t(*q))) ++q;
      while (*q == ' ' || *q == '\t') ++q;
      // The name has to be followed by `)` or `*` to count as a conversion. `(1, 2)` has no such
      // name, so it goes on to the list reader below.
      blob = q > name && (*q == ')' || *q == '*');
    }
    if (blob) {
      static uint8_t bytes[4096];
      // ScriptReadArrayDims lets no size over 4095 through, so a declared size fits the static
      // buffer; an open size may use the whole of it.
      int room = line->dims[0] > 0 ? line->dims[0] : int(sizeof bytes);
      int n = ReadByteBlob(c, bytes, room);
      if (n < 0) return -n;
      // An open `[]` takes the blob's length: `byte k[] = 0x0102FF` becomes an array of 3.
      if (line->dims[0] < 0) line->dims[0] = n;
      if (entry) {
        ScriptAlignCode(ctx, 0);
        uint32_t header = ScriptReserveCode(ctx, 64);
        // The declared size is reserved, not the blob's length, so a blob shorter than the array
        // leaves the remaining bytes as they were reserved.
        uint32_t data = header ? ScriptReserveCode(ctx, line->dims[0] > 0 ? line->dims[0] : 1) : 0;
        if (!header || !data) return 41;
        WriteWord(header, ST_BYTE);
        WriteWord(header + 4, uint32_t(line->dims[0]));
        WriteWord(header + 16, uint32_t(line->dims[0]));
        memcpy(ScriptSpaceArena + data, bytes, size_t(n));
        WriteWord(entry, ST_BYTE | STF_DIM1);
        WriteWord(entry + 4, header);
      }
      return 0;
    }
  }
  if (dims == 0) {
    ScriptValue v{ST_INT, 0};
    int err = InitValue(c, line->declaredType ? line->type : 0, &v);
    if (err) return err;
    if (!line->declaredType) line->type = v.type;
    int result = 0;
    if (entry) {
      WriteWord(entry, v.type);
      uint32_t t = v.type & ~STF_ENCODING;
      // A text or a double has to be placed in the code space and the entry gets its offset. Other
      // values are held by the payload and go into the entry directly.
      if (t == ST_STRING || t == ST_DOUBLE) result = StoreConstValue(ctx, &v, entry + 4, 4);
      else WriteWord(entry + 4, v.payload);
    } else {
      line->type = v.type;
      uint32_t t = v.type & ~STF_ENCODING;
      if (t == ST_INT || t == ST_FLOAT) line->dims[0] = 0, line->dimFlags = 0, line->type = t;
      line->dims[1] = int32_t(v.payload);   // the value, for the symbol
    }
    ScriptVal_Release(&v);
    return result;
  }
  // Arrays: one bracket level per dimension; the elements follow an array header in the code space.
  uint32_t header = 0, data = 0, elementSize = 0;
  int32_t total = 1;
  for (int d = 0; d < dims; ++d) total *= line->dims[d] > 0 ? line->dims[d] : 1;
  if (entry) {
    // The second round needs every size to place the data. Sizes left open were filled from the
    // symbol by the caller, so an open array with an empty list arrives here with 0 and is
    // refused.
    for (int d = 0; d < dims; ++d)
      if (line->dims[d] <= 0) return 9;
    elementSize = ElementSize(line->type);
    ScriptAlignCode(ctx, 0);
    // The header comes first and the elements are reserved right after it. The entry points to the
    // header, whose first word is the element type, followed by the three sizes, which are written
    // again from byte 16 on.
    header = ScriptReserveCode(ctx, 64);
    data = header ? ScriptReserveCode(ctx, int(elementSize * uint32_t(total))) : 0;
    if (!header || !data) return 41;
    WriteWord(header, line->type & ~STF_ARRAY);
    for (int d = 0; d < 3; ++d) {
      WriteWord(header + 4 + 4 * uint32_t(d), uint32_t(d < dims ? line->dims[d] : 0));
      WriteWord(header + 16 + 4 * uint32_t(d), uint32_t(d < dims ? line->dims[d] : 0));
    }
    WriteWord(header + 60, 0);
    WriteWord(entry, (line->type & ~STF_ARRAY) | line->dimFlags);
    WriteWord(entry + 4, header);
  }
  // Counts elements over all levels, so they land one after another row by row. In a `[2][3]`
  // array the first element of the second row has index 3.
  int32_t index = 0;
  // The highest number of items seen at each level, used for the sizes that were left open.
  int32_t counts[3] = {0, 0, 0};
  // Recursive descent over the bracket levels.
  struct Reader {
    ParseContext* c;
    ConstLine* line;
    int dims;
    uint32_t data, elementSize;
    int32_t* index;
    int32_t* counts;
    ScriptContext* ctx;
    // Reads one bracket level and calls itself for the next one until the innermost, where the
    // values stand. For `a[][2] = {{1,2},{3,4},{5,6}}` level 0 counts 3 items, level 1 counts 2
    // and index ends at 6.
    int Level(int d) {
      if (d < 0 || d >= 3 || d >= dims) return 129;
      ScriptSkipSpace(c);
      char open = *c->cursor;
      if (open != '(' && open != '{') return 8;
      char close = open == '(' ? ')' : '}';
      ++c->cursor;
      int32_t n = 0;
      for (;;) {
        ScriptSkipSpace(c);
        if (*c->cursor == close) break;
        if (n > 0) {
          if (*c->cursor != ',') return 31;
          ++c->cursor;
        }
        // Checked before the next item is read, so a list that is too long fails before anything
        // is written behind the reserved data.
        if (line->dims[d] > 0 && n >= line->dims[d]) return 9;
        if (d + 1 < dims) {
          int err = Level(d + 1);
          if (err) return err;
        } else if (line->declaredType && IsUserType(line->type)) {
          // Struct elements are addressed by the running index. Without data the target is 0,
          // which ReadStructInit takes as reading only.
          uint32_t at = data ? data + uint32_t(*index) * elementSize : 0;
          int err = ReadStructInit(c, line->type & 0xFF, at);
          if (err) return err;
          ++*index;
        } else {
          ScriptValue v{ST_INT, 0};
          int err = InitValue(c, line->declaredType ? line->type : 0, &v);
          if (err) return err;
          // The first element settles the type of an array that had none. Later elements are then
          // checked against it like those of a declared array.
          if (!line->declaredType) {
            line->declaredType = 1;
            line->type = v.type;
          }
          if (data) {
            uint32_t at = data + uint32_t(*index) * elementSize;
            err = StoreConstValue(ctx, &v, at, elementSize);
          }
          ++*index;
          ScriptVal_Release(&v);
          if (err) return err;
        }
        ++n;
      }
      ++c->cursor;
      // A short list is an error in the second round, when data is set. `a[][] = {{1,2},{3}}`
      // passes the first round with sizes 2 and 2 and is refused in the second, as its last row
      // has one item.
      if (line->dims[d] > 0 && n != line->dims[d] && data) return 9;
      if (n > counts[d]) counts[d] = n;
      return 0;
    }
  } reader{c, line, dims, data, elementSize, &index, counts, ctx};
  uint32_t saved = ScriptCompileFlags;
  // The flag holds for the list alone. It is put back before the error is looked at, so a failed
  // list does not leave it set for the lines that follow.
  ScriptCompileFlags |= SCF_MULTILINE;
  int err = reader.Level(0);
  ScriptCompileFlags = saved;
  if (err) return err;
  for (int d = 0; d < dims; ++d)
    if (line->dims[d] < 0) line->dims[d] = counts[d];
  return 0;
}

}  // namespace

// Moves behind the next line feed and keeps the script's line number in step. What is left of the
// line is dropped unread. At the end of the text it returns 0 and leaves the cursor on the
// terminator, which callers turn into error 2 where an end word is still due.
int ScriptSkipToNextLine(ParseContext* c) {
  const char* p = c->cursor;
  while (*p && *p != '\n') ++p;
  if (!*p) {
    c->cursor = p;
    return 0;
  }
  c->cursor = p + 1;
  if (c->script) ++c->script->currentLine;
  return 1;
}

// True when nothing but blanks or a `//` comment is left. The blanks are skipped in either case,
// so a caller can go on reading at the next word.
int ScriptAtLineEnd(ParseContext* c) {
  ScriptSkipBlanks(c);
  const char* p = c->cursor;
  return *p == 0 || *p == '\r' || *p == '\n' || (p[0] == '/' && p[1] == '/');
}

// Reads up to three bracket pairs behind a name; no bracket at all is valid and leaves sizes and
// flags at zero. `[10][]` gives sizes 10, -1, 0 and the flags of the first two dimensions.
int ScriptReadArrayDims(ParseContext* c, int32_t dims[3], uint32_t* flags) {
  dims[0] = dims[1] = dims[2] = 0;
  *flags = 0;
  static const uint32_t bits[3] = {STF_DIM1, STF_DIM2, STF_DIM3};
  for (int d = 0; d < 3; ++d) {
    ScriptSkipBlanks(c);
    if (*c->cursor != '[') break;
    ++c->cursor;
    *flags |= bits[d];
    ScriptSkipBlanks(c);
    if (*c->cursor == ']') {
      ++c->cursor;
      dims[d] = -1;
      continue;
    }
    ScriptValue v{ST_INT, 0};
    int kind = ScriptEvalConstantChecked(c, &v);
    int32_t n = ScriptVal_AsInt(&v);
    ScriptVal_Release(&v);
    // A size must be a constant from 1 to 4095. The value is released before the test, so the
    // error path has nothing left to free.
    if (kind <= 0 || n < 1 || n > 4095) return 17;
    dims[d] = n;
    ScriptSkipBlanks(c);
    if (*c->cursor != ']') return 7;
    ++c->cursor;
  }
  return 0;
}

// Compiles a const block by reading its lines twice. The first round types the constants, counts
// open arrays and adds the symbols; the second writes the entries and their data. Two rounds are
// needed because an array header and its data are placed before the list is read, and an open size
// is known only after reading it.
int ScriptCompileConstBlock(ParseContext* c, const ScriptKeywordRow*) {
  ScriptContext* ctx = c->script;
  ctx->statementFlags &= ~1;
  int32_t block = OpenBlock(ctx, 0xCE);
  if (ScriptComp.constBlockCount >= 256) return 41;
  ScriptComp.constBlocks[ScriptComp.constBlockCount++] = uint32_t(block);
  const char* first = c->cursor;
  int firstLine = Line(c);
  uint32_t previous = 0;
  for (int round = 1; round <= 2; ++round) {
    c->cursor = first;
    // The line number goes back together with the cursor; otherwise the second round would report
    // its errors too far down.
    ctx->currentLine = firstLine;
    ScriptSkipToNextLine(c);
    for (;;) {
      if (!*c->cursor) return 2;
      if (LineStartsWith(c, "endconst", "end_const")) break;
      if (ScriptAtLineEnd(c)) {
        if (!ScriptSkipToNextLine(c)) return 2;
        continue;
      }
      if (!RoomForLine(ctx)) return 41;
      ConstLine line;
      int err = ReadConstHead(c, &line);
      if (err) return err;
      if (round == 1) {
        err = ReadConstInit(c, &line, 0);
        if (err) return err;
        // Holds the value for a constant without dimensions and the second size for an array. The
        // assignments to the symbol below keep the two apart by dimFlags.
        uint32_t value = uint32_t(line.dims[1]);
        uint32_t type = (line.type & ~STF_ARRAY) | line.dimFlags | SSF_CONST;
        ScriptSymbol* s = ScriptAddSymbol(ctx, line.name, 0, 0, Line(c), type);
        if (!s) return c->error ? c->error : 42;
        s->constValue = line.dimFlags ? 0 : value;
        // An array symbol carries its three sizes in fields that a routine uses for parameters:
        // the first in paramCount, the other two in paramTypes. The second round reads them back
        // from there.
        s->paramCount = line.dimFlags ? line.dims[0] : 0;
        s->paramTypes[0] = uint32_t(line.dims[1]);
        s->paramTypes[1] = uint32_t(line.dims[2]);
        if (!line.dimFlags) s->paramTypes[0] = 0;
      } else {
        const ScriptSymbol* known = FindSymbol(ctx, 0, line.name);
        if (known && (line.dimFlags & STF_DIM1) && line.dims[0] < 0) line.dims[0] = known->paramCount;
        if (known && (line.dimFlags & STF_DIM2) && line.dims[1] < 0) line.dims[1] = int32_t(known->paramTypes[0]);
        if (known && (line.dimFlags & STF_DIM3) && line.dims[2] < 0) line.dims[2] = int32_t(known->paramTypes[1]);
        ScriptAlignCode(ctx, 0);
        // An entry is four words: type, value or data offset, name offset and the offset of the
        // next entry. Data and name follow behind it, so entries differ in distance and have to be
        // linked.
        uint32_t entry = ScriptReserveCode(ctx, 16);
        if (!entry) return 41;
        // The link is written into the previous entry once this one has an address; the last entry
        // of the block keeps its link word as reserved.
        if (previous) WriteWord(previous + 12, entry);
        previous = entry;
        err = ReadConstInit(c, &line, entry);
        if (err) return err;
        uint32_t name = EmitName(ctx, line.name);
        if (!name) return 41;
        WriteWord(entry + 8, name);
        ScriptSymbol* s = FindSymbol(ctx, 0, line.name);
        // The symbol was added in the first round, before its entry had an address. Its location
        // is filled in now, relative to the start of the code.
        if (s && s->scope == 0) s->location = int32_t(entry - ScriptCodeStart);
      }
      ScriptSkipBlanks(c);
      if (*c->cursor != ';') return 30;
      ++c->cursor;
      if (!ScriptSkipToNextLine(c)) return 2;
    }
  }
  ScriptEmitZeros(ctx, 4);
  ScriptAlignCode(ctx, 0);
  CloseBlock(ctx, block);
  return c->error;
}

// Compiles the struct declarations up to the end word. Pass 0 gives a type name its code and
// symbol; a later pass takes the code back from the symbol, so the type keeps its number. The
// block with the descriptor is written in both cases.
int ScriptCompileTypedef(ParseContext* c, const ScriptKeywordRow*) {
  ScriptContext* ctx = c->script;
  ctx->statementFlags &= ~1;
  ScriptSkipToNextLine(c);
  for (;;) {
    if (!*c->cursor) return 2;
    if (LineStartsWith(c, "endtypedef", "end_typedef")) return 0;
    if (ScriptAtLineEnd(c)) {
      if (!ScriptSkipToNextLine(c)) return 2;
      continue;
    }
    char typeName[SCRIPT_IDENT_MAX + 1];
    if (!ReadScriptIdentifier(c, typeName, nullptr)) return c->error ? c->error : 32;
    int code;
    const ScriptSymbol* known = FindSymbol(ctx, 0, typeName);
    if (ScriptComp.pass == 0) {
      if (ScriptComp.userTypes >= MAX_USER_TYPES) return 0;
      // A name already known as a script symbol or a built-in type is refused. The test belongs to
      // pass 0, since later the type's own symbol would be found.
      if (known || ScriptLookupTypeKeyword(typeName) >= 0) return ScriptCompileFail(c, 113, typeName);
      code = int(SCRIPT_FIRST_USER_TYPE) + ScriptComp.userTypes++;
      if (!ScriptAddSymbol(ctx, typeName, 0, code, Line(c), uint32_t(code) | SSF_TYPENAME)) return 42;
    } else {
      if (!known || !(known->type & SSF_TYPENAME)) return 0;
      code = known->location;
    }
    ScriptSkipBlanks(c);
    if (c->cursor[0] == ':' && c->cursor[1] == '=') ++c->cursor;
    if (*c->cursor != '=') return 34;
    ++c->cursor;
    ScriptSkipBlanks(c);
    if (!LineStartsWith(c, "struct", "union")) return 94;
    int32_t block = OpenBlock(ctx, 0xCA);
    // The descriptor comes before its members but is filled after them, because its size, member
    // count and flags are known only at the end of the struct.
    uint32_t desc = ScriptReserveCode(ctx, 20);
    if (!desc) return 41;
    // Ties the type code to the descriptor's place, given relative to the start of the code.
    ScriptEnterTypeRecord(code, desc - ScriptCodeStart);
    ScriptSkipToNextLine(c);
    // Names wait here until the last member is read, so that no text gets between the member
    // records while they are being reserved.
    static char memberNames[MAX_MEMBERS][SCRIPT_IDENT_MAX + 1];
    uint32_t memberRecs[MAX_MEMBERS];
    int count = 0;
    uint32_t offset = 0, typeFlags = 0;
    for (;;) {
      if (!*c->cursor) return 2;
      if (LineStartsWith(c, "endstruct", "end_struct")) {
        ScriptSkipBlanks(c);
        if (*c->cursor == ';') ++c->cursor;
        break;
      }
      if (ScriptAtLineEnd(c)) {
        if (!ScriptSkipToNextLine(c)) return 2;
        continue;
      }
      if (!RoomForLine(ctx)) return 41;
      const ScriptTypeDesc* mdesc = nullptr;
      int mtype = ScriptReadTypeName(c, &mdesc);
      if (mtype < 0) return ScriptCompileFail(c, 35, "typedef, first pass");
      ScriptAcceptPointerMark(c);
      for (;;) {
        char name[SCRIPT_IDENT_MAX + 1];
        int suffix = 0;
        if (!ReadScriptIdentifier(c, name, &suffix)) return c->error ? c->error : 32;
        if (!SuffixAgrees(suffix, uint32_t(mtype))) return 11;
        int32_t dims[3];
        uint32_t dimFlags = 0;
        int err = ScriptReadArrayDims(c, dims, &dimFlags);
        if (err) return err;
        if (count >= MAX_MEMBERS) return 35;
        uint32_t t = uint32_t(mtype);
        if ((t & 0xFF) == ST_STRING) {
          if (!(t & STF_ENCODING)) t |= 0x300000;
          typeFlags |= SCRIPT_TYPE_DYNAMIC;
        }
        // A member whose own type is marked dynamic passes the mark on, so a struct that holds a
        // string at any depth of nesting carries it too.
        if (mdesc && (mdesc->typeId & SCRIPT_TYPE_DYNAMIC)) typeFlags |= SCRIPT_TYPE_DYNAMIC;
        uint32_t rec = ScriptReserveCode(ctx, 28);
        if (!rec) return 41;
        uint32_t size = ElementSize(t);
        // Sizes multiply, while an open `[]` counts as one element because its size is negative.
        for (int d = 0; d < 3; ++d)
          if (dims[d] > 0) size *= uint32_t(dims[d]);
        WriteWord(rec, t | dimFlags);
        WriteWord(rec + 4, offset);
        for (int d = 0; d < 3; ++d) WriteWord(rec + 8 + 4 * uint32_t(d), uint32_t(dims[d]));
        // Members follow each other without padding. With 4-byte elements, `a` lies at 0, `b[3]`
        // at 4 and the next member at 16.
        offset += size;
        memberRecs[count] = rec;
        memcpy(memberNames[count], name, sizeof name);
        ++count;
        ScriptSkipBlanks(c);
        if (*c->cursor == ',') {
          ++c->cursor;
          continue;
        }
        break;
      }
      ScriptSkipBlanks(c);
      if (*c->cursor != ';') return 30;
      ++c->cursor;
      if (!ScriptSkipToNextLine(c)) return 2;
    }
    WriteWord(desc, uint32_t(code) | typeFlags);
    WriteWord(desc + 4, offset);
    WriteWord(desc + 8, uint32_t(count));
    for (int i = 0; i < count; ++i) {
      uint32_t name = EmitName(ctx, memberNames[i]);
      if (!name) return ScriptCompileFail(c, 41, "typedef, second pass");
      WriteWord(memberRecs[i] + 20, name);
    }
    uint32_t name = EmitName(ctx, typeName);
    if (!name) return 41;
    WriteWord(desc + 12, name);
    ScriptAlignCode(ctx, 0);
    CloseBlock(ctx, block);
    if (!ScriptSkipToNextLine(c)) return 2;
  }
}

// Gives a script global its slot: reuses the one with the same name or takes a free one, then sets
// the type and a fresh value. slotOut is -1 until a slot is settled; if building the value fails
// after that, it already holds the index.
int ScriptCreateGlobal(ScriptContext* ctx, const ScriptVarEntry* entry, const char* name, int* slotOut) {
  if (slotOut) *slotOut = -1;
  int index = -1;
  ScriptGlobalSlot* slot = nullptr;
  for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) {
    ScriptGlobalSlot* s = Script_GlobalSlot(i);
    if (s && s->name[0] && strncmp(s->name, name, SCRIPT_MAX_NAME) == 0) {
      slot = s;
      index = i;
      break;
    }
  }
  bool isArray = entry->dim[0] != 0;
  // Bit 8 is what `noinit:` sets. A value from before is kept only if the old and the new
  // declaration both have it and agree in type and attributes; otherwise the slot starts anew.
  if (slot && (slot->flags & 8) && (entry->attributes & 8) && slot->declaredType == entry->type &&
      (slot->flags & 0xF) == entry->attributes) {
    bool same;
    if (!isArray) {
      same = slot->kind == 1 && slot->value.type == entry->type;
    } else {
      const tArrayHeader* h = static_cast<const tArrayHeader*>(ScriptSpace_Span(slot->value.payload, 64));
      same = slot->kind == 3 && h && h->type == entry->type;
      // Open sizes are compared as 0, the same way they are handed to ScriptGlobal_MakeArray
      // below. One differing dimension is enough to rebuild the array.
      for (int d = 0; d < 3 && same; ++d) same = h->size[d] == (entry->dim[d] > 0 ? entry->dim[d] : 0);
    }
    if (same) {
      if (slotOut) *slotOut = index;
      return 0;
    }
  }
  if (!slot) {
    slot = ScriptGlobal_FindFree(ctx, &index);
    if (!slot) return 41;
    snprintf(slot->name, sizeof slot->name, "%.40s", name);
    slot->kind = 1;
  } else {
    // The old value is released before the slot changes its type, and the empty value left behind
    // is what the conversion below starts from.
    ScriptVal_Release(&slot->value);
    slot->value.type = 0;
    slot->value.payload = 0;
    slot->kind = 1;
  }
  slot->flags = entry->attributes;
  slot->declaredType = entry->type;
  if (slotOut) *slotOut = index;
  if (!isArray) {
    // A pointer starts as 0 with its type set directly and does not go through the conversion.
    if (entry->type & STF_PTR) {
      slot->value.type = entry->type;
      slot->value.payload = 0;
      return 0;
    }
    // Converting the empty value yields the starting value of the declared type, with the slot
    // index given as its owner.
    if (!ScriptVal_ConvertInPlace(&slot->value, entry->type, index)) return 11;
    return 0;
  }
  ScriptArrayDecl decl{};
  decl.elementType = entry->type;
  for (int d = 0; d < 3; ++d) decl.size[d] = entry->dim[d] > 0 ? entry->dim[d] : 0;
  return ScriptGlobal_MakeArray(ctx, slot, &decl, index);
}

namespace {

// One declared name, kept until the whole block has been read. Symbols and global slots are made
// after the list of entries is closed, so that names and other data do not land between the
// entries.
struct PendingVar {
  ScriptVarEntry* entry;
  // The entry is kept by its script-space offset and read back through ReadEntry when the symbols
  // are made.
  uint32_t entryAddress;
  uint32_t dimFlags;
  char name[SCRIPT_IDENT_MAX + 1];
  int line;
};

// One declaration line (`type name, *name[3];`): entries written at the code pointer.
int ReadVarLine(ParseContext* c, uint32_t attributes, PendingVar* vars, int* count, int room) {
  ScriptContext* ctx = c->script;
  const ScriptTypeDesc* desc = nullptr;
  int type = ScriptReadTypeName(c, &desc);
  if (type < 0) return 35;
  for (;;) {
    uint32_t t = uint32_t(type);
    // The type is shared by the line but the pointer mark belongs to one name: `int *a, b;` makes
    // a pointer and a plain integer.
    if (ScriptAcceptPointerMark(c)) t |= STF_PTR;
    char name[SCRIPT_IDENT_MAX + 1];
    int suffix = 0;
    if (!ReadScriptIdentifier(c, name, &suffix)) return c->error ? c->error : 33;
    if (int err = RefuseBuiltinName(c, name)) return err;
    if (!SuffixAgrees(suffix, t)) return 11;
    int32_t dims[3];
    uint32_t flags = 0;
    if (int err = ScriptReadArrayDims(c, dims, &flags)) return ScriptCompileFail(c, err, "bad array sizes in var-decl");
    if (*count >= room) return 41;
    // An entry is six words: type, attributes, three sizes and, at byte 20, the name offset, which
    // CompileVarDecl fills for globals.
    uint32_t at = ScriptReserveCode(ctx, 24);
    if (!at) return 41;
    WriteWord(at, t);
    WriteWord(at + 4, attributes);
    for (int d = 0; d < 3; ++d) WriteWord(at + 8 + 4 * uint32_t(d), uint32_t(dims[d]));
    PendingVar& v = vars[(*count)++];
    v.entryAddress = at;
    v.dimFlags = flags;
    v.line = Line(c);
    memcpy(v.name, name, sizeof name);
    ScriptSkipBlanks(c);
    if (*c->cursor == ',') {
      ++c->cursor;
      continue;
    }
    break;
  }
  ScriptSkipBlanks(c);
  if (*c->cursor != ';') return 30;
  // The cursor stops right behind the `;`, so the caller can look for another declaration or a
  // statement on the same line.
  ++c->cursor;
  return 0;
}

// A trial read that puts the cursor back, used to tell a further declaration from a statement
// behind a `;`.
bool StartsWithTypeName(ParseContext* c) {
  const char* at = c->cursor;
  bool type = ScriptReadTypeName(c, nullptr) >= 0;
  c->cursor = at;
  return type;
}

// Returns a copy, so changes to it do not reach the code space; an address out of range gives an
// entry of zeros.
ScriptVarEntry ReadEntry(uint32_t at) {
  ScriptVarEntry e{};
  if (const void* p = ScriptSpace_Span(at, 24)) memcpy(&e, p, 24);
  return e;
}

// Compiles either local declarations on one line or a `var` block up to its end word. Both first
// write the entries, then close the list and walk over the collected names to make symbols and,
// for globals, slots.
int CompileVarDecl(ParseContext* c, bool local) {
  ScriptContext* ctx = c->script;
  ctx->statementFlags &= ~1;
  static PendingVar vars[512];
  int count = 0;
  int32_t block = OpenBlock(ctx, local ? 0xC7 : 0xCC);
  if (local) {
    // A local line may hold several declarations, each ended by its `;`, as a var-block line may; a
    // statement behind them (no type name) is left to the statement compiler.
    do {
      int err = ReadVarLine(c, 0, vars, &count, 512);
      if (err) return err;
    } while (!ScriptAtLineEnd(c) && StartsWithTypeName(c));
    // Tells the compiler that the line still holds a statement, which would otherwise be dropped
    // with the rest of the line.
    if (!ScriptAtLineEnd(c)) ScriptComp.moreOnLine = 1;
  } else {
    uint32_t attributes = 0;
    // Declarations may follow `var` on its own line, and `endvar` may close the block there too.
    bool closed = false;
    while (!ScriptAtLineEnd(c)) {
      if (LineStartsWith(c, "endvar", "end_var")) {
        closed = true;
        break;
      }
      int err = ReadVarLine(c, attributes, vars, &count, 512);
      if (err) return err;
    }
    if (!closed) ScriptSkipToNextLine(c);
    while (!closed) {
      if (!*c->cursor) return 2;
      if (LineStartsWith(c, "endvar", "end_var")) break;
      if (ScriptAtLineEnd(c)) {
        if (!ScriptSkipToNextLine(c)) return 2;
        continue;
      }
      if (!RoomForLine(ctx)) return 41;
      if (LineStartsWith(c, "private:", nullptr)) {
        // Section words add up over the block. `private:` and `public:` replace each other, and
        // `private:` also ends `logged:`, while `noinit:` stays in force to the end of the block.
        attributes = (attributes | 1) & ~6u;
      } else if (LineStartsWith(c, "public:", nullptr)) {
        attributes = (attributes | 2) & ~1u;
      } else if (LineStartsWith(c, "logged:", nullptr)) {
        attributes |= 4;
      } else if (LineStartsWith(c, "noinit:", nullptr)) {
        attributes |= 8;
      } else {
        // A line may hold several declarations, each ended by its `;`.
        do {
          int err = ReadVarLine(c, attributes, vars, &count, 512);
          if (err) return err;
        } while (!ScriptAtLineEnd(c));
      }
      if (!ScriptSkipToNextLine(c)) return 2;
    }
  }
  if (count == 0) return 35;
  // A word of -1 stands where the next entry's type would be and so ends the list. The names of
  // globals are written behind it.
  ScriptEmitInt32(ctx, -1);
  for (int i = 0; i < count && !c->error; ++i) {
    PendingVar& v = vars[i];
    ScriptVarEntry e = ReadEntry(v.entryAddress);
    uint32_t symType = (e.type & ~STF_ARRAY) | v.dimFlags;
    if (local) {
      // Locals are numbered from 0 in order of declaration, over all the declaration lines of the
      // routine; the number is the symbol's location.
      int offset = ScriptComp.localCount++;
      // A call's frame holds its return address, its parameters and every local on the stack: a
      // routine whose frame does not fit could never run, which is said here and not at its call.
      int params = 0;
      for (uint32_t t : ScriptComp.paramTypes) params += t != 0;
      // With 3 parameters and 10 locals before it, the next local has offset 10 and the frame
      // needs 11 + 3 + 6 = 20 cells.
      if (offset + 1 + params + kFrameCells > int(SCRIPT_STACK_CELLS)) return ScriptCompileFail(c, 51, v.name);
      if (!ScriptAddSymbol(ctx, v.name, ScriptComp.currentProc, offset, v.line, symType)) return 42;
      continue;
    }
    uint32_t name = EmitName(ctx, v.name);
    if (!name) return 41;
    WriteWord(v.entryAddress + 20, name);
    int slot = -1;
    int err = ScriptCreateGlobal(ctx, &e, v.name, &slot);
    if (err) return ScriptCompileFail(c, err, "cannot create variable");
    ++ScriptComp.globalCount;
    if (!ScriptAddSymbol(ctx, v.name, 0, slot, v.line, symType)) return c->error ? c->error : 42;
  }
  CloseBlock(ctx, block);
  return c->error;
}

// Opens a procedure (kind 1) or a function (kind 2): adds its symbol and parameters and makes it
// the current routine, which ProcEnd later undoes. Code is emitted in pass 1 alone; the parameters
// are read in both passes.
int ProcHeader(ParseContext* c, int kind) {
  ScriptContext* ctx = c->script;
  // Routines do not nest: a header while another routine is open gives 84.
  if (ScriptComp.routineKind != 0) return 84;
  char name[SCRIPT_IDENT_MAX + 1];
  if (!ReadScriptIdentifier(c, name, nullptr)) return c->error ? c->error : 32;
  // A routine named as a built-in command, function or type would never be called: the built-in
  // wins wherever the name is used. Refused where it is declared.
  if (ScriptComp.pass == 0 && (ScriptFindKeyword(name) || ScriptLookupTypeKeyword(name) >= 0)) {
    char text[64];
    snprintf(text, sizeof text, "%s is a built-in name", name);
    return ScriptCompileFail(c, 113, text);
  }
  // Routines are numbered in source order, and the number is the scope under which their
  // parameters and locals are added. Scope 0 is left to globals, constants and types.
  int scope = ++ScriptComp.routineCounter;
  uint32_t type = kind == 1 ? SSF_PROC : SSF_FUNC;
  int line = Line(c);
  ScriptSymbol* routine = ScriptAddSymbol(ctx, name, scope, 0, line, type);
  if (!routine || c->error) return c->error ? c->error : 42;
  if (ScriptComp.pass == 1) {
    int32_t at = int32_t(CodeOffset(ctx));
    // The kind on the block stack is the opcode plus 0x100, and the offset is that of the opcode,
    // from which ProcEnd finds the length field.
    ScriptPushBlock(c, kind == 1 ? 0x170 : 0x174, at);
    routine->location = at;
    ScriptEmitOpcode(ctx, kind == 1 ? 0x70 : 0x74);
    ScriptEmitInt16(ctx, 0);
  }
  ScriptComp.routineKind = kind;
  ScriptComp.currentProc = scope;
  // Local numbering and the parameter tables start afresh, since CompileVarDecl counts the frame
  // size from them.
  ScriptComp.localCount = 0;
  memset(ScriptComp.paramTypes, 0, sizeof ScriptComp.paramTypes);
  memset(ScriptComp.paramNames, 0, sizeof ScriptComp.paramNames);
  // Parameters: `(` [in|out] type [*] name [[]] , ... `)`.
  ScriptSkipBlanks(c);
  int count = 0;
  if (*c->cursor == '(') {
    ++c->cursor;
    ScriptSkipBlanks(c);
    if (*c->cursor == ')') {
      ++c->cursor;
    } else {
      for (;;) {
        uint32_t flags = 0;
        // `in` is accepted and changes nothing, as it is the default; `out` sets a flag in the
        // parameter's type.
        if (LineStartsWith(c, "out", nullptr)) flags |= SPF_OUT;
        else LineStartsWith(c, "in", nullptr);
        int type = ScriptReadTypeName(c, nullptr);
        if (type < 0) return 35;
        uint32_t t = uint32_t(type) | flags;
        if (ScriptAcceptPointerMark(c)) t |= SPF_POINTER;
        char pname[SCRIPT_IDENT_MAX + 1];
        int suffix = 0;
        if (!ReadScriptIdentifier(c, pname, &suffix)) return c->error ? c->error : 33;
        if (int err = RefuseBuiltinName(c, pname)) return err;
        if (!SuffixAgrees(suffix, uint32_t(type))) return 11;
        ScriptSkipBlanks(c);
        if (*c->cursor == '[') {
          ++c->cursor;
          ScriptSkipBlanks(c);
          // An array parameter is written with empty brackets; a size between them gives 7.
          if (*c->cursor != ']') return 7;
          ++c->cursor;
          t |= SPF_ARRAY;
        }
        if (count >= 16) return 25;
        // Parameters lie below the locals: the first is at -4, the second at -5 and so on. The
        // `out` flag is left out of the symbol's type but kept in the routine's parameter list.
        if (!ScriptAddSymbol(ctx, pname, scope, -(4 + count), Line(c), t & ~SPF_OUT)) return 42;
        // The routine is looked up again after a symbol was added, so a pointer from before the
        // insertion is not used.
        routine = FindSymbol(ctx, scope, name);
        if (routine) routine->paramTypes[count] = t;
        ScriptComp.paramTypes[count] = t;
        memcpy(ScriptComp.paramNames[count], pname, sizeof pname);
        ++count;
        ScriptSkipBlanks(c);
        if (*c->cursor == ',') {
          ++c->cursor;
          continue;
        }
        if (*c->cursor != ')') return 5;
        ++c->cursor;
        break;
      }
    }
  }
  routine = FindSymbol(ctx, scope, name);
  if (routine) routine->paramCount = count;
  return c->error;
}

// Closes the current routine. The end word must fit the kind of header that is open; pass 1 also
// takes the routine's block off the stack and fills in its length.
int ProcEnd(ParseContext* c, int kind) {
  ScriptContext* ctx = c->script;
  int missing = kind == 1 ? 87 : 88;
  if (ScriptComp.routineKind != kind) return missing;
  if (ScriptComp.pass == 1) {
    int blockKind = 0;
    int32_t at = 0;
    if (!ScriptPopBlock(c, &blockKind, &at)) return missing;
    int own = kind == 1 ? 0x170 : 0x174;
    if (blockKind != own) {
      // Another construct is still open inside the routine. Its block goes back on the stack
      // unchanged, and the error names that construct instead of the routine.
      ScriptPushBlock(c, blockKind, at);
      return ScriptBlockMismatch(c, blockKind);
    }
    // Unlike in CloseBlock the length counts from the opcode, so the opcode's offset plus the
    // length is where the end opcode goes. A header at 200 and an end at 260 give 60.
    ScriptPatch16(ctx, at + 1, int32_t(CodeOffset(ctx)) - at);
    ScriptEmitOpcode(ctx, kind == 1 ? 0x71 : 0x75);
  }
  ScriptComp.routineKind = 0;
  ScriptComp.currentProc = 0;
  return c->error;
}

}  // namespace

namespace {
bool IdentStart(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_'; }
bool IdentChar(char ch) { return IdentStart(ch) || (ch >= '0' && ch <= '9'); }
const char* SkipSpaces(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  return p;
}
// The word at p (case-insensitive) standing alone or followed by blanks or a comment up to the line end.
bool LineIsWord(const char* p, const char* end, const char* word) {
  // The length is tested first so the comparison stays within the line, which is not terminated at
  // its end.
  size_t n = strlen(word);
  if (size_t(end - p) < n || strncasecmp(p, word, n) != 0 || (p + n < end && IdentChar(p[n]))) return false;
  p = SkipSpaces(p + n, end);
  return p == end || *p == '\r' || (p + 1 < end && p[0] == '/' && p[1] == '/');
}
}  // namespace

// Finds the type of a variable by searching the source text itself, without the symbol table. It
// looks through the `var` blocks line by line and returns the type word of the first declaration
// of that name, without pointer mark or dimensions, or 0 when there is none.
uint32_t ScriptVarBlockType(ParseContext* c, const char* name) {
  int length = 0;
  const char* text = ScriptSourceText(&length);
  if (!text || !name || !*name) return 0;
  const char* const stop = text + length;
  bool inBlock = false;
  for (const char* line = text; line < stop;) {
    const char* eol = static_cast<const char*>(memchr(line, '\n', size_t(stop - line)));
    if (!eol) eol = stop;
    const char* p = SkipSpaces(line, eol);
    if (!inBlock) {
      // A block counts as begun when `var` stands alone on its line, and the declarations are
      // looked for on the lines after it.
      inBlock = LineIsWord(p, eol, "var");
    } else if (LineIsWord(p, eol, "endvar") || LineIsWord(p, eol, "end_var")) {
      inBlock = false;
    } else {
      // type [*] name[suffix][dims] {, name...} ; and further declarations of that form
      ParseContext probe = *c;
      std::string copy(p, size_t(eol - p));   // the type reader needs a terminated text
      // The copied parser state gets the line's text as its cursor, so the caller's own cursor
      // stays where it is.
      probe.cursor = copy.c_str();
      const ScriptTypeDesc* desc = nullptr;
      // Goes on as long as a type name can be read. A blank line, a comment or a section word
      // yields no type and leads to the next line.
      for (int type; (type = ScriptReadTypeName(&probe, &desc)) >= 0;) {
        const char* q = probe.cursor;
        for (;;) {
          while (*q == ' ' || *q == '\t' || *q == '*') ++q;
          if (strncasecmp(q, "ptr", 3) == 0 && !IdentChar(q[3])) q += 3;
          while (*q == ' ' || *q == '\t') ++q;
          const char* start = q;
          while (IdentChar(*q)) ++q;
          if (q == start || !IdentStart(*start)) break;
          // Names are compared exactly, including case and length. Looking for `b` in `int a[3],
          // b;` steps over `a`, its brackets and the comma, then returns the type read for the
          // whole line.
          if (size_t(q - start) == strlen(name) && strncmp(start, name, size_t(q - start)) == 0) return uint32_t(type);
          if (*q == '%' || *q == '!' || *q == '$') ++q;
          while (*q == ' ' || *q == '\t') ++q;
          while (*q == '[') {
            while (*q && *q != ']') ++q;
            if (*q) ++q;
            while (*q == ' ' || *q == '\t') ++q;
          }
          if (*q != ',') break;
          ++q;
        }
        if (*q != ';') break;
        // Behind the `;` the type reader starts again, which covers several declarations on one
        // line.
        probe.cursor = q + 1;
      }
    }
    line = eol + 1;
  }
  return 0;
}

int ScriptCompileVar(ParseContext* c, const ScriptKeywordRow*) {
  // Inside a routine `var` declares locals on its line and needs no end word; outside it opens a
  // block of globals.
  if (ScriptComp.routineKind != 0) return CompileVarDecl(c, true);
  return CompileVarDecl(c, false);
}
int ScriptCompileLocal(ParseContext* c, const ScriptKeywordRow*) { return CompileVarDecl(c, true); }
int ScriptCompileProc(ParseContext* c, const ScriptKeywordRow*) { return ProcHeader(c, 1); }
int ScriptCompileFunc(ParseContext* c, const ScriptKeywordRow*) { return ProcHeader(c, 2); }
int ScriptCompileEndProc(ParseContext* c, const ScriptKeywordRow*) { return ProcEnd(c, 1); }
int ScriptCompileEndFunc(ParseContext* c, const ScriptKeywordRow*) { return ProcEnd(c, 2); }

// Remembers an open construct while compiling. The script's value stack serves as the block stack,
// with the kind in a cell's type and the code offset in its payload, so the nesting depth is
// limited by SCRIPT_STACK_CELLS.
int ScriptPushBlock(ParseContext* c, int kind, int32_t offset) {
  ScriptContext* ctx = c->script;
  if (ctx->depth >= SCRIPT_STACK_CELLS) return ScriptCompileFail(c, 41, "blocks nested too deeply");
  ScriptStackCell& cell = ctx->stack[ctx->depth++];
  cell.value.type = uint32_t(kind);
  cell.value.payload = uint32_t(offset);
  cell.owner = OWNER_STACK;
  return 0;
}

int ScriptPopBlock(ParseContext* c, int* kind, int32_t* offset) {
  ScriptContext* ctx = c->script;
  // With an empty stack it returns 0 and leaves kind and offset as the caller set them.
  if (ctx->depth == 0) return 0;
  ScriptStackCell& cell = ctx->stack[--ctx->depth];
  *kind = int(cell.value.type);
  *offset = int32_t(cell.value.payload);
  // The cell is emptied, so the kind does not stay behind as a type word on a stack that also
  // holds values.
  cell.value.type = 0;
  cell.value.payload = 0;
  return 1;
}

// Looks at an open block without removing it; depth 0 is the innermost one and larger numbers go
// outwards. Past the outermost block it returns 0 and writes nothing.
int ScriptPeekBlock(ParseContext* c, int depth, int* kind, int32_t* offset) {
  ScriptContext* ctx = c->script;
  if (depth < 0 || uint32_t(depth) >= ctx->depth) return 0;
  const ScriptStackCell& cell = ctx->stack[ctx->depth - 1 - uint32_t(depth)];
  *kind = int(cell.value.type);
  *offset = int32_t(cell.value.payload);
  return 1;
}

int ScriptBlockDepth(ParseContext* c) { return int(c->script->depth); }

// Chooses the error for a construct that was left open, by its kind on the block stack. Related
// kinds share a code, and a kind not listed gives 2, which is also the result when the text ends
// before an end word.
int ScriptBlockMismatch(ParseContext*, int kind) {
  switch (kind) {
    case 0x170: return 86;
    case 0x183: return 70;
    case 0x185: case 0x186: return 71;
    case 0x188: return 76;
    case 0x189: case 0x18A: case 0x18B: case 0x18C: return 73;
    case 0x18D: case 0x18E: return 85;
    case 0x191: case 0x193: return 60;
    case 0x194: case 0x196: return 78;
    case 0x197: return 80;
    default: return 2;
  }
}
