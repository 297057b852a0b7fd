// trace_lines.h — the separate errors, messages and trace window without its text control: the lines
// it holds (the newest 2001, each with its message type), the replay of the trace history when it
// opens, and the door through which the Errors tab hands it every line while it exists.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

constexpr int TRACE_DISPLAY_MAX_LINES = 2001;

struct TraceDisplayLine {
  int type;
  std::string text;
};

class TraceLineStore {
public:
  void Append(int type, const std::string& text);   // drops the oldest beyond 2001 lines
  void Clear() { lines.clear(); }
  // Clears, then appends the trace history's entries from its first to its end index (at most 256).
  int Replay();
  const std::deque<TraceDisplayLine>& Lines() const { return lines; }

private:
  std::deque<TraceDisplayLine> lines;
};

// The window's store while the window exists (null otherwise), and the window's own append, called
// after the store took the line.
extern TraceLineStore* TraceDisplayStore;
extern void (*TraceDisplayLineAdded)(int type, const char* text);
// The Errors tab's sink: appends when the window exists, else the line is lost for it.
void TraceDisplay_AppendLine(int origin, int type, const char* text);
