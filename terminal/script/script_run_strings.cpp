// The atoi family: number parsing with a digit budget and a start that may be passed by address, the
// forward and backward searches, and substr.
#include <cstdint>
#include <cstring>
#include <string>

#include "terminal/core/charset.h"
#include "terminal/core/log_call.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_run_conv.h"
#include "terminal/script/script_source.h"
#include "terminal/script/script_space.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/script_vm.h"
#include "terminal/net/net_helpers.h"

namespace {

constexpr int kUnlimited = 0x7FFFFFFF;

bool IsString(const ScriptStackCell* c) {
  return c && ScriptBaseType(c->value.type) == ST_STRING && !(c->value.type & (STF_PTR | STF_ARRAY));
}
// The cell's text bounded by the arena, as a host string (empty for a null text).
std::string TextOf(const ScriptStackCell* c, bool* isNull = nullptr) {
  const char* t = ScriptVal_Text(&c->value);
  if (isNull) *isNull = t == nullptr;
  return t ? std::string(t, ScriptSpace_TextLen(c->value.payload, 0x7FFFFFFF)) : std::string();
}
bool IsUtf8(const ScriptStackCell* c) { return ScriptTypeEncoding(c->value.type) == ceUnicode; }

int32_t PopInt(ScriptContext* ctx) {
  int32_t v = 0;
  ScriptStack_PopInt(ctx, &v);
  return v;
}

// Pops the start argument: an int, or a pointer to an int whose value is the start and which gets
// the position after the parse (*where, 0 when the start was passed by value).
int32_t PopStart(ScriptContext* ctx, uint32_t* where) {
  int32_t v = 0;
  *where = 0;
  ScriptStack_PopIntOrPointer(ctx, &v, where);
  return v;
}

// Byte offset after stepping over n characters of the text (stopping at its end).
size_t Skip(const std::string& s, int32_t n, bool utf8) {
  if (n <= 0) return 0;
  if (!utf8) return size_t(n) < s.size() ? size_t(n) : s.size();
  const char* p = s.c_str();
  STR_Utf8SkipChars(&p, n);
  return size_t(p - s.c_str());
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// atoi, ParseInteger, ParseHexString, ParseBinaryString (base 10, 16, 2) and atof, ParseFloat (base 0).
void Parse(ScriptContext* ctx, int base) {
  if (ctx->depth < 3) return (void)ScriptRaiseError(ctx, 49);
  if (!IsString(ScriptStack_Top(ctx, 2))) return (void)ScriptRaiseError(ctx, 39);
  uint32_t where = 0;
  int32_t start = PopStart(ctx, &where);
  int32_t digits = PopInt(ctx);
  ScriptStackCell* c = ScriptStack_Top(ctx);
  bool isNull = false;
  std::string s = TextOf(c, &isNull);
  size_t pos = Skip(s, start, IsUtf8(c));
  int budget = digits <= 0 ? kUnlimited : digits;
  bool within = start >= 0 && pos < s.size();
  int32_t ivalue = 0;
  float fvalue = 0;
  size_t end = pos;
  if (within && base == 0) {
    // The reader sees only the budgeted characters, as if the text ended there.
    size_t rest = s.size() - pos;
    std::string part = s.substr(pos, size_t(budget) < rest ? size_t(budget) : rest);
    const char* cursor = part.c_str();
    fvalue = float(ScriptParseFloat(&cursor, int(part.size())));
    end = pos + size_t(cursor - part.c_str());
  } else if (within) {
    size_t p = pos;
    bool negative = false;
    if (base == 10 && (s[p] == '-' || s[p] == '+')) negative = s[p++] == '-';
    const char prefix = base == 16 ? 'x' : base == 2 ? 'b' : 0;
    if (prefix && budget >= 2 && s[p] == '0' && (s[p + 1] | 0x20) == prefix) {
      p += 2;
      budget -= 2;
    }
    // Every value that fits in 32 bits keeps its bit pattern (atoi("4294967295") and
    // ParseHexString("FFFFFFFF") are -1, as scripts use them for masks); a number past 32 bits is
    // held at the nearest 32-bit value and told, never wrapped into another number.
    uint64_t v = 0;
    bool beyond = false;
    while (budget > 0 && p < s.size()) {
      int d = base == 16 ? HexDigit(s[p]) : (s[p] >= '0' && s[p] <= '9') ? s[p] - '0' : -1;
      if (d < 0 || d >= base) break;
      v = v * uint64_t(base) + uint64_t(d);
      if (v > 0xFFFFFFFFu) {
        beyond = true;
        v = 0xFFFFFFFFu;
      }
      ++p;
      --budget;
    }
    // A negative number below the int's range would come out positive.
    if (negative && v > 0x80000000u) beyond = true;
    if (beyond) {
      // Decimal numbers are held at the int's own limits, hexadecimal and binary ones at 32 ones.
      ivalue = base != 10 ? -1 : negative ? INT32_MIN : INT32_MAX;
      LogMessage(LOG_WARNING, "Script: the number \"%.*s\" does not fit in 32 bits, %d is used instead", int(p - pos > 40 ? 40 : p - pos),
                 s.c_str() + pos, int(ivalue));
    } else {
      ivalue = negative ? int32_t(0u - uint32_t(v)) : int32_t(uint32_t(v));
    }
    end = p;
  }
  if (where) ScriptSpace_Write32(where, uint32_t(end));
  ScriptStack_Drop(ctx);
  if (base == 0) {
    uint32_t bits;
    memcpy(&bits, &fvalue, 4);
    ScriptStack_PushFloat(ctx, bits);
  } else {
    ScriptStack_PushInt(ctx, isNull ? 0 : ivalue);
  }
}

void Itoa(ScriptContext* ctx) {
  if (ctx->depth < 3) return (void)ScriptRaiseError(ctx, 49);
  PopInt(ctx);   // the third cell is not used
  int32_t digits = PopInt(ctx), value = PopInt(ctx);
  char text[40];
  ScriptItoaText(value, digits, text, sizeof text);
  ScriptStack_PushString(ctx, text, 0);
}

void Ftoa(ScriptContext* ctx) {
  if (ctx->depth < 3) return (void)ScriptRaiseError(ctx, 49);
  int32_t after = PopInt(ctx), before = PopInt(ctx);
  after = after < 0 ? 0 : after > 15 ? 15 : after;
  before = before < 0 ? 0 : before > 15 ? 15 : before;
  double value = 0;
  ScriptStack_PopDouble(ctx, &value);
  char text[80];
  if (FloatToFixedText(text, before + after + 8, before, after, double(float(value))) < 0) text[0] = 0;
  ScriptStack_PushString(ctx, text, 0);
}

bool SameByte(char a, char b, bool ignoreCase) {
  if (ignoreCase) {
    if (a >= 'A' && a <= 'Z') a = char(a + 32);
    if (b >= 'A' && b <= 'Z') b = char(b + 32);
  }
  return a == b;
}
bool MatchAt(const std::string& h, size_t at, const std::string& n, bool ignoreCase) {
  for (size_t i = 0; i < n.size(); ++i)
    if (!SameByte(h[at + i], n[i], ignoreCase)) return false;
  return true;
}

// Loads haystack (below) and needle (top) after popping the start index; false after raising.
bool SearchArgs(ScriptContext* ctx, int32_t* start, std::string* h, std::string* n, bool* utf8) {
  if (ctx->depth < 3) {
    ScriptRaiseError(ctx, 49);
    return false;
  }
  if (!IsString(ScriptStack_Top(ctx, 1)) || !IsString(ScriptStack_Top(ctx, 2))) {
    ScriptRaiseError(ctx, 39);
    return false;
  }
  *start = PopInt(ctx);
  *n = TextOf(ScriptStack_Top(ctx));
  *h = TextOf(ScriptStack_Top(ctx, 1));
  *utf8 = IsUtf8(ScriptStack_Top(ctx, 1));
  return true;
}

void Search(ScriptContext* ctx, bool afterMatch, bool ignoreCase) {
  int32_t start;
  std::string h, n;
  bool utf8;
  if (!SearchArgs(ctx, &start, &h, &n, &utf8)) return;
  int32_t result = -1;
  if (!n.empty() && h.size() >= n.size()) {
    size_t at = Skip(h, start, utf8);
    int32_t position = start > 0 ? int32_t(utf8 ? STR_Utf8CharCount(h.c_str(), int(at)) : int(at)) : 0;
    while (at + n.size() <= h.size()) {
      if (MatchAt(h, at, n, ignoreCase)) {
        result = position + (afterMatch ? int32_t(n.size()) : 0);
        break;
      }
      size_t step = 1;
      if (utf8)
        while (at + step < h.size() && (uint8_t(h[at + step]) & 0xC0) == 0x80) ++step;
      at += step;
      ++position;
    }
  }
  ScriptStack_DropN(ctx, 2);
  ScriptStack_PushInt(ctx, result);
}

void SearchBackwards(ScriptContext* ctx, bool ignoreCase) {
  int32_t start;
  std::string h, n;
  bool utf8;
  if (!SearchArgs(ctx, &start, &h, &n, &utf8)) return;
  int32_t result = -1;
  if (!n.empty() && h.size() >= n.size()) {
    int64_t last = int64_t(h.size() - n.size());
    for (int64_t at = start < last ? start : last; at >= 0; --at)
      if (MatchAt(h, size_t(at), n, ignoreCase)) {
        result = int32_t(at);
        break;
      }
  }
  ScriptStack_DropN(ctx, 2);
  ScriptStack_PushInt(ctx, result);
}

void Substr(ScriptContext* ctx) {
  if (ctx->depth < 3) return (void)ScriptRaiseError(ctx, 49);
  if (!IsString(ScriptStack_Top(ctx, 2))) return (void)ScriptRaiseError(ctx, 39);
  int32_t length = PopInt(ctx), start = PopInt(ctx);
  ScriptStackCell* c = ScriptStack_Top(ctx);
  bool isNull = false;
  std::string s = TextOf(c, &isNull);
  std::string part;
  if (start >= 0 && !isNull) {
    bool utf8 = IsUtf8(c);
    int32_t total = utf8 ? STR_Utf8CharCount(s.c_str(), int(s.size())) : int32_t(s.size());
    int64_t count = int64_t(total) - start < length ? int64_t(total) - start : length;
    if (count > 0) {
      size_t from = utf8 ? size_t(STR_Utf8CharOffset(s.c_str(), start)) : size_t(start);
      size_t to = utf8 ? size_t(STR_Utf8CharOffset(s.c_str(), int(start + count))) : size_t(start + count);
      part = s.substr(from, to - from);
    }
  }
  uint32_t enc = c->value.type & STF_ENCODING;
  ScriptVal_SetString(&c->value, part.c_str(), enc, OWNER_STACK);
  c->value.type = ST_STRING | enc;
}

void RunStringFunction(ScriptContext* ctx) {
  if (!ScriptVm_HasOperand(ctx, 1)) return (void)ScriptRaiseError(ctx, 102);
  int sub = *ScriptVm_Operand(ctx) & 0x7F;
  ctx->codePtr += 1;
  switch (sub) {
    case 0: case 10: Parse(ctx, 10); break;
    case 1: Itoa(ctx); break;
    case 2: case 11: Parse(ctx, 0); break;
    case 3: Ftoa(ctx); break;
    case 4: Search(ctx, false, false); break;
    case 5: Search(ctx, true, false); break;
    case 6: Search(ctx, false, true); break;
    case 7: SearchBackwards(ctx, false); break;
    case 8: SearchBackwards(ctx, true); break;
    case 9: Substr(ctx); break;
    case 12: Parse(ctx, 16); break;
    case 13: Parse(ctx, 2); break;
    default: break;
  }
}

}  // namespace

void ScriptRunConvStrings_Register(ScriptRunHandler t[256]) { t[0xAD] = RunStringFunction; }
