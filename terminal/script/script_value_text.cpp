/*
 * Writes script values as readable text into buffers of fixed size. Output goes through a cursor
 * that moves towards an end pointer; the append functions advance it, keep a terminator behind the
 * text and stop when room runs out. ScriptVal_ToText resolves references and then chooses a form
 * by type. Structs go to ScriptFmt_StructMembers, which shows members through
 * ScriptFmt_PointedValue and is called back by it for nested structs. The two functions that
 * return a short text use static buffers, so a result must be used or copied before later calls
 * overwrite it.
 */
#include "terminal/script/script_value_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "terminal/core/charset.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_heap.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_value.h"

namespace {

// Counts the bytes up to `end`, including the one for the terminator. A missing cursor or end
// gives 0, so the callers' tests for room fail without a null check of their own.
long Room(char* const* cursor, const char* end) { return (cursor && *cursor && end) ? long(end - *cursor) : 0; }

// Writes a number whole or not at all, since a cut number would read as a different one. Blanks go
// in front: "42" with width 5 becomes three blanks and 42, and returns 5. "1234" with width 3
// writes nothing and returns 0. A width of 0 sets no limit.
int AppendDigits(char** cursor, const char* end, const char* digits, int width) {
  int len = int(strlen(digits));
  if (width > 0 && len > width) return 0;
  int total = width > len ? width : len;
  // Also stops a null cursor, whose room is 0.
  if (Room(cursor, end) - 2 < total) return 0;
  for (int i = len; i < total; ++i) *(*cursor)++ = ' ';
  memcpy(*cursor, digits, size_t(len));
  *cursor += len;
  **cursor = 0;
  return total;
}

float FloatAt(uint32_t a) {
  uint32_t bits = ScriptSpace_Read32(a);
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// Accepts addresses in the stack, heap, code, global and runtime areas, so that a stray raw
// pointer yields a message instead of being read.
bool PointableForFormat(ScriptContext* ctx, uint32_t a) {
  if (ScriptRt(ctx, a) == SMR_STACK) return true;
  return ScriptHeap_Contains(a) || ScriptSpace_InRange(a, SCRIPT_SPACE_CODE, SCRIPT_CODE_SIZE) ||
         ScriptSpace_InRange(a, SCRIPT_SPACE_GLOBALS, SCRIPT_GLOBAL_SLOTS * SCRIPT_GLOBAL_SLOT_SIZE) ||
         ScriptSpace_InRange(a, SCRIPT_SPACE_RUNTIME, SCRIPT_RUNTIME_AREA_SIZE);
}

// Copies a script string into the cursor, re-encoding when both encodings are known and differ.
void AppendScriptText(char** cursor, const char* end, const char* text, int encoding, int flags) {
  // Flag 4 asks for ANSI and wins over flag 2, which asks for DOS. With neither flag, the bytes
  // are copied without re-encoding.
  int wanted = (flags & 4) ? ceANSI : (flags & 2) ? ceDOS : 0;
  // Leaves space for the longest step, an escape pair or a re-encoded character, and for the
  // terminator behind it.
  while (text && *text && Room(cursor, end) > 4) {
    uint32_t cp = static_cast<unsigned char>(*text);
    int used = 1, valid = 1;
    if (encoding && wanted && encoding != wanted) used = STR_DecodeChar(text, encoding, &cp, &valid);
    // Moves on by at least one byte, so a character that cannot be decoded does not hold the loop
    // in place.
    text += used > 0 ? used : 1;
    // Flag 1 shows a line break as a backslash with n or r, which keeps the output on one line.
    if ((flags & 1) && (cp == '\n' || cp == '\r')) {
      *(*cursor)++ = '\\';
      *(*cursor)++ = cp == '\n' ? 'n' : 'r';
    } else if (encoding && wanted && encoding != wanted) {
      *cursor += STR_EncodeChar(cp, wanted, *cursor, int(Room(cursor, end) - 1));
    } else {
      *(*cursor)++ = char(cp);
    }
    **cursor = 0;
  }
}

}  // namespace

// Cuts text that does not fit and returns the number of bytes written. In an empty buffer of 8
// bytes it writes at most 6, puts the terminator behind them and leaves the last byte unused.
int CursorAppendText(char** cursor, const char* end, const char* text) {
  if (!cursor || !*cursor || !end || *cursor >= end) return 0;
  int n = 0;
  while (text && *text && *cursor < end - 2) {
    *(*cursor)++ = *text++;
    ++n;
  }
  **cursor = 0;
  return n;
}

int CursorAppendChar(char** cursor, const char* end, char c) {
  // A zero character is refused, because it would end the text while the cursor moved past it.
  if (!cursor || !*cursor || !end || c == 0 || *cursor >= end - 2) return 0;
  *(*cursor)++ = c;
  **cursor = 0;
  return 1;
}

int CursorAppendInt(char** cursor, const char* end, int32_t value, int width) {
  // Ample for the longest int32_t, -2147483648 with 11 characters, and its terminator.
  char digits[24];
  snprintf(digits, sizeof digits, "%d", value);
  return AppendDigits(cursor, end, digits, width);
}

int CursorAppendUInt(char** cursor, const char* end, uint32_t value, int width) {
  char digits[24];
  snprintf(digits, sizeof digits, "%u", value);
  return AppendDigits(cursor, end, digits, width);
}

// Brings the cursor to the terminator of text that was written behind it without moving it, and
// returns the distance. It stops at the last byte of the buffer if no terminator comes first.
int CursorSkipToEnd(char** cursor, const char* end) {
  if (!cursor || !*cursor || !end) return 0;
  char* start = *cursor;
  while (*cursor < end - 1 && **cursor) ++*cursor;
  return int(*cursor - start);
}

int CursorPrintf(char** cursor, const char* end, const char* format, ...) {
  // Formatting into a separate buffer first lets CursorAppendText apply its usual cut. One call
  // therefore adds at most 511 characters, however large the target is.
  char scratch[512];
  va_list args;
  va_start(args, format);
  vsnprintf(scratch, sizeof scratch, format, args);
  va_end(args);
  return CursorAppendText(cursor, end, scratch);
}

// Makes the text exactly `n` characters long, so the buffer must hold n + 1 bytes. The result
// points at the terminator, where the next column can begin.
char* PadWithBlanks(char* buffer, int n) {
  if (!buffer || n < 0) return buffer;
  int len = int(strnlen(buffer, size_t(n)));
  if (len < n) {
    memset(buffer + len, ' ', size_t(n - len));
  } else if (n > 1) {
    // A text that fills the column gives up its last character for a blank, so that columns stay
    // apart: with n = 4, "abcdef" becomes "abc" and a blank.
    buffer[n - 1] = ' ';
  }
  buffer[n] = 0;
  return buffer + n;
}

void CodeAddrToText(int32_t codeAddress, char* buffer, int size) {
  // The fixed text "c:EVENT_HANDLER" has 15 characters and needs 16 bytes with its terminator. A
  // smaller buffer is left untouched.
  if (!buffer || size <= 15) return;
  if (codeAddress == -1) snprintf(buffer, size_t(size), "c:EVENT_HANDLER");
  else snprintf(buffer, size_t(size), "c:%05X", uint32_t(codeAddress));
}

// Shows what is stored at address `a`, with `t` as the type of the stored value. STF_RAWPTR in `t`
// asks for the address check below; ScriptFmt_StructMembers adds this flag for its members.
void ScriptFmt_PointedValue(char** cursor, const char* end, ScriptContext* ctx, uint32_t a, uint32_t t, int flags) {
  if (!cursor || !*cursor || !end || *cursor >= end) return;
  if (!ctx) ctx = GetScriptContext();
  // The encoding flags are dropped for the comparisons but remain in `t`, from which the string
  // branch takes the text's encoding.
  uint32_t base = t & ~(STF_DYNAMIC | STF_ENCODING);
  if ((t & STF_RAWPTR) && !PointableForFormat(ctx, a)) {
    CursorAppendText(cursor, end, "invalid pointer");
    return;
  }
  uint32_t target = base & ~(STF_RAWPTR | STF_REF);
  char text[80];
  // Compared before the pointer flags are stripped into `target`, as the whole word identifies a
  // code address. A procedure name is preferred, with the number as fallback.
  if (base == SCRIPT_CODEADDR) {
    uint32_t code = PointableForFormat(ctx, a) ? ScriptSpace_Read32(a) : 0;
    const char* name = ScriptProcNameAtCode(code);
    if (name) {
      CursorPrintf(cursor, end, "&%s", name);
    } else {
      CodeAddrToText(int32_t(code), text, sizeof text);
      CursorAppendText(cursor, end, text);
    }
  } else if (base == STF_RAWPTR) {
    const char* name = nullptr;
    // Without a target type there is no value to show, just a name, and that can be found for
    // global slots alone. Dividing the offset by the slot size gives the slot's index.
    if (ScriptSpace_InRange(a, SCRIPT_SPACE_GLOBALS, SCRIPT_GLOBAL_SLOTS * SCRIPT_GLOBAL_SLOT_SIZE) && Room(cursor, end) > 40) {
      const ScriptGlobalSlot* s = Script_GlobalSlot(int((a - SCRIPT_SPACE_GLOBALS) / SCRIPT_GLOBAL_SLOT_SIZE));
      if (s->name[0]) name = s->name;
    }
    if (name) CursorPrintf(cursor, end, "&%s", name);
    else CursorAppendText(cursor, end, "<unknown>");
  } else if (!(target & STF_ARRAY) && (target == ST_INT || target == ST_FLOAT || target == ST_BYTE ||
             target == ST_WORD || target == ST_DWORD || target == ST_INT16 || target == ST_BOOL || target == ST_COLOR)) {
    uint32_t w = ScriptSpace_Read32(a);
    switch (target) {
      case ST_INT: CursorAppendInt(cursor, end, int32_t(w), 0); break;
      case ST_FLOAT: CursorPrintf(cursor, end, "%f", double(FloatAt(a))); break;
      // Bytes and words are read at their own width, because `w` also contains the bytes stored
      // behind them.
      case ST_BYTE: CursorPrintf(cursor, end, "%u", unsigned(ScriptReadRawAsInt(a, ST_BYTE))); break;
      case ST_WORD: CursorPrintf(cursor, end, "%u", unsigned(ScriptReadRawAsInt(a, ST_WORD))); break;
      case ST_DWORD: CursorAppendUInt(cursor, end, w, 0); break;
      case ST_INT16: CursorPrintf(cursor, end, "%d", ScriptReadRawAsInt(a, ST_INT16)); break;
      default: {
        // Bool and colour values use the formatter for scalars, so the word is wrapped in a
        // temporary value.
        ScriptValue v{target, w};
        ScriptVal_ScalarToText(&v, text, sizeof text, 0);
        CursorAppendText(cursor, end, text);
        break;
      }
    }
  } else if (target == ST_STRING) {
    // The place holds the address of a text, not the text itself. An address of 0 for the place
    // shows NULL, while a place without a text shows an empty pair of quotes.
    if (!a) {
      CursorAppendText(cursor, end, "NULL");
    } else {
      const char* s = ScriptSpace_Text(ScriptSpace_Read32(a));
      if (!s) CursorAppendText(cursor, end, "\"\"");
      else AppendScriptText(cursor, end, s, ScriptTypeEncoding(t), flags);
    }
  } else if (target == ST_EXCONTEXT) {
    const ExContext* ex = static_cast<const ExContext*>(ScriptSpace_Span(a, sizeof(ExContext)));
    // The program counter is shown relative to the start of the code, the same form that
    // CodeAddrToText writes.
    if (!ex || !PointableForFormat(ctx, a)) CursorAppendText(cursor, end, "<invalid address>");
    else CursorPrintf(cursor, end, "(pc=c:%05X, handlingEvent=%d)", ex->codePtr - ctx->codeStart, ex->call.handlerMarker);
  } else if (target == ST_TIMER) {
    // The record is read by offset: p at 0, the bytes e and r at 8 and 9, the type and payload of
    // u at 12 and 16, and n at 24. The last word ends at 28, which is the span checked here.
    if (!ScriptSpace_Span(a, 28) || !PointableForFormat(ctx, a)) {
      CursorAppendText(cursor, end, "<invalid address>");
    } else {
      const uint8_t* p = static_cast<const uint8_t*>(ScriptSpace_At(a));
      CursorPrintf(cursor, end, "(p=%d n=%d e=%d r=%d", int32_t(ScriptSpace_Read32(a)),
                   int32_t(ScriptSpace_Read32(a + 24)), p[8], p[9]);
      if (Room(cursor, end) > 10) {
        ScriptValue user{ScriptSpace_Read32(a + 12), ScriptSpace_Read32(a + 16)};
        ScriptVal_ScalarToText(&user, text, sizeof text, 0);
        CursorPrintf(cursor, end, " u=%s", text);
      }
      CursorAppendChar(cursor, end, ')');
    }
  } else if (target == ST_CANMSG) {
    if (!ScriptSpace_Span(a, 20) || !PointableForFormat(ctx, a)) {
      CursorAppendText(cursor, end, "<invalid CAN-ptr>");
    } else {
      const uint8_t* p = static_cast<const uint8_t*>(ScriptSpace_At(a));
      uint32_t len = ScriptSpace_Read32(a + 8);
      CursorPrintf(cursor, end, "(%08X %d", ScriptSpace_Read32(a), int32_t(len));
      // The length is printed as stored, but at most 8 data bytes follow: they start at offset 12
      // and so end with the 20 bytes checked above.
      for (uint32_t i = 0; i < len && i < 8; ++i) CursorPrintf(cursor, end, " %02X", p[12 + i]);
      CursorAppendChar(cursor, end, ')');
    }
  } else if (target == ST_MESSAGE) {
    // Six 32-bit words are read, 24 bytes together: receiver, sender, message number and three
    // parameters.
    if (!ScriptSpace_Span(a, 24) || !PointableForFormat(ctx, a)) {
      CursorAppendText(cursor, end, "{NULL-ptr!}");
    } else {
      int32_t msg = int32_t(ScriptSpace_Read32(a + 8));
      if (const char* name = ScriptConstNameOfValue(msg, "wm")) CursorPrintf(cursor, end, "{msg=%s", name);
      else CursorPrintf(cursor, end, "{msg=0x%X", uint32_t(msg));
      CursorPrintf(cursor, end, ",rcvr=0x%X,sndr=0x%X,p1=%d,p2=%d,p3=%d}", ScriptSpace_Read32(a),
                   ScriptSpace_Read32(a + 4), int32_t(ScriptSpace_Read32(a + 12)), int32_t(ScriptSpace_Read32(a + 16)),
                   int32_t(ScriptSpace_Read32(a + 20)));
    }
  } else if (!(t & STF_RAWPTR)) {
    // The array and struct branches below rely on the address check at the top, which is made for
    // STF_RAWPTR alone, so a word without that flag ends here.
    CursorPrintf(cursor, end, "unknown type (%d)", int(base));
  } else if (target & STF_ARRAY) {
    const tArrayHeader* h = static_cast<const tArrayHeader*>(ScriptSpace_Span(a, sizeof(tArrayHeader)));
    if (!a || !h) {
      CursorAppendText(cursor, end, "NULL");
    } else {
      CursorAppendChar(cursor, end, '[');
      bool first = true;
      for (int d = 0; d < 3; ++d) {
        // Unused dimensions hold 0 and are left out: sizes {4, 3, 0} show as [4,3]. The elements
        // themselves are not listed.
        if (h->size[d] == 0) continue;
        if (!first) CursorAppendChar(cursor, end, ',');
        CursorPrintf(cursor, end, "%d", h->size[d]);
        first = false;
      }
      CursorAppendChar(cursor, end, ']');
    }
  } else {
    const ScriptTypeDesc* d = ScriptTypeDescriptor(target);
    // The other half of the recursion: a nested struct is written by the function that may have
    // called this one.
    if (d && d->memberCount > 0) ScriptFmt_StructMembers(cursor, end, ctx, a, d, flags);
    else CursorAppendText(cursor, end, "(illegal type)");
  }
  CursorSkipToEnd(cursor, end);
}

// The flags choose the form: 8 or 16 adds braces, 32 adds the member names, and 8 also quotes the
// names and follows them with a colon. An int member x of 5 gives { "x":5 } with 8 and 32, and x=5
// with 32 alone. With less than 40 bytes of room nothing is written and the result is 0.
int ScriptFmt_StructMembers(char** cursor, const char* end, ScriptContext* ctx, uint32_t instance,
                            const ScriptTypeDesc* desc, int flags) {
  if (!cursor || !*cursor || !end || Room(cursor, end) < 40) return 0;
  if (!instance || !desc || !ScriptSpace_Span(instance, uint32_t(desc->size > 0 ? desc->size : 1))) {
    CursorAppendText(cursor, end, "NULL");
    return 1;
  }
  bool braces = flags & (8 | 16);
  if (braces) CursorAppendText(cursor, end, "{ ");
  // Members are dropped without a mark once 40 bytes or fewer remain.
  for (int i = 0; i < desc->memberCount && Room(cursor, end) > 40; ++i) {
    const ScriptTypeMember& m = desc->members[i];
    if (i > 0) CursorAppendText(cursor, end, ", ");
    uint32_t mt = m.type & ~(STF_DYNAMIC | STF_ENCODING);
    const ScriptTypeDesc* md = ScriptTypeDescriptor(mt);
    // A pointer type without a descriptor still takes 4 bytes. A size of 0 marks a member that
    // cannot be shown, and its type number is printed instead.
    int size = md ? md->size : ((mt & STF_PTR) ? 4 : 0);
    if ((flags & 32) && m.name && static_cast<unsigned char>(m.name[0]) > ' ') {
      if (flags & 8) CursorPrintf(cursor, end, "\"%s\":", m.name);
      else CursorPrintf(cursor, end, "%s=", m.name);
    }
    uint32_t at = instance + m.offset;
    uint32_t low = mt & ~STF_ARRAY;
    bool shown = size > 0 && ((low >= 1 && low <= 8) || low == 13 || low == STF_RAWPTR || low == STF_REF ||
                              (low >= 32 && low <= 255));
    if (!shown) {
      CursorPrintf(cursor, end, "?type%d?", int(mt));
    } else if (mt == ST_STRING || (mt & ~STF_ARRAY) == ST_STRING) {
      // A single string is shown through its place; an array of strings appears as its type
      // number.
      if (mt == ST_STRING) ScriptFmt_PointedValue(cursor, end, ctx, at, STF_RAWPTR | m.type, flags);
      else CursorPrintf(cursor, end, "?type%d?", int(mt));
    } else if (mt == (STF_DIM1 | ST_CHAR)) {
      bool quote = flags & (1 | 8);
      if (quote) CursorAppendChar(cursor, end, '"');
      const char* s = static_cast<const char*>(ScriptSpace_Span(at, uint32_t(m.dim[0] > 0 ? m.dim[0] : 0)));
      // A char array that is completely filled has no terminator, so the loop is also bounded by
      // the declared size.
      for (int k = 0; s && k < m.dim[0] && s[k]; ++k) CursorAppendChar(cursor, end, s[k]);
      if (quote) CursorAppendChar(cursor, end, '"');
    } else {
      // STF_RAWPTR marks `at` as an address to be checked and opens the branch for nested structs,
      // which leads back here.
      ScriptFmt_PointedValue(cursor, end, ctx, at, STF_RAWPTR | m.type, flags);
    }
  }
  if (braces) CursorAppendText(cursor, end, " }");
  CursorSkipToEnd(cursor, end);
  return 1;
}

// Returns 0 when the value could not be shown, usually with a message in `buffer` that says why.
// With a null buffer or a size below 40 nothing is touched. `outEncoding` is set after the
// references are resolved, so it stays unchanged on the returns before that.
int ScriptVal_ToText(ScriptContext* ctx, const ScriptValue* v, char* buffer, int* outEncoding, int flags, int size) {
  if (!buffer || size < 40) return 0;
  if (!ctx) ctx = GetScriptContext();
  buffer[0] = 0;
  char* cur = buffer;
  const char* end = buffer + size;
  if (!v) {
    CursorAppendText(&cur, end, "<type unknown>");
    return 0;
  }
  // Follows at most three references, so a ring of them comes to an end. A reference that is still
  // left is shown by name or address further down.
  for (int hop = 0; hop < 3 && v->type == STF_REF; ++hop) {
    uint32_t a = v->payload;
    if (!IsValidScriptPointer(a)) {
      CursorAppendText(&cur, end, "<invalid ptr>");
      return 0;
    }
    // Flag 0x20 asks for the name of the variable referred to instead of its value.
    if (flags & 0x20) {
      if (ScriptSpace_InRange(a, SCRIPT_SPACE_GLOBALS, SCRIPT_GLOBAL_SLOTS * SCRIPT_GLOBAL_SLOT_SIZE)) {
        const ScriptGlobalSlot* s = Script_GlobalSlot(int((a - SCRIPT_SPACE_GLOBALS) / SCRIPT_GLOBAL_SLOT_SIZE));
        CursorAppendChar(&cur, end, '&');
        if (s->name[0]) CursorAppendText(&cur, end, s->name);
        return 1;
      }
      if (ScriptHeap_Contains(a)) {
        for (int i = 0; i < int(SCRIPT_GLOBAL_SLOTS); ++i) {
          const ScriptGlobalSlot* s = Script_GlobalSlot(i);
          // The first slot without a name ends the search, so this relies on named slots standing
          // together at the front.
          if (!s->name[0]) break;
          // A heap address has no name of its own, so the name comes from a global that refers to
          // the same address.
          if ((s->value.type & STF_REF) && s->value.payload == a) {
            CursorPrintf(&cur, end, "&%s", s->name);
            return 1;
          }
        }
      }
    }
    const ScriptValue* next = Script_ValueAt(a);
    if (!next) {
      CursorAppendText(&cur, end, "<invalid ptr>");
      return 0;
    }
    v = next;
  }
  uint32_t t = v->type;
  uint32_t base = ScriptBaseType(t);
  uint32_t target = base & ~(STF_RAWPTR | STF_REF);
  // Must come before the encoding is chosen, as the context's format bits may change it. Bit 0x100
  // is taken from the context alone and the lower bits from both: flags 0x101 with format 0x002
  // give 0x003.
  if (target == ST_CANMSG && (base == ST_CANMSG || base == (STF_RAWPTR | ST_CANMSG))) flags = (flags & ~0x100) | (ctx->canStringFormat & 0x1FF);
  // An encoding requested by flag wins; otherwise the text keeps its own.
  int encoding = (flags & 4) ? ceANSI : (flags & 2) ? ceDOS : ScriptTypeEncoding(t);
  if (outEncoding) *outEncoding = encoding;

  if (base == SCRIPT_CODEADDR || base == ST_INT || base == ST_FLOAT || base == ST_BYTE || base == ST_WORD ||
      base == ST_DWORD || base == ST_INT16 || base == ST_BOOL || base == ST_DOUBLE || base == ST_COLOR ||
      base == ST_CHAR)
    return ScriptVal_ScalarToText(v, buffer, size, flags);
  if (base == ST_ANY) {
    CursorAppendText(&cur, end, "<type unknown>");
    return 0;
  }
  if (base == ST_STRING) {
    const char* s = ScriptVal_Text(v);
    if (flags & 1) {
      // Quoting reads one buffer and writes another, so the text is re-encoded into this one
      // first. Its size also limits how much of a long string can appear in quotes.
      char plain[1024];
      ConvertStringEncoding(s, ScriptTypeEncoding(t), plain, sizeof plain, encoding);
      ScriptQuoteString(plain, buffer, size);
    } else {
      ConvertStringEncoding(s, ScriptTypeEncoding(t), buffer, size, encoding);
    }
    return 1;
  }
  uint32_t a = v->payload;
  // For the system records below, the payload is the record's address both in a direct value and
  // in a raw pointer, so the two forms share their code.
  bool direct = !(base & STF_PTR);
  if (target == ST_EXCONTEXT && (direct || base == (STF_RAWPTR | ST_EXCONTEXT))) {
    const ExContext* ex = static_cast<const ExContext*>(ScriptSpace_Span(a, sizeof(ExContext)));
    if (!ex || !IsValidScriptPointer(a)) {
      CursorAppendText(&cur, end, "<invalid address>");
      return 0;
    }
    uint32_t pc = ex->codePtr - ctx->codeStart;
    CursorPrintf(&cur, end, "{ pc=c:%05X, ", pc);
    int line = CodeAddrToLine(pc);
    // The line is left out when CodeAddrToLine gives 0 or less.
    if (line > 0) CursorPrintf(&cur, end, "line=%d, ", line);
    CursorPrintf(&cur, end, "handlingEvent=%d }", ex->call.handlerMarker);
    return 1;
  }
  if (target == ST_TIMER && (direct || base == (STF_RAWPTR | ST_TIMER))) {
    const uint8_t* p = static_cast<const uint8_t*>(ScriptSpace_Span(a, 28));
    if (!p || !IsValidScriptPointer(a)) {
      CursorAppendText(&cur, end, "NULL");
      return 0;
    }
    CursorPrintf(&cur, end, "{ p=%d n=%d e=%d r=%d u=", int32_t(ScriptSpace_Read32(a)), int32_t(ScriptSpace_Read32(a + 24)),
                 p[8], p[9]);
    ScriptValue user{ScriptSpace_Read32(a + 12), ScriptSpace_Read32(a + 16)};
    char text[64];
    ScriptVal_ScalarToText(&user, text, sizeof text, 0);
    CursorAppendText(&cur, end, text);
    CursorAppendText(&cur, end, " }");
    return 1;
  }
  if (target == ST_CANMSG && (direct || base == (STF_RAWPTR | ST_CANMSG))) {
    const uint8_t* p = static_cast<const uint8_t*>(ScriptSpace_Span(a, 20));
    if (!p || !IsValidScriptPointer(a)) {
      CursorAppendText(&cur, end, "NULL");
      return 0;
    }
    // Writes from the start of `buffer`, which is possible because nothing has been appended on
    // this path.
    return CanMsgToText(p, 0, flags, size, buffer, ctx->canTimeOffset);
  }
  if (target == ST_MESSAGE && (direct || base == (STF_RAWPTR | ST_MESSAGE))) {
    if (!ScriptSpace_Span(a, 24) || !IsValidScriptPointer(a)) {
      CursorAppendText(&cur, end, "NULL");
      return 0;
    }
    int32_t msg = int32_t(ScriptSpace_Read32(a + 8));
    if (const char* name = ScriptConstNameOfValue(msg, "wm")) CursorPrintf(&cur, end, "{ msg=%s", name);
    else CursorPrintf(&cur, end, "{ msg=0x%X", uint32_t(msg));
    CursorPrintf(&cur, end, ",rcvr=0x%X,sndr=0x%X,p1=%d,p2=%d,p3=%d }", ScriptSpace_Read32(a), ScriptSpace_Read32(a + 4),
                 int32_t(ScriptSpace_Read32(a + 12)), int32_t(ScriptSpace_Read32(a + 16)),
                 int32_t(ScriptSpace_Read32(a + 20)));
    return 1;
  }
  // Reached by references left after three steps and by those that carry further flags. An address
  // in a named global slot shows the name, another address its hexadecimal number.
  if ((base & ~STF_ENCODING) == STF_REF || (base & STF_REF)) {
    if (const char* name = (ScriptSpace_InRange(a, SCRIPT_SPACE_GLOBALS, SCRIPT_GLOBAL_SLOTS * SCRIPT_GLOBAL_SLOT_SIZE) &&
                            Script_GlobalSlot(int((a - SCRIPT_SPACE_GLOBALS) / SCRIPT_GLOBAL_SLOT_SIZE))->name[0])
                               ? Script_GlobalSlot(int((a - SCRIPT_SPACE_GLOBALS) / SCRIPT_GLOBAL_SLOT_SIZE))->name
                               : nullptr)
      CursorPrintf(&cur, end, "&%s", name);
    else
      CursorPrintf(&cur, end, "0x%08X", a);
    return 1;
  }
  if (base & STF_RAWPTR) {
    // Other raw pointers are not followed; the name of the target type is all that is shown.
    const ScriptTypeDesc* d = ScriptTypeDescriptor(target);
    if (d && d->name && d->name[0]) {
      CursorPrintf(&cur, end, "( 'raw' ptr to %s)", ScriptTypeName(target));
      return 1;
    }
    CursorPrintf(&cur, end, "(can't eval 'raw' ptr, type 0x%X)", t);
    return 0;
  }
  if (base & STF_ARRAY) {
    const tArrayHeader* h = static_cast<const tArrayHeader*>(ScriptSpace_Span(a, sizeof(tArrayHeader)));
    if (!h || !IsValidScriptPointer(a)) {
      CursorAppendText(&cur, end, "NULL-array");
      return 1;
    }
    CursorAppendChar(&cur, end, '[');
    bool first = true;
    for (int d = 0; d < 3; ++d) {
      // Gives the sizes in the same form as ScriptFmt_PointedValue, again without dimensions of 0.
      if (h->size[d] == 0) continue;
      if (!first) CursorAppendChar(&cur, end, ',');
      CursorPrintf(&cur, end, "%d", h->size[d]);
      first = false;
    }
    CursorAppendChar(&cur, end, ']');
    return 1;
  }
  const ScriptTypeDesc* d = ScriptTypeDescriptor(base);
  if (!d) {
    CursorPrintf(&cur, end, "(type#%d?)", int(base));
    return 0;
  }
  if (!d->name || !d->name[0]) {
    CursorAppendText(&cur, end, "(illegal type)");
    return 0;
  }
  // ScriptFmt_StructMembers works on addresses, so for a struct of at most 4 bytes the address of
  // the payload word itself is passed.
  uint32_t instance = d->size > 4 ? a : ScriptSpace_OffsetOf(&v->payload);
  // Passes on the flags for layout, quoting and encoding and drops the rest, such as the format
  // bits for CAN messages.
  ScriptFmt_StructMembers(&cur, end, ctx, instance, d, flags & (8 | 16 | 32 | 1 | 2 | 4));
  return 1;
}

// The flags 0x15 are 16 + 4 + 1: braces around structs, ANSI text and quoted strings. The next
// call overwrites the result, and longer text is cut to the 80 bytes.
const char* ScriptVal_ToShortText(const ScriptValue* v) {
  static char buffer[80];
  ScriptVal_ToText(nullptr, v, buffer, nullptr, 0x15, sizeof buffer);
  return buffer;
}

const char* ScriptTypeShortName(uint32_t t) {
  // Four buffers are used in turn, so up to four names can stand in one expression; the fifth call
  // overwrites the first.
  static char buffers[4][16];
  static int next;
  char* out = buffers[next];
  next = (next + 1) & 3;
  if (t & STF_PROC) return (t & STF_RETURNS) ? "func" : "proc";
  out[0] = 0;
  char* cur = out;
  const char* end = out + sizeof buffers[0];
  if (t & STF_PTR) CursorAppendChar(&cur, end, '*');
  // The flags masked here do not take part in the comparison with the plain type words. The star
  // and the brackets are taken from the full word `t`.
  uint32_t w = t & ~(0x400u | 0x800u | 0x7000u | 0x10000u | 0x300000u);
  const char* name;
  switch (w) {
    case ST_ANY: name = "?"; break;
    case ST_INT: name = "int"; break;
    case ST_FLOAT: name = "flt"; break;
    case ST_STRING: name = "str"; break;
    case ST_BYTE: name = "u8"; break;
    case ST_WORD: name = "u16"; break;
    case ST_DWORD: name = "u32"; break;
    case ST_DOUBLE: name = "dbl"; break;
    case ST_ERROR: name = "err"; break;
    case ST_TIMER: name = "tTimer"; break;
    case ST_CANMSG: name = "tCANmsg"; break;
    case SCRIPT_CODEADDR: name = "CodeAddr"; break;
    default: name = nullptr; break;
  }
  if (name) {
    CursorAppendText(&cur, end, name);
  } else {
    const ScriptTypeDesc* d = ScriptTypeDescriptor(w);
    if (!d || !d->name || !d->name[0]) {
      CursorAppendChar(&cur, end, '?');
    } else {
      // With 10 characters, a star and brackets the name has 13 and fits into 16 bytes. Stopping
      // at the first non-ASCII byte avoids cutting a character of several bytes in two.
      for (int i = 0; i < 10 && d->name[i] && static_cast<unsigned char>(d->name[i]) < 0x80; ++i)
        CursorAppendChar(&cur, end, d->name[i]);
    }
  }
  if (t & STF_ARRAY) CursorAppendText(&cur, end, "[]");
  return out;
}
