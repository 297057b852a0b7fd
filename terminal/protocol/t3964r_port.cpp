// The terminal's 3964R instance on serial port 1, its hooks into the command protocol, and the
// serial protocol task that feeds received bytes into it.
#include <cstring>

#include "terminal/serial/serial_port1.h"
#include "terminal/host/sim_host.h"
#include "terminal/host/transfer_client.h"
#include "terminal/protocol/t3964r.h"
#include "terminal/protocol/xmodem_shell.h"
#include "platform/clock.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/system/device_io.h"
#include "terminal/system/serial_port.h"

namespace {

T3964RMachine Machine;
char PendingAnswer[4116];
int PendingAnswerLength = 0;
int PendingRate = 0;
int RateChangeDue = 0;
long LastReportedErrors = 0;

void InstallHooks() {
  if (Machine.hooks.send) return;
  Machine.hooks.send = [](uint8_t c) { SER_SendChar(c); };
  Machine.hooks.getTxBlock = [](uint8_t* buffer, int capacity) {
    if (PendingAnswerLength > 0) {
      int n = PendingAnswerLength < capacity ? PendingAnswerLength : capacity;
      memcpy(buffer, PendingAnswer, size_t(n));
      PendingAnswerLength = 0;
      return n;
    }
    int length = 0;
    if (RunMode == 3 && TransferState.medium == 2 &&
        KLV_Prot_TransferDriver(reinterpret_cast<char*>(buffer), capacity, 2, &length) && length >= 0) {
      // A line too short to be a telegram of its own (an empty script line, a lone "}") goes with
      // its CR LF; the receiver takes the line end off again. Firmware blocks go as they are.
      bool firmwareBlock = TransferState.content == 2 && TransferSeq.state == SEQ_DATA;
      if (!firmwareBlock && length < 2 && capacity >= length + 2) {
        buffer[length++] = '\r';
        buffer[length++] = '\n';
      }
      if (length > 0) return length < capacity ? length : capacity;
    }
    return 0;
  };
  Machine.hooks.onTxBlockSent = [](const uint8_t* block, int length) {
    ++KlvProt.peerHeard;   // the peer acknowledged it
    LogSerialTxFrame(block, uint16_t(length));
    if (PendingRate > 0) RateChangeDue = 1;
  };
  Machine.hooks.onRxBlock = [](uint8_t* block, int length) {
    ++KlvProt.peerHeard;
    LogSerialRxFrame(block, uint16_t(length));
    block[length] = 0;
    // A block of one control byte carries no line; one printable character is a line of its own
    // (a sender that does not add the line end to short lines).
    if (length < 1 || (length == 1 && block[0] < 0x20)) return;
    if (length >= 2 && block[length - 2] == '\r' && block[length - 1] == '\n') block[length -= 2] = 0;
    PendingAnswer[0] = 0;
    HandleCtrlCmd(reinterpret_cast<const char*>(block), length, 2, 4112, PendingAnswer);
    PendingAnswerLength = int(strnlen(PendingAnswer, 4112));
  };
  Machine.hooks.log = [](const char* line) { LogMessage(63, "%s", line); };
}

}  // namespace

T3964RMachine& T3964R_Instance() {
  InstallHooks();
  return Machine;
}

void T3964R_Init(int priority) {
  InstallHooks();
  Machine.init(priority);
  LastReportedErrors = 0;
}
void T3964R_SetPriority(int priority) { Machine.setPriority(priority); }
void T3964R_Tick() { Machine.tick(); }
void T3964R_10msTick() { Machine.tick(); }
int T3964R_Step(int c) {
  InstallHooks();
  return Machine.step(c);
}
int T3964R_RxCount() { return Machine.received(); }
int T3964R_TxCount() { return Machine.sent(); }
int T3964R_ErrorCount() { return Machine.errors(); }
bool T3964R_TelegramWaiting() { return Machine.sending() || PendingAnswerLength > 0; }
bool T3964R_AbandonTelegram() {
  // Only a telegram that waits for the peer (for its first or its last acknowledge) is dropped.
  int state = Machine.state();
  if (!Machine.sending() || (state != 1 && state != 2 && state != 7)) return false;
  Machine.abandonSend();
  return true;
}
void T3964R_ResetHooks() {
  PendingAnswerLength = 0;
  PendingRate = 0;
  RateChangeDue = 0;
  PeerTerminalInfo = PeerTerminalInfoRec{};
}

void T3964R_SetPendingRate(int rate) {
  PendingRate = rate;
  RateChangeDue = 0;
}
void T3964R_MarkRateChangeDue() { RateChangeDue = PendingRate > 0; }
int T3964R_PendingRate() { return PendingRate; }

// Queues an answer as the next telegram (the command protocol's answers and tests).
void T3964R_QueueAnswer(const char* text, int length) {
  if (length < 0) length = int(strlen(text));
  if (length > 4112) length = 4112;
  memcpy(PendingAnswer, text, size_t(length));
  PendingAnswerLength = length;
}

void KLV_Prot_ServeSerialPort() {
  if (FTU_OwnsSerialPort()) return;   // the file-transfer client reads the port itself
  int protocol = SER_GetProtocol(1);
  int medium = TransferState.medium;
  uint8_t c;
  // The port carries 3964R telegrams while a transfer runs on it (run mode 3, whatever protocol
  // the application chose) and, outside transfers, when its protocol is 3964R or off (the tool's
  // command lines). Only a YMODEM transfer, a protocol of the application's own, or the remote
  // keyboard listening on the port take the bytes plainly.
  bool remoteKeyboard = KLV_Prot_RemoteKeyboardState();
  bool plain = (RunMode != 3 || medium == MEDIUM_YMODEM) && (protocol != 0 || medium == MEDIUM_YMODEM || remoteKeyboard) &&
               protocol != 3 && protocol != 4;
  if (plain) {
    // Every received byte goes to the terminal's receive handler (which hands XMODEM bytes to the
    // file-transfer shell).
    for (int i = 0; i < 1000 && SER_GetChar(1, 16, &c); i++) SER_HandleRxChar(1, 16, c);
  } else {
    InstallHooks();
    // Outside a transfer the protocol's number gives the priority; a transfer sets it for its role.
    if (RunMode != 3 && (protocol == 3 || protocol == 4)) Machine.setPriority(protocol == 4);
    // The application's receive handler sees the line's bytes too; the file-transfer shell does not
    // (it would answer on the line that carries the telegrams). Outside a transfer the port's reader
    // also watches for the command-line preamble and the trace session's magic, as in plain mode.
    auto take = [protocol](uint8_t* out) {
      if (!(RunMode == 3 ? SER_GetRxChar(out) : SER_GetChar(1, 16, out))) return false;
      if (protocol != 5) SER_HandleRxChar(1, 16, *out);
      return true;
    };
    for (int i = 0; i < 1000; i++) {
      int more = take(&c) ? Machine.step(c) : Machine.step(-1);
      if (!more) {
        // A machine that waits still takes the next byte already in the ring.
        uint8_t peek;
        if (!take(&peek)) break;
        Machine.step(peek);
      }
    }
  }
  if (RateChangeDue) {
    // The peer switches its rate after our answer; this side pauses so that it can (the PC's port
    // keeps its own rate).
    RateChangeDue = 0;
    PendingRate = 0;
    Plat_SleepMs(200);
  }
  if (Machine.errors() != LastReportedErrors) {
    LogMessage(63, "T3964R: %ld Errors or Warnings, %ld frames sent, %ld rcvd.", long(Machine.errors()),
               long(Machine.sent()), long(Machine.received()));
    LastReportedErrors = Machine.errors();
  }
}
