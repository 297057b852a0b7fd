/*
 * Turns printf-style messages and protocol frames into lines of the trace history. The message
 * writers format into a local buffer and hand the text to AppendLogText, which locks the history,
 * fills a new entry and unlocks it; frames first pass through FormatProtocolDump. LogSwitches,
 * shared by all writers, decides what gets that far, though not every writer asks its pause flag.
 * While the trace history is closed, lines are dropped.
 */
#include "terminal/core/log_call.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "terminal/core/log_levels.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/trace_history.h"
#include "terminal/system/error_history.h"

std::atomic<uint8_t> LogSourceId{0};
LogSwitchSet LogSwitches;
std::atomic<int> SerialFramesRx{0}, SerialFramesTx{0};

void Log_Open() { TraceHist_SetOpen(true); }
void Log_Close() { TraceHist_SetOpen(false); }
bool Log_IsOpen() { return TraceHist_IsOpen(); }

int AppendLogText(int sourceId, int msgType, int maxLen, const char* text) {
  if (!TraceHist_LockForLine()) return 0;   // not open, or busy beyond the wait (counted)
  TraceHist_Entry* e = TraceHist_NewEntryLocked();
  e->type = msgType == MSGTYPE_WARNING ? TRACE_KIND_WARNING
          : msgType == MSGTYPE_ERROR   ? TRACE_KIND_ERROR
                                       : TRACE_KIND_TEXT;
  e->sourceId = sourceId;
  e->msgType = msgType;
  // The callers' -1 selects 255: plain text then fills at most 254 bytes, and an escape pair
  // starting at index 253 puts the terminator at index 255.
  if (maxLen < 1 || maxLen > 255) maxLen = 255;
  char* out = reinterpret_cast<char*>(e->payload);
  int n = 0;
  for (const char* p = text ? text : ""; *p && n < maxLen - 1; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    const char* esc = c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == 27 ? "\\e" : nullptr;
    if (esc) {
      out[n++] = esc[0];
      out[n++] = esc[1];   // an escape pair may end one byte behind the limit; the payload has room
    } else {
      // Other control characters become dots; c is unsigned, so bytes from 128 up are kept.
      out[n++] = c < 32 ? '.' : char(c);
    }
  }
  out[n] = 0;
  // Every path after a successful lock runs through here; a return added above would leave the
  // history locked.
  TraceHist_Unlock();
  return 1;
}

int LogMessage(int level, const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  int len = vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // vsnprintf reports the uncut length, which may exceed what text holds.
  if (len > 511) len = 511;
  int result = LogSwitches.paused ? len
                                  : AppendLogText(LogSourceId, LogLevelToDisplayType(level), -1, text);
  // Any thread may log (the CAN-via-UDP receive thread does): the run mode is read as SetRunMode
  // writes it, atomically.
  uint8_t runMode = std::atomic_ref<uint8_t>(RunMode).load(std::memory_order_relaxed);
  // The pause switch is not asked here, so errors reach the error history even while the trace is
  // paused.
  if (runMode == 1 && level >= LOG_ERROR) {
    // An error of a running application also lands in the terminal's own error history.
    return ErrHist_Add(LogLevelToErrorClass(level), text);
  }
  if (runMode == 1) return level;
  return result;
}

int LogWithTimestamp(int sourceId, int msgType, const char* format, ...) {
  if (LogSwitches.paused) return 0;
  Plat_DateTime t = Plat_UtcNow();
  char text[1024];
  // The prefix takes 23 characters with a four-digit year, which leaves 231 plain characters of
  // the message in the trace entry.
  int n = snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%02d ", t.year, t.month, t.day, t.hour,
                   t.minute, t.second, t.hundredths);
  va_list ap;
  va_start(ap, format);
  vsnprintf(text + n, sizeof text - n, format, ap);
  va_end(ap);
  return AppendLogText(sourceId, msgType, -1, text);
}

int LogDeveloperLine(const char* format, ...) {
  if (LogSwitches.paused) return 0;
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return AppendLogText(LOG_SOURCE_DEVELOPER, MSGTYPE_INFO, -1, text);
}

// Runs without asking the pause switch. Bits 1 and 2 of flags outrank bit 0, so flags = 3 is
// logged as an error.
int LogSimMessage(int flags, const char* format, ...) {
  char text[256] = "SIM: ";
  va_list ap;
  va_start(ap, format);
  vsnprintf(text + 5, sizeof text - 5, format, ap);
  va_end(ap);
  int type = (flags & 6) ? MSGTYPE_ERROR : (flags & 1) ? MSGTYPE_WARNING : MSGTYPE_INFO;
  return AppendLogText(4, type, -1, text);
}

int LogCanDriverMessage(int msgType, const char* format, ...) {
  // When nothing is logged the result is the switch itself: 0 when it is off, its set value when
  // only the pause stopped the line.
  if (!LogSwitches.canDriver || LogSwitches.paused) return LogSwitches.canDriver;
  char text[256] = "CAN: ";
  va_list ap;
  va_start(ap, format);
  vsnprintf(text + 5, sizeof text - 5, format, ap);
  va_end(ap);
  return AppendLogText(LogSourceId, msgType & 0xFF, -1, text);
}

namespace {
void LogDump(const uint8_t* data, uint16_t length, int msgType) {
  char dump[80];
  FormatProtocolDump(data, length, dump, sizeof dump);
  AppendLogText(4, msgType, -1, dump);
}

// The command-port dumps want the data as a terminated text; copy it rather than writing a zero
// into the caller's buffer.
void LogCmdPort(const uint8_t* data, uint16_t length, int msgType) {
  if (!LogSwitches.canProtocols || LogSwitches.paused) return;
  // Each thread has its own copy, so dumps made at the same time do not overwrite each other; the
  // extra byte holds the terminator.
  static thread_local uint8_t copy[4112 + 1];
  uint16_t n = length < 4112 ? length : 4112;
  if (data && n) std::memcpy(copy, data, n);
  copy[n] = 0;
  // A program line that carries the file password is logged with its value hidden; the line on the
  // wire stays as it is.
  if (char* p = std::strstr(reinterpret_cast<char*>(copy), "Password1=")) {
    char* value = p + 10;
    char* end = value;
    while (*end && *end != '\r' && *end != '\n') ++end;
    if (end > value) {
      // The tail is moved aside first because snprintf must not read from the buffer it writes.
      // "Password1=abc" and a line end become "Password1=***" and the same line end; an empty
      // value stays as it is.
      char rest[4112 + 1];
      std::snprintf(rest, sizeof rest, "%s", end);
      std::snprintf(value, size_t(copy + sizeof copy - reinterpret_cast<uint8_t*>(value)), "***%s", rest);
      // The replacement changes the text's length, so it is measured again for the dump.
      n = uint16_t(std::strlen(reinterpret_cast<char*>(copy)));
    }
  }
  LogDump(copy, n, msgType);
}
}  // namespace

void LogSerialRxFrame(const uint8_t* data, uint16_t length) {
  // Frames are counted even when the switches keep them out of the trace.
  ++SerialFramesRx;
  if (LogSwitches.otherProtocols && !LogSwitches.paused) LogDump(data, length, MSGTYPE_RX);
}

void LogSerialTxFrame(const uint8_t* data, uint16_t length) {
  ++SerialFramesTx;
  if (LogSwitches.otherProtocols && !LogSwitches.paused) LogDump(data, length, MSGTYPE_TX);
}

void LogCmdPortRx(const uint8_t* data, uint16_t length) { LogCmdPort(data, length, MSGTYPE_RX); }
void LogCmdPortTx(const uint8_t* data, uint16_t length) { LogCmdPort(data, length, MSGTYPE_TX); }

void FormatProtocolDump(const uint8_t* data, int size, char* out, int outSize) {
  if (!out || outSize <= 0) return;
  out[0] = 0;
  if (!data || size <= 0) return;
  int n = 0;
  // True when extra characters and the terminator still fit.
  auto room = [&](int extra) { return n + extra < outSize; };
  auto put = [&](const char* fmt, auto... args) {
    if (n < outSize) {
      int w;
      if constexpr (sizeof...(args) == 0) {
        // A text without arguments is printed through "%s", so a percent sign in it is not taken
        // as a format.
        w = snprintf(out + n, outSize - n, "%s", fmt);
      } else {
        w = snprintf(out + n, outSize - n, fmt, args...);
      }
      // snprintf returns the uncut length; the clamp keeps n on the terminator of a full buffer.
      n = (w < 0) ? n : (n + w < outSize ? n + w : outSize - 1);
    }
  };
  if (size > 8 && outSize > 20 && data[0] == 'H' && data[1] == 'D') {
    // The four bytes are little-endian: 78 56 34 12 (hex) prints as 0x12345678.
    uint32_t v = uint32_t(data[2]) | uint32_t(data[3]) << 8 | uint32_t(data[4]) << 16 | uint32_t(data[5]) << 24;
    put("%s 0x%08lX 0x%02X 0x%02X", "HD", (unsigned long)v, data[6], data[7]);
    int i = 8;
    while (room(8) && n < 70 && i < size) put(" %02X", data[i++]);
    if (i < size && room(15)) put(" ..");
    uint8_t sum = 0;
    // The sum runs over the whole frame, not just the bytes printed, and must be 0 modulo 256; FF
    // and 01 cancel out, for example.
    for (int k = 0; k < size; ++k) sum = uint8_t(sum + data[k]);
    if (sum != 0 && room(12)) put(" CS-ERROR !");
    return;
  }
  // Room held back for the closing byte count; the first non-text byte adds 20 for the remark
  // about such bytes.
  int reserve = 15;
  int nonText = 0, firstNonText = -1;
  int i = 0;
  for (; i < size; ++i) {
    // With an 80-byte buffer, 200 plain characters stop at n = 65, and " [200 bytes]" then brings
    // the line to 77 characters.
    if (!room(reserve)) break;
    uint8_t c = data[i];
    if (c == '\n') put("\\n");
    else if (c == '\r') put("\\r");
    else if (c == 0x10) put("<ACK>");
    else if (c < 32) {
      // These bytes leave no mark at their place in the text; they are counted here and reported
      // at the end.
      if (nonText++ == 0) {
        firstNonText = i;
        reserve += 20;
      }
    } else {
      out[n++] = char(c);
      out[n] = 0;
    }
  }
  if (i < size && room(13)) put(" [%d byte%c]", size, size == 1 ? ' ' : 's');
  if (nonText > 0 && room(20)) {
    put("<%d non-text byte%c>", nonText, nonText == 1 ? ' ' : 's');
    if (nonText < 5 && room(20))
      for (int k = 0; k < nonText && firstNonText + k < size; ++k) put(" %02X", data[firstNonText + k]);
  }
}
