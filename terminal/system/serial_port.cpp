/*
 * Passes each byte received on port 1 through two stages: SER_GetChar fetches it and shows it to
 * the preamble checker or the trace-request matcher, then SER_HandleRxChar stores the same byte
 * and processes it by the selected protocol. Both stages work on SerPort1, which CalcSer also
 * reads and changes when a display script uses the ser. component. A command behind the preamble
 * goes through SerCmdLine to the shell; a trace request only sets a flag, which
 * SER_ServeTraceSession then serves in portions. SER_InitPortState has to run first, because it
 * sets the terminator and the start positions of both matchers.
 */
#include "terminal/system/serial_port.h"

#include <cstdio>
#include <cstring>

#include "terminal/host/pc_serial.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/protocol/xmodem_shell.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/main_task.h"
#include "terminal/core/number_format.h"
#include "terminal/core/string_expr.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/trace_history.h"
#include "terminal/script/calc_arg.h"
#include "terminal/system/device_io.h"
#include "terminal/system/gps_receiver.h"
#include "terminal/system/prn_generator.h"

SER_PortState SerPort1;
SER_CommandLine SerCmdLine;

namespace {

constexpr uint32_t kClearedMarker = 0x12346789;
uint32_t clearedMarker;
int protocolChannel;
// Index of the next kMagic character to match. A command behind the preamble sets it to -1, and
// matching then stays off until SER_InitPortState puts it back to 0.
int magicPos;
int traceSession;
int traceIndex;
int sent3964r;
const char kMagic[] = "***trace***\r";

SER_PortState* PortOf(int port) { return port == 1 ? &SerPort1 : nullptr; }

void SendText(const char* text) { SER_SendString(1, text, int(std::strlen(text))); }

void EndTraceSession() {
  if (traceSession) SendText("\r\nTRACE-HISTORY session finished.\r\n");
  traceSession = 0;
}

// Closes the text with a zero before the shell gets it. The ready flag makes the next
// AppendCommand begin an empty line instead of extending this one.
void CommandLineReady(int channel, int port) {
  SerCmdLine.text[SerCmdLine.count] = 0;
  SerCmdLine.ready = 1;
  SerCmdLine.channel = channel;
  SerCmdLine.port = port;
  ShellInput_SetLine(SerCmdLine.text, channel);
}

// Appends a printable byte to the command line; a line handed over before starts anew.
void AppendCommand(uint8_t c, int limit) {
  if (SerCmdLine.ready) {
    SerCmdLine.ready = 0;
    SerCmdLine.count = 0;
  }
  if (SerCmdLine.count < limit) SerCmdLine.text[SerCmdLine.count++] = char(c);
  SerCmdLine.text[SerCmdLine.count] = 0;
}

// Runs one step of the preamble checker per byte: 0 and 1 wait for "xx", 2 reads eight hex digits,
// 3 compares the letters, 4 collects the command up to CR, 5 demands LF, and 6 follows a delivered
// command. A byte that does not fit drops the state to 0, so a damaged preamble has to be sent
// again from its start.
void PreambleChar(SER_PortState& p, uint8_t c) {
  switch (p.preState) {
    case 0: p.preState = c == 'x' ? 1 : 0; break;
    case 1:
      if (c == 'x') {
        p.preState = 2;
        p.preCount = 0;
        p.preSeed = 0;
      } else {
        p.preState = 0;
      }
      break;
    case 2: {
      int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (v < 0) {
        p.preState = 0;
        break;
      }
      // Digits arrive highest first: "0000001F" gives 1 after the '1' and 1 * 16 + 15 = 31 after
      // the 'F'. Lower-case hex digits give -1 above and end the attempt.
      p.preSeed = (p.preSeed << 4) | uint32_t(v);
      if (++p.preCount == 8) {
        p.preState = 3;
        p.preCount = 0;
      }
      break;
    }
    case 3:
      // PRN_Next gets the seed's address and takes each letter from the state the previous one
      // left, so the peer's letters must come in the same sequence from the same seed.
      if (c != uint8_t(PRN_Letter(PRN_Next(&p.preSeed)))) {
        p.preState = 0;
      } else if (++p.preCount == PRN_PREAMBLE_LETTERS) {
        p.preState = 4;
        SerCmdLine.count = 0;
        SerCmdLine.ready = 0;
        SerCmdLine.text[0] = 0;
      }
      break;
    case 4:
      if (c >= 32) {
        // The limit of 79 keeps the closing zero inside the 81-byte text; further characters are
        // dropped while the state stays 4, so an overlong command is cut, not refused.
        AppendCommand(c, SER_CMD_SIZE - 1);
        SerCmdLine.receiving = 1;
      } else {
        // CR leaves receiving set, because the command counts only once LF follows; another
        // control character abandons it at once.
        p.preState = c == '\r' ? 5 : 0;
        if (p.preState == 0) SerCmdLine.receiving = 0;
      }
      break;
    case 5:
      SerCmdLine.receiving = 0;
      if (c != '\n') {
        p.preState = 0;
        break;
      }
      // A delivered command switches trace matching off and ends a running session, whose closing
      // message goes out before the shell gets the line.
      magicPos = -1;
      EndTraceSession();
      CommandLineReady(16, 1);
      p.preState = 6;
      break;
    // After a command the next byte is read as from state 0: the 'x' of a peer's next preamble
    // right behind the command begins it, instead of being taken for the end of the last one.
    default: p.preState = c == 'x' ? 1 : 0; break;
  }
}

// Compares the input with kMagic one byte at a time. ESC is tested before magicPos, so a running
// session can be stopped even when matching is off. A full match starts at the oldest trace entry
// index and sets magicPos to 0 for the next request.
void TraceMagic(uint8_t c) {
  if (traceSession && c == 27) {
    EndTraceSession();
    return;
  }
  if (magicPos < 0) return;
  if (uint8_t(kMagic[magicPos]) == c) {
    if (kMagic[++magicPos] == 0) {
      magicPos = 0;
      traceSession = 1;
      traceIndex = TraceHist_GetFirstIndex();
      SendText("\r\nSending TRACE-HISTORY, press ESCAPE to stop.\r\n");
    }
  } else {
    magicPos = uint8_t(kMagic[0]) == c ? 1 : 0;
  }
}

}  // namespace

void SER_InitPortState() {
  // clearedMarker starts as zero, so the first call wipes the whole record. Later calls skip this
  // and keep the ring with its two indices, so bytes not yet read from it survive a restart of the
  // terminal.
  if (clearedMarker != kClearedMarker) {
    std::memset(&SerPort1, 0, sizeof SerPort1);
    clearedMarker = kClearedMarker;
  }
  SER_PortState& p = SerPort1;
  SER_ClearRxBuffer(&p);
  p.preState = 0;   // a terminal starts with no preamble begun
  p.port = 1;
  p.protocol = 0;
  p.terminator = 13;
  p.txText[0] = 0;
  p.line[0] = 0;
  p.lineLength = 0;
  p.rbin = SER_BinBuffer{};
  p.tbin = SER_BinBuffer{};
  SER_ClearCommandLine();
  magicPos = 0;
  traceSession = 0;
  SER_SetRxHook(GPS_HandleChar);
}

void SER_ClearCommandLine() {
  SerCmdLine = SER_CommandLine{};
  SerCmdLine.channel = 16;
  SerCmdLine.port = 1;
}

void SER_ClearRxBuffer(SER_PortState* port) {
  if (!port) return;
  port->rxString[0] = 0;
  port->rxCount = 0;
  port->received = 0;
}

int SER_SetProtocol(int channel, int protocol) {
  protocolChannel = channel;
  SerPort1.protocol = uint8_t(protocol);
  return protocol;
}
int SER_GetProtocol(int port) { return port == 1 ? SerPort1.protocol : 0; }

const char* SER_ProtocolName(int protocol) {
  static const char* const names[6] = {"OFF", "CHARS", "LINES", "3964R_LP", "3964R_HP", "XMODEM"};
  return protocol >= 0 && protocol <= 5 ? names[protocol] : "unknown?";
}

int SER_GetChar(int, int, uint8_t* ch) {
  uint8_t c;
  if (!SER_GetRxChar(&c)) return 0;
  if (ch) *ch = c;
  // While a preamble is in progress the trace matcher sees none of its bytes. The byte is still
  // returned to the caller in every case, so preamble and command characters also reach the
  // protocol handling.
  if (c == 'x' || SerPort1.preState > 0) PreambleChar(SerPort1, c);
  else if (SerPort1.protocol != 5) TraceMagic(c);   // file data must not start a trace session
  return 1;
}

void SER_HandleRxChar(int port, int, uint8_t c) {
  SER_PortState* pp = PortOf(port);
  if (!pp) return;
  SER_PortState& p = *pp;
  // A full buffer keeps its first 256 bytes, and time then stays at the last byte stored until a
  // script shortens or refills the buffer.
  if (p.rbin.count < SER_BIN_SIZE) {
    p.rbin.data[p.rbin.count++] = c;
    p.rbin.time = int32_t(TIM_Get10msTicks());
  }
  // One slot stays unused so that equal indices can only mean empty; the ring therefore holds
  // 1,023 bytes, and after slot 1023 the index returns to 0.
  uint16_t next = uint16_t((p.ringWrite + 1) % SER_RING_SIZE);
  if (next != p.ringRead) {
    p.ring[p.ringWrite] = c;
    p.ringWrite = next;
  }
  switch (p.protocol) {
    case 1:
      if (p.rxCount < SER_TEXT_SIZE - 1) p.rxString[p.rxCount++] = char(c);
      p.rxString[p.rxCount] = 0;
      p.received = 1;
      break;
    case 2:
      // Only the terminator publishes a line, replacing the previous one whether or not it was
      // read. With CR as terminator a following LF is skipped, so a CR LF pair gives one line and
      // no stray character at the start of the next.
      if (c == p.terminator) {
        std::memcpy(p.rxString, p.line, p.lineLength);
        p.rxString[p.lineLength] = 0;
        p.rxCount = p.lineLength;
        p.received = 1;
        p.lineLength = 0;
        p.line[0] = 0;
      } else if ((p.terminator == '\r' || p.terminator == '\n') && (c == '\r' || c == '\n')) {
        break;
      } else if (p.lineLength < SER_TEXT_SIZE - 1) {
        p.line[p.lineLength++] = char(c);
        p.line[p.lineLength] = 0;
      }
      break;
    case 5:
      // The file-transfer shell takes the byte; it assembles its own command lines.
      if (XModemSession* shell = XMODEM_ShellSession()) XMODEM_HandleChar(shell, c);
      break;
    case 0:
      // OFF: the terminal's remote keyboard may listen on the port (remote control over RS-232).
      if (KLV_Prot_RemoteKeyboardState()) KLV_Prot_SerialKeyInput(c);
      break;
    default: break;   // 3964R runs in the device link
  }
}

int SER_IsOpen(int port) { return port == 1 ? SerWin_IsOpen() : 0; }

int SER_ReadRing(int port, uint8_t* buffer, int n) {
  SER_PortState* p = PortOf(port);
  if (!p || !buffer) return 0;
  int moved = 0;
  while (moved < n && p->ringRead != p->ringWrite) {
    buffer[moved++] = p->ring[p->ringRead];
    p->ringRead = uint16_t((p->ringRead + 1) % SER_RING_SIZE);
  }
  return moved;
}

// Fills only the ring: the receive string, the line buffer and rbin do not see these bytes. It
// stops at the first byte without room, so the result tells the caller where to continue.
int SER_InjectRx(int port, const uint8_t* data, int n) {
  SER_PortState* p = PortOf(port);
  if (!p || !data) return 0;
  int stored = 0;
  for (; stored < n; ++stored) {
    uint16_t next = uint16_t((p->ringWrite + 1) % SER_RING_SIZE);
    if (next == p->ringRead) break;
    p->ring[p->ringWrite] = data[stored];
    p->ringWrite = next;
  }
  return stored;
}

// Sends only in run modes 1 and 2; otherwise the result is 0, the same as for empty or null data.
int SER_Transmit(int, const char* data, int n) {
  if ((RunMode != 1 && RunMode != 2) || n <= 0 || !data) return 0;
  return SerWin_Transmit(reinterpret_cast<const uint8_t*>(data), n, 0);
}

int SER_3964R_SendChar(int, int, uint8_t ch) {
  ++sent3964r;
  return SER_SendChar(ch);
}
int SER_3964R_SentCount() { return sent3964r; }

// Sends at most 20 entries per call and stops early when the transmit buffer runs low, so the
// caller is not held up. Reaching the end index does not finish the session: entries added later
// go out on following calls.
void SER_ServeTraceSession() {
  if (!traceSession) return;
  for (int k = 0; k < 20; ++k) {
    if (traceIndex == TraceHist_GetEndIndex()) break;
    if (SER_GetTxFree() < 85) break;
    // Room for 81 characters, CR, LF and the closing zero. The 85 free bytes asked for above cover
    // such a line completely, so no entry is sent in part.
    char line[84];
    TraceHist_FormatEntry(traceIndex, line, 81);
    std::strcat(line, "\r\n");
    SendText(line);
    traceIndex = (traceIndex + 1) % TRACEHIST_SIZE;
  }
}

int SER_TraceSessionActive() { return traceSession; }
int SER_TraceMagicPosition() { return magicPos; }

void SerPort_Init() { SER_InitPortState(); }
void SerPort_TraceSendStep() { SER_ServeTraceSession(); }

// ---- the ser. component of the display language ----

namespace {

// In these modes an expression is parsed to its end, so that the cursor moves on correctly, but
// port state must stay untouched; the handlers test this before they store or send.
bool CheckOnly() { return IntpEvalMode == INTP_MODE_INSPECT || IntpNoSideEffects; }

int32_t Int(int32_t v) {
  IntpResultType = 1;
  IntpResultDouble = v;
  return v;
}

// Cuts the text to 255 characters. memmove is needed in case the text already lies in
// IntpResultText.
int32_t Str(const char* text) {
  size_t n = strnlen(text, 255);
  std::memmove(IntpResultText, text, n);
  IntpResultText[n] = 0;
  IntpResultType = 3;
  IntpResultDouble = 0;
  return 0;
}

int32_t None() {
  IntpResultType = 15;
  return 0;
}

int32_t Fail(int code) {
  INTP_SetError(code);
  return None();
}

// A text argument in parentheses; 0 when there is none.
int TextArg(char* out, int size) {
  out[0] = 0;
  if (!INTP_SkipLeftParen()) return 0;
  int encoding = 0;
  INTP_ReadStringExpr(out, size - 1, 0, &encoding);
  if (!INTP_SkipRightParen()) return 0;
  return 1;
}

// Handles what follows ser.rbin or ser.tbin. Right-hand sides are read even when effects are off,
// and the stored count stays within 0..256.
int32_t BinBuffer(SER_BinBuffer& b, bool assign) {
  bool effects = !CheckOnly();
  if (INTP_AcceptText(".l")) {
    if (assign && INTP_SkipAssign()) {
      int32_t v = CalcSumAsInt(0);
      // 300 becomes 256 and -5 becomes 0. Raising the count uncovers whatever bytes data already
      // holds there.
      if (effects) b.count = v < 0 ? 0 : v > SER_BIN_SIZE ? SER_BIN_SIZE : v;
    }
    return Int(b.count);
  }
  if (INTP_AcceptText(".b")) {
    int32_t i = INTP_AcceptChar('[') ? CalcSumAsInt(0) : 0;
    INTP_AcceptChar(']');
    return Int(i >= 0 && i < b.count ? b.data[i] : 0);
  }
  if (INTP_AcceptText(".dump")) {
    int32_t offset = INTP_AcceptChar('[') ? CalcSumAsInt(0) : 0;
    INTP_AcceptChar(']');
    if (offset < 0) offset = 0;
    if (offset > SER_BIN_SIZE) offset = SER_BIN_SIZE;
    if (assign && INTP_SkipAssign()) {
      char text[SER_TEXT_SIZE * 3];
      int encoding = 0;
      INTP_ReadStringExpr(text, sizeof text - 1, 0, &encoding);
      if (effects) {
        const char* p = text;
        int n = offset;
        while (n < SER_BIN_SIZE) {
          while (*p == ' ') ++p;
          uint8_t v;
          if (*p == ':' || !INTP_ReadHexByteAt(&p, &v)) break;
          b.data[n++] = v;
        }
        // The count ends behind the last byte written: .dump[2] = "41 42" fills bytes 2 and 3 and
        // gives 4, dropping anything that stood behind them.
        b.count = n;
      }
    }
    // The first byte takes two characters and each further one three, so 85 bytes make 254 and the
    // loop stops; a larger offset shows the rest.
    char out[256];
    int used = 0;
    out[0] = 0;
    for (int i = offset; i < b.count && 255 - used >= 4; ++i)
      used += std::snprintf(out + used, sizeof out - size_t(used), i > offset ? " %02X" : "%02X", b.data[i]);
    return Str(out);
  }
  if (INTP_AcceptText(".send")) {
    if (b.count > 0 && effects) return Int(SER_Transmit(1, reinterpret_cast<char*>(b.data), b.count));
    return Int(0);
  }
  if (INTP_AcceptText(".ti")) {
    int32_t d = int32_t(TIM_Get10msTicks()) - b.time;
    // Corrects one wrap at 65,536 ticks: a stamp of 65530 and a present count of 4 give 10 ticks,
    // returned as 100 ms.
    if (d < 0) d += 65536;
    return Int(d * 10);
  }
  if (assign && INTP_SkipAssign()) {
    const char* at = IntpCursor;
    if (INTP_AcceptText("ser.tbin") && !INTP_IsAlnum(uint8_t(*IntpCursor)) && *IntpCursor != '.') {
      if (effects) {
        b = SerPort1.tbin;
        b.time = int32_t(TIM_Get10msTicks());
      }
      return Int(b.count);
    }
    // Anything but the plain name ser.tbin is parsed again from its start as a data list.
    IntpCursor = at;
    uint8_t data[SER_BIN_SIZE];
    int n = INTP_ParseDataBytes(data, SER_BIN_SIZE);
    if (effects) {
      if (n < 0) n = 0;
      if (n > SER_BIN_SIZE) n = SER_BIN_SIZE;
      std::memcpy(b.data, data, size_t(n));
      b.count = n;
      b.time = int32_t(TIM_Get10msTicks());
    }
    return Int(n);
  }
  return None();
}

}  // namespace

// Reads one ser. element at IntpCursor and leaves its value through Int, Str or None. Bit 0x40 of
// mode permits assignment; without it an '=' is left unread.
int32_t CalcSer(int mode) {
  SER_PortState& p = SerPort1;
  bool assign = (mode & 0x40) != 0;
  bool effects = !CheckOnly();
  // A port digit is skipped without being looked at; every form works on SerPort1.
  if (INTP_IsDigit(uint8_t(*IntpCursor))) ++IntpCursor;
  if (!INTP_AcceptChar('.')) return Fail(2);
  if (INTP_AcceptText("baud")) {
    if (assign && INTP_SkipAssign()) {
      int32_t rate = CalcSumAsInt(0);
      if (effects && !SER_SetBaudrate(rate)) LogMessage(3, "ser.baud: Couldn't set %ld bits/sec", long(rate));
    }
    return Int(SER_GetBaudrate());
  }
  if (INTP_AcceptText("conf")) return Int(0);
  if (INTP_AcceptText("clr")) {
    // Clearing needs no '=': naming the element as a command is enough, and a value behind '=' is
    // only read past.
    if (assign && effects) {
      SER_ClearRxBuffer(&p);
      p.line[0] = 0;
      p.lineLength = 0;
    }
    if (assign && INTP_SkipAssign()) CalcSum(0);
    return Int(p.rxCount == 0);
  }
  if (INTP_AcceptText("prot")) {
    if (assign && INTP_SkipAssign()) {
      // A name selects the protocol of that name (case-sensitive), a number 0..5 that protocol;
      // anything else changes nothing.
      int32_t v = CalcSum(0);
      uint32_t t = uint32_t(CalcSumType) & INTP_TYPE_MASK;
      if (effects && t == 3 && CalcSumText) {
        for (int i = 0; i <= 5; ++i)
          if (std::strcmp(CalcSumText, SER_ProtocolName(i)) == 0) SER_SetProtocol(1, i);
      } else if (effects && t == 1 && v >= 0 && v <= 5) {
        SER_SetProtocol(1, v);
      }
    }
    return Str(SER_ProtocolName(p.protocol));
  }
  if (INTP_AcceptText("rbin")) return BinBuffer(p.rbin, assign);
  if (INTP_AcceptText("tbin")) return BinBuffer(p.tbin, assign);
  if (INTP_AcceptText("rcvd")) {
    if (*IntpCursor == '(') {
      char pattern[SER_TEXT_SIZE];
      if (!TextArg(pattern, sizeof pattern)) return Fail(3);
      INTP_UnescapeCrLf(pattern);
      int lines = std::strchr(pattern, '\r') ? 0 : 2;
      return Int(p.received && INTP_WildcardCompare(p.rxString, pattern, lines) == 0);
    }
    return Int(p.received);
  }
  if (INTP_AcceptText("rstr")) {
    if (assign && INTP_SkipAssign()) {
      char text[SER_TEXT_SIZE];
      int encoding = 0;
      INTP_ReadStringExpr(text, sizeof text - 1, 0, &encoding);
      if (effects) std::snprintf(p.rxString, sizeof p.rxString, "%s", text);
    }
    return Str(p.rxString);
  }
  if (INTP_AcceptText("rclr")) {
    // Unlike clr, this keeps the received flag and the unfinished line.
    if (assign && effects) {
      p.rxString[0] = 0;
      p.rxCount = 0;
    }
    if (assign && INTP_SkipAssign()) CalcSum(0);
    return Int(0);
  }
  // In LINES mode this shows the line still being assembled, while rstr shows the last complete
  // one.
  if (INTP_AcceptText("rbuf")) return Str(p.protocol == 2 ? p.line : p.rxString);
  if (INTP_AcceptText("rbcnt")) return Int(p.protocol == 2 ? p.lineLength : p.rxCount);
  if (INTP_AcceptText("tx")) {
    char text[SER_TEXT_SIZE];
    if (!TextArg(text, sizeof text)) return Fail(3);
    INTP_UnescapeCrLf(text);
    int n = int(std::strlen(text));
    // A check run reports the length as if everything had been sent; a plain read gives 0 and
    // sends nothing.
    if (!effects) return Int(n);
    if (!assign) return Int(0);
    std::snprintf(p.txText, sizeof p.txText, "%s", text);
    return Int(SER_Transmit(1, text, n));
  }
  if (INTP_AcceptText("term")) {
    if (assign && INTP_SkipAssign()) {
      int32_t v = CalcSumAsInt(0);
      // A character code: one that is none is refused with a word, the terminator stays.
      if (effects && (v < 0 || v > 255))
        LogMessage(LOG_WARNING, "ser.term: %d is no character code (0..255), the terminator stays %d", int(v), int(p.terminator));
      else if (effects)
        p.terminator = uint8_t(v);
    }
    return Int(p.terminator);
  }
  return None();
}
