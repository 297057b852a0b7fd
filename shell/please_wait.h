// please_wait.h — the please-wait window's state: lines written by any thread under a lock, read whole by the window.
// Until its own work lands this module offers the least working form of its services.
#pragma once
int  PleaseWait_IsShown();
void PleaseWait_SetLine1(const char* format, ...) __attribute__((format(printf, 1, 2)));
