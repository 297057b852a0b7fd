/*
 * Formats a CAN or LIN frame as one line of text and appends it to the log. ShowCanFrameLine
 * refreshes the bus flags, then BuildCanFrameLine joins time, bus, identifier, flags, data and an
 * optional comment. Two column widths are kept between calls so that successive lines align.
 */
#include "shell/can_trace_line.h"

#include <cstdarg>
#include <cstdio>

#include "terminal/can/can_frame.h"
#include "terminal/core/app_data.h"
#include "terminal/core/log_call.h"

CanTraceLineSettings CanTraceLine;

namespace {
// Both widths only grow, fitting the widest line so far, until CanTraceLine_ResetColumns clears
// them.
int flagsColumn;     // width up to the end of the flags column, at most 40
int commentColumn;   // width up to the comment, at most 70

void Add(std::string& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Add(std::string& s, const char* fmt, ...) {
  char buf[128];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  s += buf;
}

const char* BusName(uint32_t id) {
  // The top two bits of the identifier select the bus: 0x40000123 gives 1, thus CAN2.
  switch (id >> 30) {
    case 0: return "CAN1 ";
    case 1: return "CAN2 ";
    case 2: return (CanTraceLine.bus3Flags & 0x10) ? "LIN1 " : (CanTraceLine.bus3Flags & 0x20) ? "LIN2 " : "CAN3 ";
    default: return (CanTraceLine.bus4Flags & 0x10) ? "LIN1 " : (CanTraceLine.bus4Flags & 0x20) ? "LIN2 " : "CAN4 ";
  }
}
}  // namespace

void CanTraceLine_ResetColumns() { flagsColumn = commentColumn = 0; }

std::string BuildCanFrameLine(int type, const CanFrame& f, int count) {
  std::string s;
  Add(s, "%08ld: ", long(f.timeStamp / 40));
  s += BusName(f.id);
  unsigned long id = f.id & CANID_MASK;
  if (CanTraceLine.decimalIds) Add(s, "#%04ld", long(id));
  else if (f.id & CANID_EXTENDED) Add(s, "0x%08lX.x", id);
  else Add(s, "0x%03lX", id);

  int special = f.flags & 0xE0;
  if (special) {
    s += ' ';
    bool fd = f.flags & CANFRAME_FLAG_FD, brs = f.flags & CANFRAME_FLAG_BRS, esi = f.flags & CANFRAME_FLAG_ERROR;
    // An FD frame shows one mark only: ESI hides BRS, and FDF appears when neither is set.
    if (fd) s += esi ? "ESI" : brs ? "BRS" : "FDF";
    else {
      s += ' ';
      s += brs ? 'B' : ' ';
      s += esi ? 'E' : ' ';
    }
  }
  // A prefix longer than 40 is not cut; its data just starts further right.
  if (int(s.size()) > flagsColumn) flagsColumn = int(s.size()) < 40 ? int(s.size()) : 40;
  while (int(s.size()) < flagsColumn) s += ' ';

  int length = f.length <= 64 ? f.length : 64;
  if (length > 8) Add(s, " [%02d]", length);
  int columns = 8;
  if (length > 8) {
    // Each byte takes three characters. With a line width of 120 and 30 already used, (120 - 30 -
    // 20) / 3 gives 23 columns.
    columns = (CanTraceLine.lineWidth - int(s.size()) - 20) / 3;
    if (columns < 8) columns = 8;
    if (columns > 64) columns = 64;
  }
  if (f.remote) {
    s += 'r';
    // A remote frame shows XX for its length; no data bytes are read.
    for (int i = 0; i < columns; ++i) s += i < length ? "XX " : "   ";
  } else {
    s += ' ';
    for (int i = 0; i < columns; ++i) {
      if (i < length) Add(s, "%02X ", f.data[i]);
      else s += "   ";
    }
  }
  // More bytes than columns: the line says that it holds only the first of them (its length is
  // in brackets before them).
  if (length > columns) s += "..";
  if (type & 0x80) s += " [SIM]";
  if (CanTraceLine.comments) {
    s += " ; ";
    if (int(s.size()) > commentColumn) commentColumn = int(s.size()) < 70 ? int(s.size()) : 70;
    while (int(s.size()) < commentColumn) s += ' ';
    Add(s, "%s #%ld", type == 5 ? "TX" : "rx", long(count));
  }
  if (s.size() > 255) s.resize(255);
  return s;
}

void ShowCanFrameLine(int type, const CanFrame* frame, int count) {
  if (!frame) return;
  // Buses 3 and 4 carry LIN through a serial port when the application's settings say so.
  CanTraceLine.bus3Flags = APPL_BusFlags(2);
  CanTraceLine.bus4Flags = APPL_BusFlags(3);
  // BusName reads the flags set above, so they must be stored before the line is built.
  AppendLogText(4, type, -1, BuildCanFrameLine(type, *frame, count).c_str());
}
