// intp_text.h — the display interpreter's text primitives, global cursors and error codes.
// Until its own work lands this module offers the least working form of its services.
#pragma once
#include <cstdint>
extern const char* IntpCursor;      // the global read cursor
extern uint8_t IntpErrorCode;       // first FwErrorCode of the current evaluation
const char* INTP_ErrorText(int code);
void INTP_Init();
char* INTP_PendingErrorMessage();   // the interpreter's error message waiting for the error history
