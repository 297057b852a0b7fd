// Display-language expressions come from application files, command lines, the watch window, the
// web server and, through val() and var(), from received texts: evaluating any text must stay inside
// its buffers and the stack, whatever the bytes are. The first byte picks the evaluation mode.
#include <cstdint>
#include <cstring>
#include <vector>

#include "terminal/core/app_data.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/number_format.h"
#include "terminal/core/string_expr.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/display_vars.h"

namespace {
void DefineVariables() {
  KLV_Init(1);
  const char* names[] = {"SPEED", "TEMP", "NAME"};
  const int types[] = {CDT_INTEGER16, CDT_REAL32, CDT_VISIBLE_STRING};
  for (int i = 0; i < 3; ++i) {
    EEP_VarDef* d = VAR_GetDef(i);
    std::memset(d->name, 0, sizeof d->name);
    std::memcpy(d->name, names[i], std::strlen(names[i]));
    d->dataType = static_cast<uint8_t>(types[i]);
    d->channel = i == 1 ? VAR_CHANNEL_CAN_SIGNAL : VAR_CHANNEL_NONE;
  }
  VAR_BuildNameIndex();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    DefineVariables();
    LogSourceId = 2;
    ready = true;
  }
  if (size == 0) return 0;
  int mode = data[0];
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);

  IntpEvalMode = (mode & 0x80) ? INTP_MODE_INSPECT : 0;
  IntpErrorCode = 0;
  IntpCursor = text.data();
  CalcSum(mode & 0x4F);
  IntpCursor = text.data();
  INTP_ReadColor(0);

  uint8_t bytes[16];
  IntpCursor = text.data();
  INTP_ParseDataBytes(bytes, static_cast<int>(mode & 15));
  char out[64];
  int encoding = 0;
  IntpCursor = text.data();
  INTP_ReadConditionalText(out, static_cast<int>(mode & 63), 0, &encoding);
  ButtonTextChoice choice;
  IntpCursor = text.data();
  INTP_ParseButtonTexts(&choice);
  INTP_FormatButtonTexts(&choice, out, static_cast<int>(mode & 63));

  char formatted[512];
  INTP_FormatNumber(1 + (mode & 1), -1234.5678, text.data(), formatted);
  INTP_WildcardCompare(text.data(), text.data() + text.size() / 2, mode & 3);
  GetVarIndexFromText(text.data());

  IntpCursor = IntpResultText;
  IntpEvalMode = 0;
  return 0;
}
