#include "terminal/can/can_signals.h"

#include "terminal/core/float_to_int.h"
#include "terminal/serial/lin_node.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "terminal/can/can_frame.h"
#include "terminal/host/can_simulator_feed.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/can/can_rx_monitors.h"
#include "terminal/can/can_signal_bits.h"
#include "terminal/core/terminal_constants.h"
#include "terminal/core/app_data.h"
#include "terminal/core/events.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/core/stopwatch.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/core/var_update.h"
#include "terminal/script/script_daq.h"
#include "terminal/host/sim_host.h"

uint16_t CanSig_Timeout;
int32_t CanSig_TxEnable = 1;
uint32_t CanSig_FifoOverflows;
uint32_t CanSig_ShortFrameSignals;
CanSig_SendFn CanSig_SendHook;

namespace {
constexpr uint32_t kFree = 0xFFFFFFFFu;
constexpr uint32_t kLow30 = 0x3FFFFFFFu;

CanRxSlot rxSlots[CANSIG_RX_SLOTS];
CanRxIdEntry rxIdStore[CANSIG_RX_IDS + 1];   // [0] is the sentinel before the table
CanRxIdEntry* const rxIds = rxIdStore + 1;
uint16_t rxIdCount;
bool rxIdRebuildNeeded = true;
CanRxFifoEntry fifo[CANSIG_FIFO_SIZE];
uint16_t fifoHead, fifoTail;
int16_t varSlot[CANSIG_VARS];
uint8_t updatePending[CANSIG_VARS];
uint8_t scaledChanged[CANSIG_VARS];
uint64_t pendingRaw[CANSIG_VARS];
uint32_t pendingTime[CANSIG_VARS];
CanTxMsg txMsgs[CANSIG_TX_MSGS];
uint8_t shortFrameTold[CANSIG_VARS];   // the variable's signal was cut by a short frame: told once

// A signal whose bits go past the end of the frame received: an Intel signal runs up from its first
// bit, a Motorola one down from the byte of its least significant bit.
bool CrossesFrameEnd(const CANdbSignalDef& sig, int length) {
  const bool motorola = sig.byteOrder == 'M' || sig.byteOrder == 'm';
  const int lastByte = motorola ? sig.firstBit / 8 : (sig.firstBit + sig.nbits - 1) / 8;
  return sig.firstBit >= 0 && sig.nbits > 0 && lastByte >= length;
}

bool IsSignal(const EEP_VarDef* d) { return d && d->channel == VAR_CHANNEL_CAN_SIGNAL; }
bool Transmits(const EEP_VarDef* d) { return CanSig_VarTransmits(d) != 0; }

// The identifier word a variable is keyed by: its identifier with the bus bits of its bus byte
// (bus byte 0 keeps the bits the identifier carries).
uint32_t VarKey(const EEP_VarDef* d) {
  if (d->sig.bus == 0) return d->sig.idWord;
  return CanSetBusBits(d->sig.idWord, d->sig.bus);
}
uint8_t EffectiveBus(const EEP_VarDef* d) {
  return d->sig.bus == 0 ? uint8_t(CanIdToBusNr(d->sig.idWord)) : d->sig.bus;
}

uint32_t Now() {
  TIM_UpdateTicks();
  return TIM_GetTicksLow();
}

int ClampLength(int length, bool fd) {
  if (length < 0) return 0;
  int limit = fd ? 64 : 8;
  return length > limit ? limit : length;
}

void FreeTxMessages() {
  for (CanTxMsg& m : txMsgs) {
    std::memset(&m, 0, sizeof m);
    m.id = kFree;
    for (int16_t& v : m.vars) v = -1;
  }
}

int ClaimSlot(uint32_t key, uint8_t bus) {
  for (int i = 0; i < CANSIG_RX_SLOTS; ++i) {
    if (rxSlots[i].id == kFree) {
      std::memset(&rxSlots[i], 0, sizeof rxSlots[i]);
      rxSlots[i].id = key;
      rxSlots[i].bus = bus;
      return i;
    }
  }
  return -1;
}

int FindSlot(uint32_t key, uint8_t bus) {
  for (int i = 0; i < CANSIG_RX_SLOTS && rxSlots[i].id != kFree; ++i)
    if (((rxSlots[i].id ^ key) & kLow30) == 0 && rxSlots[i].bus == bus) return i;
  return -1;
}

// A variable recorded by a DAQ channel gets its new value as a sample at the frame's time: floats
// as float words, the others as their integer value.
void FeedDaq(int n, const EEP_VarDef* d, const VarVals* v, uint32_t time) {
  for (int ch = 0; ch < DAQ_CHANNELS; ++ch) {
    if (VAR_DaqChannelSource(ch) != n + 1) continue;
    bool isFloat = d->dataType == CDT_REAL32 || d->dataType == CDT_REAL64;
    uint32_t word;
    if (isFloat) {
      float f = float(v->value);
      std::memcpy(&word, &f, sizeof word);
    } else {
      word = uint32_t(v->intValue);
    }
    DAQ_AddSample(ch, word, isFloat ? 1 : 0, time);
  }
}

// Step c of decoding: the raw value becomes the variable's value.
void CompleteUpdate(int n, const EEP_VarDef* d, VarVals* v, const double* rawDouble, uint32_t time) {
  v->receptionMarker = 255;
  if (!(v->flags & VARF_EDITING) && (rawDouble || v->rawPresent)) {
    double before = v->value;
    if (VAR_ScaleRawValue(n, rawDouble)) {
      v->valid = 1;
      FeedDaq(n, d, v, time);
    }
    if (v->value != before) scaledChanged[n] = 1;
    DataWriterScope writer(DATA_WRITER_CAN, d->sig.idWord);
    CheckDataBreakpointReception(n);
  }
  if (CanSig_Timeout > 0) v->signalTimeout = int16_t(CanSig_Timeout);
  v->flags &= uint8_t(~VARF_ACTIVE);
  MarkVariableLinesForRedraw(n);
  updatePending[n] = 0;
}

void InsertEntry(uint32_t id, uint8_t bus, int firstVar) {
  if (rxIdCount >= CANSIG_RX_IDS) return;
  CanRxIdEntry& e = rxIds[rxIdCount++];
  e.id = id;
  e.bus = bus;
  e.firstVar = firstVar;
  e.slot = e.monitor = -1;
}

// Frames of another bus for an any-bus variable: the sorted search above compares the whole word and
// can step past such an entry, so look for it among the entries of the same 30-bit identifier.
int FindAnyBusEntry(uint32_t idWord) {
  uint32_t key = idWord & kLow30;
  int lo = 0, hi = rxIdCount;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (rxIds[mid].id < key) lo = mid + 1;
    else hi = mid;
  }
  for (int i = lo; i < rxIdCount && rxIds[i].id == key; ++i)
    if (rxIds[i].bus == 255) return i;
  return -1;
}
}  // namespace

int CanIdToBusIndex(uint32_t idWord) { return int(idWord >> 30); }

int CanBusNrToIndex(int busNr) {
  if (busNr == 0 || busNr == 1) return 0;
  if (busNr == 255) return 255;
  return busNr - 1;
}

uint32_t CanSetBusBits(uint32_t idWord, int busNr) {
  idWord &= kLow30;
  if (busNr >= 1 && busNr <= 4) idWord |= uint32_t(busNr - 1) << 30;
  return idWord;
}

uint32_t CanSetBusBitsByIndex(uint32_t idWord, int busIndex) {
  return busIndex >= 0 && busIndex <= 3 ? CanSetBusBits(idWord, busIndex + 1) : (idWord & kLow30);
}

int CanIdMatches(int bus, uint32_t tableId, uint32_t frameId) {
  if (bus == 255) return ((tableId ^ frameId) & kLow30) == 0;
  if (bus >= 2 && bus <= 4) return CanSetBusBits(tableId, bus) == frameId;
  return tableId == frameId;
}

void CanSig_ResetTables() {
  std::memset(rxSlots, 0, sizeof rxSlots);
  for (CanRxSlot& s : rxSlots) s.id = kFree;
  for (int16_t& s : varSlot) s = -1;
  rxIdCount = 0;
  rxIdRebuildNeeded = true;
  fifoHead = fifoTail = 0;
  CanSig_FifoOverflows = 0;
  CanSig_ShortFrameSignals = 0;
  std::memset(shortFrameTold, 0, sizeof shortFrameTold);
}

int CanSig_BuildTables(int reinit) {
  if (reinit) {
    std::memset(LIN_FrameLengthTable, 0, sizeof LIN_FrameLengthTable);
    for (CanRxSlot& s : rxSlots) {
      if (s.id != kFree && s.bus == 1) CanDrv_RemoveRxId(s.id & kLow30);
      s.id = kFree;
      s.count = 0;
      s.newData &= uint8_t(~0x04);
    }
    FreeTxMessages();
  }
  int result = 0;
  bool reported[CANSIG_VARS] = {};
  for (int pass = 1; pass <= 3; ++pass) {
    for (int n = 0; n < CANSIG_VARS; ++n) {
      EEP_VarDef* d = VAR_GetDef(n);
      if (!IsSignal(d)) continue;
      if (pass == 1) varSlot[n] = -1;
      if (Transmits(d)) continue;
      if (pass == 1 && !(VAR_GetVals(n)->flags & 0x01)) continue;
      if (pass == 2 && d->sig.cycle >= 0) continue;
      if (varSlot[n] >= 0) continue;
      uint32_t key = VarKey(d);
      uint8_t bus = EffectiveBus(d);
      int slot = FindSlot(key, bus);
      if (slot < 0) slot = ClaimSlot(key, bus);
      if (slot >= 0) {
        varSlot[n] = int16_t(slot);
      } else if (!reported[n]) {
        // Reported in every pass (once per variable), so that no unmapped signal goes unmentioned.
        reported[n] = true;
        LogMessage(LOG_ERROR, "CANdb-Error: Too many IDs, cannot map \"%s\" .", d->name);
        result = -1;
      }
    }
  }
  // The LIN node receives only frames of known length: every identifier mapped on bus 4 (where the
  // node's frames arrive) gets 8 bytes, classic checksum. Taken from the slots just built, so that
  // the table follows the application from its first mapping on.
  for (const CanRxSlot& slot : rxSlots) {
    if (slot.id == kFree) break;
    uint8_t bus = slot.bus ? slot.bus : uint8_t(CanIdToBusNr(slot.id));
    if (bus == 4 && (slot.id & CANID_MASK) <= 63) LIN_FrameLengthTable[slot.id & 0x3F] = 8;
  }
  for (int m = 0; m < CRX_SLOTS; ++m) {
    const CrxSlot* c = CrxGetSlot(m);
    if (c->id == kFree) continue;
    bool found = false;
    for (int i = 0; i < CANSIG_RX_SLOTS && rxSlots[i].id != kFree; ++i)
      if (rxSlots[i].id == c->id) found = true;
    if (!found && ClaimSlot(c->id, uint8_t(CanIdToBusNr(c->id))) < 0)
      LogMessage(LOG_ERROR, "CAN-msg-Error: Too many IDs, cannot add CAN-RX-monitor #%d .", m);
  }
  for (int n = 0; n < CANSIG_VARS; ++n) {
    EEP_VarDef* d = VAR_GetDef(n);
    if (!IsSignal(d) || !Transmits(d)) continue;
    uint32_t key = VarKey(d);
    CanTxMsg* msg = nullptr;
    for (CanTxMsg& m : txMsgs) {
      if (m.id == kFree) {
        msg = &m;
        m.id = key;
        m.bus = d->sig.bus;
        break;
      }
      if (((m.id ^ key) & kLow30) == 0 && m.bus == d->sig.bus) {
        msg = &m;
        break;
      }
    }
    if (!msg) continue;
    for (int16_t& slot : msg->vars) {
      if (slot == n) break;
      if (slot == -1) {
        slot = int16_t(n);
        break;
      }
    }
    if (d->sig.cycle > 0) {
      uint32_t ticks = uint32_t(d->sig.cycle) * 40u;
      if (msg->cycle == 0 || ticks < msg->cycle) msg->cycle = ticks;
    }
  }
  return result;
}

// The driver's list is only a record of what the terminal listens to; while no acceptance mask is
// set the controller takes every identifier, and a full list is no refusal worth a message.
int CanSig_RegisterRxIds() {
  int all = 1;
  const bool acceptsAll = CanDrv_GetRxFilterMask() == 0;
  for (int i = 0; i < CANSIG_RX_SLOTS && rxSlots[i].id != kFree; ++i) {
    const CanRxSlot& s = rxSlots[i];
    if (s.bus != 1 && s.bus != 2 && s.bus != 255) continue;
    if (CanDrv_AddRxId(s.id & kLow30)) continue;
    if (CanDrv_DuplicateId) continue;
    all = 0;
    if (!acceptsAll)
      LogMessage(LOG_ERROR, "CANdb-Error: Cannot add a receiver for CAN-ID $%08lX .", static_cast<unsigned long>(s.id));
  }
  return all;
}

void CanSig_BuildRxIdTable() {
  for (int i = 0; i < CANSIG_RX_IDS; ++i) rxIds[i] = {kFree, 255, -1, -1, -1};
  rxIdCount = 0;
  for (int n = 0; n < CANSIG_VARS; ++n) {
    EEP_VarDef* d = VAR_GetDef(n);
    if (!IsSignal(d)) continue;
    uint32_t id = d->sig.idWord;
    if (d->sig.bus >= 2 && d->sig.bus <= 4) {
      id = CanSetBusBits(id, d->sig.bus);
      d->sig.idWord = id;
    }
    InsertEntry(id, d->sig.bus, n);
  }
  // The LIN node receives only frames of known length: every identifier mapped on bus 4 (where the
  // node's frames arrive) gets 8 bytes, classic checksum. Taken from the slots just built, so that
  // the table follows the application from its first mapping on.
  for (const CanRxSlot& slot : rxSlots) {
    if (slot.id == kFree) break;
    uint8_t bus = slot.bus ? slot.bus : uint8_t(CanIdToBusNr(slot.id));
    if (bus == 4 && (slot.id & CANID_MASK) <= 63) LIN_FrameLengthTable[slot.id & 0x3F] = 8;
  }
  for (int m = 0; m < CRX_SLOTS; ++m) {
    const CrxSlot* c = CrxGetSlot(m);
    if (c->id == kFree) continue;
    bool present = false;
    for (int i = 0; i < rxIdCount; ++i)
      if (rxIds[i].id == c->id) present = true;
    if (!present) InsertEntry(c->id, 0, -1);
  }
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 0; i + 1 < rxIdCount; ++i) {
      if (rxIds[i].id > rxIds[i + 1].id) {
        CanRxIdEntry t = rxIds[i];
        rxIds[i] = rxIds[i + 1];
        rxIds[i + 1] = t;
        swapped = true;
      }
    }
  }
  rxIdRebuildNeeded = false;
  for (int i = 0; i < rxIdCount; ++i) {
    CanRxIdEntry& e = rxIds[i];
    e.slot = e.monitor = -1;
    for (int s = 0; s < CANSIG_RX_SLOTS && rxSlots[s].id != kFree; ++s)
      if (rxSlots[s].id == e.id) {
        e.slot = s;
        break;
      }
    e.monitor = CrxFindSlot(e.id);
  }
}

void CanSig_ClearRxIdSentinel() { rxIdStore[0] = {kFree, 255, -1, -1, -1}; }

int CanSig_FindRxId(uint32_t idWord) {
  int lo = 0, hi = rxIdCount;
  for (int probe = 0; probe < 33; ++probe) {
    int mid = (lo + hi) / 2;
    if (mid >= rxIdCount) break;
    if (CanIdMatches(rxIds[mid].bus, rxIds[mid].id, idWord)) {
      while (mid > 0 && CanIdMatches(rxIds[mid - 1].bus, rxIds[mid - 1].id, idWord)) --mid;
      return mid;
    }
    if (rxIds[mid].id > idWord) {
      if (hi == mid) break;
      hi = mid;
    } else {
      if (lo == mid) break;
      lo = mid;
    }
  }
  return FindAnyBusEntry(idWord);
}

int CanRxFifoPut(uint32_t idWord, uint32_t timeStamp, int length, const uint8_t* data) {
  uint16_t next = uint16_t((fifoHead + 1) % CANSIG_FIFO_SIZE);
  if (next == fifoTail) {
    ++CanSig_FifoOverflows;
    return 0;
  }
  CanRxFifoEntry& e = fifo[fifoHead];
  e.id = idWord;
  e.timeStamp = timeStamp;
  e.length = uint16_t(ClampLength(length, true));
  std::memset(e.data, 0, sizeof e.data);
  if (data && e.length) std::memcpy(e.data, data, e.length);
  fifoHead = next;
  return 1;
}

int CanSig_FifoCount() { return (fifoHead - fifoTail + CANSIG_FIFO_SIZE) % CANSIG_FIFO_SIZE; }

int CanSig_DecodeFrame(const CanRxFifoEntry* entry, int immediate) {
  if (!entry) return 0;
  int idx = CanSig_FindRxId(entry->id);
  if (idx < 0) return 0;
  const int length = entry->length > 64 ? 64 : entry->length;
  const CanRxIdEntry& first = rxIds[idx];
  if (first.slot >= 0 && first.slot < CANSIG_RX_SLOTS) {
    CanRxSlot& s = rxSlots[first.slot];
    std::memset(s.data, 0, sizeof s.data);
    std::memcpy(s.data, entry->data, size_t(length));
    s.length = uint8_t(length);
    s.newData = 255;
    ++s.count;
  }
  if (first.monitor >= 0) CrxOnFrame(first.monitor, entry->id, entry->timeStamp, length, entry->data);

  int result = 0;
  int muxBits = -1, muxFirst = -1;
  uint64_t muxValue = 0;
  int n = first.firstVar;
  while (n >= 0 && n < CANSIG_VARS) {
    EEP_VarDef* d = VAR_GetDef(n);
    if (!IsSignal(d) || !CanIdMatches(d->sig.bus, d->sig.idWord, entry->id)) {
      ++n;
      continue;
    }
    VarVals* v = VAR_GetVals(n);
    const CANdbSignalDef& sig = d->sig;
    int match = 1;
    if (sig.mux.nbits > 0) {
      int slot = varSlot[n];
      if (slot >= 0) {
        int need = sig.mux.firstBit / 8 + 1;
        if (need > rxSlots[slot].muxBytes) rxSlots[slot].muxBytes = uint8_t(need);
      }
      if (sig.mux.nbits != muxBits || sig.mux.firstBit != muxFirst) {
        muxBits = sig.mux.nbits;
        muxFirst = sig.mux.firstBit;
        muxValue = 0;
        if (!CanSigExtractRaw(entry->data, length, 'U', sig.mux.letter, &muxValue, muxBits, muxFirst))
          muxValue = ~uint64_t(0);
      }
      match = muxValue == uint64_t(uint32_t(sig.mux.id)) ? 1 : 0;
    }
    uint64_t raw = 0;
    if (match && CrossesFrameEnd(sig, length)) {
      // The frame is shorter than the signal: the variable keeps its value; counted and told once.
      match = 0;
      ++CanSig_ShortFrameSignals;
      if (!shortFrameTold[n]) {
        shortFrameTold[n] = 1;
        LogMessage(LOG_WARNING, "CAN signal \"%s\": frame 0x%X has %d byte%s, the signal needs more: value kept",
                   d->name, unsigned(entry->id & CANID_MASK), length, length == 1 ? "" : "s");
      }
    }
    if (match && CanSigExtractRaw(entry->data, length, sig.type, sig.byteOrder, &raw, sig.nbits, sig.firstBit)) {
      bool isDouble = sig.type == 'D' || sig.type == 'd';
      if (isDouble) {
        v->rawPresent = 0;
      } else {
        v->rawValue = int32_t(uint32_t(raw));
        v->rawPresent = 1;
      }
      v->receptionCounter = v->receptionCounter == 0x7FFF ? int16_t(0x7F00) : int16_t(v->receptionCounter + 1);
      if (immediate || isDouble) {
        double dv;
        std::memcpy(&dv, &raw, sizeof dv);
        CompleteUpdate(n, d, v, isDouble ? &dv : nullptr, entry->timeStamp);
      } else {
        pendingRaw[n] = raw;
        pendingTime[n] = entry->timeStamp;
        updatePending[n] = 1;
      }
    }
    result = match;
    ++idx;
    if (idx >= rxIdCount || !CanIdMatches(rxIds[idx].bus, rxIds[idx].id, entry->id)) break;
    n = rxIds[idx].firstVar > n ? rxIds[idx].firstVar : n + 1;
  }
  return result;
}

int CanSig_DecodeNow(const CanFrame* frame) {
  if (!frame) return 0;
  CanRxFifoEntry e{};
  e.id = frame->id;
  e.timeStamp = frame->timeStamp;
  e.length = uint16_t(ClampLength(frame->length, (frame->flags & CANFRAME_FLAG_FD) != 0));
  if (rxIdRebuildNeeded) CanSig_BuildRxIdTable();
  std::memcpy(e.data, frame->data, e.length);
  return CanSig_DecodeFrame(&e, 1);
}

int CanSig_DrainRxFifo() {
  if (rxIdRebuildNeeded) CanSig_BuildRxIdTable();
  int decoded = 0;
  if (fifoHead != fifoTail) {
    std::memset(updatePending, 0, sizeof updatePending);
    while (fifoTail != fifoHead) {
      CanSig_DecodeFrame(&fifo[fifoTail], 0);
      fifoTail = uint16_t((fifoTail + 1) % CANSIG_FIFO_SIZE);
      ++decoded;
    }
    for (int n = 0; n < CANSIG_VARS; ++n)
      if (updatePending[n]) CompleteUpdate(n, VAR_GetDef(n), VAR_GetVals(n), nullptr, pendingTime[n]);
  }
  return decoded;
}

int CanSig_ServeRx() {
  int decoded = CanSig_DrainRxFifo();
  uint32_t now = Now();
  for (CanTxMsg& m : txMsgs) {
    if (m.id == kFree) break;
    uint8_t before[64];
    std::memcpy(before, m.data, sizeof before);
    std::memset(m.data, 0, sizeof m.data);
    m.length = 0;
    for (int16_t n : m.vars) {
      const EEP_VarDef* d = n >= 0 ? VAR_GetDef(n) : nullptr;
      if (IsSignal(d) && Transmits(d)) CanSig_EncodeVariable(n, &m);
    }
    if (std::memcmp(before, m.data, sizeof before) != 0) m.changed = 1;
    int32_t toDue = int32_t(m.due - now);
    bool due = m.cycle > 0 ? (toDue <= 0 || int64_t(toDue) > 4 * int64_t(m.cycle)) : m.changed != 0;
    if (due) CanTransmit(m.bus, &m);
  }
  return decoded;
}

int CanTransmit(int bus, CanTxMsg* msg) {
  if (!msg) return 0;
  int first, last;
  if (bus >= 1 && bus <= 4) first = last = bus - 1;
  else if (bus == 255) first = 0, last = 3;
  else if (bus == 0) first = last = CanIdToBusIndex(msg->id);
  else return 0;
  if (!CanSig_TxEnable || RunMode != 1) return 0;
  int sent = 0;
  int length = msg->length > 64 ? 64 : msg->length;
  // A CAN FD frame only comes in the lengths its DLC can state.
  if (length > 8) length = CanDrv_DlcToLength(CanDrv_LengthToDlc(length));
  for (int t = first; t <= last; ++t) {
    CanFrame f{};
    f.id = CanSetBusBitsByIndex(msg->id, t);
    f.length = uint8_t(length);
    if (length > 8) f.flags |= CANFRAME_FLAG_FD;
    std::memcpy(f.data, msg->data, size_t(length));
    int64_t watch;
    TIM_StopwatchStart(&watch);
    int ok = CanSig_SendHook ? CanSig_SendHook(t, &f) : CanDrv_SendFrame(t, &f);
    CanSim_QueueSeenFrame(t, &f, 2);
    int us = TIM_StopwatchUs(&watch);
    if (us > 1000) DebugStopwatch_Set(13, "CanTransmit", us);   // only slow driver calls are kept
    if (ok) ++sent;
  }
  msg->changed = 0;
  uint32_t now = Now();
  if (msg->cycle > 0) {
    msg->due += msg->cycle;
    int32_t ahead = int32_t(msg->due - now);
    if (ahead < 0 || int64_t(ahead) > int64_t(msg->cycle)) msg->due = now + msg->cycle;
  } else {
    msg->due = now;
  }
  return sent;
}

void CanSig_EncodeVariable(int n, CanTxMsg* msg) {
  const EEP_VarDef* d = VAR_GetDef(n);
  const VarVals* v = VAR_GetVals(n);
  if (!d || !v || !msg) return;
  const CANdbSignalDef& sig = d->sig;
  // The value the terminal holds as a count of the signal, worked out in double (which keeps every
  // 32-bit count exactly): minus the offset, divided by the factor, rounded to the nearest count, so
  // that 0.3 with the factor 0.1 goes out as 3, not 2.
  auto count = [&] {
    double value = v->value;
    if (sig.offset != 0.0f) value -= sig.offset;
    if (sig.factor != 1.0f && sig.factor != 0.0f) value /= sig.factor;
    return value;
  };
  // A whole-number variable on a scaled integer signal holds the physical value, as its reception
  // gives it (factor x raw + offset): its count is worked back from it, so that a reader of the
  // database decodes the value the terminal shows. The count may need more bits than the variable's
  // type (a byte holding 100 with the factor 0.1 is the count 1000): the signal's width takes it.
  const bool scaled = ((sig.factor != 1.0f && sig.factor != 0.0f) || sig.offset != 0.0f) && sig.type != 'F' &&
                      sig.type != 'f' && sig.type != 'D' && sig.type != 'd';
  const uint64_t scaledCount = scaled ? uint64_t(FloatToInt64(std::round(count()))) : 0;
  uint64_t raw = 0;
  switch (d->dataType) {
    case CDT_BOOLEAN:
    case CDT_UNSIGNED8: raw = scaled ? scaledCount : uint8_t(v->intValue); break;
    case CDT_INTEGER8: raw = scaled ? scaledCount : uint64_t(int64_t(int8_t(v->intValue))); break;
    case CDT_INTEGER16:
    case CDT_UNSIGNED16: raw = scaled ? scaledCount : uint16_t(v->intValue); break;
    case CDT_INTEGER32:
    case CDT_UNSIGNED32: raw = scaled ? scaledCount : uint32_t(v->intValue); break;
    case CDT_REAL32:
    case CDT_REAL64: {
      const double value = count();
      if (sig.type == 'F' || sig.type == 'f') {
        float f = float(value);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        raw = bits;
      } else if ((sig.type == 'D' || sig.type == 'd') && d->dataType == CDT_REAL64) {
        std::memcpy(&raw, &value, sizeof raw);
      } else {
        raw = uint64_t(FloatToInt64(std::round(value)));
      }
      break;
    }
    default: break;
  }
  int highest = CanSigInsertRaw(msg->data, 64, sig.type, sig.nbits, sig.firstBit, sig.byteOrder, raw);
  if (highest + 1 > msg->length) msg->length = uint16_t(highest + 1);
}

int CanSig_BuildTxFrame(uint32_t idWord, CanFrame* frame) {
  CanTxMsg m{};
  m.id = idWord;
  if (frame) std::memcpy(m.data, frame->data, sizeof m.data);
  int packed = 0;
  for (int n = 0; n < CANSIG_VARS; ++n) {
    const EEP_VarDef* d = VAR_GetDef(n);
    if (!IsSignal(d)) continue;
    bool same = d->sig.bus == 255 ? ((d->sig.idWord ^ idWord) & CANID_MASK) == 0 : VarKey(d) == idWord;
    if (!same) continue;
    CanSig_EncodeVariable(n, &m);
    ++packed;
  }
  if (frame) {
    int length = m.length;
    if (frame->length > length) length = frame->length > 64 ? 64 : frame->length;
    frame->id = idWord;
    frame->length = uint8_t(length);
    std::memcpy(frame->data, m.data, sizeof frame->data);
  }
  return packed;
}

int CanSig_VarTransmits(const EEP_VarDef* def) {
  // The terminal's own mark is the flag; a file written by the conversion of signals carries the
  // mark in the access byte only ("ar=4"), and a variable that was marked for sending keeps sending
  // after a save and a load whichever of the two the file holds.
  return IsSignal(def) && ((def->flags | def->access) & 0x04) ? 1 : 0;
}

uint32_t CanSig_GetVarCanId(int n) {
  const EEP_VarDef* d = n >= 0 && n < CANSIG_VARS ? VAR_GetDef(n) : nullptr;
  if (!IsSignal(d)) return 0;
  return VarKey(d);
}

int CanSig_SetVarCanId(int n, uint32_t idWord) {
  EEP_VarDef* d = n >= 0 && n < CANSIG_VARS ? VAR_GetDef(n) : nullptr;
  if (!d) return 0;
  bool changed = false;
  if (d->channel != VAR_CHANNEL_CAN_SIGNAL) {
    d->channel = VAR_CHANNEL_CAN_SIGNAL;
    std::memset(&d->sig, 0, sizeof d->sig);
    d->sig.type = 'U';
    d->sig.byteOrder = 'I';
    d->sig.factor = 1.0f;
    d->sig.nbits = 32;
    d->sig.bus = 1;
    changed = true;
  }
  uint32_t id = idWord & kLow30;
  uint8_t bus = uint8_t(CanIdToBusNr(idWord));
  if (d->sig.idWord != id || d->sig.bus != bus) {
    d->sig.idWord = id;
    d->sig.bus = bus;
    changed = true;
  }
  if (changed) {
    CanSig_BuildTables(1);
    CanSig_RegisterRxIds();
    CanSig_BuildRxIdTable();
  }
  return 1;
}

CanTxMsg* FindCanTxMsgOfVariable(int n) {
  if (n < 0) return nullptr;
  for (CanTxMsg& m : txMsgs) {
    if (m.id == kFree) break;
    for (int16_t v : m.vars)
      if (v == n) return &m;
  }
  return nullptr;
}

int32_t CanSig_FindVarCanIdByName(const char* name) {
  int n = name ? VAR_FindByName(name) : -1;
  const EEP_VarDef* d = n >= 0 && n < CANSIG_VARS ? VAR_GetDef(n) : nullptr;
  return IsSignal(d) ? int32_t(VarKey(d)) : -1;
}

// The ordinal counts every named CAN-signal variable in table order; the name is given only when the
// variable at that position carries the identifier asked for.
int CanSig_GetSignalName(uint32_t idWord, int ordinal, char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  int k = 0;
  for (int n = 0; n < CANSIG_VARS; ++n) {
    const EEP_VarDef* d = VAR_GetDef(n);
    if (!IsSignal(d) || uint8_t(d->name[0]) <= ' ' || uint8_t(d->name[0]) == 0xFF) continue;
    if (k++ != ordinal) continue;
    if (((VarKey(d) ^ idWord) & kLow30) != 0) return 0;
    if (buffer && size > 0) std::snprintf(buffer, size_t(size), "%s", d->name);
    return 1;
  }
  return 0;
}

int CanSig_PageSwitchHook(int) { return 1; }

int CanSigIsMultiplexor(const CANdbSignalDef* sig, const CANdbSignalDef* list, int count, CanSignalRef* out) {
  if (!sig || !list) return 0;
  for (int i = 0; i < count; ++i) {
    const CANdbSignalDef& o = list[i];
    if (&o == sig || o.idWord != sig->idWord || o.bus != sig->bus) continue;
    if (o.mux.nbits > 0 && o.mux.firstBit == sig->firstBit && o.mux.nbits == sig->nbits) {
      if (out) *out = o.mux;
      return 1;
    }
  }
  return 0;
}

const CanRxSlot* CanSig_RxSlot(int i) { return i >= 0 && i < CANSIG_RX_SLOTS ? &rxSlots[i] : nullptr; }
const CanRxIdEntry* CanSig_RxIdEntry(int i) { return i >= 0 && i < rxIdCount ? &rxIds[i] : nullptr; }
int CanSig_RxIdCount() { return rxIdCount; }
CanTxMsg* CanSig_TxMsg(int i) { return i >= 0 && i < CANSIG_TX_MSGS ? &txMsgs[i] : nullptr; }
int CanSig_VarRxSlot(int n) { return n >= 0 && n < CANSIG_VARS ? varSlot[n] : -1; }

// signals.timeout (or .tmo) and signals.tx_enable, read or assigned.
int32_t CalcSignalsComponent(int flags) {
  int32_t* intTarget = nullptr;
  bool timeout = false;
  if (INTP_AcceptText(".timeout") || INTP_AcceptText(".tmo")) timeout = true;
  else if (INTP_AcceptText(".tx_enable")) intTarget = &CanSig_TxEnable;
  if (!timeout && !intTarget) {
    INTP_SetError(15);
    CalcSumType = 15;
    return 0;
  }
  if (flags & 0x40) {
    if (!INTP_SkipAssign()) return 0;
    int32_t value = CalcSum(0);
    if ((CalcSumType & INTP_TYPE_MASK) == 17) return 0;
    if (timeout) CanSig_Timeout = uint16_t(value);
    else *intTarget = value;
    return value;
  }
  return timeout ? int32_t(CanSig_Timeout) : *intTarget;
}
