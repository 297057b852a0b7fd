/*
 * Compiles and runs the script's file and directory calls. Files_Compile emits the arguments, the
 * group's opcode and a subtoken byte; Files_Run reads that byte, takes the arguments off the stack
 * and pushes the result. Handles 1 to 4 name file slots, 5 and 6 directory blocks, all in static
 * storage shared by every script context. Reads go through a ring in the slot that ScriptFile_Fill
 * tops up from the file layer, so the file layer's position can be ahead of the script's, and
 * seeking has to allow for that. ScriptFiles_Init must have run before a slot is used; Files_Run
 * sees to it on first use.
 */
#include "terminal/script/script_files.h"

#include <cstdio>
#include <cstring>

#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_compile_call.h"
#include "terminal/script/script_compile_expr.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_file_slots.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_vm.h"

namespace {

// initMarker starts as zero in static storage and gets this value once the slots are set up, which
// tells a first start from a later one.
constexpr uint32_t kInitMarker = 0x52259406;
constexpr int kDirSlots = 5;
constexpr int kFileOpenError = 0, kFileWriteError = 1, kFileReadError = 2;
uint32_t initMarker;
ScriptFileSlot slots[SCRIPT_FILE_SLOTS];
PFS_FileCtrlBlock dirBlocks[kDirSlots];

bool IsFile(int h) { return h >= 1 && h <= SCRIPT_FILE_SLOTS; }
bool IsDir(int h) { return h == 5 || h == 6; }

// Leaves flags and the control block alone; Open sets the flags afterwards.
void ResetSlot(ScriptFileSlot* s) {
  s->eof = 0;
  s->name[0] = 0;
  s->writeIndex = s->readIndex = 0;
  s->posAfterBuffer = s->position = 0;
  std::memset(s->ring, 0xFF, sizeof s->ring);
}

// The position the script sees: with the file read up to 2000 and 1500 bytes still unread in the
// ring, it is 500.
int32_t ReaderPosition(const ScriptFileSlot* s) { return s->posAfterBuffer - ScriptFile_Buffered(s); }

// Drops the unread bytes. Both positions are set to the same value, so ReaderPosition then gives
// exactly this position.
void EmptyRing(ScriptFileSlot* s, int32_t position) {
  s->writeIndex = s->readIndex = 0;
  s->posAfterBuffer = s->position = position;
}

bool TopIsInt(ScriptContext* ctx, int n) {
  const ScriptStackCell* c = ScriptStack_Top(ctx, n);
  return c && ScriptIsIntegerKind(ScriptBaseType(c->value.type)) && !(c->value.type & (STF_PTR | STF_ARRAY));
}
// A string cell with a zero payload does not count as a string here, so the callers raise error 11
// for it.
bool TopIsString(ScriptContext* ctx, int n) {
  const ScriptStackCell* c = ScriptStack_Top(ctx, n);
  return c && ScriptBaseType(c->value.type) == ST_STRING && !(c->value.type & (STF_PTR | STF_ARRAY)) && c->value.payload;
}

// The value an item stands for: a reference to a valid address stands for its target.
const ScriptValue* ItemValue(ScriptContext* ctx, const ScriptStackCell* c) {
  if ((c->value.type & STF_PTR) == STF_REF && ScriptRt(ctx, c->value.payload) != SMR_UNKNOWN) {
    if (const ScriptValue* v = Script_ValueAt(c->value.payload)) return v;
  }
  return &c->value;
}

// A file name is used whole or not at all: cut, it would open, create or delete another file.
constexpr int kFileNameMax = 255;
using FileName = char[kFileNameMax + 2];

// The buffer takes 256 characters and the zero, one more than a valid name, so a name that is too
// long still shows by its length. The cell is popped either way.
bool PopFileName(ScriptContext* ctx, FileName& name) {
  ScriptStack_PopString(ctx, name, sizeof name, nullptr);
  return std::strlen(name) <= size_t(kFileNameMax);
}

// The name lies on top, below it the open flags or, for create, the drive and then the encoding.
// It returns a handle from 1 to 4, 0 when no slot is free, a negative code when the file layer
// refuses, and -999 once an error was raised.
int Open(ScriptContext* ctx, bool create) {
  int need = create ? 3 : 2;
  if (int(ctx->depth) < need) return ScriptRaiseError(ctx, 3), -999;
  if (!TopIsString(ctx, 0) || !TopIsInt(ctx, 1)) return ScriptRaiseError(ctx, 11), -999;
  FileName name;
  const bool whole = PopFileName(ctx, name);
  int32_t second = 0, third = 0;
  ScriptStack_PopInt(ctx, &second);
  if (create) ScriptStack_PopInt(ctx, &third);   // the encoding is accepted and not used
  // Checked only after the other arguments are popped, so a refused name leaves the stack as
  // balanced as a successful call.
  if (!whole) return PFS_ILLEGAL_NAME;
  int h = 0;
  for (int i = 0; i < SCRIPT_FILE_SLOTS && !h; ++i)
    if (slots[i].fcb.valid == PFS_FCB_VALID && !slots[i].fcb.isOpen) h = i + 1;
  if (!h) {
    ScriptReportNonFatal(kFileOpenError, "All available file control blocks are in use !");
    return 0;
  }
  ScriptFileSlot* s = &slots[h - 1];
  ResetSlot(s);
  // The value 2 for a created file passes the flags & 3 test in Write.
  s->flags = create ? 2 : second;
  s->fcb.openFlags = s->flags;
  int r = create ? PFS_Create(&s->fcb, name, second) : PFS_Open(&s->fcb, name, second);
  // A text file with no encoding found is taken as 3, so its strings carry the mark 0x300000 while
  // ScriptFile_ReadLine still copies its bytes unchanged.
  if (r == 0 && s->fcb.isOpen && !create && s->fcb.encoding == 0 && (second & PFS_O_TEXT)) s->fcb.encoding = 3;
  // A result of 0 or more without an open file becomes -1, so that it cannot be taken for a
  // handle.
  if (r != 0 || !s->fcb.isOpen) return r < 0 ? r : -1;
  int32_t at = PFS_Seek(&s->fcb, 0, 1);   // behind a byte-order mark the reader starts past it
  if (at > 0) s->posAfterBuffer = s->position = at;
  std::snprintf(s->name, sizeof s->name, "%.79s", name);
  return h;
}

// On top lies the argument count, then the handle, then the values in source order. The count
// includes the handle: a call with a handle and two values pushes 3 and needs a depth of at least
// 4.
int Write(ScriptContext* ctx) {
  if (ctx->depth < 3) return ScriptRaiseError(ctx, 3), -999;
  int32_t n = 0, h = 0;
  if (!TopIsInt(ctx, 0) || !ScriptStack_PeekInt(ctx, 0, &n) || n < 2 || n >= int32_t(ctx->depth))
    return ScriptRaiseError(ctx, 26), -999;
  if (!TopIsInt(ctx, 1) || !ScriptStack_PeekInt(ctx, 1, &h) || !IsFile(h)) return ScriptRaiseError(ctx, 11), -999;
  ScriptStack_DropN(ctx, 2);
  ScriptFileSlot* s = &slots[h - 1];
  int32_t total = 0, last = 0;
  for (int i = 0; i < n - 1; ++i) {
    const ScriptValue* v = ItemValue(ctx, ScriptStack_Top(ctx));
    uint8_t bytes[4];
    const void* data = bytes;
    int length = 0;
    if (v->type & STF_ARRAY) {
      const tArrayHeader* a = static_cast<const tArrayHeader*>(ScriptSpace_Span(v->payload, sizeof(tArrayHeader)));
      uint32_t et = a ? ScriptBaseType(a->type) : 0;
      // Only byte and char arrays are written, up to the smaller of their size and their current
      // length. Other arrays keep length 0 and are passed over.
      if (a && (et == ST_BYTE || et == ST_CHAR) && !(a->type & (STF_PTR | STF_ARRAY))) {
        length = a->size[0] < a->len[0] ? a->size[0] : a->len[0];
        if (length < 0) length = 0;
        data = ScriptSpace_Span(a->data ? a->data : v->payload + 64, uint32_t(length));
        if (!data) length = 0;
      }
    } else if (!(v->type & STF_PTR)) {
      switch (ScriptBaseType(v->type)) {
        case ST_INT: case ST_FLOAT: case ST_DWORD: length = 4; break;
        case ST_WORD: length = 2; break;
        case ST_BYTE: case ST_CHAR: length = 1; break;
        case ST_STRING: {
          const char* t = ScriptVal_Text(v);
          data = t;
          length = t ? int(std::strlen(t)) : 0;
          break;
        }
        default: break;
      }
      // data still points at bytes unless a string replaced it, so this fills in the scalars, low
      // byte first: an ST_WORD of 0x1234 is written as 34 12.
      if (data == bytes)
        for (int b = 0; b < 4; ++b) bytes[b] = uint8_t(v->payload >> (8 * b));
    }
    if (length > 0) {
      if (s->flags & 3) {
        last = PFS_Write(&s->fcb, data, length);
        if (last > 0) {
          total += last;
          s->position += last;
        }
        if (last < length) s->eof = 1;
        EmptyRing(s, s->position);
      } else {
        ScriptReportNonFatal(kFileWriteError, "Tried to write non-writeable file");
      }
    }
    // Dropping the cell brings the next value to the top for the next round; this also happens
    // when nothing was written.
    ScriptStack_Drop(ctx);
  }
  return last != 0 ? last : total;
}

int Seek(ScriptContext* ctx) {
  if (!TopIsInt(ctx, 0) || !TopIsInt(ctx, 1) || !TopIsInt(ctx, 2)) return ScriptRaiseError(ctx, 11), -999;
  int32_t h = 0, offset = 0, origin = 0;
  ScriptStack_PopInt(ctx, &h);
  ScriptStack_PopInt(ctx, &offset);
  ScriptStack_PopInt(ctx, &origin);
  if (!IsFile(h)) return ScriptRaiseError(ctx, 11), -999;
  ScriptFileSlot* s = &slots[h - 1];
  int32_t reader = ReaderPosition(s);
  // A relative move starts from the script's position, not the file layer's, which is ahead by the
  // unread bytes. With the file at 2047 and 2000 bytes unread the reader stands at 47, so an
  // offset of 10 becomes the absolute 57. Offset 0 just asks for the position and keeps the ring.
  if (origin == 1) {
    if (offset == 0) return reader;
    origin = 0;
    offset += reader;
  }
  int32_t r = PFS_Seek(&s->fcb, offset, origin);
  if (r >= 0 && (r != s->position || r != reader)) {
    EmptyRing(s, r);
    // At or past the last byte there is nothing more to read.
    s->eof = r >= PFS_GetSize(&s->fcb) ? 1 : 0;
  }
  return r;
}

// Returns 5 or 6, 0 when both blocks are taken, or a negative code.
int DirOpen(ScriptContext* ctx) {
  if (ctx->depth < 1) return ScriptRaiseError(ctx, 3), -999;
  if (!TopIsString(ctx, 0)) return ScriptRaiseError(ctx, 11), -999;
  FileName name;
  const bool whole = PopFileName(ctx, name);
  ScriptStack_Drop(ctx);   // the flags, not used
  if (!whole) return PFS_ILLEGAL_NAME;
  for (int i = 0; i < 2; ++i) {
    PFS_FileCtrlBlock* b = &dirBlocks[i];
    if (b->isOpen || b->pcListing) continue;
    int r = PFS_OpenDir(b, name);
    if (r >= 0 && (b->pcListing || b->isOpen)) return 5 + i;
    // The first free block decides: if the directory cannot be opened there, the second is not
    // tried.
    return r < 0 ? r : -1;
  }
  return 0;
}

// Returns 1 when an entry was filled in, and 0 when the listing gave none or the handle or target
// does not fit. A wrong target raises no error.
int DirRead(ScriptContext* ctx) {
  int32_t h = 0;
  if (!ScriptStack_PopInt(ctx, &h)) return -999;
  const ScriptStackCell* c = ScriptStack_Top(ctx);
  int result = 0;
  if (c && IsDir(h) && (c->value.type & STF_PTR) == STF_REF && ScriptRt(ctx, c->value.payload) != SMR_UNKNOWN) {
    const ScriptValue* v = Script_ValueAt(c->value.payload);
    auto* e = v && ScriptBaseType(v->type) == 40 && v->payload ? static_cast<tDirEntry*>(ScriptSpace_Span(v->payload, sizeof(tDirEntry))) : nullptr;
    if (e) result = PFS_ReadDir(&dirBlocks[h - 5], e) >= 0 ? 1 : 0;
  }
  if (c) ScriptStack_Drop(ctx);
  return result;
}

}  // namespace

ScriptFileSlot* ScriptFile_Slot(int handle) { return IsFile(handle) ? &slots[handle - 1] : nullptr; }

// The mask makes the difference right across the wrap: write index 10 and read index 2040 give 18.
int ScriptFile_Buffered(const ScriptFileSlot* s) { return (s->writeIndex - s->readIndex) & (SCRIPT_FILE_RING - 1); }

uint32_t ScriptFile_EncodingMark(int encoding) {
  if (encoding == 1) return 0x100000;
  if (encoding == 2) return 0x200000;
  if (encoding >= 3 && encoding <= 7) return 0x300000;
  return 0;
}

// Takes up to two reads because the free space may wrap: with both indices at 2000 the first gets
// 48 bytes up to the end of the ring, the second 1999 from its start.
int ScriptFile_Fill(ScriptFileSlot* s, bool untilFull) {
  for (int round = 0; round < 2; ++round) {
    if (!s->fcb.isOpen) break;
    // One byte stays free, since a full ring would have equal indices and count as empty. At most
    // 2047 bytes are therefore buffered.
    int free = SCRIPT_FILE_RING - 1 - ScriptFile_Buffered(s);
    int toEnd = SCRIPT_FILE_RING - s->writeIndex;
    int n = free < toEnd ? free : toEnd;
    if (n <= 0) break;
    int r = PFS_Read(&s->fcb, s->ring + s->writeIndex, n);
    if (r <= 0) {
      // eof means the file layer has no more to give; unread bytes may still be in the ring. After
      // a read error the file is closed, but those bytes can still be consumed.
      s->eof = 1;
      if (r < 0) PFS_Close(&s->fcb);
      break;
    }
    if (r > n) r = n;
    s->writeIndex = (s->writeIndex + r) & (SCRIPT_FILE_RING - 1);
    s->posAfterBuffer += r;
    // A short read ends the filling instead of asking the file layer again at once.
    if (!untilFull || r < n) break;
  }
  return ScriptFile_Buffered(s);
}

// A repeated call closes what is open instead of clearing the slots, because zeroing an open
// control block would lose the file it holds.
void ScriptFiles_Init() {
  if (initMarker == kInitMarker) {
    CloseAllScriptFiles();
    return;
  }
  initMarker = kInitMarker;
  for (ScriptFileSlot& s : slots) {
    std::memset(&s, 0, sizeof s);
    ResetSlot(&s);
    PFS_InitFileCtrlBlock(&s.fcb);
  }
  for (PFS_FileCtrlBlock& b : dirBlocks) PFS_InitFileCtrlBlock(&b);
}

void CloseAllScriptFiles() {
  if (initMarker != kInitMarker) return;
  for (ScriptFileSlot& s : slots) {
    if (s.fcb.isOpen) PFS_Close(&s.fcb);
    // Cleared whatever PFS_Close did, since Open picks slots by this field.
    s.fcb.isOpen = 0;
    s.eof = 1;
  }
  for (PFS_FileCtrlBlock& b : dirBlocks)
    if (b.isOpen || b.pcListing) PFS_CloseDir(&b);
}

// The values must equal kNameClass and kNumberClass in the formatted reader, which recognizes the
// classes by them. The match is case-sensitive.
int ScriptFile_ResolveFormatName(const char* text, int32_t* value) {
  if (!text) return 0;
  int32_t v;
  if (std::strcmp(text, "NAME") == 0) v = int32_t(0x80000000u);
  else if (std::strcmp(text, "NUMBER") == 0) v = 0x40000000;
  else return 0;
  if (value) *value = v;
  return 1;
}

int Files_Compile(ParseContext* c, const ScriptKeywordRow*) {
  if (ScriptKwPathDepth < 2 || !ScriptKwPath[0].row || !ScriptKwPath[1].row) return 18;
  const ScriptKeywordRow* group = ScriptKwPath[0].row;
  const ScriptKeywordRow* row = ScriptKwPath[1].row;
  // Mode 0 needs a call with a result, mode 1 one without, and mode 2 takes both and drops a
  // result.
  int mode = ScriptComp.callMode;
  if (mode < 0 || mode > 2) return 104;
  bool hasResult = row->resultCount > 0;
  if (mode == 1 && hasResult) return 104;
  if (mode == 0 && !hasResult) return 2;
  ScriptContext* ctx = c->script;
  int code = int(row->token & 0x7F);
  bool counted = code == 5 || code == 6;
  const char* starts[SCRIPT_MAX_CALL_ARGS];
  int lines[SCRIPT_MAX_CALL_ARGS];
  int count = 0;
  if (int err = CollectCallArguments(c, 0, row->argCount, &count, starts, lines)) return err;
  // Missing trailing arguments become zeros. They are pushed before the given ones because the
  // handlers expect the first argument on top. Counted calls push their real count instead.
  if (!counted)
    for (int a = row->argCount - 1; a >= count; --a) ScriptEmitPushInt(ctx, 0);
  uint32_t byRef = 0;
  // Variables after the handle are passed by reference so the reader can store into them. For the
  // arguments h, a, 10, "x", b, NUMBER the mask is 0x12, the bits of a and b. One explicit & turns
  // this off for the whole call.
  if (code == 5) {
    bool explicitAddresses = false;
    for (int a = 1; a < count; ++a) {
      const char* p = starts[a];
      while (*p == ' ' || *p == '\t') ++p;
      if (*p == '&') explicitAddresses = true;
      bool letter = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '_';
      int32_t marker;
      char word[8] = {};
      // Seven letters are enough to tell a longer word such as NUMBERS from NUMBER.
      for (int k = 0; k < 7 && ((p[k] >= 'A' && p[k] <= 'Z') || (p[k] >= 'a' && p[k] <= 'z') || p[k] == '_'); ++k) word[k] = p[k];
      if (letter && !ScriptFile_ResolveFormatName(word, &marker) && a < 32) byRef |= 1u << a;
    }
    if (explicitAddresses) byRef = 0;
  }
  if (code == 14 && count >= 2) {   // the entry is filled in place
    const char* p = starts[1];
    while (*p == ' ' || *p == '\t') ++p;
    if ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || *p == '_') byRef = 2;
  }
  // Compiling goes back to the argument starts, so the cursor behind the call is kept and restored
  // afterwards.
  const char* after = c->cursor;
  ScriptOfferFormatNames = 1;
  int err = count ? CompileCallArguments(c, count, byRef, nullptr, starts, lines) : 0;
  // Reset before the error check, so that a failed argument does not leave the format names on
  // offer for later code.
  ScriptOfferFormatNames = 0;
  if (err) return err;
  c->cursor = after;
  // Pushed last, so the count is on top, where the formatted read and Write look for it.
  if (counted) ScriptEmitPushInt(ctx, count);
  ScriptEmitOpcode(ctx, int(group->token & 0xFF));
  ScriptEmitByte(ctx, code | (mode == 1 ? SCRIPT_SUBTOKEN_WRITE : 0));
  if (mode == 2 && hasResult) ScriptEmitDrop(ctx, 1);
  return c->error;
}

// A handler that raised an error returns -999 and nothing is pushed; the other results go onto the
// stack as an integer. Cases without an integer result return directly.
void Files_Run(ScriptContext* ctx) {
  if (!ScriptVm_HasOperand(ctx, 1)) {
    ScriptRaiseError(ctx, 102);
    return;
  }
  // The mask removes the flag Files_Compile may have added to the subtoken, so both forms reach
  // the same case.
  int code = *ScriptVm_Operand(ctx) & 0x7F;
  ++ctx->codePtr;
  if (initMarker != kInitMarker) ScriptFiles_Init();
  int32_t h = 0;
  int result = -999;
  switch (code) {
    case 1: case 2: result = Open(ctx, code == 2); break;
    case 3:
      if (!ScriptStack_PopInt(ctx, &h)) return;
      if (!IsFile(h)) {
        ScriptRaiseError(ctx, 23);
        return;
      }
      slots[h - 1].eof = 1;
      PFS_Close(&slots[h - 1].fcb);
      return;
    case 4:
      if (!ScriptStack_PopInt(ctx, &h)) return;
      if (!IsFile(h)) {
        ScriptReportNonFatal(kFileReadError, "Checked for end-of-file on an invalid handle");
        result = 1;
      } else {
        ScriptFileSlot* s = &slots[h - 1];
        // One read is tried first, so that the end shows up even before the script has read
        // anything. Unread bytes win over eof.
        if (s->fcb.isOpen && !s->eof) ScriptFile_Fill(s, false);
        result = ScriptFile_Buffered(s) > 0 ? 0 : s->eof;
      }
      break;
    case 5: {
      if (ctx->depth < 3) {
        ScriptRaiseError(ctx, 3);
        return;
      }
      int32_t n = 0;
      if (!TopIsInt(ctx, 0) || !ScriptStack_PeekInt(ctx, 0, &n) || n < 2 || n >= int32_t(ctx->depth)) {
        ScriptRaiseError(ctx, 26);
        return;
      }
      if (!TopIsInt(ctx, 1) || !ScriptStack_PeekInt(ctx, 1, &h) || !IsFile(h)) {
        ScriptRaiseError(ctx, 11);
        return;
      }
      ScriptStack_DropN(ctx, 2);
      result = ScriptFile_ReadFormatted(ctx, &slots[h - 1], n - 1);
      // The reader has already raised the error and dropped the items. A mismatch gives 0 and is
      // pushed.
      if (result < 0) return;
      break;
    }
    case 6: result = Write(ctx); break;
    case 7: ScriptRaiseError(ctx, 94); return;
    case 8: {
      if (!ScriptStack_PopInt(ctx, &h)) return;
      if (!IsFile(h)) {
        ScriptReportNonFatal(kFileReadError, "Tried to read from invalid file handle");
        // An empty string is pushed, so the script goes on with a value after the non-fatal
        // report.
        ScriptStack_PushString(ctx, "", 0);
        return;
      }
      static char line[1032];
      ScriptFile_ReadLine(&slots[h - 1], line);
      ScriptStack_PushString(ctx, line, ScriptFile_EncodingMark(slots[h - 1].fcb.encoding));
      return;
    }
    case 9: case 11:
      if (!ScriptStack_PopInt(ctx, &h)) return;
      if (!IsFile(h)) {
        ScriptRaiseError(ctx, 23);
        return;
      }
      if (code == 9) {
        ScriptStack_PushString(ctx, slots[h - 1].name, 0);
        return;
      }
      result = PFS_GetSize(&slots[h - 1].fcb);
      break;
    case 10: result = Seek(ctx); break;
    case 12: {
      if (!TopIsString(ctx, 0)) {
        ScriptRaiseError(ctx, 11);
        return;
      }
      FileName name;
      // The && keeps an overlong name from reaching PFS_Delete; the script gets 0 for it, as for a
      // failed delete.
      result = PopFileName(ctx, name) && PFS_Delete(name, PFS_DRIVE_UNKNOWN) == 0 ? 1 : 0;
      break;
    }
    case 13: result = DirOpen(ctx); break;
    case 14: result = DirRead(ctx); break;
    case 15:
      if (!ScriptStack_PopInt(ctx, &h)) return;
      if (IsDir(h)) PFS_CloseDir(&dirBlocks[h - 5]);
      return;
    default: ScriptRaiseError(ctx, 103); return;
  }
  if (result == -999) return;   // an error was raised
  ScriptStack_PushInt(ctx, result);
}
