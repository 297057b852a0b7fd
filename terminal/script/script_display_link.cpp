/*
 * Lets display expressions read the script's variables and constants, call its procedures and
 * assign its global variables. CalcScriptOperand resolves the name at IntpCursor, ValueToResult
 * turns a value into an operand, and ScriptDisplayAssign works in the other direction. An operand
 * comes back through shared globals: IntpResultType tells the kind, IntpResultDouble and
 * IntpResultText hold fractions and text, and integers are the return value. Evaluating an index
 * or argument with CalcSum moves the same cursor and overwrites the same globals, so results are
 * set after such calls.
 */
#include "terminal/script/script_display_link.h"
#include "terminal/script/script_keywords.h"

#include <cstdio>
#include <cstring>

#include "terminal/core/float_to_int.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/charset.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/keyword_helpers.h"
#include "terminal/core/log_call.h"
#include "terminal/display/page_state.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/script_compiler.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_mem.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_types.h"
#include "terminal/script/script_value.h"
#include "terminal/script/script_value_copy.h"
#include "terminal/script/script_value_ops.h"

namespace {

// Name buffers are declared with kNameMax + 1 characters to leave room for the zero.
constexpr int kNameMax = 39;

bool IsIdent(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The identifier at *p (at most kNameMax characters, a type suffix kept); empty when none.
void ReadIdent(const char** p, char* name) {
  int n = 0;
  while (IsIdent(**p)) {
    // Characters beyond the limit are skipped, not left at the cursor, so an overlong name is
    // looked up by its first 39 characters.
    if (n < kNameMax) name[n++] = **p;
    ++*p;
  }
  if (n && (**p == '%' || **p == '!' || **p == '$')) {
    if (n < kNameMax) name[n++] = **p;
    ++*p;
  }
  name[n] = 0;
}

// Matches a whole word: "len" fits "len(0)" but not "length".
bool Keyword(const char* p, const char* word) {
  size_t n = std::strlen(word);
  return std::strncmp(p, word, n) == 0 && !IsIdent(p[n]);
}

void SkipBlanks(const char** p) {
  while (**p == ' ' || **p == '\t') ++*p;
}

// Type 15 marks a failed operand; callers test the type, since the returned 0 could also be a
// valid value.
int32_t ResultError(int code) {
  INTP_SetError(code);
  IntpResultType = 15;
  IntpResultDouble = 0;
  return 0;
}

// Delivers the number twice: exactly in IntpResultDouble and converted to an integer as the return
// value.
int32_t ResultFloat(double d, uint32_t type) {
  IntpResultType = int32_t(type);
  IntpResultDouble = d;
  return FloatToInt(d);
}

void CopyText(const char* text) {
  STR_CopyN(IntpResultText, text ? text : "", int(sizeof IntpResultText));
}

// Up to three bracketed indices at IntpCursor; missing groups count as 0. 0 or an error code.
int ReadIndices(int dims, int32_t idx[3]) {
  // With three dimensions "[2][1]" gives 2, 1 and 0. Missing groups are not written, so the caller
  // must set idx to zero beforehand.
  for (int d = 0; d < dims; ++d) {
    SkipBlanks(&IntpCursor);
    if (*IntpCursor != '[') break;
    ++IntpCursor;
    idx[d] = CalcSum(0);
    // If the evaluator failed without leaving an error code, 11 stands in, because 0 would be
    // taken as success.
    if ((static_cast<uint32_t>(IntpResultType) & INTP_TYPE_MASK) == 15) return IntpErrorCode ? IntpErrorCode : 11;
    SkipBlanks(&IntpCursor);
    if (*IntpCursor != ']') return 7;
    ++IntpCursor;
  }
  return 0;
}

int32_t ElementToResult(uint32_t address, uint32_t elementType) {
  uint32_t base = elementType & 0xFF;
  switch (base) {
    case ST_INT: case ST_DWORD: case ST_BOOL: case ST_COLOR:
      IntpResultType = 1;
      return ScriptMem_ReadInt32(address);
    case ST_FLOAT: {
      float f = 0;
      // An address without memory behind it leaves the value at 0.
      if (const void* p = ScriptSpace_At(address)) std::memcpy(&f, p, 4);
      return ResultFloat(f, 2);
    }
    case ST_DOUBLE: {
      double d = 0;
      if (const void* p = ScriptSpace_At(address)) std::memcpy(&d, p, 8);
      return ResultFloat(d, 10);
    }
    case ST_STRING: {
      // A string element holds the offset of its text.
      uint32_t text = uint32_t(ScriptMem_ReadInt32(address));
      const char* p = ScriptSpace_Text(text);
      uint32_t n = p ? ScriptSpace_TextLen(text, sizeof IntpResultText - 1) : 0;
      std::memcpy(IntpResultText, p ? p : "", n);
      IntpResultText[n] = 0;
      IntpResultType = 1;
      // A string element is delivered as the integer its text stands for (type 1); the text itself
      // stays in IntpResultText.
      return STR_ToInt(IntpResultText);
    }
    case ST_BYTE: case ST_WORD: case ST_INT16: case ST_CHAR:
      IntpResultType = 1;
      return ScriptReadRawAsInt(address, elementType);
    default: return ResultError(11);
  }
}

// Walks ".member" chains at IntpCursor from an instance of a structured type. 0, or 11 (no type or
// bad address), 18 (no member name after the point) or 19 (no such member).
int StructMember(uint32_t type, uint32_t address, const ScriptTypeMember** member, uint32_t* memberAddress) {
  const ScriptTypeDesc* desc = ScriptTypeDescriptor(type & ~STF_ENCODING);
  // The type is looked up first with its pointer flag and then without it, so a pointer to a
  // structure is walked like the structure.
  if (!desc) desc = ScriptTypeDescriptor(type & ~(STF_ENCODING | STF_PTR));
  for (;;) {
    if (!desc || !desc->members || !IsValidScriptPointer(address)) return 11;
    ++IntpCursor;   // the point
    char c = *IntpCursor;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 18;
    char name[kNameMax + 1];
    int n = 0;
    while (IsIdent(*IntpCursor)) {
      if (n < kNameMax) name[n++] = *IntpCursor;
      ++IntpCursor;
    }
    name[n] = 0;
    int index = 0;
    const ScriptTypeMember* m = ScriptFindMember(desc, name, &index);
    if (!m) return 19;
    *member = m;
    *memberAddress = address + m->offset;
    // Stops at an array or at a member without members of its own, leaving whatever follows at the
    // cursor. For ".pos.x" the first pass finds pos, the second starts at its address and adds the
    // offset of x.
    if (*IntpCursor != '.' || (m->type & STF_ARRAY)) return 0;
    const ScriptTypeDesc* inner = ScriptTypeDescriptor(m->type & ~STF_ENCODING);
    if (!inner || !inner->members) return 0;
    desc = inner;
    address = *memberAddress;
  }
}

int32_t MemberToResult(const ScriptTypeMember* m, uint32_t address) {
  if (m->type & STF_ARRAY) {
    if ((m->type & 0xFF) == ST_CHAR) {   // a character array read as a string
      const char* p = ScriptSpace_Text(address);
      // The array's size bounds the search for the end of the text, since a full character array
      // need not contain a zero.
      uint32_t n = p ? ScriptSpace_TextLen(address, uint32_t(m->dim[0] > 0 ? m->dim[0] : 0)) : 0;
      if (n > sizeof IntpResultText - 1) n = sizeof IntpResultText - 1;
      std::memcpy(IntpResultText, p ? p : "", n);
      IntpResultText[n] = 0;
      IntpResultType = 3;
      return 0;
    }
    return ResultError(11);
  }
  if ((m->type & 0xFF) == ST_STRING && (m->type & STF_RAWPTR)) {   // a pointer to a string
    CopyText(ScriptSpace_Text(uint32_t(ScriptMem_ReadInt32(address))));
    IntpResultType = 3;
    return 0;
  }
  // A string member without the raw pointer flag is not read as text and gives error 11.
  if ((m->type & 0xFF) == ST_STRING) return ResultError(11);
  return ElementToResult(address, m->type);
}

// A script value as the display operand (arrays read their indices and members at IntpCursor).
int32_t ValueToResult(const ScriptValue* v, int reference) {
  IntpResultText[0] = 0;
  IntpResultDouble = 0;
  uint32_t type = v->type;
  if ((type & STF_ARRAY) && IsValidScriptPointer(v->payload)) {
    tArrayHeader h;
    const void* hp = ScriptSpace_At(v->payload);
    if (!hp) return ResultError(11);
    std::memcpy(&h, hp, sizeof h);
    // The number of dimensions is the count of leading sizes above zero, at most three.
    int dims = 0;
    while (dims < 3 && h.size[dims] > 0) ++dims;
    int32_t idx[3] = {0, 0, 0};
    if (int e = ReadIndices(dims, idx)) return ResultError(e);
    if (*IntpCursor == '.' && (Keyword(IntpCursor + 1, "len") || Keyword(IntpCursor + 1, "size") ||
                               Keyword(IntpCursor + 1, "cap"))) {
      bool len = IntpCursor[1] == 'l';
      // Steps over the point and the word: 4 characters for ".len" and ".cap", 5 for ".size". size
      // and cap both return the allocated size, len the used length.
      IntpCursor += len ? 4 : (IntpCursor[1] == 's' ? 5 : 4);
      int n = 0;
      if (*IntpCursor == '(') {
        ++IntpCursor;
        n = CalcSum(0);
        if (*IntpCursor == ')') ++IntpCursor;
        // The dimension number is limited to 0..2, so that it stays within the header's arrays.
        n = n < 0 ? 0 : n > 2 ? 2 : n;
      }
      IntpResultType = 1;
      IntpResultDouble = 0;
      return len ? h.len[n] : h.size[n];
    }
    uint32_t elementType = 0;
    uint32_t address = ScriptVal_ArrayElementAddress(v, idx, dims, &elementType);
    if (!address) return ResultError(11);
    // For a reference the caller gets the element's address with a raw pointer type instead of its
    // value.
    if (reference) {
      IntpResultType = int32_t((elementType & ~STF_ARRAY) | STF_RAWPTR);
      return int32_t(address);
    }
    return ElementToResult(address, elementType);
  }
  uint32_t base = ScriptBaseType(type) & ~STF_PTR;
  switch (base) {
    case ST_INT: case ST_BOOL: case ST_COLOR:
      IntpResultType = 1;
      return int32_t(v->payload);
    case ST_FLOAT: {
      float f;
      std::memcpy(&f, &v->payload, 4);
      return ResultFloat(f, 2);
    }
    case ST_STRING:
      CopyText(ScriptVal_Text(v));
      IntpResultType = int32_t(3 | (type & STF_ENCODING));
      return 0;
    case ST_DOUBLE: return ResultFloat(ScriptVal_DoubleOf(v), 10);
    default: break;
  }
  // A structured value: members after a point.
  if (base >= 32 && base <= 255 && *IntpCursor == '.') {
    const ScriptTypeMember* member = nullptr;
    uint32_t address = 0;
    if (int e = StructMember(type, v->payload, &member, &address)) return ResultError(e);
    if (reference) {
      IntpResultType = int32_t((member->type & ~STF_ARRAY) | STF_RAWPTR);
      return int32_t(address);
    }
    return MemberToResult(member, address);
  }
  // A whole structure can be passed on by reference; as a plain value it ends in error 11.
  if (base >= 64 && base <= 255 && reference) {
    IntpResultType = int32_t(type | STF_REF);
    return int32_t(v->payload);
  }
  return ResultError(11);
}

// Failures of calls from display texts already told: a call that fails the same way pass after pass
// is told once, and again when its error changes, after it succeeded, or after a new compilation.
struct ToldFailure {
  uint32_t site;   // hash of the call's text
  int code;
  int generation;
};
// A ring of 64 entries: when it is full the oldest place is reused, and a failure pushed out this
// way is told again.
ToldFailure toldFailures[64];
int toldNext;

uint32_t SiteOf(const char* start, const char* end) {
  // FNV-1a over the text of the call, so the same call text counts as one site wherever it stands
  // on the display.
  uint32_t h = 2166136261u;
  for (const char* p = start; p < end; ++p) h = (h ^ uint8_t(*p)) * 16777619u;
  return h | 1;   // 0 marks a free entry
}

// Entries from an earlier compilation do not match, so a failure that persists after compiling
// anew is told once more.
ToldFailure* FindTold(uint32_t site) {
  for (ToldFailure& t : toldFailures)
    if (t.site == site && t.generation == ScriptCompileGeneration) return &t;
  return nullptr;
}

// True when this failure of the call is new and is to be told.
bool TellFailure(uint32_t site, int code) {
  if (ToldFailure* t = FindTold(site)) {
    if (t->code == code) return false;
    t->code = code;
    return true;
  }
  toldFailures[toldNext] = {site, code, ScriptCompileGeneration};
  toldNext = (toldNext + 1) % int(sizeof toldFailures / sizeof toldFailures[0]);
  return true;
}

void ForgetFailure(uint32_t site) {
  if (ToldFailure* t = FindTold(site)) t->site = 0;
}
}  // namespace

int32_t ScriptMembersToResult(const ScriptValue* value) { return ValueToResult(value, 0); }

// The index is used only when the member was found; otherwise the result is -1.
int ScriptMemberIndex(const ScriptTypeDesc* type, const char* name) {
  int index = -1;
  return ScriptFindMember(type, name, &index) ? index : -1;
}

int32_t CalcScriptOperand(int reference, int* found, int libraries) {
  *found = 0;
  // Tries a script variable, then a procedure, function or keyword, then a named constant. When
  // none fits, *found stays 0 and IntpCursor is unmoved, so the caller can still read the name in
  // another way.
  const char* start = IntpCursor;
  ScriptContext* ctx = Script_Context();
  if (!ctx || !ctx->compiled) return 0;
  char name[kNameMax + 1];
  const char* p = IntpCursor;
  ReadIdent(&p, name);
  if (!name[0]) return 0;
  int32_t ref = -1;
  const ScriptGlobalSlot* slot = LookupScriptVariable(ctx, 0, name, &ref);
  if (slot && (slot->kind == 1 || slot->kind == 3)) {
    *found = 1;
    IntpCursor = p;
    return ValueToResult(&slot->value, reference);
  }
  const ScriptSymbol* sym = FindSymbol(ctx, 0, name);
  // A keyword is considered only if the script has no symbol of that name and the caller allows
  // libraries.
  if ((sym && SymbolIsProcOrFunc(sym)) || (!sym && libraries && ScriptFindKeyword(name))) {
    *found = 1;
    // The call starts again at the name, because CallScriptFromDisplay reads the name and the
    // arguments itself and moves the cursor behind them.
    IntpCursor = start;
    char text[256];
    int type = 0;
    double d = 0;
    int rc = CallScriptFromDisplay(&IntpCursor, text, int(sizeof text), &type, &d);
    // Hashed after the call, when the cursor shows how far its text reaches; different arguments
    // therefore make different sites.
    const uint32_t site = SiteOf(start, IntpCursor);
    if (rc == 0) ForgetFailure(site);
    if (rc == 125) {
      CopyText("<script not running>");
      IntpResultType = 3;
      return 0;
    }
    if (rc == 16) {
      CopyText(text);
      IntpResultType = 3;
      return 0;
    }
    if (rc) {
      // In inspect mode the error text itself becomes the operand and nothing is logged.
      if (IntpEvalMode == INTP_MODE_INSPECT) {
        CopyText(INTP_ErrorText(rc));
        IntpResultType = 3;
        return 0;
      }
      if (TellFailure(site, rc)) LogMessage(63, "Script error: \"%s\" .", INTP_ErrorText(rc));
      // The failed call counts as the value 0: the error is kept and told once, and the expression
      // around it goes on without a second warning about a missing operand. No text of an earlier
      // result (or of the arguments) stands for it.
      INTP_SetError(rc);
      IntpResultText[0] = 0;
      IntpResultType = 1;
      IntpResultDouble = 0;
      return 0;
    }
    IntpResultText[0] = 0;
    if (type == 3) {
      CopyText(text);
      IntpResultType = 3;
      return 0;
    }
    if (type == 2 || type == 10) return ResultFloat(d, uint32_t(type));
    IntpResultType = 1;
    IntpResultDouble = 0;
    return FloatToInt(d);
  }
  ScriptValue v{};
  const void* item = nullptr;
  if (ResolveNamedConstant(ctx, name, &v, &item)) {
    *found = 1;
    IntpCursor = p;
    return ValueToResult(&v, reference);
  }
  return 0;
}

int ScriptDisplayAssign(const char* name) {
  ScriptContext* ctx = Script_Context();
  int32_t ref = -1;
  const ScriptGlobalSlot* found = ctx && ctx->compiled ? LookupScriptVariable(ctx, 0, name, &ref) : nullptr;
  // Kind 1 alone can be assigned, whereas CalcScriptOperand also reads kind 3.
  if (!found || found->kind != 1) {
    INTP_ReportError(63, "Unknown name of script-variable.");
    INTP_SetError(34);
    return 0;
  }
  ScriptGlobalSlot* g = const_cast<ScriptGlobalSlot*>(found);
  // Evaluates the right-hand side at IntpCursor. On failure the variable keeps its value and 0 is
  // returned.
  int32_t i = CalcSum(0);
  uint32_t t = static_cast<uint32_t>(IntpResultType) & INTP_TYPE_MASK;
  if (t == 15) return 0;
  uint32_t base = ScriptBaseType(g->value.type) & ~STF_RAWPTR;
  bool isFloat = t == 2 || t == 10;
  if (base == ST_INT) {
    if (t == 3) return INTP_SetError(11), 0;
    // Numbers are converted to the variable's type, but text is not: a string assigned to a
    // number, or a number to a string, ends in error 11 and changes nothing.
    g->value.payload = uint32_t(isFloat ? FloatToInt(IntpResultDouble) : i);
  } else if (base == ST_FLOAT) {
    if (t == 3) return INTP_SetError(11), 0;
    float f = isFloat ? float(IntpResultDouble) : float(i);
    std::memcpy(&g->value.payload, &f, 4);
  } else if (base == ST_STRING) {
    if (t != 3) return INTP_SetError(11), 0;
    if (!ScriptVal_SetString(&g->value, IntpResultText, g->value.type & STF_ENCODING, OWNER_DISPLAY))
      return INTP_SetError(41), 0;
  } else {
    INTP_SetError(11);
    return 0;
  }
  // The lookup gives a pointer while the change mark needs a slot number, so the slot is searched
  // by address. It is marked even if the new value equals the old one.
  int slot = -1;
  for (int n = 0; n < int(SCRIPT_GLOBAL_SLOTS); ++n)
    if (Script_GlobalSlot(n) == g) slot = n;
  if (slot >= 0) Script_MarkGlobalChanged(slot);
  return 1;
}
