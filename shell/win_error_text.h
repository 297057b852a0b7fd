// win_error_text.h — the system's text for an error code, for log lines and messages.
// One static buffer: each call overwrites the text of the one before; copy or log it at once.
#pragma once

const char* GetWinErrorText(int code);   // "Strange error code (%d)" for a code the system does not know
