// error_history.h — the terminal's error history: the last 50 serious messages (log errors while the
// application runs, integrity failures, script run-time errors, clock and configuration errors),
// each with a running sequence number that is never reset, and the system-menu screens that show it
// and the trace history.
#pragma once
#include <cstdint>

struct ErrHistEntry {
  char text[84];      // at most 79 characters; empty = unused
  int32_t sequence;
  int32_t errClass;   // 1 warning or information, 2 error, 6 script run-time message
};
static_assert(sizeof(ErrHistEntry) == 92, "ErrHistEntry is 92 bytes");

constexpr int ERRHIST_SIZE = 50;

int  ErrHist_Add(int errClass, const char* text);   // 1
// Entry 0..49 (oldest first), also when unused; other indexes give an empty entry and null in *out.
const ErrHistEntry* ErrHist_GetEntry(int index, const ErrHistEntry** out = nullptr);
void ErrHist_Clear();          // the sequence counter keeps counting
int  ErrHist_Count();
int32_t ErrHist_Sequence();

// System-menu screens, one call per pass: 1 stay, 0 leave.
int  ErrHist_ShowList();
int  TraceHist_Show();
// The trace screen's rows and vertical-offset limit for tests: rows of text below the header.
int  TraceHist_ViewRows();
int  TraceHist_ViewOffset();
