// error_history.h — the terminal's error history (50 entries).
// Until its own work lands this module offers the least working form of its services.
#pragma once
void ErrHist_Clear();
int  ErrHist_Add(int errClass, const char* text);   // 1 stored
int  ErrHist_Count();
