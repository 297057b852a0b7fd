#include "terminal/core/expr_sum.h"

#include <cstdio>
#include <cstring>

#include "terminal/core/intp_text.h"

int IntpNoSideEffects;
uint8_t CalcAbsoluteX, CalcAbsoluteY;

namespace {
constexpr int kSyntaxError = 2, kDivisionByZero = 12, kMaxDepth = 32;

void SetError(int code) {
  if (IntpErrorCode == 0) IntpErrorCode = static_cast<uint8_t>(code);
}

void SkipBlanks() {
  while (*IntpCursor == ' ' || *IntpCursor == '\t') ++IntpCursor;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Reads digits of one radix; at least one digit is required.
int64_t ReadDigits(int radix) {
  uint32_t value = 0;
  int count = 0;
  while (DigitValue(*IntpCursor) < radix) {
    value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(DigitValue(*IntpCursor));
    ++IntpCursor;
    ++count;
  }
  if (!count) SetError(kSyntaxError);
  return static_cast<int32_t>(value);
}

int64_t Sum(int depth);

int64_t Operand(int depth) {
  SkipBlanks();
  if (depth > kMaxDepth) {
    SetError(kSyntaxError);
    return 0;
  }
  char c = *IntpCursor;
  if (c == '(') {
    ++IntpCursor;
    int64_t v = Sum(depth + 1);
    SkipBlanks();
    if (*IntpCursor == ')') ++IntpCursor;
    else SetError(kSyntaxError);
    return v;
  }
  if (c == '-') {
    ++IntpCursor;
    return -Operand(depth + 1);
  }
  if (c == '+') {
    ++IntpCursor;
    return Operand(depth + 1);
  }
  if (c == '$') {
    ++IntpCursor;
    return ReadDigits(16);
  }
  if (c == '#') {
    ++IntpCursor;
    return ReadDigits(10);
  }
  if (c == '%') {
    ++IntpCursor;
    return ReadDigits(2);
  }
  if (c == '0' && (IntpCursor[1] == 'x' || IntpCursor[1] == 'X')) {
    IntpCursor += 2;
    return ReadDigits(16);
  }
  if (c >= '0' && c <= '9') {
    // A fraction is read and dropped: integer fields take a floating-point constant truncated.
    int64_t v = ReadDigits(10);
    if (*IntpCursor == '.' && IntpCursor[1] >= '0' && IntpCursor[1] <= '9') {
      ++IntpCursor;
      while (*IntpCursor >= '0' && *IntpCursor <= '9') ++IntpCursor;
    }
    return v;
  }
  if (c == '\'' && IntpCursor[1] && IntpCursor[2] == '\'') {
    int64_t v = static_cast<uint8_t>(IntpCursor[1]);
    IntpCursor += 3;
    return v;
  }
  SetError(kSyntaxError);
  return 0;
}

int64_t Product(int depth) {
  int64_t left = static_cast<int32_t>(Operand(depth));
  for (;;) {
    SkipBlanks();
    char op = *IntpCursor;
    if (op != '*' && (op != '/' || IntpCursor[1] == '/')) return left;
    ++IntpCursor;
    int64_t right = static_cast<int32_t>(Operand(depth));
    if (op == '*') {
      left = static_cast<int32_t>(static_cast<uint32_t>(left * right));
    } else if (right == 0) {
      SetError(kDivisionByZero);
      return 0;
    } else {
      left = static_cast<int32_t>(left / right);
    }
  }
}

int64_t Sum(int depth) {
  int64_t left = Product(depth);
  for (;;) {
    SkipBlanks();
    char op = *IntpCursor;
    if (op != '+' && op != '-') return left;
    ++IntpCursor;
    int64_t right = Product(depth);
    left = static_cast<int32_t>(static_cast<uint32_t>(op == '+' ? left + right : left - right));
  }
}

const struct {
  const char* name;
  uint32_t value;
} kColourNames[] = {{"black", 0}, {"blue", 1},    {"green", 2},  {"cyan", 3},
                    {"red", 4},   {"magenta", 5}, {"yellow", 6}, {"white", 7}};
}  // namespace

int CalcSum(int) {
  if (!IntpCursor) return 0;
  return static_cast<int32_t>(Sum(0));
}

int CalcSumPure(int mode) {
  int saved = IntpNoSideEffects;
  IntpNoSideEffects = 1;
  int value = CalcSum(mode);
  IntpNoSideEffects = saved;
  return value;
}

uint32_t INTP_ReadColor(int mode) {
  if (!IntpCursor) return 0;
  SkipBlanks();
  for (const auto& c : kColourNames) {
    size_t n = std::strlen(c.name);
    if (std::strncmp(IntpCursor, c.name, n) == 0) {
      IntpCursor += n;
      return c.value;
    }
  }
  if (std::strncmp(IntpCursor, "rgb(", 4) == 0) {
    IntpCursor += 4;
    uint32_t part[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      if (i) {
        SkipBlanks();
        if (*IntpCursor == ',') ++IntpCursor;
      }
      part[i] = static_cast<uint32_t>(CalcSum(0));
    }
    SkipBlanks();
    if (*IntpCursor == ')') ++IntpCursor;
    return 0x02000000u + part[0] + part[1] * 256u + part[2] * 65536u;
  }
  if (*IntpCursor == '#') {
    ++IntpCursor;
    uint32_t bits = 0;
    for (int i = 0; i < 3 && *IntpCursor >= '0' && *IntpCursor <= '9'; ++i, ++IntpCursor) {
      uint32_t d = static_cast<uint32_t>(*IntpCursor - '0');
      if (d > 7) d = 7;
      if (i == 0) bits |= d;
      else if (i == 1) bits |= d << 3;
      else bits |= ((3 * d + 3) / 7) << 6;
    }
    return 0x01000000u + bits;
  }
  int32_t v = CalcSum(mode);
  if (v == -2) return 0x400000FEu;
  if (v == -1) return 0x400000FFu;
  return static_cast<uint32_t>(v);
}

const char* INTP_FormatColor(uint32_t colour) {
  static char text[40];
  if (colour == 0x400000FFu) return "-1";
  if (colour == 0x400000FEu) return "-2";
  if (colour & 0x01000000u) {
    std::snprintf(text, sizeof text, "#%u%u%u", colour & 7u, (colour >> 3) & 7u, ((colour >> 6) & 3u) * 7u / 3u);
  } else if (colour & 0x02000000u) {
    std::snprintf(text, sizeof text, "rgb(%u,%u,%u)", colour & 0xFFu, (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu);
  } else {
    std::snprintf(text, sizeof text, "%d", static_cast<int>(colour & 0xFFu));
  }
  return text;
}
