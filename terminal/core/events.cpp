#include "terminal/core/events.h"

void INTP_ResetEventState() {}
void ProcessSystemEvents(int) {}
void HandleEvents(int) {}
int INTP_HandleKey(int) { return 0; }
