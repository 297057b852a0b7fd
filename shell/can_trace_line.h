// can_trace_line.h — one CAN frame as one aligned line of the frame trace, written into the trace
// history (source 4). Columns line up across lines through two running maxima kept for the run.
#pragma once
#include <string>

struct CanFrame;

struct CanTraceLineSettings {
  int decimalIds = 0;     // "decimal IDs" check box
  int comments = 0;       // "Add comments" check box
  int lineWidth = 80;     // the log line width, 80..255
  int bus3Flags = 0;      // bus settings words of buses 3 and 4: 0x10 LIN 1, 0x20 LIN 2
  int bus4Flags = 0;
};
extern CanTraceLineSettings CanTraceLine;

std::string BuildCanFrameLine(int type, const CanFrame& frame, int count);
void ShowCanFrameLine(int type, const CanFrame* frame, int count);
void CanTraceLine_ResetColumns();   // the running maxima back to 0
