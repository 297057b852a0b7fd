/*
 * Evaluates display-language expressions while reading them at IntpCursor, on two levels. CalcSum
 * reads a first product and lets SumLoop fold in sums, comparisons, shifts and "or"; CalcProd gets
 * its operands from CalcArg and lets ProdLoop fold in the tighter operators and the conditional.
 * Results leave through the CalcSum and CalcProd statics, which the next evaluation overwrites, so
 * a caller has to pick them up first. The entry points further down point the global cursor at a
 * caller's text, run CalcSum and put the cursor back. The colour functions use the same evaluator
 * for components and plain colour numbers.
 */
#include "terminal/core/expr_sum.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/host/sim_host.h"
#include "terminal/core/intp_commands.h"
#include "terminal/core/log_call.h"
#include "terminal/core/string_expr.h"
#include "terminal/script/calc_arg.h"

int32_t CalcSumType;
double CalcSumDouble;
int64_t CalcSumInt64;
int32_t CalcProdType;
double CalcProdDouble;
int32_t IntpLiveFlag;
int IntpNoSideEffects;
uint8_t CalcAbsoluteX, CalcAbsoluteY;

namespace {
int32_t lastToldColour = INT32_MIN;   // the colour component told last; forgotten at each reset
// A ring of result texts: CalcSum steps sumTextIndex on before it stores a string, so the fourth
// string result after a given one writes into the same buffer again.
char sumTexts[4][256];
int sumTextIndex;
char colorText[24];
int depth;   // nesting of sums: text from outside must not exhaust the stack

// Deeper nesting than any display line needs ends the evaluation with a syntax error.
constexpr int kMaxDepth = 100;

}  // namespace

const char* CalcSumText = sumTexts[0];

namespace {

// Silences the report only: the callers record the error code in either case.
bool Quiet() { return LogSourceId == 2 || IntpEvalMode == INTP_MODE_INSPECT; }

bool IsFloatType(uint32_t t) { return t == 2 || t == 10; }

// Numeric types that carry their value as an int.
bool IsIntType(uint32_t t) { return t == 1 || t == 12 || (t >= 4 && t <= 8); }

// The first error wins, because later ones are often just its consequences; the code is kept in a
// byte.
void RecordError(int code) {
  if (IntpErrorCode == 0) IntpErrorCode = static_cast<uint8_t>(code);
}

// Keeps the low 32 bits, so callers compute in 64 bits and overflow wraps instead of being
// undefined: 2147483647 + 1 becomes -2147483648.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// An integer operand as a number: type 6 (unsigned 32-bit) carries its bits in the int.
double IntAsDouble(int32_t value, uint32_t type) {
  // The bits of -1 under type 6 give 4294967295.
  return type == 6 ? static_cast<double>(static_cast<uint32_t>(value)) : static_cast<double>(value);
}

// Types 2, 10 and 11 have their value in the double; for the others it is derived from the int.
double RightDouble(int32_t value, uint32_t type, double d) {
  return (IsFloatType(type) || type == 11) ? d : IntAsDouble(value, type);
}

// One number in two forms. An operator that changes i also sets d, and the other way round,
// because the next operator picks one of them by type.
struct Operand {
  int32_t i;
  double d;
  int32_t type;
};

// Returns -1, 0 or 1. With type 6 holding the bits of -1 on the left and 1 on the right the
// doubles are 4294967295 and 1, so the result is 1; comparing the ints would give -1.
int Compare(const Operand& l, int32_t ri, double rd, uint32_t rt) {
  uint32_t lt = l.type & INTP_TYPE_MASK;
  if (IsFloatType(lt) || IsFloatType(rt) || lt == 6 || rt == 6) {
    // An unsigned 32-bit operand compares by its whole value, with numbers beyond 32 bits too.
    double a = (IsFloatType(lt) || lt == 11) ? l.d : IntAsDouble(l.i, lt), b = RightDouble(ri, rt, rd);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  return l.i < ri ? -1 : (l.i > ri ? 1 : 0);
}

int32_t ProdLoop(int mode, Operand left);
}  // namespace

// Ends the product level: type 15 makes the levels above stop, and the returned 0 lets callers
// write it as their return statement. Nothing is reported here.
int INTP_SetCalcError(int code) {
  CalcProdType = 15;
  RecordError(code);
  return 0;
}

// Brings the first operand into both number forms and hands it to ProdLoop. A text (type 3)
// returns at once with its characters in IntpResultText, so no product operator is applied to it.
int32_t CalcProd(int mode) {
  Operand left{CalcArg(mode), 0, IntpResultType};
  CalcProdType = IntpResultType;
  // The mask clears bits 19 to 21, which include a string's encoding, so a type compares equal
  // whatever they hold.
  uint32_t t = static_cast<uint32_t>(left.type) & INTP_TYPE_MASK;
  if (t == 0) {
    left.d = 0;
  } else if (IsIntType(t)) {
    left.d = IntAsDouble(left.i, t);
  } else if (IsFloatType(t) || t == 11) {
    left.d = IntpResultDouble;
  } else if (t == 3) {
    return 0;
  } else {
    // Type words with bit 0x10 or 0x800 are passed up unchanged in CalcProdType and count as no
    // error; the first kind yields 0, the second its int.
    if (left.type & 0x10) return 0;
    if (left.type & 0x800) return left.i;
    // An operand that failed has recorded (and told) its own error: nothing more to say here.
    if (IntpErrorCode == 0) {
      RecordError(10);
      if (!Quiet()) INTP_ReportError(63, "CalcProd: %s .", INTP_ErrorText(10));
    }
    CalcProdType = 15;
    return 0;
  }
  return ProdLoop(mode, left);
}

namespace {
// Multiplication, division and remainder fold from left to right. "&", "&&" and "?" call CalcProd
// for what follows, so their right side takes the whole rest of the product: 6 & 3 * 2 is 6 & 6.
// The sum level comes later, so 1 + 6 & 3 is 1 + 2.
int32_t ProdLoop(int mode, Operand left) {
  for (;;) {
    INTP_SkipSpaces();
    char c = *IntpCursor;
    uint32_t lt = static_cast<uint32_t>(left.type) & INTP_TYPE_MASK;
    // A slash followed by another one starts a remark and therefore ends the product.
    if (c == '*' || (c == '/' && IntpCursor[1] != '/') || c == '%') {
      ++IntpCursor;
      int32_t ri = CalcArg(mode);
      uint32_t rt = static_cast<uint32_t>(IntpResultType) & INTP_TYPE_MASK;
      if (rt == 15) return INTP_SetCalcError(10);
      double rd = RightDouble(ri, rt, IntpResultDouble);
      bool floating = IsFloatType(lt) || IsFloatType(rt);
      if (c == '%') {
        if (ri == 0) return INTP_SetCalcError(12);
        // The remainder works on the int parts whatever the types are. A divisor of -1 is taken
        // apart because the quotient of -2147483648 and -1 does not fit an int; the remainder is 0
        // anyway.
        left.i = (ri == -1) ? 0 : left.i % ri;
        left.d = left.i;
        left.type = 1;
      } else if (floating) {
        // A floating divisor of 0 leaves the left value as it is and records nothing, while the
        // integer branch below ends with error 12.
        if (c == '*') left.d *= rd;
        else if (rd != 0.0) left.d /= rd;
        left.type = (rt == 10 || lt == 10) ? 10 : 2;
        left.i = FloatToInt(left.d);
      } else if (c == '*') {
        // The left operand's type stays, so the double is derived again from the wrapped bits
        // under that type.
        left.i = Wrap(static_cast<int64_t>(left.i) * ri);
        left.d = IntAsDouble(left.i, lt);
      } else {
        if (ri == 0) return INTP_SetCalcError(12);
        // Negating in 64 bits avoids the one overflowing division: -2147483648 / -1 wraps back to
        // -2147483648.
        left.i = (ri == -1) ? Wrap(-static_cast<int64_t>(left.i)) : left.i / ri;
        left.d = IntAsDouble(left.i, lt);
      }
    } else if (c == '&') {
      bool logical = IntpCursor[1] == '&';
      IntpCursor += logical ? 2 : 1;
      // The right side is evaluated even when the left one is 0, since only reading it moves the
      // cursor past it.
      int32_t r = CalcProd(mode);
      if ((static_cast<uint32_t>(CalcProdType) & INTP_TYPE_MASK) == 15) return 0;
      left.i = logical ? (left.i != 0 && r != 0) : (left.i & r);
      left.d = left.i;
      left.type = 1;
    } else if (c == '?') {
      ++IntpCursor;
      // Both alternatives are evaluated and the choice is made afterwards. The condition is just
      // the product read so far: 5 > 0 ? 1 : 2 first turns 0 ? 1 : 2 into 2 and then compares 5 >
      // 2.
      int32_t first = CalcProd(mode);
      int32_t firstType = CalcProdType;
      double firstDouble = CalcProdDouble;
      // A local copy: the second alternative may itself hold a conditional with a string.
      char savedText[256];
      bool firstIsText = (static_cast<uint32_t>(firstType) & INTP_TYPE_MASK) == 3;
      if (firstIsText) std::memcpy(savedText, IntpResultText, sizeof savedText);
      INTP_SkipSpaces();
      if (*IntpCursor != ':') return INTP_SetCalcError(2);
      ++IntpCursor;
      int32_t second = CalcProd(mode);
      // The statics and IntpResultText hold the second alternative by now, so only choosing the
      // first one needs them put back.
      if (left.i != 0) {
        CalcProdType = firstType;
        CalcProdDouble = firstDouble;
        if (firstIsText) std::memcpy(IntpResultText, savedText, sizeof savedText);
        return first;
      }
      return second;
    } else {
      // Any other character ends the product and stays unread for SumLoop.
      CalcProdDouble = left.d;
      CalcProdType = left.type;
      return left.i;
    }
  }
}

// Reads one string term for a comparison; 0 after reporting the type conflict.
int ReadComparedString() {
  int enc = 0;
  if (INTP_ReadStringExpr(IntpResultText, 255, 0, &enc)) return 1;
  RecordError(11);
  if (!Quiet()) INTP_ReportError(63, "CalcSum: Type conflict (expecting a string).");
  CalcSumType = 15;
  return 0;
}

int32_t SumLoop(int mode, Operand left, bool leftIsText);

// Lowers the depth on every way out of CalcSum, which has many returns.
struct DepthGuard {
  DepthGuard() { ++depth; }
  ~DepthGuard() { --depth; }
};
}  // namespace

void ExprSum_ForgetToldColour() { lastToldColour = INT32_MIN; }

// Numbers go on to SumLoop; a text is first joined with the string terms behind each '+'; types
// without a usable value return directly. CalcSumDouble and CalcSumInt64 are set at the end of
// SumLoop, so after the other exits they still hold an earlier result.
int32_t CalcSum(int mode) {
  DepthGuard guard;
  // The guard has already counted this call, so the 101st nested sum is the first to be refused,
  // before it reads anything.
  if (depth > kMaxDepth) {
    RecordError(2);
    CalcSumType = 15;
    return 0;
  }
  // A remark where an expression could stand gives type 0, which means no value but no error
  // either.
  if (std::strncmp(IntpCursor, "REM ", 4) == 0 || std::strncmp(IntpCursor, "//", 2) == 0) {
    CalcSumType = 0;
    return 0;
  }
  Operand left{CalcProd(mode), 0, CalcProdType};
  CalcSumType = CalcProdType;
  uint32_t t = static_cast<uint32_t>(left.type) & INTP_TYPE_MASK;
  if (IsIntType(t)) {
    left.d = IntAsDouble(left.i, t);
  } else if (IsFloatType(t) || t == 11) {
    left.d = CalcProdDouble;
  } else if (t == 3) {
    sumTextIndex = (sumTextIndex + 1) & 3;
    char* buf = sumTexts[sumTextIndex];
    CalcSumText = buf;
    // Copies a fixed 255 bytes and then cuts, so a text result has at most 254 characters.
    std::memcpy(buf, IntpResultText, 255);
    buf[254] = 0;
    int n = static_cast<int>(std::strlen(buf));
    int enc = 0;
    for (;;) {
      const char* before = IntpCursor;
      if (!INTP_AcceptChar('+')) break;
      if (!INTP_ReadStringExpr(IntpResultText, 255, 0, &enc)) {
        // A '+' without a string behind it is no part of the text: the cursor goes back in front
        // of it.
        IntpCursor = before;
        break;
      }
      if (n >= 255) continue;
      // Terms beyond the limit are still read, to get the cursor past them, but cut: 200 and 100
      // characters give 254.
      for (const char* s = IntpResultText; *s && n < 254; ++s) buf[n++] = *s;
      buf[n] = 0;
    }
    CalcSumType = 3;
    INTP_SkipSpaces();
    if (*IntpCursor != '=' && *IntpCursor != '!') return left.i;
    return SumLoop(mode, left, true);
  } else if (t == 15) {
    // Division by zero and a missing ':' are recorded silently for the caller to tell.
    if (IntpErrorCode == 0) {
      RecordError(10);
      if (!Quiet()) INTP_ReportError(63, "CalcSum: %s .", INTP_ErrorText(10));
    }
    return left.i;
  } else if (t == 0) {
    return left.i;
  } else {
    return (left.type & 0x10) ? 0 : left.i;
  }
  return SumLoop(mode, left, false);
}

namespace {
// All operators here have the same rank and fold from left to right: 5 = 2 + 3 is (5 = 2) + 3,
// which gives 3. A single '=' compares just like "==".
int32_t SumLoop(int mode, Operand left, bool leftIsText) {
  for (;;) {
    INTP_SkipSpaces();
    const char* p = IntpCursor;
    char c = *p;
    int op = 0;   // the operator, by its characters
    int len = 1;
    // Operators of two characters get a letter: n for unequal, l and g for at most and at least, L
    // and R for the shifts, o for the logical or.
    switch (c) {
      case '+': case '-': case '^': op = c; break;
      case '=': op = '='; len = p[1] == '=' ? 2 : 1; break;
      case '!':
        // A lone '!' is no operator; the cursor has not moved yet, so it stays unread.
        if (p[1] != '=') goto end;
        op = 'n';
        len = 2;
        break;
      case '<':
        if (p[1] == '=') op = 'l', len = 2;
        else if (p[1] == '<') op = 'L', len = 2;
        else if (p[1] == '>') op = 'n', len = 2;
        else op = '<';
        break;
      case '>':
        if (p[1] == '=') op = 'g', len = 2;
        else if (p[1] == '>') op = 'R', len = 2;
        else op = '>';
        break;
      case '|': if (p[1] == '|') op = 'o', len = 2; else op = '|'; break;
      default: goto end;
    }
    IntpCursor += len;
    if (op == '<') {
      // "<SelectMe>" and "<Sel>" are tags, not comparisons: the value so far is dropped and
      // evaluation goes on from 0. The attempt uses a copy of the cursor, so without a tag the '<'
      // is handled as usual.
      const char* q = IntpCursor;
      if (INTP_AcceptTextAt(&q, "SelectMe>") || INTP_AcceptTextAt(&q, "Sel>")) {
        IntpCursor = q;
        left = {0, 0, 1};
        continue;
      }
    }
    if (leftIsText) {
      if (op != '=' && op != 'n') goto end;
      if (!ReadComparedString()) return 0;
      // The left text was copied into a buffer of the sum because the right one is read into
      // IntpResultText.
      int equal = std::strcmp(CalcSumText, IntpResultText) == 0;
      left.i = (op == '=') ? equal : !equal;
      left.d = left.i;
      left.type = 1;
      // The outcome is a number, so further operators are handled as arithmetic.
      leftIsText = false;
      continue;
    }
    int32_t ri = CalcProd(mode);
    uint32_t rt = static_cast<uint32_t>(CalcProdType) & INTP_TYPE_MASK;
    if (rt == 15) {
      CalcSumType = 15;
      return 0;
    }
    double rd = RightDouble(ri, rt, CalcProdDouble);
    uint32_t lt = static_cast<uint32_t>(left.type) & INTP_TYPE_MASK;
    bool floating = IsFloatType(lt) || IsFloatType(rt);
    switch (op) {
      case '+':
      case '-':
        if (floating) {
          left.d = op == '+' ? left.d + rd : left.d - rd;
          // Type 10 survives an addition, whereas a difference is always plain type 2.
          left.type = (op == '+' && (lt == 10 || rt == 10)) ? 10 : 2;
          left.i = FloatToInt(left.d);
        } else {
          left.i = Wrap(op == '+' ? static_cast<int64_t>(left.i) + ri : static_cast<int64_t>(left.i) - ri);
          left.d = IntAsDouble(left.i, lt);
        }
        // Skips the lines behind the switch, which would turn the result into type 1 and replace a
        // floating value by its int.
        continue;
      case '=': left.i = Compare(left, ri, rd, rt) == 0; break;
      case 'n': left.i = Compare(left, ri, rd, rt) != 0; break;
      case '<': left.i = Compare(left, ri, rd, rt) < 0; break;
      case 'l': left.i = Compare(left, ri, rd, rt) <= 0; break;
      case '>': left.i = Compare(left, ri, rd, rt) > 0; break;
      case 'g': left.i = Compare(left, ri, rd, rt) >= 0; break;
      // The count is taken modulo 32, so 1 << 33 gives 2, and shifting as unsigned lets a bit move
      // into the sign.
      case 'L': left.i = static_cast<int32_t>(static_cast<uint32_t>(left.i) << (ri & 31)); break;
      case 'R': left.i = left.i >> (ri & 31); break;
      case '^': left.i ^= ri; break;
      case '|': left.i |= ri; break;
      case 'o': left.i = (left.i != 0 || ri != 0); break;
    }
    left.d = left.i;
    left.type = 1;
  }
end:
  CalcSumDouble = left.d;
  CalcSumType = left.type;
  // Converting a double beyond the 64-bit range is undefined, so NaN and anything from 9.2e18 up,
  // just below 2^63, become 0.
  CalcSumInt64 = IsFloatType(static_cast<uint32_t>(left.type) & INTP_TYPE_MASK)
                     ? (std::isnan(left.d) || std::fabs(left.d) >= 9.2e18 ? 0 : static_cast<int64_t>(left.d))
                     : left.i;
  return left.i;
}
}  // namespace

int32_t CalcSumPure(int mode) {
  // Restoring the old value instead of 0 keeps an enclosing pure evaluation pure.
  int saved = IntpNoSideEffects;
  IntpNoSideEffects = 1;
  int32_t v = CalcSum(mode);
  IntpNoSideEffects = saved;
  return v;
}

double CalcSumAsDouble(int mode) {
  int32_t v = CalcSum(mode);
  return ((static_cast<uint32_t>(CalcSumType) & INTP_TYPE_MASK) == 2) ? CalcSumDouble : static_cast<double>(v);
}

int32_t CalcSumAsInt(int mode) {
  int32_t v = CalcSum(mode);
  uint32_t t = static_cast<uint32_t>(CalcSumType) & INTP_TYPE_MASK;
  return (t == 2 || t == 10) ? FloatToInt(CalcSumDouble) : v;
}

namespace {
// Zero-extends an int, so -1 arrives as 0xFFFFFFFF even in a wider word; readers cast through
// uint32_t to int32_t to get the sign back.
uintptr_t ValueWord(int32_t v, uint32_t t) {
  if (IsFloatType(t)) {
    float f = static_cast<float>(CalcSumDouble);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
  }
  if (t == 3) return reinterpret_cast<uintptr_t>(CalcSumText);
  return static_cast<uint32_t>(v);
}
}  // namespace

// Evaluates at the context's cursor with an error code of its own and restores the outer cursor,
// error and result type. The return value only tells whether there was a value: it is 1 for type
// 15 too, so failure has to be read from ctx->error. The live flag starts from the context's and
// is stored back there.
int INTP_CtxEvalExpr(ParseContext* ctx, int32_t* type, uintptr_t* value) {
  const char* savedCursor = IntpCursor;
  uint8_t savedError = IntpErrorCode;
  int32_t savedType = IntpResultType;
  IntpCursor = ctx->cursor ? ctx->cursor : "";
  IntpLiveFlag = ctx->live;
  IntpErrorCode = 0;
  int32_t v = CalcSum(ctx->options);
  ctx->live = IntpLiveFlag;
  ctx->error = IntpErrorCode;
  IntpErrorCode = savedError;
  uint32_t t = static_cast<uint32_t>(CalcSumType) & INTP_TYPE_MASK;
  if (type) *type = CalcSumType;
  if (value) *value = ValueWord(v, t);
  ctx->cursor = IntpCursor;
  IntpCursor = savedCursor;
  IntpResultType = savedType;
  return t == 0 ? 0 : 1;
}

int INTP_EvalExprAt(const char** p, int32_t* type, uintptr_t* value) {
  ParseContext ctx;
  INTP_InitParseContext(&ctx, *p);
  ctx.options = 0;
  int32_t t = 0;
  uintptr_t v = 0;
  INTP_CtxEvalExpr(&ctx, &t, &v);
  uint32_t mt = static_cast<uint32_t>(t) & INTP_TYPE_MASK;
  // For types 10 and 11 the word becomes a pointer to the static result, to be read before the
  // next evaluation.
  if (mt == 10) v = reinterpret_cast<uintptr_t>(&CalcSumDouble);
  if (mt == 11) v = reinterpret_cast<uintptr_t>(&CalcSumInt64);
  if (type) *type = t;
  if (value) *value = v;
  *p = ctx.cursor;
  int error = ctx.error;
  INTP_DoneParseContext(&ctx);
  return error;
}

// Accepts type 1 alone. Otherwise it returns 0 and, unless an error is already there, sets 11 for
// a value of another type or 2 for no value.
int32_t INTP_CtxEvalInt(ParseContext* ctx) {
  int32_t t = 0;
  uintptr_t v = 0;
  int has = INTP_CtxEvalExpr(ctx, &t, &v);
  if ((static_cast<uint32_t>(t) & INTP_TYPE_MASK) == 1) return static_cast<int32_t>(static_cast<uint32_t>(v));
  if (ctx->error == 0) ctx->error = has ? 11 : 2;
  return 0;
}

// The caller's cursor moves on even after a failure, which shows here only as the result 0.
int32_t INTP_EvalIntAtLive(const char** p, int32_t* live) {
  ParseContext ctx;
  INTP_InitParseContext(&ctx, *p);
  ctx.options = 0;
  int32_t v = INTP_CtxEvalInt(&ctx);
  if (live) *live = ctx.live;
  *p = ctx.cursor;
  INTP_DoneParseContext(&ctx);
  return v;
}

int32_t INTP_EvalIntAt(const char** p) { return INTP_EvalIntAtLive(p, nullptr); }

double INTP_EvalNumberAt(const char** p) {
  ParseContext ctx;
  INTP_InitParseContext(&ctx, *p);
  ctx.options = 0;
  int32_t t = 0;
  uintptr_t v = 0;
  INTP_CtxEvalExpr(&ctx, &t, &v);
  uint32_t mt = static_cast<uint32_t>(t) & INTP_TYPE_MASK;
  double result = INTP_NO_DOUBLE;
  if (mt == 1 || mt == 8 || mt == 12) {
    result = static_cast<int32_t>(static_cast<uint32_t>(v));
  } else if (mt == 6) {
    result = static_cast<uint32_t>(v);   // an unsigned 32-bit value: its bits in the word
  } else if (IsFloatType(mt)) {
    // The sum's own double: the value word holds it as a 32-bit float, which keeps 24 bits of it.
    result = CalcSumDouble;
  }
  // The cursor moves only when a number came out, so the caller can try another reading at the
  // same place.
  if (result != INTP_NO_DOUBLE) *p = ctx.cursor;
  INTP_DoneParseContext(&ctx);
  return result;
}

int INTP_EvalText(int caller, const char* text, uintptr_t* value, const char** end, int32_t* type, int callerKind) {
  if (caller != 1) return 121;
  if (!text || !value || !type) return 22;
  int32_t savedKind = IntpCurrentCallerKind;
  IntpCurrentCallerKind = callerKind;
  // Location, log source and error code keep these values after the call; the cursor and the
  // caller kind are restored.
  IntpLocation = {-1, -1, -1};
  LogSourceId = 1;
  IntpErrorCode = 0;
  const char* saved = IntpCursor;
  IntpCursor = text;
  int32_t v = CalcSum(0);
  if (end) *end = IntpCursor;
  IntpCursor = saved;
  IntpCurrentCallerKind = savedKind;
  if (IntpErrorCode) {
    *value = 0;
    *type = 15;
    return IntpErrorCode;
  }
  *type = CalcSumType;
  uint32_t t = static_cast<uint32_t>(CalcSumType) & INTP_TYPE_MASK;
  // For the remaining types *value stays as the caller had it.
  if (t == 1 || t == 4 || t == 5 || t == 6 || IsFloatType(t) || t == 3) *value = ValueWord(v, t);
  return IntpErrorCode;
}

// Tries a name, "rgb(", "#" and finally an expression. High bits tell the forms apart: 0x02000000
// marks three bytes, 0x01000000 packed digits, and 0x400000FE and 0x400000FF stand for -2 and -1.
// IntpResultType is 1, or 15 when an evaluation failed.
uint32_t INTP_ReadColor(int mode) {
  IntpResultType = 1;
  static constexpr const char* kNames[] = {"black", "blue", "green", "cyan", "red", "magenta", "yellow", "white"};
  // A colour name is a whole word: "redx" is no red.
  for (uint32_t i = 0; i < 8; ++i) {
    const char* p = IntpCursor;
    if (!INTP_AcceptTextAt(&p, kNames[i])) continue;
    const unsigned char after = static_cast<unsigned char>(*p);
    if (INTP_IsAlnum(after) || after == '_') continue;
    IntpCursor = p;
    return i;
  }
  if (INTP_AcceptText("rgb(")) {
    int32_t part[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      // Without a comma the remaining components stay 0, so rgb(255) reads as rgb(255,0,0).
      if (i && !INTP_SkipComma()) break;
      part[i] = CalcSum(0);
      uint32_t t = static_cast<uint32_t>(CalcSumType) & INTP_TYPE_MASK;
      if (t == 2) part[i] = FloatToInt(CalcSumDouble);
      if (t == 15) IntpResultType = 15;
      // A component beyond a byte would run into the next one (rgb(256,0,0) is no green): it is held
      // at the byte's end and told.
      // (A page drawn again and again tells a value once.)
      if (part[i] < 0 || part[i] > 255) {
        const int32_t held = part[i] < 0 ? 0 : 255;
        if (part[i] != lastToldColour)
          LogMessage(LOG_WARNING, "rgb(): %d is outside 0..255, %d is used", static_cast<int>(part[i]), static_cast<int>(held));
        lastToldColour = part[i];
        part[i] = held;
      }
    }
    INTP_AcceptChar(')');
    // The first component takes the lowest byte: rgb(1,2,3) gives 0x02030201.
    return 0x02000000u + static_cast<uint32_t>(part[0]) + static_cast<uint32_t>(part[1]) * 256u +
           static_cast<uint32_t>(part[2]) * 65536u;
  }
  if (INTP_AcceptChar('#')) {
    int d[3] = {0, 0, 0};
    for (int i = 0; i < 3 && INTP_IsDigit(static_cast<unsigned char>(*IntpCursor)); ++i) {
      int v = *IntpCursor++ - '0';
      d[i] = v > 7 ? 7 : v;
    }
    // Two digits keep three bits each, the third is scaled from 0..7 to 0..3. For #704 that is 7 +
    // 0 + (2 << 6), so 0x01000087.
    return 0x01000000u | static_cast<uint32_t>(d[0]) | (static_cast<uint32_t>(d[1]) << 3) |
           (static_cast<uint32_t>((3 * d[2] + 3) / 7) << 6);
  }
  int32_t v = CalcSum(mode);
  if ((static_cast<uint32_t>(CalcSumType) & INTP_TYPE_MASK) == 15) IntpResultType = 15;
  if (v == -2) return 0x400000FE;
  if (v == -1) return 0x400000FF;
  return static_cast<uint32_t>(v);
}

// Leaves the global cursor and result type as they were; an error raised while reading stays in
// IntpErrorCode.
uint32_t INTP_ReadColorAt(const char** p) {
  const char* saved = IntpCursor;
  int32_t savedType = IntpResultType;
  IntpCursor = *p;
  uint32_t c = INTP_ReadColor(4);
  *p = IntpCursor;
  IntpCursor = saved;
  IntpResultType = savedType;
  return c;
}

const char* INTP_FormatColor(uint32_t colour) {
  if (colour == 0x400000FF) return "-1";
  if (colour == 0x400000FE) return "-2";
  if (colour & 0x01000000) {
    // The third digit is scaled back from two bits, so #704 returns as written while #705 comes
    // back as #704.
    std::snprintf(colorText, sizeof colorText, "#%u%u%u", colour & 7, (colour >> 3) & 7, ((colour >> 6) & 3) * 7 / 3);
  } else if (colour & 0x02000000) {
    std::snprintf(colorText, sizeof colorText, "rgb(%u,%u,%u)", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  } else {
    std::snprintf(colorText, sizeof colorText, "%d", static_cast<int>(colour & 0xFF));
  }
  return colorText;
}
