/*
 * Keeps the trace window's lines in a bounded queue, filled as messages arrive or rebuilt from the
 * trace history, and hands each line to the window's own append when one is set.
 */
#include "debug/trace_lines.h"

#include "terminal/core/trace_history.h"

TraceLineStore* TraceDisplayStore = nullptr;
void (*TraceDisplayLineAdded)(int type, const char* text) = nullptr;

void TraceLineStore::Append(int type, const std::string& text) {
  if (static_cast<int>(lines.size()) >= TRACE_DISPLAY_MAX_LINES) lines.pop_front();
  lines.push_back({type, text});
}

int TraceLineStore::Replay() {
  Clear();
  int i = TraceHist_GetFirstIndex(), end = TraceHist_GetEndIndex();
  int n = 0;
  // Indexes wrap around; n ends the loop after one full round even if end is not met.
  for (; i != end && n < TRACEHIST_SIZE; i = (i + 1) % TRACEHIST_SIZE, ++n) {
    char text[247];
    int msgType = 1;
    TraceHist_FormatEntry(i, text, sizeof text, &msgType);
    Append(msgType, text);
    if (TraceDisplayLineAdded) TraceDisplayLineAdded(msgType, text);
  }
  return n;
}

void TraceDisplay_AppendLine(int, int type, const char* text) {
  if (!TraceDisplayStore || !text) return;
  TraceDisplayStore->Append(type, text);
  if (TraceDisplayLineAdded) TraceDisplayLineAdded(type, text);
}
