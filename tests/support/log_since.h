// log_since.h — what the terminal logged since a mark. The log is a ring of TRACEHIST_SIZE lines:
// once an earlier test has filled it, its count of lines stays the same however much is logged, so
// a test takes the ring's end index before what it checks and reads from there.
#pragma once
#include <string>
#include <vector>

#include "terminal/core/trace_history.h"

inline int LogMark() { return TraceHist_GetEndIndex(); }

// The lines written since `mark` (LogMark() taken before), oldest first.
inline std::vector<std::string> LogLinesSince(int mark) {
  std::vector<std::string> lines;
  for (int i = mark, end = TraceHist_GetEndIndex(); i != end; i = (i + 1) % TRACEHIST_SIZE) {
    char line[320];
    TraceHist_FormatEntry(i, line, sizeof line);
    lines.emplace_back(line);
  }
  return lines;
}

// The same lines as one text, each ended by a newline.
inline std::string LogTextSince(int mark) {
  std::string text;
  for (const std::string& line : LogLinesSince(mark)) text += line + "\n";
  return text;
}
