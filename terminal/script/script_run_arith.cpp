/*
 * Carries out the script's operator instructions on the value stack. A binary handler finds its
 * operands in the two top cells, converts them where the operator allows it, writes the result
 * into the left one and lowers the stack by one. Add, subtract, multiply, modulo and the
 * comparisons first try an inline int/int path and fall back to a general function for other
 * types. INC and DEC work differently: they read a variable reference from the code stream and
 * change the variable itself. Failures are raised on the context as 101 for missing operands, 11
 * for unsuitable types and 12 for a zero divisor.
 */
#include "terminal/script/script_run_arith.h"

#include <cmath>
#include <cstring>

#include "terminal/core/float_to_int.h"
#include "terminal/script/script_code.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_value_ops.h"
#include "terminal/script/script_vm.h"

namespace {

// A float travels in the 32-bit payload as its raw bits, so 0x3F800000 reads back as 1.0f; memcpy
// does this without breaking the aliasing rules.
float F(uint32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}
uint32_t Bits(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}
bool IsNumber(uint32_t t) { return t == ST_INT || t == ST_FLOAT; }
// Valid for ST_INT and ST_FLOAT values only, so callers check with IsNumber first. Ints beyond
// 2^24 are rounded: 16777217 becomes 16777216.
float AsFloat(const ScriptValue* v) { return v->type == ST_INT ? float(int32_t(v->payload)) : F(v->payload); }

// Operand preparation classes.
enum Prep { PREP_SMALL, PREP_SMALL_COLOR, PREP_COMPARE, PREP_SHIFT, PREP_NOT_INT, PREP_NOT_INT_OR_COLOR };

// Types outside the chosen class pass through untouched, and the conversion itself may decline a
// value, so callers test the type again afterwards.
void Prepare(ScriptValue* v, Prep prep) {
  uint32_t t = v->type;
  bool convert = false;
  switch (prep) {
    // The range tests depend on the numeric order of the type constants; a new type placed between
    // ST_BYTE and ST_BOOL would be converted here as well.
    case PREP_SMALL: convert = t >= ST_BYTE && t <= ST_BOOL; break;
    case PREP_SMALL_COLOR: convert = (t >= ST_BYTE && t <= ST_BOOL) || t == ST_COLOR; break;
    case PREP_COMPARE: convert = (t >= ST_BYTE && t <= ST_BOOL) || t == ST_COLOR || t == ST_CHAR; break;
    // There is no upper bound here: whatever is numbered from ST_COLOR up is offered for
    // conversion, and a type without an int reading comes back unchanged.
    case PREP_SHIFT: convert = (t >= ST_BYTE && t <= ST_BOOL) || t >= ST_COLOR; break;
    case PREP_NOT_INT: convert = t != ST_INT; break;
    case PREP_NOT_INT_OR_COLOR: convert = t != ST_INT && t != ST_COLOR; break;
  }
  if (convert) ScriptVal_ToIntInPlace(v);
}

// The two operand cells, or null after raising 101.
bool Operands(ScriptContext* ctx, ScriptValue** l, ScriptValue** r) {
  // Checked before the cells are addressed, because depth - 2 would wrap around on an unsigned
  // depth of 0 or 1. The operands stay on the stack; lowering depth is left to the caller.
  if (ctx->depth < 2) {
    ScriptRaiseError(ctx, 101);
    return false;
  }
  *l = &ctx->stack[ctx->depth - 2].value;
  *r = &ctx->stack[ctx->depth - 1].value;
  return true;
}

// A double does not fit the payload, which holds the script-space offset of its 8 bytes instead.
// The cell's old content is replaced, so callers compute d from the operands before calling.
void SetDouble(ScriptValue* v, double d) {
  if (ScriptVal_MakeDouble(v, OWNER_STACK)) memcpy(ScriptSpace_At(v->payload), &d, 8);
}

enum ArithOp { OP_ADD, OP_SUB, OP_MUL };

// Computed unsigned because signed overflow is undefined in C++; 2147483647 + 1 thus comes out as
// -2147483648.
int32_t IntOp(ArithOp op, int32_t a, int32_t b) {
  uint32_t ua = uint32_t(a), ub = uint32_t(b);
  switch (op) {
    case OP_ADD: return int32_t(ua + ub);
    case OP_SUB: return int32_t(ua - ub);
    default: return int32_t(ua * ub);
  }
}

// A string result longer than a string holds is an error of the statement, never a string cut short.
void StringTooLong(ScriptContext* ctx) { ScriptRaiseErrorText(ctx, 43, "string longer than 32767 characters"); }

// string * n: the result repeats the string n times (n limited to 255; n <= 0 gives the empty string).
// 0 when the result would be longer than a string holds.
int Repeat(ScriptValue* result, const ScriptValue* text, int32_t n) {
  // Arith passes the same cell as result and text, so the source is copied before the result is
  // emptied. With "ab" and n = 3 the loop builds "ab", "abab", "ababab".
  ScriptValue copy{0, 0};
  ScriptVal_SetString(&copy, ScriptVal_Text(text), text->type, OWNER_TEMP);
  if (n > 255) n = 255;
  ScriptVal_SetStringN(result, "", text->type, OWNER_STACK, 0);
  result->type = text->type;
  int ok = 1;
  // The first failed append ends the loop; the copy is still released below before the failure is
  // returned.
  for (int32_t i = 0; i < n && ok; ++i) ok = ScriptVal_Concat(result, &copy);
  ScriptVal_Release(&copy);
  return ok;
}

// General form of + - *. The order of the tests decides the result type: ints stay int, an int
// with a float gives a float (2 + 0.5 = 2.5), then come the string forms, then doubles, then
// colors. A double with a color is therefore computed as a double.
[[gnu::noinline]] void Arith(ScriptContext* ctx, ArithOp op) {
  ScriptValue *l, *r;
  if (!Operands(ctx, &l, &r)) return;
  if (l->type == ST_INT && r->type == ST_INT) {
    l->payload = uint32_t(IntOp(op, int32_t(l->payload), int32_t(r->payload)));
    --ctx->depth;
    return;
  }
  Prepare(l, PREP_SMALL);
  Prepare(r, PREP_SMALL);
  // The base types have the pointer and array flags stripped. The float branch also compares them
  // with the full types, so that a pointer to or an array of floats is not computed with as a
  // number.
  uint32_t lt = ScriptBaseType(l->type), rt = ScriptBaseType(r->type);
  if (lt == ST_INT && rt == ST_INT) {
    l->payload = uint32_t(IntOp(op, int32_t(l->payload), int32_t(r->payload)));
  } else if (IsNumber(lt) && IsNumber(rt) && l->type == lt && r->type == rt) {
    float a = AsFloat(l), b = AsFloat(r);
    float v = op == OP_ADD ? a + b : op == OP_SUB ? a - b : a * b;
    l->type = ST_FLOAT;
    l->payload = Bits(v);
  } else if (op == OP_ADD && lt == ST_STRING && rt == ST_STRING) {
    if (!ScriptVal_Concat(l, r)) StringTooLong(ctx);
  } else if (op == OP_MUL && ((lt == ST_STRING && rt == ST_INT) || (lt == ST_INT && rt == ST_STRING))) {
    if (lt == ST_STRING) {
      if (!Repeat(l, l, int32_t(r->payload))) StringTooLong(ctx);
    } else {
      // The count is saved and the cell cleared first, because Repeat builds its string in this
      // very cell.
      int32_t n = int32_t(l->payload);
      l->type = 0;
      l->payload = 0;
      if (!Repeat(l, r, n)) StringTooLong(ctx);
    }
  } else if (l->type == ST_DOUBLE || r->type == ST_DOUBLE) {
    double a = ScriptVal_AsDouble(l), b = ScriptVal_AsDouble(r);
    SetDouble(l, op == OP_ADD ? a + b : op == OP_SUB ? a - b : a * b);
  } else if (l->type == ST_COLOR || r->type == ST_COLOR) {
    // Color arithmetic runs over the whole 32-bit word, with carries crossing byte borders:
    // 0x0000FF + 1 gives 0x000100.
    ScriptVal_ToIntInPlace(l);
    ScriptVal_ToIntInPlace(r);
    l->payload = uint32_t(IntOp(op, int32_t(l->payload), int32_t(r->payload)));
    l->type = ST_COLOR;
  } else {
    // Both operands stay on the stack after this error, as the return skips the drop below.
    ScriptRaiseError(ctx, 11);
    return;
  }
  // The right cell may hold a string or a double, so it goes through ScriptVm_DropTop, while the
  // int path above simply lowers depth. A string that grew too long also arrives here, with the
  // error already raised.
  ScriptVm_DropTop(ctx);
}

// The int/int case inline: both operand cells ints, the result into the left one.
#define SCRIPT_INT_FAST_PATH(expr)                                                   \
  uint32_t d = ctx->depth;                                                           \
  if (d >= 2) {                                                                      \
    ScriptValue& l = ctx->stack[d - 2].value;                                        \
    const ScriptValue& r = ctx->stack[d - 1].value;                                  \
    if (l.type == ST_INT && r.type == ST_INT) {                                      \
      uint32_t a = l.payload, b = r.payload;                                         \
      if (expr) {                                                                    \
        ctx->depth = d - 1;                                                          \
        return;                                                                      \
      }                                                                              \
    }                                                                                \
  }

void RunAdd(ScriptContext* ctx) {
  // The comma expression stores the sum and yields true, which makes the macro lower depth and
  // return. With other types or fewer than two cells nothing is touched and Arith takes over.
  SCRIPT_INT_FAST_PATH((l.payload = a + b, true))
  Arith(ctx, OP_ADD);
}
void RunSubtract(ScriptContext* ctx) {
  SCRIPT_INT_FAST_PATH((l.payload = a - b, true))
  Arith(ctx, OP_SUB);
}
void RunMultiply(ScriptContext* ctx) {
  SCRIPT_INT_FAST_PATH((l.payload = a * b, true))
  Arith(ctx, OP_MUL);
}

// Colors are turned into ints before the types are compared, so a color divided by an int gives a
// plain int.
void RunDivide(ScriptContext* ctx) {
  ScriptValue *l, *r;
  if (!Operands(ctx, &l, &r)) return;
  Prepare(l, PREP_SMALL_COLOR);
  Prepare(r, PREP_SMALL_COLOR);
  uint32_t lt = l->type, rt = r->type;
  if (lt == ST_INT && rt == ST_INT) {
    int32_t a = int32_t(l->payload), b = int32_t(r->payload);
    if (b == 0) {
      --ctx->depth;
      ScriptRaiseError(ctx, 12);
      return;
    }
    // INT_MIN / -1 overflows in C++ and may trap, so -1 is handled as an unsigned negation. Other
    // quotients are cut toward zero: -7 / 2 gives -3.
    l->payload = (b == -1) ? 0u - uint32_t(a) : uint32_t(a / b);
  } else if (IsNumber(lt) && IsNumber(rt)) {
    float b = AsFloat(r);
    if (b == 0.0f || std::isnan(b)) {
      ScriptRaiseError(ctx, 12);
      return;
    }
    l->payload = Bits(AsFloat(l) / b);
    l->type = ST_FLOAT;
  } else if (lt == ST_DOUBLE || rt == ST_DOUBLE) {
    double b = ScriptVal_AsDouble(r);
    if (b == 0.0) {
      ScriptRaiseError(ctx, 12);
      return;
    }
    // The quotient is complete before SetDouble replaces the left cell it was read from.
    SetDouble(l, ScriptVal_AsDouble(l) / b);
  } else {
    ScriptRaiseError(ctx, 11);
    return;
  }
  ScriptVm_DropTop(ctx);
}

// Handles what the fast path leaves: operands that are not ints yet, and divisors 0 and -1. A
// float operand is made an int first, so 7.0 % 4 gives 3.
[[gnu::noinline]] void Modulo(ScriptContext* ctx) {
  ScriptValue *l, *r;
  if (!Operands(ctx, &l, &r)) return;
  Prepare(l, PREP_NOT_INT);
  Prepare(r, PREP_NOT_INT);
  if (l->type != ST_INT || r->type != ST_INT) {
    ScriptRaiseError(ctx, 11);
    return;
  }
  int32_t a = int32_t(l->payload), b = int32_t(r->payload);
  if (b == 0) {
    ScriptRaiseError(ctx, 12);
    return;
  }
  // The remainder by -1 is 0 for any dividend, and computing INT_MIN % -1 directly may trap.
  // Otherwise the sign follows the dividend: -7 % 3 gives -1.
  l->payload = b == -1 ? 0u : uint32_t(a % b);
  --ctx->depth;
}

void RunModulo(ScriptContext* ctx) {
  // The divisor tests must stand before the store in the && chain: for 0 or -1 the left cell stays
  // unchanged and Modulo still finds both operands.
  SCRIPT_INT_FAST_PATH(b != 0 && b != 0xFFFFFFFFu && (l.payload = uint32_t(int32_t(a) % int32_t(b)), true))
  Modulo(ctx);
}

// The result is a double whatever the operands are, so 2 ** 3 gives 8.0. There is no type check of
// its own; operands count as whatever ScriptVal_AsDouble reads from them.
void RunPower(ScriptContext* ctx) {
  ScriptValue *l, *r;
  if (!Operands(ctx, &l, &r)) return;
  double v = std::pow(ScriptVal_AsDouble(l), ScriptVal_AsDouble(r));
  SetDouble(l, v);
  ScriptVm_DropTop(ctx);
}

// A comparison with NaN on either side: unordered, so only "<>" holds (NaN is not even equal to
// itself).
constexpr int kUnordered = 2;
int ThreeWay(double a, double b) { return a < b ? -1 : a > b ? 1 : a == b ? 0 : kUnordered; }

// Three-way comparison (or kUnordered); false after raising 11.
[[gnu::noinline]] bool Compare(ScriptContext* ctx, ScriptValue* l, ScriptValue* r, int* out) {
  // The conversion happens in the operand cells themselves, so CompareValues sees the new types
  // when it decides how to clear the stack.
  Prepare(l, PREP_COMPARE);
  Prepare(r, PREP_COMPARE);
  uint32_t lt = ScriptBaseType(l->type), rt = ScriptBaseType(r->type);
  bool ls = lt == ST_STRING && !(l->type & (STF_PTR | STF_ARRAY)), rs = rt == ST_STRING && !(r->type & (STF_PTR | STF_ARRAY));
  if (l->type == ST_INT && r->type == ST_INT) {
    int32_t a = int32_t(l->payload), b = int32_t(r->payload);
    *out = a < b ? -1 : a > b;
  } else if (IsNumber(l->type) && IsNumber(r->type)) {
    // Compared as doubles, because an int widened only to float would be rounded: 16777217 would
    // then equal 16777216.0f.
    double a = l->type == ST_INT ? double(int32_t(l->payload)) : F(l->payload);
    double b = r->type == ST_INT ? double(int32_t(r->payload)) : F(r->payload);
    *out = ThreeWay(a, b);
  } else if ((l->type == ST_INT && rs) || (ls && r->type == ST_INT)) {
    // Against an int, a string counts as the code of its first character: 65 equals "A" and also
    // "Apple".
    ScriptVal_ToIntInPlace(l);
    ScriptVal_ToIntInPlace(r);
    int32_t a = int32_t(l->payload), b = int32_t(r->payload);
    *out = a < b ? -1 : a > b;
  } else if ((l->type == ST_FLOAT && rs) || (ls && (r->type == ST_FLOAT || r->type == ST_ANY))) {
    *out = 0;
  } else if (ls && rs) {
    *out = ScriptStr_Compare(ScriptVal_Text(l), l->type, ScriptVal_Text(r), r->type);
  } else if (l->type == ST_DOUBLE || r->type == ST_DOUBLE) {
    double a = ScriptVal_AsDouble(l), b = ScriptVal_AsDouble(r);
    *out = ThreeWay(a, b);
  } else if ((l->type & STF_PTR) && (r->type & STF_PTR)) {
    *out = l->payload < r->payload ? -1 : l->payload > r->payload;
  } else {
    ScriptRaiseError(ctx, 11);
    return false;
  }
  return true;
}

// Op numbers the operators in the order of their opcodes: 0 is >=, 1 <=, 2 ==, 3 !=, 4 > and 5 <.
// CompareValues and ScriptRunArith_Register use the same numbering and must change together with
// this.
template <int Op>
bool IntCompare(int32_t a, int32_t b) {
  return Op == 0 ? a >= b : Op == 1 ? a <= b : Op == 2 ? a == b : Op == 3 ? a != b : Op == 4 ? a > b : a < b;
}

template <int Op>
[[gnu::noinline]] void CompareValues(ScriptContext* ctx) {
  ScriptValue *l, *r;
  if (!Operands(ctx, &l, &r)) return;
  int c;
  if (l->type == ST_INT && r->type == ST_INT) {
    int32_t a = int32_t(l->payload), b = int32_t(r->payload);
    c = a < b ? -1 : a > b;
  } else if (!Compare(ctx, l, r, &c)) {
    return;
  }
  bool v = c == kUnordered ? Op == 3
                           : Op == 0 ? c >= 0 : Op == 1 ? c <= 0 : Op == 2 ? c == 0 : Op == 3 ? c != 0 : Op == 4 ? c > 0 : c < 0;
  // Types up to ST_FLOAT keep their number in the payload and own no storage, so the left cell can
  // be overwritten. Otherwise both cells are dropped properly and the result is pushed; l and r
  // must not be used after that.
  if (ctx->stack[ctx->depth - 1].value.type <= ST_FLOAT && ctx->stack[ctx->depth - 2].value.type <= ST_FLOAT) {
    ctx->depth -= 1;
    l->type = ST_INT;
    l->payload = v;
    return;
  }
  ScriptVm_DropTop(ctx);
  ScriptVm_DropTop(ctx);
  ScriptStack_PushInt(ctx, v);
}

template <int Op>
void RunCompare(ScriptContext* ctx) {
  SCRIPT_INT_FAST_PATH((l.payload = IntCompare<Op>(int32_t(a), int32_t(b)), true))
  CompareValues<Op>(ctx);
}

// There is no short circuit: both operands have been evaluated by the time this runs. The result
// is 0 or 1, and a float operand raises 11.
void Logic(ScriptContext* ctx, bool isAnd) {
  ScriptValue *l, *r;
  if (!Operands(ctx, &l, &r)) return;
  Prepare(l, PREP_SMALL_COLOR);
  Prepare(r, PREP_SMALL_COLOR);
  if (l->type != ST_INT || r->type != ST_INT) {
    ScriptRaiseError(ctx, 11);
    return;
  }
  bool a = l->payload != 0, b = r->payload != 0;
  l->payload = isAnd ? (a && b) : (a || b);
  --ctx->depth;
}
void RunBoolAnd(ScriptContext* ctx) { Logic(ctx, true); }
void RunBoolOr(ScriptContext* ctx) { Logic(ctx, false); }

void Bitwise(ScriptContext* ctx, int op) {
  ScriptValue *l, *r;
  if (!Operands(ctx, &l, &r)) return;
  // Exclusive or converts floats and other types with an int reading, while and and or convert
  // only the small types beforehand.
  Prep prep = op == 2 ? PREP_NOT_INT_OR_COLOR : PREP_SMALL;
  Prepare(l, prep);
  Prepare(r, prep);
  uint32_t type = ST_INT;
  // One color is enough to make the result a color; the other operand is then converted too,
  // whatever its class.
  if (l->type == ST_COLOR || r->type == ST_COLOR) {
    ScriptVal_ToIntInPlace(l);
    ScriptVal_ToIntInPlace(r);
    type = ST_COLOR;
  }
  if (l->type != ST_INT || r->type != ST_INT) {
    ScriptRaiseError(ctx, 11);
    return;
  }
  uint32_t a = l->payload, b = r->payload;
  l->payload = op == 0 ? a & b : op == 1 ? a | b : a ^ b;
  l->type = type;
  --ctx->depth;
}
void RunBitAnd(ScriptContext* ctx) { Bitwise(ctx, 0); }
void RunBitOr(ScriptContext* ctx) { Bitwise(ctx, 1); }
void RunExor(ScriptContext* ctx) { Bitwise(ctx, 2); }

void Shift(ScriptContext* ctx, bool left) {
  ScriptValue *l, *r;
  if (!Operands(ctx, &l, &r)) return;
  Prepare(l, PREP_SHIFT);
  Prepare(r, PREP_SHIFT);
  if (l->type != ST_INT || r->type != ST_INT) {
    ScriptRaiseError(ctx, 11);
    return;
  }
  // Shifting a 32-bit value by 32 or more is undefined in C++. With the mask a count of 33 shifts
  // by 1, and -1 shifts by 31.
  uint32_t n = r->payload & 31;
  // The right shift works on the signed value and keeps the sign: -8 >> 1 gives -4.
  l->payload = left ? l->payload << n : uint32_t(int32_t(l->payload) >> n);
  --ctx->depth;
}
void RunShl(ScriptContext* ctx) { Shift(ctx, true); }
void RunShr(ScriptContext* ctx) { Shift(ctx, false); }

ScriptValue* Top(ScriptContext* ctx) {
  if (ctx->depth == 0) {
    ScriptRaiseError(ctx, 101);
    return nullptr;
  }
  return &ctx->stack[ctx->depth - 1].value;
}

void RunNot(ScriptContext* ctx) {
  ScriptValue* v = Top(ctx);
  if (!v) return;
  Prepare(v, PREP_SHIFT);
  if (v->type != ST_INT && v->type != ST_BOOL) {
    ScriptRaiseError(ctx, 11);
    return;
  }
  v->payload = v->payload == 0;
  v->type = ST_INT;
}

void RunBitNot(ScriptContext* ctx) {
  ScriptValue* v = Top(ctx);
  if (!v) return;
  Prepare(v, PREP_SHIFT);
  if (v->type != ST_INT) {
    ScriptRaiseError(ctx, 11);
    return;
  }
  v->payload = ~v->payload;
}

void RunNegate(ScriptContext* ctx) {
  ScriptValue* v = Top(ctx);
  if (!v) return;
  Prepare(v, PREP_SMALL_COLOR);
  if (v->type == ST_INT) {
    v->payload = 0u - v->payload;
  } else if (v->type == ST_FLOAT) {
    // Flipping the sign bit negates every float, zero included: 0.0 becomes -0.0.
    v->payload ^= 0x80000000u;
  } else if (v->type == ST_DOUBLE) {
    // The 8 bytes are negated where they lie in script space; if the offset does not give a valid
    // span, the value stays as it was.
    if (void* p = ScriptSpace_Span(v->payload, 8)) {
      double d;
      memcpy(&d, p, 8);
      d = -d;
      memcpy(p, &d, 8);
    }
  } else {
    ScriptRaiseError(ctx, 11);
  }
}

// Steps a variable by +1 or -1 without using the value stack. Each type wraps in its own width,
// and types not listed, such as strings, are left alone.
void Step(ScriptContext* ctx, int delta) {
  uint32_t ref = ScriptVm_U16(ScriptVm_Operand(ctx));
  // Moved past the operand before any early return, so that execution goes on at the next
  // instruction.
  ctx->codePtr += 2;
  ScriptExecState* st = ScriptVm_State(ctx);
  int before = st ? st->resultCode : 0;
  ScriptValue* v = ScriptVarAddress(ctx, ref);
  // A failed lookup shows as null, as the shared dummy slot or as a changed result code. The code
  // is compared with its earlier value because it may have been set before this instruction.
  // Stepping the dummy slot would alter a cell that others share.
  if (!v || v == &Script_DummySlot()->value || (st && st->resultCode != before)) return;
  uint32_t p = v->payload;
  switch (v->type) {
    case ST_INT: case ST_DWORD: case ST_BOOL: case ST_COLOR: v->payload = p + uint32_t(delta); break;
    case ST_FLOAT: v->payload = Bits(F(p) + float(delta)); break;
    case ST_BYTE: v->payload = (p + uint32_t(delta)) & 0xFF; break;
    // ST_INT16 is kept as 16 raw bits: -1 is 0xFFFF and steps up to 0. The sign is restored when
    // the value is read as an int.
    case ST_WORD: case ST_INT16: v->payload = (p + uint32_t(delta)) & 0xFFFF; break;
    case ST_DOUBLE:
      if (void* d = ScriptSpace_Span(p, 8)) {
        double x;
        memcpy(&x, d, 8);
        x += delta;
        memcpy(d, &x, 8);
      }
      break;
    default: break;
  }
}
void RunInc(ScriptContext* ctx) { Step(ctx, 1); }
void RunDec(ScriptContext* ctx) { Step(ctx, -1); }

}  // namespace

void ScriptVal_ToIntInPlace(ScriptValue* v) {
  if (!v) return;
  const ScriptValue* src = v;
  // The hop limit also ends a circular chain of references; a value that is still a reference
  // after three hops is left unchanged.
  for (int hop = 0; hop < 3 && src->type == STF_REF; ++hop) {
    const ScriptValue* next = Script_ValueAt(src->payload);
    if (!next) return;
    src = next;
  }
  if (src->type == STF_REF) return;
  uint32_t t = src->type, p = src->payload;
  int32_t r;
  if ((t & STF_ARRAY) && !(t & STF_PTR)) {
    r = ScriptVal_AsInt(src);
  } else {
    switch (ScriptBaseType(t)) {
      case ST_INT: r = int32_t(p); break;
      case ST_FLOAT: r = FloatToInt(F(p)); break;
      case ST_STRING: {
        if (t & STF_PTR) return;
        const char* text = ScriptVal_Text(src);
        // The character is taken as signed, so a first byte of 0xE9 gives -23; an empty string
        // gives 0.
        r = text ? int8_t(text[0]) : 0;
        break;
      }
      case ST_BYTE: r = int32_t(p & 0xFF); break;
      case ST_WORD: r = int32_t(p & 0xFFFF); break;
      case ST_INT16: r = int16_t(p & 0xFFFF); break;
      case ST_DWORD: case ST_BOOL: case ST_COLOR: case ST_CHAR: r = int32_t(p); break;
      case ST_DOUBLE: r = FloatToInt(ScriptVal_DoubleOf(src)); break;
      default: return;
    }
  }
  // Storage is released only when the number came from v itself. Behind a reference it belongs to
  // the referenced value, which must survive. r has been read already, so the release cannot spoil
  // it.
  if (src == v && ScriptBaseType(t) > ST_FLOAT) ScriptVal_Release(v);
  v->type = ST_INT;
  v->payload = uint32_t(r);
}

// The slots are the opcodes found in compiled code, so they cannot be renumbered freely. The table
// needs at least 0x37 entries.
void ScriptRunArith_Register(ScriptRunHandler* t) {
  t[0x24] = RunAdd;
  t[0x25] = RunSubtract;
  t[0x26] = RunMultiply;
  t[0x27] = RunDivide;
  t[0x28] = RunModulo;
  t[0x29] = RunPower;
  t[0x2A] = RunCompare<0>;
  t[0x2B] = RunCompare<1>;
  t[0x2C] = RunCompare<2>;
  t[0x2D] = RunCompare<3>;
  t[0x2E] = RunCompare<4>;
  t[0x2F] = RunCompare<5>;
  t[0x30] = RunBoolAnd;
  t[0x31] = RunBoolOr;
  t[0x32] = RunBitAnd;
  t[0x33] = RunBitOr;
  t[0x34] = RunExor;
  t[0x35] = RunShl;
  t[0x36] = RunShr;
  t[0x1F] = RunNot;
  t[0x20] = RunBitNot;
  t[0x1E] = RunNegate;
  t[0x21] = RunInc;
  t[0x22] = RunDec;
}
