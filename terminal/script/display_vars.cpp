/*
 * Reads and assigns display variables together with their two-letter components. CalcVarOperand
 * takes the name from the expression text and CalcVarByName from a computed one; both look up the
 * index, read a component code and fetch values through ReadVarComponent, which leaves its result
 * in the interpreter's registers. An assignment goes through the IntpPending registers, which
 * CalcVarByName fills after evaluating the right side and AssignPendingToVar passes to
 * AssignVarComponent. Inspect mode and IntpNoSideEffects keep a read from marking the variable or
 * clearing its output-done bit.
 */
#include "terminal/script/display_vars.h"

#include <cmath>
#include <cstring>

#include "terminal/can/can_signals.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/app_data.h"
#include "terminal/core/events.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/float_to_int.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/string_expr.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/var_update.h"
#include "terminal/script/calc_arg.h"

// The right side of an assignment, filled as a set just before AssignPendingToVar uses it.
// IntpPendingText points at CalcSum's text and is no copy, so no other sum may be evaluated in
// between.
int32_t IntpPendingInt;
uint8_t IntpPendingType;
const char* IntpPendingText;
double IntpPendingDouble;

namespace {
constexpr int kNoVariable = 255;

bool Inspect() { return IntpEvalMode == INTP_MODE_INSPECT; }

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The run-time output-done flag has no field of its own in the value record; it lives in the first
// spare byte behind the further output word.
uint8_t& OutputDone(VarVals* v) { return v->reserved6[0]; }

int32_t SetText(const char* text) {
  size_t n = text ? strnlen(text, 255) : 0;
  std::memmove(IntpResultText, text ? text : "", n);
  IntpResultText[n] = 0;
  IntpResultType = 3;
  return 0;
}

int32_t SetFloat(double d) {
  IntpResultType = 2;
  IntpResultDouble = d;
  return FloatToInt(d);
}

int32_t SetInt(int32_t v) {
  IntpResultType = 1;
  IntpResultDouble = v;
  return v;
}

int32_t PlainValue(const EEP_VarDef* d, const VarVals* v) {
  if (d->dataType == CDT_REAL32 || d->dataType == CDT_REAL64) return SetFloat(v->value);
  if (d->dataType == CDT_UNSIGNED32) {
    // its bits in the int, its whole value as the number: compared and shown unsigned
    IntpResultType = 6;
    IntpResultDouble = static_cast<uint32_t>(v->intValue);
    return v->intValue;
  }
  return SetInt(v->intValue);
}

// A number stored into a variable: the integer of a floating-point value (a literal beyond 32 bits
// is one) is clamped by the variable's integer data type, never wrapped, an unsigned 32-bit variable
// taking its whole range, while the value keeps the number given; an integer value keeps its 32 bits,
// as a hex literal writes them. Floating-point and other types take the value as it is.
void StoreNumber(const EEP_VarDef* d, VarVals* v, int valueType, double* f, int32_t* i) {
  uint32_t t = static_cast<uint32_t>(valueType) & INTP_TYPE_MASK;
  double lo = INT32_MIN, hi = INT32_MAX;
  switch (d->dataType) {
    case CDT_BOOLEAN: lo = 0, hi = 1; break;
    case CDT_INTEGER8: lo = -128, hi = 127; break;
    case CDT_INTEGER16: lo = -32768, hi = 32767; break;
    case CDT_UNSIGNED8: lo = 0, hi = 255; break;
    case CDT_UNSIGNED16: lo = 0, hi = 65535; break;
    case CDT_UNSIGNED32: lo = 0, hi = 4294967295.0; break;
    case CDT_INTEGER32: break;
    default: t = 0; break;   // not an integer type: as it is
  }
  if (t == 2 || t == 10) {
    // NaN would pass both comparisons below and has no defined integer conversion, so it counts as
    // 0.
    double x = std::isnan(*f) ? 0.0 : *f;
    // 300.7 into an 8-bit unsigned variable gives intValue 255 while value keeps 300.7.
    x = x < lo ? lo : x > hi ? hi : x;
    *i = d->dataType == CDT_UNSIGNED32 ? static_cast<int32_t>(static_cast<uint32_t>(x)) : FloatToInt(x);
  } else if (d->dataType == CDT_UNSIGNED32) {
    *f = static_cast<uint32_t>(*i);
  }
  v->intValue = *i;
  v->value = *f;
}

int VarIndex(const char* name) {
  int n = VAR_FindByName(name);
  return (n >= 0 && n < MAX_NR_OF_VARIABLES) ? n : kNoVariable;
}
}  // namespace

// Takes '.' and exactly two lower-case letters: from ".ut" the pointer moves on by three, while
// ".val" or a lone dot gives 0 and leaves it in place. The tests run left to right, so nothing
// behind the terminator is read.
uint16_t ReadVarComponentCode(const char** p) {
  const char* s = *p;
  if (s[0] != '.' || !IsLower(s[1]) || !IsLower(s[2]) || IsLower(s[3])) return 0;
  uint16_t code = VarComp(s[1], s[2]);
  // A size suffix of a data list item ("Speed.dw") is no component of the variable.
  for (int k = 0; k < IntpDataSuffixCount; ++k)
    if (std::strncmp(IntpDataSuffixes[k].text, s + 1, 2) == 0 && IntpDataSuffixes[k].text[2] == 0) return 0;
  *p = s + 3;
  return code;
}

int32_t ReadVarComponent(int n, uint16_t code, const char* name) {
  IntpResultType = 1;
  IntpResultDouble = 0;
  // Outside inspect mode a bad index is reported but still counts as the integer 0; only in mode 6
  // does it also turn into an error type.
  if (n < 0 || n > 254) {
    if (Inspect()) {
      IntpResultType = 15;
      INTP_SetError(33);
    } else {
      INTP_ReportError(127, "Invalid var-reference (%s).", name ? name : "");
      if (IntpEvalMode == 6) {
        IntpResultType = 15;
        INTP_SetError(33);
      }
    }
    return 0;
  }
  EEP_VarDef* d = VAR_GetDef(n);
  VarVals* v = VAR_GetVals(n);
  IntpLiveFlag = 1;
  if (!Inspect() && !IntpNoSideEffects) v->flags |= 1;
  bool signal = d->channel == VAR_CHANNEL_CAN_SIGNAL;
  switch (code) {
    case 0:
      if (d->dataType == CDT_VISIBLE_STRING) return SetText(VAR_GetStringValue(n));
      return PlainValue(d, v);
    case VarComp('e', 'd'): return PlainValue(d, v);
    case VarComp('i', 'n'):
      if (d->dataType == CDT_UNSIGNED32) {
        IntpResultType = 6;
        IntpResultDouble = static_cast<uint32_t>(v->rawValue);
        return v->rawValue;
      }
      if (d->dataType == CDT_REAL32 || d->dataType == CDT_REAL64) {
        float f;
        // rawValue holds the 32 bits of a float; memcpy reinterprets them without breaking the
        // aliasing rules, where a cast would convert the integer.
        std::memcpy(&f, &v->rawValue, 4);
        return SetFloat(f);
      }
      return SetInt(v->rawValue);
    case VarComp('v', 'a'): return SetInt(static_cast<int32_t>(v->valid));
    case VarComp('f', 'l'): return SetInt(v->flags);
    case VarComp('t', 'i'): return SetInt(v->updateCountdown);
    // Rounded to the nearest hundred: 249 gives 2 and 250 gives 3. Assigning this component
    // multiplies by 100 again.
    case VarComp('u', 't'): return SetInt((v->updateCountdown + 50) / 100);
    case VarComp('i', 'u'): return SetInt(v->receptionMarker & 1);
    case VarComp('i', 'c'): return SetInt(v->receptionCounter);
    case VarComp('u', 'o'): return SetInt(static_cast<int32_t>(v->writeRequest));
    case VarComp('o', 'u'): return SetInt(v->rawOutput);
    case VarComp('o', 'd'): {
      // The old bit is taken before it is cleared, so one reader sees it set once.
      int32_t r = OutputDone(v) & 1;
      if (!Inspect() && !IntpNoSideEffects) OutputDone(v) &= static_cast<uint8_t>(~1u);
      return SetInt(r);
    }
    case VarComp('d', 'e'): return SetFloat(d->defaultValue);
    case VarComp('m', 'i'): return SetFloat(d->minimum);
    case VarComp('m', 'a'): return SetFloat(d->maximum);
    case VarComp('f', 'a'): return SetInt(d->scaleFactor);
    case VarComp('d', 'i'): return SetInt(d->scaleDivisor);
    case VarComp('o', 'f'): return SetInt(d->scaleOffset);
    case VarComp('t', 'y'): return SetInt(d->dataType);
    case VarComp('u', 'n'): {
      // One byte more than the field, since a unit that fills it has no terminator.
      char unit[sizeof d->unit + 1];
      std::memcpy(unit, d->unit, sizeof d->unit);
      unit[sizeof d->unit] = 0;
      return SetText(unit);
    }
    // The cycle is in milliseconds on both sides: the cycle of the transmit message that carries
    // the signal (40 ticks a millisecond), otherwise the definition's update time.
    case VarComp('c', 'y'):
      // 4000 ticks read as 100 ms. A signal without a transmit message also falls back to
      // updateTime.
      if (const CanTxMsg* m = signal ? FindCanTxMsgOfVariable(n) : nullptr) return SetInt(int32_t(m->cycle / 40));
      return SetInt(d->updateTime);
    case VarComp('c', 'i'): return SetInt(static_cast<int32_t>(CanSig_GetVarCanId(n)));
    case VarComp('b', 'o'): return SetInt(signal && d->sig.byteOrder == 'M');
    case VarComp('s', 't'):
      if (!signal) return SetInt(0);
      return SetInt(d->sig.type == 'F' ? 2 : d->sig.type == 'S' ? 1 : d->sig.type == 'D' ? 3 : 0);
    case VarComp('f', 'b'): return SetInt(signal ? d->sig.firstBit : 0);
    case VarComp('n', 'b'): return SetInt(signal ? d->sig.nbits : 0);
    case VarComp('s', 'f'): return signal ? SetFloat(d->sig.factor) : SetInt(0);
    case VarComp('s', 'o'): return signal ? SetFloat(d->sig.offset) : SetInt(0);
    default:
      if (Inspect()) {
        IntpResultType = 15;
        return 0;
      }
      // An unknown component is reported, yet the evaluation goes on with the variable's stored
      // value, or with 0 while it is not valid.
      INTP_ReportError(63, "Invalid var-component .");
      if (!v->valid) return SetInt(0);
      if (d->dataType == CDT_REAL32) return SetFloat(v->value);
      return SetInt(v->intValue);
  }
}

// Returns 0 only for an index outside 0 to 254. A 1 does not promise a change: components such as
// the byte order are ignored when the variable is not a CAN signal.
int AssignVarComponent(int n, uint16_t code, int valueType, const char* text, double dv, int32_t i) {
  if (n < 0 || n > 254) {
    if (!Inspect()) INTP_ReportError(63, "Cannot assign a value to variable !");
    return 0;
  }
  EEP_VarDef* d = VAR_GetDef(n);
  VarVals* v = VAR_GetVals(n);
  uint32_t vt = static_cast<uint32_t>(valueType) & INTP_TYPE_MASK;
  // An unsigned value (type 6) has its bits read as such, so i = -1 counts as 4294967295.
  double f = (vt == 2 || vt == 10) ? dv : vt == 6 ? static_cast<double>(static_cast<uint32_t>(i)) : static_cast<double>(i);
  bool signal = d->channel == VAR_CHANNEL_CAN_SIGNAL;
  bool changed = false;
  switch (code) {
    case VarComp('u', 't'): v->updateCountdown = static_cast<int32_t>(static_cast<uint32_t>(i) * 100u); break;
    case VarComp('t', 'i'): v->updateCountdown = i; break;
    case VarComp('i', 'n'):
      v->rawValue = i;
      v->rawPresent = 1;
      break;
    case VarComp('i', 'u'): v->receptionMarker = static_cast<uint8_t>((v->receptionMarker & ~1u) | (i != 0)); break;
    case VarComp('o', 'd'): OutputDone(v) = static_cast<uint8_t>((OutputDone(v) & ~1u) | (i != 0)); break;
    case VarComp('i', 'c'): v->receptionCounter = static_cast<int16_t>(i); break;
    case VarComp('u', 'o'): v->writeRequest = static_cast<uint32_t>(i); break;
    case VarComp('v', 'a'):
      changed = static_cast<uint32_t>(i) != v->valid;
      v->valid = static_cast<uint32_t>(i);
      break;
    case VarComp('c', 'y'):
      if (CanTxMsg* m = signal ? FindCanTxMsgOfVariable(n) : nullptr) {
        // Computed in 64 bits, because the product can exceed 32, then clamped: 100 ms become 4000
        // ticks and a negative time becomes 0.
        int64_t ticks = static_cast<int64_t>(i) * 40;
        uint32_t cycle = ticks > INT32_MAX ? uint32_t(INT32_MAX) : (ticks < 0 ? 0u : static_cast<uint32_t>(ticks));
        if (cycle != m->cycle) {
          m->cycle = cycle;
          TIM_UpdateTicks();
          uint32_t soon = TIM_GetTicksLow() + cycle;
          // The due time is only ever pulled in: with 40000 ticks to go, a new cycle of 4000 makes
          // the message due after 4000, while a longer cycle leaves the planned time alone. The
          // signed difference keeps the comparison right when the tick counter wraps.
          if (static_cast<int32_t>(soon - m->due) < 0) m->due = soon;
        }
      } else {
        d->updateTime = i;
      }
      break;
    case VarComp('c', 'i'): CanSig_SetVarCanId(n, static_cast<uint32_t>(i)); break;
    case VarComp('b', 'o'): if (signal) d->sig.byteOrder = i == 1 ? 'M' : 'I'; break;
    case VarComp('s', 't'): if (signal) d->sig.type = i == 1 ? 'S' : i == 2 ? 'F' : i == 3 ? 'D' : 'U'; break;
    case VarComp('f', 'b'): if (signal) d->sig.firstBit = static_cast<int16_t>(i); break;
    case VarComp('n', 'b'): if (signal) d->sig.nbits = static_cast<int16_t>(i); break;
    case VarComp('s', 'f'): if (signal) d->sig.factor = static_cast<float>(f); break;
    case VarComp('s', 'o'): if (signal) d->sig.offset = static_cast<float>(f); break;
    default:
      if (d->dataType == CDT_VISIBLE_STRING) {
        VAR_SetStringValue(n, text ? text : "");
        break;
      }
    {
      int32_t before = v->intValue;
      double beforeValue = v->value;
      StoreNumber(d, v, valueType, &f, &i);
      // Both are compared, since 1.2 and 1.4 share an integer but are different values.
      changed = v->intValue != before || v->value != beforeValue;
      v->valid = 1;
      v->writeRequest = 1;
      if (IntpEvalMode == 3 && CanSig_Timeout != 0) v->signalTimeout = static_cast<int16_t>(CanSig_Timeout);
      CheckDataBreakpointAssignment(n, f);
      break;
    }
  }
  if (changed) MarkVariableLinesForRedraw(n);
  return 1;
}

int AssignPendingToVar(int n, uint16_t code) {
  if (VarVals* v = VAR_GetVals(n)) v->flags |= 1;
  int r = AssignVarComponent(n, code, IntpPendingType, IntpPendingText, IntpPendingDouble, IntpPendingInt);
  if (r == 1) MarkVariableLinesForRedraw(n);
  return r;
}

int32_t CalcVarOperand(int mode) {
  char name[256];
  int len = 0;
  while (INTP_IsAlnum(static_cast<unsigned char>(*IntpCursor)) || *IntpCursor == '_') {
    if (len < 255) name[len++] = *IntpCursor;
    ++IntpCursor;
  }
  name[len] = 0;
  int n = VarIndex(name);
  uint16_t code = ReadVarComponentCode(&IntpCursor);
  // Bit 3 of mode asks for a quiet miss: type 0 and no report, with the cursor already behind the
  // name and component.
  if (n == kNoVariable && (mode & 8)) {
    IntpResultType = 0;
    return 0;
  }
  if (n != kNoVariable && code == 0) IntpVarRead = n;
  return ReadVarComponent(n, code, name);
}

int32_t CalcVarByName(int mode) {
  if (!INTP_AcceptChar('(')) {
    INTP_SetError(4);
    IntpResultType = 15;
    return 0;
  }
  char text[16];
  int encoding = 0;
  int ok = INTP_ReadConditionalText(text, 15, 0, &encoding);
  if (!INTP_AcceptChar(')')) {
    INTP_SetError(5);
    IntpResultType = 15;
    return 0;
  }
  if (!ok) {
    IntpResultType = 15;
    return 0;
  }
  int n = kNoVariable;
  uint16_t code = 0;
  bool isName = IsUpper(text[0]);
  if (isName) {
    char* dot = std::strrchr(text, '.');
    if (dot) {
      const char* q = dot;
      // The part after the last dot counts only if it is a component that ends the text, as in
      // "Speed.ut"; otherwise the whole text is looked up as the name.
      code = ReadVarComponentCode(&q);
      if (code && *q == 0) *dot = 0;
      else code = 0;
    }
    n = VarIndex(text);
  }
  // A component inside the text wins; one behind the parenthesis, as in ("Speed").ut, is read only
  // if there was none.
  if (!code) code = ReadVarComponentCode(&IntpCursor);
  if (n != kNoVariable && !code) IntpVarRead = n;
  if (!(mode & 0x40)) {
    if (n != kNoVariable) return ReadVarComponent(n, code, text);
    if (isName) return ReadVarComponent(n, code, text);
    const char* saved = IntpCursor;
    // Text that does not begin with a capital is evaluated as an operand of its own. The cursor
    // points into the local buffer meanwhile and must be put back before returning.
    IntpCursor = text;
    int32_t v = CalcArg(mode);
    IntpCursor = saved;
    return v;
  }
  if (!INTP_SkipAssign()) return 0;
  IntpPendingInt = CalcSum(0);
  IntpPendingType = static_cast<uint8_t>(static_cast<uint32_t>(CalcSumType) & INTP_TYPE_MASK);
  IntpPendingText = CalcSumText;
  IntpPendingDouble = CalcSumDouble;
  // The right side has been evaluated by now, so a dry run still moves the cursor past it but
  // stores nothing.
  if (IntpEvalMode == 17 || IntpNoSideEffects) return 0;
  if (n != kNoVariable) return AssignPendingToVar(n, code);
  // A computed text that names no variable is never run as a command: it may come from outside.
  INTP_SetError(2);
  IntpResultType = 15;
  return 0;
}

// Gives an index of 0 to 254, or 32767 for no variable, 32766 for a string expression and 32765
// for other expressions.
int GetVarIndexFromText(const char* text) {
  const char* saved = IntpCursor;
  int32_t savedType = IntpResultType;
  IntpCursor = text ? text : "";
  INTP_SkipSpaces();
  int result;
  if (static_cast<unsigned char>(*IntpCursor) < '!') {
    result = 32767;
  } else if (!IsUpper(*IntpCursor)) {
    // Cleared first, so that an index found afterwards comes from this evaluation.
    IntpVarRead = -1;
    uint8_t savedMode = IntpEvalMode;
    uint8_t savedError = IntpErrorCode;
    // Inspect mode keeps this trial evaluation from logging or consuming flags; the mode and error
    // code are put back after it.
    IntpEvalMode = INTP_MODE_INSPECT;
    CalcArg(0x10);
    IntpEvalMode = savedMode;
    IntpErrorCode = savedError;
    uint32_t t = static_cast<uint32_t>(IntpResultType) & INTP_TYPE_MASK;
    if (IntpVarRead >= 0 && IntpVarRead <= 254 && t != 15) result = IntpVarRead;
    else result = t == 3 ? 32766 : 32765;
  } else {
    char name[41];
    INTP_ReadNameOrString(name, 40);
    INTP_SkipSpaces();
    unsigned char c = static_cast<unsigned char>(*IntpCursor);
    // A bare name must be followed by the end of the text; "Speed*2" or "Speed.ut" is an
    // expression and gives 32765.
    if (c < 32) {
      int n = VAR_FindByName(name);
      result = (n >= 0 && n <= 254) ? n : 32767;
    } else if (INTP_IsOperatorStart(IntpCursor) || (c == '.' && IntpCursor[1] != '.')) {
      result = 32765;
    } else {
      result = 32767;
    }
  }
  IntpCursor = saved;
  IntpResultType = savedType;
  return result;
}
