// log_view.h — the Errors tab's list of log lines, without the window: colours by display type,
// the 2001-line limit, and the drain that moves new trace-history entries into the list (at most
// 100 per call, so one tick never stalls on a burst). The window only paints what the model holds.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

// Display types: 0 information, 1 status, 2 warning, 3 error, 4/6 received, 5/7 sent; bit 7 marks a
// simulated frame. Colour by the low four bits, as 0xRRGGBB.
uint32_t LogTypeToColor(int type);

struct LogViewLine {
  int source;
  int type;
  std::string text;
};

class LogViewModel {
public:
  static constexpr size_t kMaxLines = 2000;   // a longer list loses its first line before an append

  // Adds one line; while the list acts as the remote-control terminal only the trace window sees it.
  void ShowLogLine(int source, int type, const std::string& text);
  // Moves up to 100 new ring entries into the list; returns how many were moved.
  int DrainLogRing();

  const std::deque<LogViewLine>& Lines() const { return lines; }
  // Lines appended since the start; the window shows the difference to what it painted.
  uint64_t TotalAppended() const { return appended; }
  void Clear() { lines.clear(); }
  void SetRemoteTerminal(bool on) { remoteTerminal = on; }
  // Every line also goes to the trace window through this sink (when set).
  void SetTraceSink(std::function<void(int source, int type, const std::string& text)> sink) { traceSink = std::move(sink); }
  int ReadIndex() const { return readIndex; }
  void SetReadIndex(int index) { readIndex = index & 255; }

private:
  std::deque<LogViewLine> lines;
  std::function<void(int, int, const std::string&)> traceSink;
  int readIndex = 0;
  uint64_t appended = 0;
  bool busy = false;
  bool remoteTerminal = false;
};

// The CAN layer's report hook: "UCAN-<level name>: <text>" into the ring with source 4.
void UcanReportToLog(int levelIndex, const char* text);
