#include "terminal/core/events.h"

void INTP_ResetEventState() {}
void ProcessSystemEvents(int) {}
void HandleEvents(int) {}
int INTP_HandleKey(int) { return 0; }
void MarkVariableLinesForRedraw(int) {}
int32_t IntpElseFlag;
int INTP_KeyEventFlag(int, int, int) { return 0; }
int INTP_LastKey(int, int) { return 0; }
