#include "terminal/script/can_msg_expr.h"

#include "terminal/can/can_frame.h"
#include "terminal/core/intp_text.h"
#include "terminal/script/script_can_text.h"

// The display language's own reader does the work (hexadecimal identifiers, so "18FEF100.x" is an
// identifier with its suffix and not a float). The tool's commands add two rules: an identifier
// above 11 bits is extended even without ".x", and one above 29 bits or below 0 is no CAN message.
int ParseCanMsgExpr(CanFrame* frame) {
  if (!frame) return 0;
  *frame = CanFrame{};
  INTP_SkipSpaces();
  if (!*IntpCursor) return 0;
  const uint8_t saved = IntpErrorCode;
  IntpErrorCode = 0;
  CanFrame read{};
  const int ok = StringToCan(&read);
  IntpErrorCode = saved;
  if (!ok) return 0;
  const uint32_t id = read.id & ~CANID_EXTENDED;
  if (id > 0x1FFFFFFF) return 0;
  if (id > 0x7FF) read.id |= CANID_EXTENDED;
  *frame = read;
  return 1;
}
