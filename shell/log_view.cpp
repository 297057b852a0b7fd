/*
 * Moves trace-history entries into a bounded list and picks their colours. Each drain first logs a
 * pending audio error, then hands ring entries one by one to ShowLogLine, which feeds the list and
 * the trace sink. CAN layer reports enter through the same log call.
 */
#include "shell/log_view.h"

#include <cstdio>

#include "terminal/core/log_levels.h"
#include "terminal/core/log_call.h"
#include "terminal/core/trace_history.h"
#include "terminal/system/audio.h"

uint32_t LogTypeToColor(int type) {
  switch (type & 15) {
    case 1: return 0x000000;
    case 2: return 0xC08000;
    case 3: return 0xFF0000;
    case 4:
    case 6: return 0x0000FF;
    case 5:
    case 7: return 0x008000;
    default: return 0x808080;
  }
}

void LogViewModel::ShowLogLine(int source, int type, const std::string& text) {
  // Lines for developers stay in the trace; the user's list shows what concerns the user.
  if (!remoteTerminal && source != LOG_SOURCE_DEVELOPER) {
    // Checked before the append, so 2000 lines still grow to 2001 and only then is one dropped per
    // line.
    if (lines.size() > kMaxLines) lines.pop_front();
    lines.push_back({source, type, text});
    ++appended;
  }
  if (traceSink) traceSink(source, type, text);
}

int LogViewModel::DrainLogRing() {
  // Turns away a nested call, such as one from the trace sink, while readIndex is in use.
  if (busy) return 0;
  busy = true;
  char audioError[128];
  if (Audio_TakeErrorText(audioError, sizeof audioError)) {
    char text[160];
    std::snprintf(text, sizeof text, "Audio error: %s", audioError);
    AppendLogText(1, 3, 128, text);
  }
  // Read once: entries arriving during the loop wait for the next call.
  int end = TraceHist_GetEndIndex();
  int moved = 0;
  while (readIndex != end && moved < 100) {
    char text[1015];
    int type = 0, source = 0;
    TraceHist_FormatEntry(readIndex, text, sizeof text, &type, &source);
    // Wraps within 256 slots: after 255 comes 0.
    readIndex = (readIndex + 1) & 255;
    ShowLogLine(source, type, text);
    ++moved;
  }
  busy = false;
  return moved;
}

void UcanReportToLog(int levelIndex, const char* text) {
  static const char* const names[] = {"Info", "Warning", "Error", "Failure", "Catastrophe"};
  static const int levels[] = {3, 63, 127, 240, 250};
  bool known = levelIndex >= 0 && levelIndex <= 4;
  char line[300];
  std::snprintf(line, sizeof line, "UCAN-%s: %s", known ? names[levelIndex] : "Message", text ? text : "");
  // An index outside 0 to 4 is logged at level 3, like Info.
  AppendLogText(4, LogLevelToDisplayType(known ? levels[levelIndex] : 3), -1, line);
}
