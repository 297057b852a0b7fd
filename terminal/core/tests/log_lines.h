// Log lines of the trace history, for tests that check what was (or was not) logged.
#pragma once
#include <cstring>
#include <string>

#include "terminal/core/trace_history.h"

inline int CountLogged(const char* text) {
  int n = 0;
  for (int i = 0; i < TraceHist_Count(); ++i) {
    char line[320];
    TraceHist_FormatEntry(TraceHist_GetFirstIndex() + i, line, sizeof line);
    if (std::strstr(line, text)) ++n;
  }
  return n;
}

inline std::string AllLogged() {
  std::string all;
  for (int i = 0; i < TraceHist_Count(); ++i) {
    char line[320];
    TraceHist_FormatEntry(TraceHist_GetFirstIndex() + i, line, sizeof line);
    all += line;
    all += '\n';
  }
  return all;
}
