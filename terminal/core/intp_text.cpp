#include "terminal/core/intp_text.h"
#include <cstdio>

namespace {
char resultText[256];
char pendingError[256];
}
const char* IntpCursor = resultText;
uint8_t IntpErrorCode;
const char* INTP_ErrorText(int code) {
  static char text[40];
  std::snprintf(text, sizeof text, code == 0 ? "no error" : "unknown error code (%d)", code);
  return text;
}
void INTP_Init() {
  resultText[0] = 0;
  IntpCursor = resultText;
  IntpErrorCode = 0;
}
char* INTP_PendingErrorMessage() { return pendingError; }
