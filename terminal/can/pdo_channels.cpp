/*
 * Moves display variables into and out of the frames held in PdoChannels. On reception
 * PDO_StoreRxFrame keeps the frame and marks the channel's variables, and PDO_DecodeVariable later
 * takes each value out of the stored bytes and clears the mark. For sending, PDO_EncodeVariable
 * packs values into the channel's frame, and KLV_Prot_SendDuePdos transmits it when SYNC, timer or
 * request makes it due. KLV_Prot_RegisterRxIds with reload set clears anything stored or packed
 * before.
 */
#include "terminal/can/pdo_channels.h"

#include <cstdio>
#include <cstring>

#include "terminal/can/terminal_can_driver.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/var_update.h"
#include "terminal/script/calc_arg.h"

PdoChannelRt PdoChannels[4];
int32_t NmtState;
uint32_t NmtStateTime;
SyncStateRec SyncState;

namespace {
bool IsPdoVariable(const EEP_VarDef* def) { return def && def->channel >= 10 && def->channel <= 13; }

// Rounds milliseconds to the nearest 10 ms tick but gives at least 1: 14 ms is 1 tick, 15 ms is 2,
// and 3 ms is still 1.
uint16_t ReloadTicks(uint16_t ms) {
  int ticks = (ms + 5) / 10;
  return uint16_t(ticks < 1 ? 1 : ticks);
}
}  // namespace

int PDO_TxChannelSendsStatus(int ch) {
  const EEP_PdoChnl* def = ch >= 0 && ch < 4 ? APPL_GetPdoChannel(ch) : nullptr;
  // Bit 1 makes the channel a transmit channel; bit 0 on a transmit channel asks for the status.
  return def && def->pr != 0 && (def->fl & 2) && (def->fl & 1) ? 1 : 0;
}

int KLV_Prot_RegisterRxIds(int reload) {
  for (int ch = 0; ch < 4; ++ch) {
    EEP_PdoChnl* def = APPL_GetPdoChannel(ch);
    PdoChannelRt& rt = PdoChannels[ch];
    if (!def) continue;
    if (reload) {
      std::memset(&rt, 0, sizeof rt);
      rt.frame.id = def->pr;
      rt.frame.length = 8;
      rt.eventReload = def->cy;
    }
    // A channel without flags or identifier is off. Clearing the flags matters because
    // KLV_Prot_SendDuePdos tests only them, not the identifier.
    if (def->fl == 0 || def->pr == 0) {
      def->fl = 0;
      continue;
    }
    if (def->fl & 1) CanDrv_AddRxId(def->pr);
  }
  KLV_Prot_RegisterCmdPortIds();
  return 1;
}

// Gives the end of the furthest mapped field: 12 bits from bit 12 on start in byte 1 and take 2
// bytes, so the length is 3.
int PDO_MappedLength(int ch) {
  int length = 0;
  for (int n = 0; n <= 254; ++n) {
    const EEP_VarDef* v = VAR_GetDef(n);
    if (!v || v->channel != 10 + ch) continue;
    // The decoder reads whole bytes from the byte of the first bit on.
    const int bits = v->u.pdo.nbits, b = v->u.pdo.firstBit / 8;
    const int bytes = bits < 8 ? 1 : bits > 24 ? 4 : bits > 16 ? 3 : bits > 8 ? 2 : 1;
    if (b + bytes > length) length = b + bytes;
  }
  return length > 8 ? 8 : length;
}

int PDO_StoreRxFrame(const CanFrame& frame) {
  for (int ch = 0; ch < 4; ++ch) {
    const EEP_PdoChnl* def = APPL_GetPdoChannel(ch);
    if (!def || !(def->fl & 1) || def->pr == 0 || def->pr != frame.id) continue;
    PdoChannelRt& rt = PdoChannels[ch];
    // A PDO shorter than its mapping is not processed: its variables keep their values and their
    // state. Counted, and told the first time.
    const int needed = PDO_MappedLength(ch);
    if (frame.length < needed) {
      if (rt.shortFrames++ == 0)
        LogMessage(LOG_WARNING, "PDO 0x%X: %d byte%s received, its mapping needs %d: not processed", unsigned(frame.id),
                   int(frame.length), frame.length == 1 ? "" : "s", needed);
      return 1;
    }
    rt.frame = frame;
    ++rt.msgCounter;
    rt.newData = 255;
    for (int n = 0; n <= 254; ++n) {
      const EEP_VarDef* v = VAR_GetDef(n);
      if (v && v->channel == 10 + ch)
        if (VarVals* vals = VAR_GetVals(n)) vals->pdoReceived = 1;
    }
    return 1;
  }
  return 0;
}

int PDO_DecodeVariable(int n) {
  const EEP_VarDef* def = n >= 0 && n <= 254 ? VAR_GetDef(n) : nullptr;
  VarVals* v = def ? VAR_GetVals(n) : nullptr;
  if (!IsPdoVariable(def) || !v) return 0;
  const uint8_t* d = PdoChannels[def->channel - 10].frame.data;
  int bits = def->u.pdo.nbits, s = def->u.pdo.firstBit;
  int b = s / 8;
  auto at = [&](int i) -> uint32_t { return b + i < 8 ? d[b + i] : 0; };
  auto mask = [](int count) -> uint32_t { return count >= 8 ? 0xFFu : (1u << count) - 1; };
  uint32_t value;
  // Only fields under 8 bits are shifted to their bit position: 4 bits from bit 10 on with byte 1
  // = 0x2C give 0x2C >> 2 = 0x0B. Longer fields start at bit 0 of their byte, lowest byte first.
  if (bits < 8) value = (at(0) >> (s % 8)) & mask(bits);
  else if (bits == 8) value = at(0);
  else if (bits <= 16) value = at(0) | (at(1) & mask(bits - 8)) << 8;
  else if (bits <= 24) value = at(0) | at(1) << 8 | (at(2) & mask(bits - 16)) << 16;
  else value = at(0) | at(1) << 8 | at(2) << 16 | (at(3) & mask(bits - 24 < 8 ? bits - 24 : 8)) << 24;
  int32_t raw = int32_t(value);
  // A negative scale factor marks a signed field. Its top bit is extended: 12 bits 0xFFE become
  // 0xFFFFFFFE, which is -2. A 32-bit field needs no extension, and shifting 1u by 32 would be
  // undefined.
  if (def->scaleFactor < 0 && bits > 0 && bits < 32 && (value & (1u << (bits - 1)))) raw = int32_t(value | ~((1u << bits) - 1));
  v->rawValue = raw;
  v->rawPresent = 1;
  v->valid = 1;
  v->receptionMarker = 255;
  // At its top the counter falls back to 0x7F00, not 0, so it keeps changing yet does not look
  // like that of a variable received only a few times.
  v->receptionCounter = v->receptionCounter >= 0x7FFF ? int16_t(0x7F00) : int16_t(v->receptionCounter + 1);
  v->pdoReceived = 0;
  return 1;
}

int PDO_EncodeVariable(int n) {
  if (n < 0 || n > 254) return 0;
  const EEP_VarDef* def = VAR_GetDef(n);
  VarVals* v = def ? VAR_GetVals(n) : nullptr;
  if (!IsPdoVariable(def) || !v) return 1;
  PdoChannelRt& rt = PdoChannels[def->channel - 10];
  uint8_t bytes[4] = {};
  uint32_t raw = uint32_t(v->rawOutput);
  switch (def->dataType) {
    case CDT_BOOLEAN: bytes[0] = raw != 0; break;
    case CDT_INTEGER8:
    case CDT_UNSIGNED8: bytes[0] = uint8_t(raw); break;
    case CDT_INTEGER16:
    case CDT_UNSIGNED16:
      bytes[0] = uint8_t(raw);
      bytes[1] = uint8_t(raw >> 8);
      break;
    default:
      for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(raw >> (8 * i));
      break;
  }
  int bits = def->u.pdo.nbits, s = def->u.pdo.firstBit, b = s / 8;
  uint8_t* d = rt.frame.data;
  if (bits < 8) {
    if (b < 8) {
      uint8_t m = uint8_t(((1u << bits) - 1) << (s % 8));
      d[b] = uint8_t((d[b] & ~m) | ((bytes[0] << (s % 8)) & m));
    }
  } else {
    int count = bits > 24 ? 4 : bits > 16 ? 3 : bits > 8 ? 2 : 1;
    for (int i = 0; i < count && b + i < 8; ++i) d[b + i] = bytes[i];
  }
  rt.changed = 1;
  v->flags &= uint8_t(~VARF_TX_PENDING);
  return 1;
}

int PDO_ExtractVarValue(int n) { return PDO_DecodeVariable(n); }
void PDO_InsertVarValue(int n) { PDO_EncodeVariable(n); }

void PDO_Tick10ms() {
  // Stops at 0, which the sender reads as elapsed; several ticks between two sender passes still
  // lead to one send.
  for (PdoChannelRt& rt : PdoChannels)
    if (rt.eventCountdown > 0) --rt.eventCountdown;
}

void KLV_Prot_SendDuePdos() {
  for (int ch = 0; ch < 4; ++ch) {
    const EEP_PdoChnl* def = APPL_GetPdoChannel(ch);
    if (!def || !(def->fl & 2)) continue;
    PdoChannelRt& rt = PdoChannels[ch];
    // An identifier or event time changed since the channel was set up (pdo[n].id=, pdo[n].cyc=)
    // holds from now on, as it does for a receive channel.
    rt.frame.id = def->pr;
    // A shorter event time cuts a running countdown: changing 1000 ms to 200 ms with 80 ticks left
    // leaves 20. A longer one takes effect at the next reload.
    if (rt.eventReload != def->cy) {
      rt.eventReload = def->cy;
      if (rt.eventCountdown > ReloadTicks(def->cy)) rt.eventCountdown = ReloadTicks(def->cy);
    }
    // A request sends on any transmission type. After a reload the countdown is 0, so a timed
    // channel is due on the first pass.
    bool due = (def->tt == 1 && rt.syncCount >= 1) ||
               ((def->tt == 254 || def->tt == 255) && rt.eventReload > 0 && rt.eventCountdown == 0) || rt.sendRequest;
    if (!due) continue;
    // In other run modes nothing is sent, but the steps below still use up the request, so it does
    // not wait for the mode to change.
    if (RunMode == 1 || RunMode == 2) KLV_Prot_SendCanFrame(0, &rt.frame);
    rt.changed = 0;
    rt.sendRequest = 0;
    rt.syncCount = 0;
    ++rt.msgCounter;
    rt.sent = 255;
    if (rt.eventReload > 0) rt.eventCountdown = ReloadTicks(rt.eventReload);
  }
}

void KLV_Prot_ResetNmtState() {
  NmtState = 0;
  NmtStateTime = TIM_Read10msTicks();
}

// A simulated terminal has no CANopen stack whose state an NMT request could change.
void KLV_Prot_SetNmtState(int, int) {}

const char* NmtStateName(int state, char buf[16]) {
  switch (state) {
    case 0: return "Bootup";
    case 4: return "Stopped";
    case 5: return "Operational";
    case 127: return "Pre-Operational";
    // The result may point into buf, so buf must live as long as the name is used.
    default: std::snprintf(buf, 16, "%d", state); return buf;
  }
}
