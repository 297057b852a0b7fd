// CAN messages as text come from scripts (CAN.ParseString on received or file texts), command lines
// and the tool's test-command window: reading any text, in both forms and through the display
// language's reader, must stay inside the 8-byte record and the text. The first byte picks the reader.
#include <cstdint>
#include <string>

#include "terminal/can/can_frame.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/script/script_can_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    LogSourceId = 2;
    ready = true;
  }
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
    case 1: {
      int flags = data[0] % 3 == 1 ? CANMSG_FORMAT_TRACE : 0;
      const char* cursor = text.c_str();
      tCANmsg m{};
      if (CanMsgFromText(&cursor, &m, flags)) {
        if (cursor < text.c_str() || cursor > text.c_str() + text.size()) __builtin_trap();
        if ((m.len & 0xFF) > 8) __builtin_trap();
        char out[100];
        CanMsgToText(reinterpret_cast<const uint8_t*>(&m), data[0] & 2, flags, sizeof out, out, 0);
      }
      break;
    }
    default: {
      const char* saved = IntpCursor;
      IntpCursor = text.c_str();
      IntpErrorCode = 0;
      CanFrame frame{};
      StringToCan(&frame);
      if (frame.length > 8) __builtin_trap();
      IntpCursor = saved;
      IntpErrorCode = 0;
      break;
    }
  }
  return 0;
}
