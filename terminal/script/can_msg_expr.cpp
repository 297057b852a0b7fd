#include "terminal/script/can_msg_expr.h"

#include <cstring>

#include "can/can_frame.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/string_expr.h"

int ParseCanMsgExpr(CanFrame* frame) {
  if (!frame) return 0;
  std::memset(frame, 0, sizeof *frame);
  INTP_SkipSpaces();
  if (!*IntpCursor) return 0;
  uint8_t saved = IntpErrorCode;
  IntpErrorCode = 0;
  int32_t id = CalcSum(0);
  int32_t type = int32_t(CalcSumType & INTP_TYPE_MASK);
  bool bad = IntpErrorCode != 0 || type == 15 || type == 3 || id < 0;
  IntpErrorCode = saved;
  if (bad) return 0;
  bool extended = id > 0x7FF;
  if (IntpCursor[0] == '.' && (IntpCursor[1] == 's' || IntpCursor[1] == 'x')) {
    extended = IntpCursor[1] == 'x';
    IntpCursor += 2;
  }
  if (!extended && id > 0x7FF) return 0;
  if (uint32_t(id) > 0x1FFFFFFF) return 0;
  if (*IntpCursor == 'r') {
    frame->remote = 1;
    ++IntpCursor;
  }
  frame->id = uint32_t(id) | (extended ? CANID_EXTENDED : 0);
  INTP_SkipSpaces();
  INTP_SkipComma();
  INTP_SkipSpaces();
  uint8_t data[80];
  int n = *IntpCursor ? INTP_ParseDataBytes(data, 80) : 0;
  if (n < 0 || n > 8) return 0;
  std::memcpy(frame->data, data, size_t(n));
  frame->length = uint8_t(n);
  return 1;
}
