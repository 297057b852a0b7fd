#include "shell/please_wait.h"

int PleaseWait_IsShown() { return 0; }
void PleaseWait_SetLine1(const char*, ...) {}
