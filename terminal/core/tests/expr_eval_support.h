// Evaluates one text with CalcSum and collects everything an expression leaves behind.
#pragma once
#include <string>

#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/script/calc_arg.h"

struct EvalResult {
  int32_t value;
  uint32_t type;
  double d;
  std::string text;
  int error;
  int stop;   // offset of the cursor afterwards
};

inline EvalResult EvalSum(const char* text, int mode = 0) {
  const char* saved = IntpCursor;
  IntpCursor = text;
  IntpErrorCode = 0;
  EvalResult r{};
  r.value = CalcSum(mode);
  r.type = static_cast<uint32_t>(CalcSumType) & INTP_TYPE_MASK;
  r.d = CalcSumDouble;
  if (r.type == 3) r.text = CalcSumText;
  r.error = IntpErrorCode;
  r.stop = static_cast<int>(IntpCursor - text);
  IntpCursor = saved;
  IntpErrorCode = 0;
  return r;
}
