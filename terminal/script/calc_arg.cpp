/*
 * Turns the text at IntpCursor into one operand by branching on its first character, recursing
 * where an operand contains another. Parentheses go through CalcSum, which comes back to CalcArg
 * for its own operands, so a nested evaluation overwrites the result registers and a caller must
 * take what it needs before evaluating further. Failures travel outwards as type 15 in
 * IntpResultType. Lower-case names are tried in a fixed order: loop variable, daq, built-in name,
 * script name, so a built-in name hides a script global spelled the same.
 */
#include "terminal/script/calc_arg.h"
#include "terminal/script/script_daq.h"

#include <cstring>

#include "terminal/core/expr_sum.h"
#include "terminal/core/float_to_int.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/string_expr.h"
#include "terminal/script/builtin_names.h"
#include "terminal/script/display_vars.h"
#include "terminal/script/script_display_link.h"

// The low bits under INTP_TYPE_MASK are the type; a string keeps its encoding from bit 20 upwards,
// so mask before comparing.
int32_t IntpResultType;
double IntpResultDouble;
uint8_t IntpEvalMode;
int32_t IntpNotConstant;
uint32_t IntpScreenSizeUse;
int32_t IntpPlaceholderCount[2];
int32_t IntpLoopVars[26];
int32_t IntpVarRead = -1;

namespace {
int depth;
// '!' and '~' nest without a sum in between; outside text must not exhaust the stack with them.
constexpr int kMaxDepth = 200;

bool Inspect() { return IntpEvalMode == INTP_MODE_INSPECT; }

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

struct DepthGuard {
  DepthGuard() { ++depth; }
  ~DepthGuard() { --depth; }
};

// An integer literal. One that 32 bits do not hold (a decimal number beyond the signed range, a hex
// one beyond 32 bits) is a floating-point value of its whole size, so that the target it goes to
// clamps it by its own type instead of the reader cutting it.
int32_t IntegerLiteral(int mode) {
  double wide = 0;
  int fits = 1;
  int32_t v = INTP_ReadIntWide(mode, &wide, &fits);
  // With bit 0 or 2 of mode set, the 32-bit reading is returned even if the digits did not fit.
  // Otherwise 4294967295 becomes type 2 with its full size in IntpResultDouble.
  if (fits || (mode & 5)) return v;
  IntpResultType = 2;
  IntpResultDouble = wide;
  return FloatToInt(wide);
}

int32_t Number(int mode, const char* start) {
  bool negative = false;
  if (*IntpCursor == '-') {
    negative = true;
    ++IntpCursor;
    // A minus before an operand that is no number negates that operand (a name, a parenthesis).
    char c = *IntpCursor;
    if (c == '(' || c == '\'' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '!' || c == '~') {
      int32_t v = CalcArg(mode);
      uint32_t t = static_cast<uint32_t>(IntpResultType) & INTP_TYPE_MASK;
      if (t == 2 || t == 10 || t == 11) {
        IntpResultDouble = -IntpResultDouble;
        return FloatToInt(IntpResultDouble);
      }
      // Text, an error, no value and an array selection have no single number to negate and pass
      // through as they are.
      if (t == 3 || t == 15 || t == 0 || t >= 16) return v;
      IntpResultDouble = -IntpResultDouble;
      // Subtracting as unsigned makes the negation of -2147483648 wrap to itself instead of
      // overflowing a signed int.
      return static_cast<int32_t>(0u - static_cast<uint32_t>(v));
    }
    // A number: the integer reader takes its sign, so that -2147483648 is read whole.
    --IntpCursor;
    negative = false;
  }
  int32_t v = IntegerLiteral(mode);
  if (!(mode & 5) && (*IntpCursor == '.' || *IntpCursor == 'e' || *IntpCursor == 'E') &&
      INTP_IsDigit(static_cast<unsigned char>(IntpCursor[1]))) {
    // The integer reader has stopped at the fraction, so the literal is read again from its first
    // character: "-2.5" gives -2 first, then -2.5 as type 2.
    IntpCursor = start;
    double d = INTP_ReadFloat();
    IntpResultType = 2;
    IntpResultDouble = d;
    return FloatToInt(d);
  }
  return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v;
}
}  // namespace

int32_t CalcArg(int mode) {
  DepthGuard guard;
  INTP_SkipSpaces();
  const char* start = IntpCursor;
  IntpResultType = 1;
  IntpResultDouble = 0;
  if (depth > kMaxDepth) {
    INTP_SetError(2);
    IntpResultType = 15;
    return 0;
  }
  char c = *IntpCursor;
  if (INTP_IsDigit(static_cast<unsigned char>(c))) {
    int32_t v = IntegerLiteral(mode);
    if (mode & 5) return v;
    if (*IntpCursor == '.' || *IntpCursor == 'e' || *IntpCursor == 'E') {
      IntpCursor = start;
      double d = INTP_ReadFloat();
      IntpResultType = 2;
      IntpResultDouble = d;
      return FloatToInt(d);
    }
    return v;
  }
  if (c == '(') {
    ++IntpCursor;
    int32_t v = CalcSum(mode);
    IntpResultType = CalcSumType;
    // An error inside the parentheses keeps its own code; looking for ')' first could cover it
    // with error 5.
    if ((static_cast<uint32_t>(IntpResultType) & INTP_TYPE_MASK) == 15) return 0;
    if (INTP_AcceptChar(')')) {
      IntpResultDouble = CalcSumDouble;
      if ((static_cast<uint32_t>(IntpResultType) & INTP_TYPE_MASK) == 3) {
        std::memmove(IntpResultText, CalcSumText, 255);
        IntpResultText[255] = 0;
      }
      return v;
    }
    if (!Inspect()) LogMessage(63, "CalcArg: Missing right parenthesis near \"%s\".", start);
    INTP_SetError(5);
    IntpResultType = 15;
    return 0;
  }
  if (c >= 'A' && c <= 'Z') {
    IntpNotConstant = 1;
    return CalcVarOperand(mode);
  }
  if (IsLower(c) || (c == '&' && IsLower(IntpCursor[1]))) {
    if (c == '&') start = ++IntpCursor;
    char second = IntpCursor[1];
    // A lone letter reads its loop variable, c giving IntpLoopVars[2]; v is left out here and goes
    // on to the later name lookups.
    if (!INTP_IsAlnum(static_cast<unsigned char>(second)) && *IntpCursor != 'v') {
      IntpNotConstant = 1;
      return IntpLoopVars[*IntpCursor++ - 'a'];
    }
    if (std::strncmp(IntpCursor, "daq", 3) == 0 && !INTP_IsAlnum(static_cast<unsigned char>(IntpCursor[3]))) {
      // daq[n]: the newest sample of a data-acquisition channel.
      IntpCursor += 3;
      int error = 0;
      double d = DAQ_EvalNewestSample(&IntpCursor, &error);
      IntpNotConstant = 1;
      if (error) {
        INTP_SetError(error);
        IntpResultType = 15;
        return 0;
      }
      IntpResultType = 2;
      IntpResultDouble = d;
      return FloatToInt(d);
    }
    int matched = 0;
    int32_t v = CalcBuiltinName(mode, &matched);
    if (matched) {
      IntpNotConstant = 1;
      return v;
    }
    // "script." and then a global, constant or routine of the script; a bare name that is no
    // built-in name may be a script global or constant as well.
    {
      IntpCursor = start;
      int reference = c == '&';
      bool prefixed = std::strncmp(IntpCursor, "script.", 7) == 0;
      if (prefixed) IntpCursor += 7;
      int found = 0;
      int32_t v = CalcScriptOperand(reference, &found, prefixed ? 1 : 0);
      if (found) {
        IntpNotConstant = 1;
        return v;
      }
    }
    IntpCursor = start;
    char name[41];
    INTP_ReadNameOrString(name, 40);
    // The cursor must move even when no name could be read, or a caller that reads on would meet
    // the same character again.
    if (IntpCursor == start) ++IntpCursor;
    IntpResultType = 1;
    if (!Inspect()) LogMessage(63, "CalcArg: Unknown numeric function near \"%s\".", start);
    INTP_SetError(2);
    IntpResultType = 15;
    return 0;
  }
  if (std::strncmp(IntpCursor, "<SelectVar>", 11) == 0) {
    IntpCursor += 11;
    if (!Inspect()) ++IntpPlaceholderCount[0];
    return 0;
  }
  if (std::strncmp(IntpCursor, "<SelectMe>", 10) == 0 || std::strncmp(IntpCursor, "<Sel>", 5) == 0) {
    // "<Sel>" has its '>' at index 4, where "<SelectMe>" has an 'e', which tells 5 characters from
    // 10.
    IntpCursor += IntpCursor[4] == '>' ? 5 : 10;
    if (!Inspect()) ++IntpPlaceholderCount[1];
    return 0;
  }
  if (c == '!' || c == '~') {
    ++IntpCursor;
    int32_t v = CalcArg(mode);
    if ((static_cast<uint32_t>(IntpResultType) & INTP_TYPE_MASK) == 15) return 0;
    // The operators work on the returned integer, so the result is a plain int whatever number the
    // operand was: !7 is 0 and ~0 is -1.
    IntpResultType = 1;
    IntpResultDouble = 0;
    return c == '!' ? (v == 0) : ~v;
  }
  if (c == '"') {
    int encoding = 0;
    if (INTP_ReadStringExpr(IntpResultText, 255, 0, &encoding)) {
      IntpResultType = 3 | (encoding << 20);
      return 0;
    }
    IntpResultType = 15;
    if (!Inspect()) LogMessage(63, "CalcArg: Error in string-expression \"%s\".", start);
    return 0;
  }
  if (c == '\'') {
    ++IntpCursor;
    // 'A' gives 65. The closing quote may be missing, and at the end of the text the cursor stays
    // on the terminator.
    int32_t v = static_cast<unsigned char>(*IntpCursor);
    if (*IntpCursor) ++IntpCursor;
    if (*IntpCursor == '\'') ++IntpCursor;
    return v;
  }
  return Number(mode, start);
}

int32_t CalcSkipComponent(int mode) {
  (void)mode;
  IntpResultType = 1;
  IntpResultDouble = 0;
  for (;;) {
    // Two dots are a range, not a component, and end the walk; ".a[1].b(2,3)" is passed in four
    // rounds.
    if (*IntpCursor == '.' && IntpCursor[1] != '.') {
      ++IntpCursor;
      while (INTP_IsAlnum(static_cast<unsigned char>(*IntpCursor)) || *IntpCursor == '_') ++IntpCursor;
    } else if (*IntpCursor == '[' || *IntpCursor == '(') {
      char close = *IntpCursor == '[' ? ']' : ')';
      ++IntpCursor;
      // Indices and arguments are evaluated only to find their end; their values are dropped.
      CalcSum(0);
      while (INTP_SkipComma()) CalcSum(0);
      INTP_AcceptChar(close);
    } else {
      return 0;
    }
  }
}
