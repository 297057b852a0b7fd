#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"

int CalcSum(int) {
  // Skip one operand's worth of text so callers that discard the value move on.
  while (*IntpCursor && *IntpCursor != ',' && *IntpCursor != ')' && *IntpCursor != ';') ++IntpCursor;
  return 0;
}
