/*
 * Takes CAN frames, GPS positions and script values into the logger's buffers and applies its
 * configuration. CanLogReceiveFrame puts a frame into the fast ring; CanLogFastTask, called on the
 * 10 ms tick, moves it into the FIFO through filter, trigger decoding and rate limit, and from
 * there CanLogHdlr writes it to the file. The stages share CanLogCore, and neither receive nor the
 * fast task does anything before CanLogInit. Adding an identifier turns receive off until
 * CanLogEnableReceive has rebuilt the sorted search table.
 */
#include "terminal/system/can_logger.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "terminal/can/can_frame.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/can/can_signal_bits.h"
#include "terminal/can/can_signals.h"
#include "terminal/core/float_to_int.h"
#include "terminal/host/sim_host.h"
#include "terminal/net/net_helpers.h"
#include "terminal/core/app_data.h"
#include "terminal/core/drive_files.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/script/calc_arg.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_log_file.h"
#include "terminal/system/can_log_state.h"
#include "terminal/system/can_snooper.h"
#include "terminal/system/device_io.h"

CanLogCoreState CanLogCore;
CanLogCounters CanLogCount;
CanLogLoadSlot CanLogLoad[5];
float CanLogSignalValues[256];

namespace {
CanLogCoreState& S = CanLogCore;
uint32_t (*clockSource)() = nullptr;
constexpr uint32_t NO_VALUE = 0xDF0AC723u;
constexpr uint32_t SLOT_MARKER = 0x31415926u;

uint32_t DefaultClock() {
  TIM_UpdateTicks();
  return TIM_GetTicksLow();
}

// One place stays unused so that a full ring differs from an empty one: with read and write equal,
// size - 1 places are free.
int RingFree() { return (S.ringRead - S.ringWrite - 1 + CANLOG_FAST_RING) % CANLOG_FAST_RING; }
int FifoFree() { return CANLOG_FIFO_UNITS - 1 - CanLogFifoFill(); }

void TimeBasePayload(uint8_t out[8]) {
  out[0] = uint8_t(S.timeBase.year >> 8);
  out[1] = uint8_t(S.timeBase.year);
  out[2] = S.timeBase.month;
  out[3] = S.timeBase.day;
  out[4] = S.timeBase.hour;
  out[5] = S.timeBase.minute;
  out[6] = S.timeBase.second;
  out[7] = S.timeBase.hundredths;
}

// Takes one ring place without a check; CanLogReceiveFrame has made sure of room for this record
// and its frame before.
void PutTimeRecordInRing(uint32_t time) {
  CanLogFastEntry& e = S.ring[S.ringWrite];
  e.code[0] = 0x40;
  std::memcpy(e.code + 1, "tim", 3);
  e.time = time;
  e.id = time;
  e.entry = CANLOG_EVENT_ENTRY;
  std::memset(e.data, 0, 8);
  TimeBasePayload(e.data);
  S.ringWrite = (S.ringWrite + 1) % CANLOG_FAST_RING;
  CanLogCount.lastTimeRecord = time;
  S.forceTime = 0;
}

// The receive-ID entry of an identifier word with its bus bits, or -1.
int FindEntry(uint32_t idWord) {
  // Binary search over the keys, which CanLogRebuildIdTable leaves in ascending order; an
  // identifier added since then is not found.
  uint32_t key = idWord;
  int lo = 0, hi = S.searchCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (S.searchKey[mid] == key) return S.searchEntry[mid];
    if (S.searchKey[mid] < key) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

// The low nibble is the DLC code, bits 4-5 the kind: 8 data bytes give 0x08 received and 0x38
// sent, a remote request with length 2 gives 0x12.
uint8_t CodeByte(const CanFrame& f) {
  uint8_t code = uint8_t(CanDrv_LengthToDlc(f.length) & 0x0F);
  if (f.flags & CANFRAME_FLAG_SENT) code |= CANLOG_KIND_SENT;
  else if (f.remote || (f.flags & CANFRAME_FLAG_REMOTE)) code |= CANLOG_KIND_REMOTE;
  return code;
}

// Frames of one entry pass at most once per interval (or the common divider) while rate limiting.
int RatePasses(int entry) {
  // An entry past the identifier table is not limited.
  if (!S.rateLimit || entry > CANLOG_RXIDS - 1) return 1;
  // The reload counts 10 ms ticks and 1 already lets a frame pass: after a reload of 5 the entry
  // opens again on the fourth tick.
  if (S.rateCountdown[entry] > 1) return 0;
  uint16_t reload = S.rxIds[entry].interval ? S.rxIds[entry].interval : S.commonDivider;
  S.rateCountdown[entry] = reload;
  return 1;
}

void DecodeTriggers(const CanLogFastEntry& e) {
  for (CanLogTrigger& t : S.triggers) {
    if (t.id == -1 || t.signal < 0) continue;
    if ((uint32_t(t.id) & 0x3FFFFFFF) != (e.id & 0x3FFFFFFF)) continue;
    if (t.bus != 255 && t.bus != uint8_t(e.id >> 30)) continue;
    uint64_t raw;
    if (CanLogDecodeSignal(&CanLogCfg.signals[t.signal], e.data, &raw)) {
      t.raw = raw;
      // valid stays set after the first decoded value, so a condition keeps judging the last value
      // received until the triggers are cleared.
      t.valid = 1;
      S.triggerDue = 1;
    }
  }
}

int FrameLength(const CanLogFastEntry& e) { return CanDrv_DlcToLength(e.code[0] & 0x0F); }

void PutFrame(const CanLogFastEntry& e) {
  if (SnoopActive()) {
    // While the snooper is active it gets the frames instead of the FIFO, and event records are
    // left out.
    if (e.entry <= CANLOG_ANY_ENTRY) SnoopPutFrame(e.code[0], e.code[1], e.time, e.id, e.data, FrameLength(e));
    return;
  }
  if (!S.receiveOn) return;
  S.lastFifoTime = e.time;
  if (e.entry > CANLOG_ANY_ENTRY) {
    CanLogPutUnit(CanLogMakeEvent(reinterpret_cast<const char*>(e.code + 1), e.time, e.data));
    return;
  }
  const CanLogRxId& rx = S.rxIds[e.entry];
  if (!(rx.flags & 1) && !CanLogCfg.db.receiveAll) return;
  // Ahead of the rate limit, so that triggers see the frames the limit keeps out of the log.
  if (rx.flags & 2) DecodeTriggers(e);
  if (!RatePasses(e.entry)) return;
  // CanLogPutUnit clears the CAN FD mark and moves the write index, so the place is remembered to
  // set the mark afterwards.
  const int at = S.fifoWrite;
  if (CanLogPutUnit(CanLogMakeFrameUnit(e.code[0], e.time, e.id, e.data)) && (e.code[1] & CANFRAME_FLAG_FD))
    S.fifoFd[at] = 1;
}

// The date moved back by whole seconds; a borrowed day follows the real calendar.
void MoveBack(CanLogDateTime* t, uint32_t seconds) {
  // 00:00:10 moved back 20 s gives -10, which borrows a day and becomes 86390, or 23:59:50 of the
  // day before. Whole days are split off first, so one borrow is enough.
  int32_t total = t->hour * 3600 + t->minute * 60 + t->second - int32_t(seconds % 86400);
  int32_t days = int32_t(seconds / 86400);
  while (total < 0) {
    total += 86400;
    ++days;
  }
  if (days) {
    int32_t mjd = BIOS_DateToMJD(t->year, t->month, t->day) - days;
    int y, m, d;
    BIOS_MJDToDate(mjd, &y, &m, &d);
    t->year = uint16_t(y);
    t->month = uint8_t(m);
    t->day = uint8_t(d);
  }
  t->hour = uint8_t(total / 3600);
  t->minute = uint8_t(total / 60 % 60);
  t->second = uint8_t(total % 60);
}

// Keeps 0 out of the logger's times: a clock at 0 reads as 1.
uint32_t ClockOf(uint32_t t) { return t ? t : 1; }

// Load slots: run time of a level in ticks.
void AddLoad(int slot, uint32_t begin) {
  if (!S.loadFlag) return;
  uint32_t spent = (CanLogNow() - begin) & 0xFFFFFF;
  CanLogLoad[slot].accumulator += spent;
  if (spent > CanLogLoad[slot].peak) CanLogLoad[slot].peak = spent;
}

void FreeTexts() {
  for (int& o : S.textOwner) o = -1;
}

// Eight texts at most can be held. A slot keeps its buffer until FreeTexts; -1 means that other
// slots have taken all eight.
int TextBufferOf(int slot) {
  for (int i = 0; i < 8; ++i)
    if (S.textOwner[i] == slot) return i;
  for (int i = 0; i < 8; ++i)
    if (S.textOwner[i] < 0) {
      S.textOwner[i] = slot;
      S.texts[i][0] = 0;
      return i;
    }
  return -1;
}

int ValueBytes(int type) {
  switch (type) {
    case 1: case 2: case 5: return 1;
    case 3: case 6: return 2;
    case 4: case 7: case 8: return 4;
    case 17: return 8;
    default: return 0;
  }
}

// A GPS value in tenths in the record's signed 16 bits: truncated, and held at the ends of the range
// (3276.8 m of altitude or km/h of speed are no limit of the receiver).
uint16_t SignedTenths(float v) { return uint16_t(int16_t(std::clamp(FloatToInt(v * 10.0f), -32768, 32767))); }
}  // namespace

uint32_t CanLogNow() { return ClockOf(clockSource ? clockSource() : DefaultClock()); }
void CanLogSetClock(uint32_t (*clock)()) { clockSource = clock; }
// The logger runs on the terminal's own power-good flag (SetPowerGoodFlag): one flag for the whole
// terminal, so a terminal whose power is not good writes no log file.
int CanLogPowerGood() { return PowerGood; }

const char* CanLogFolder() {
  const char* folder = SimHostService.canLoggerFolder ? SimHostService.canLoggerFolder() : nullptr;
  if (folder && folder[0]) return folder;
  return PFS_GetFolder(PFS_DRIVE_MEMORY_CARD);
}

void CanLogLostAt(int line) {
  ++CanLogCount.lost;
  CanLogCount.lostLine = uint16_t(line);
}

int CanLogFifoFill() { return (S.fifoWrite - S.fifoRead + CANLOG_FIFO_UNITS) % CANLOG_FIFO_UNITS; }
int CanLogFastRingFill() { return (S.ringWrite - S.ringRead + CANLOG_FAST_RING) % CANLOG_FAST_RING; }

int CanLogPutUnit(const CanLogEntry& e) {
  int next = (S.fifoWrite + 1) % CANLOG_FIFO_UNITS;
  if (next == S.fifoRead) {
    CanLogLostAt(__LINE__);
    return 0;
  }
  S.fifo[S.fifoWrite] = e;
  S.fifoFd[S.fifoWrite] = 0;
  S.fifoWrite = next;
  return 1;
}

int CanLogFifoGet(uint8_t unit[16]) {
  if (S.fifoRead == S.fifoWrite) return 0;
  std::memcpy(unit, S.fifo[S.fifoRead].b, 16);
  S.fifoRead = (S.fifoRead + 1) % CANLOG_FIFO_UNITS;
  return 1;
}

void CanLogDropFifo() { S.fifoRead = S.fifoWrite; }

void CanLogClearBuffers() {
  std::memset(S.ring, 0, sizeof S.ring);
  std::memset(S.fifo, 0, sizeof S.fifo);
  S.ringWrite = S.ringRead = S.ringDisplayRead = 0;
  S.fifoWrite = S.fifoRead = 0;
}

void CanLogTakeTimeBase() {
  BIOS_ReadRtcDate(0);
  BIOS_ReadRtc(0);
  uint32_t now = CanLogNow();
  CanLogDateTime t{BIOS_Clock.year, BIOS_Clock.month, BIOS_Clock.day, BIOS_Clock.hour,
                   BIOS_Clock.minute, BIOS_Clock.second, BIOS_Clock.hundredths};
  if (t.year == 0) t = CanLogDateTime{2000, 1, 1, 0, 0, 0, 0};
  if (!S.timeBaseTaken) {
    // The start is the date and time now (with the clock now); the time base is the date and time of
    // the clock's zero, which may lie days back.
    S.timeBaseTaken = 1;
    S.startDateTime = t;
    S.startClock = now;
  }
  // 40000 ticks are one second: at 12:00:05 with the clock at 80000 the base becomes 12:00:03.
  MoveBack(&t, now / 40000);
  S.timeBase = t;
  S.forceTime = 1;
}

CanLogDateTime CanLogTimeBase() { return S.timeBase; }

void CanLogReceiveFrame(const CanFrame* frame) {
  if (!frame || !S.initialised || !S.receivePath) return;
  ++CanLogCount.interrupts;
  int entry = SnoopActive() ? CANLOG_ANY_ENTRY : FindEntry(frame->id);
  if (entry < 0) {
    if (!CanLogCfg.db.receiveAll) return;
    entry = CANLOG_ANY_ENTRY;
  }
  if (frame->flags & CANFRAME_FLAG_SENT) ++CanLogCount.sent;
  else ++CanLogCount.received;
  // Room for two is needed: a time record may go ahead of the frame, and the frame must still fit
  // behind it.
  if (RingFree() < 2) {
    CanLogLostAt(__LINE__);
    return;
  }
  // Frame units carry 24 time bits, so a change in the top byte needs a time record before the
  // frame that first shows it.
  if ((frame->timeStamp >> 24) != (CanLogCount.lastTimeRecord >> 24) || S.forceTime)
    PutTimeRecordInRing(frame->timeStamp);
  CanLogFastEntry& e = S.ring[S.ringWrite];
  e.code[0] = CodeByte(*frame);
  e.code[1] = frame->flags;
  e.code[2] = e.code[3] = 0;
  e.time = frame->timeStamp;
  e.id = frame->id;
  e.entry = uint16_t(entry);
  // Bytes past the frame's length read as 0, since the signal decoder is given the full 64-byte
  // buffer.
  std::memset(e.data, 0, sizeof e.data);
  int length = frame->length > 64 ? 64 : frame->length;
  std::memcpy(e.data, frame->data, length);
  S.ringWrite = (S.ringWrite + 1) % CANLOG_FAST_RING;
}

void CanLogFastTask() {
  if (!S.initialised || S.fastRunning) return;
  S.fastRunning = 1;
  uint32_t begin = CanLogNow();
  if (++S.fastCalls >= 20) S.fastCalls = 0;
  if (S.receivePath) {
    if (S.rateLimit)
      for (int i = 0; i < CANLOG_RXIDS; ++i)
        if (S.rateCountdown[i]) --S.rateCountdown[i];
    // While a level start condition holds, the countdown is kept at full length, so the
    // posttrigger time runs from the moment the condition ends. With an edge start it runs down
    // from its last setting.
    if (!S.start || (CanLogCfg.db.trigOptions & 3)) {
      if (S.postCountdown) --S.postCountdown;
    } else {
      S.postCountdown = CanLogCfg.db.posttrig10ms;
    }
    // 80000 ticks are two seconds without a time record; the next frame received then puts one in
    // front of itself.
    if (RingFree() > 0 && ((begin - CanLogCount.lastTimeRecord) & 0xFFFFFF) > 80000) S.forceTime = 1;
  }
  for (int n = 0; n < CANLOG_FAST_RING && S.ringRead != S.ringWrite; ++n) {
    PutFrame(S.ring[S.ringRead]);
    S.ringRead = (S.ringRead + 1) % CANLOG_FAST_RING;
  }
  if (S.reported != CANLOG_OFF) {
    if (S.sampleCountdown) --S.sampleCountdown;
    if (S.sampleCountdown == 0) {
      S.sampleCountdown = S.samplePeriod;
      S.sampleRequested = 1;
    }
    CanLogPutPendingRecord();
    int gps = GPS_LocationCounter();
    // A position fills two units that belong together. Without room for both, lastGpsCounter stays
    // as it is and the next tick tries again.
    if (gps != S.lastGpsCounter && FifoFree() >= 2) {
      const GPS_Position& p = GPS_Pos;
      uint32_t now = CanLogNow();
      CanLogEntry a{}, b{};
      a.b[0] = CANLOG_GPS1;
      // Bits 0-3 hold the satellites, bit 4 status 'V', bit 5 a time or position that is not
      // valid, bits 6-7 the fix quality.
      a.b[1] = uint8_t((p.satellites & 0x0F) | (p.status == 'V' ? 0x10 : 0) |
                       ((p.timeValid && p.positionValid) ? 0 : 0x20) | (p.fixQuality & 3) << 6);
      a.b[2] = uint8_t(int(p.hdop * 10.0f));
      CanLogPut32(a.b + 4, now);
      CanLogPut32(a.b + 8, uint32_t(p.hour * 360000 + p.minute * 6000 + p.second * 100 + p.hundredths));
      CanLogPut16(a.b + 12, uint16_t(p.year * 512 + p.month * 32 + p.day));
      CanLogPut16(a.b + 14, SignedTenths(p.speed));
      b.b[0] = CANLOG_GPS2;
      CanLogPut16(b.b + 2, SignedTenths(p.altitude));
      CanLogPut32(b.b + 4, uint32_t(p.latitude));
      CanLogPut32(b.b + 8, uint32_t(p.longitude));
      CanLogPutUnit(a);
      CanLogPutUnit(b);
      S.lastGpsCounter = gps;
    }
    // Evaluated once per tick after the ring is emptied, so of several values of a signal in one
    // tick the last one counts. During a nested state update triggerDue stays set for the next
    // tick.
    if (S.triggerDue && S.nesting == 0) {
      S.triggerDue = 0;
      CanLogEvalTriggers();
      CanLogUpdateState();
    }
  }
  AddLoad(3, begin);
  S.fastRunning = 0;
}

void CanLog_10msTick() { CanLogFastTask(); }

// A multiplexed signal counts as present only when the frame's multiplexer field equals muxValue;
// with another value the result is 0 and *out is not written. The caller must hand over 64
// readable data bytes.
int CanLogDecodeSignal(const CDB_Signal* def, const uint8_t* data, uint64_t* out) {
  if (!def || !data || !out) return 0;
  if (def->muxNbits > 0) {
    uint64_t mux = 0;
    if (!CanSigExtractRaw(data, 64, 'U', def->byteOrder, &mux, def->muxNbits, def->muxFirstBit)) return 0;
    if (mux != uint64_t(def->muxValue)) return 0;
  }
  return CanSigExtractRaw(data, 64, def->type, def->byteOrder, out, def->nbits, def->firstBit);
}

// Reads the fast ring with an index of its own, so the display takes nothing away from the path
// into the FIFO. Mode 2 scales by factor and offset, other modes give raw values. Returns 1 when
// at least one value was stored.
int CanLogDecodeForDisplay(int displayMode) {
  int stored = 0;
  for (int n = 0; n < CANLOG_FAST_RING && S.ringDisplayRead != S.ringWrite; ++n) {
    const CanLogFastEntry& e = S.ring[S.ringDisplayRead];
    S.ringDisplayRead = (S.ringDisplayRead + 1) % CANLOG_FAST_RING;
    if (e.entry >= CANLOG_RXIDS || S.sigFirst[e.entry] < 0) continue;
    // sigFirst to sigLast is a span that may enclose signals of other messages, hence the
    // identifier test inside.
    for (int i = S.sigFirst[e.entry]; i <= S.sigLast[e.entry] && i < CDB_SIGNALS; ++i) {
      const CDB_Signal& s = CanLogCfg.signals[i];
      if ((uint32_t(s.messageId) & 0x3FFFFFFF) != (e.id & 0x3FFFFFFF)) continue;
      uint64_t raw;
      if (!CanLogDecodeSignal(&s, e.data, &raw)) continue;
      double v;
      switch (s.type) {
        case 'D': {
          double d;
          std::memcpy(&d, &raw, 8);
          v = d;
          break;
        }
        case 'S': v = double(int32_t(raw)); break;
        case 'F': {
          float f;
          uint32_t bits = uint32_t(raw);
          std::memcpy(&f, &bits, 4);
          v = f;
          break;
        }
        default: v = double(uint32_t(raw)); break;
      }
      // Raw 180 with factor 0.5 and offset -40 becomes 50.
      if (displayMode == 2) v = v * s.factor + s.offset;
      CanLogSignalValues[i] = float(v);
      stored = 1;
    }
  }
  return stored;
}

// Returns the entry's place, or -1 when the table is full. The place holds until the next rebuild,
// which sorts the table. An identifier already there for the same bus takes the new interval
// unless that is -1.
int CanLogAddRxId(uint32_t id, int bus, int interval) {
  if (!S.initialised) CanLogInit();
  // A number above 11 bits must be an extended identifier and gets bit 29: 0x800 becomes
  // 0x20000800. A smaller extended one has to arrive with the bit set.
  if (id > 0x7FF) id |= 0x20000000;
  id &= 0x3FFFFFFF;
  uint8_t b = uint8_t(bus);
  for (int i = 0; i < CANLOG_RXIDS; ++i)
    if (S.rxIds[i].id == int32_t(id) && S.rxIds[i].bus == b) {
      if (interval != -1) S.rxIds[i].interval = uint16_t(interval);
      return i;
    }
  for (int i = 0; i < CANLOG_RXIDS; ++i)
    if (S.rxIds[i].id == -1) {
      S.rxIds[i] = CanLogRxId{int32_t(id), b, 1, uint16_t(interval < 0 ? 0 : interval)};
      S.rebuildDue = 1;
      // The new entry is not in the search table yet; receive stays off until CanLogEnableReceive
      // rebuilds it.
      CanLogDisableReceive();
      return i;
    }
  return -1;
}

int CanLogFindRxId(uint32_t id, int bus) {
  if (id > 0x7FF) id |= 0x20000000;
  id &= 0x3FFFFFFF;
  for (int i = 0; i < CANLOG_RXIDS; ++i)
    if (S.rxIds[i].id == int32_t(id) && S.rxIds[i].bus == uint8_t(bus)) return i;
  return -1;
}

int32_t CanLogGetRxId(int bus, int n) {
  for (int i = 0; i < CANLOG_RXIDS; ++i) {
    if (S.rxIds[i].id == -1) continue;
    if (S.rxIds[i].bus != uint8_t(bus) && S.rxIds[i].bus != 255) continue;
    if (n-- == 0) return S.rxIds[i].id;
  }
  return -1;
}

// Sorts the identifiers, finds the span of signals for each entry and builds the binary-search
// keys. It is needed again after a change of the entries, because sorting moves them and the
// search holds their places.
void CanLogRebuildIdTable() {
  auto after = [](const CanLogRxId& a, const CanLogRxId& b) {
    if (a.id == -1) return b.id != -1;   // free places go to the end
    if (b.id == -1) return false;
    if (a.bus != b.bus) return a.bus > b.bus;
    return uint32_t(a.id) > uint32_t(b.id);
  };
  // Exchanges neighbours until a run changes nothing; after() is false for equal entries, which
  // would otherwise be swapped for ever.
  for (int swapped = 1; swapped;) {
    swapped = 0;
    for (int i = CANLOG_RXIDS - 1; i > 0; --i)
      if (after(S.rxIds[i - 1], S.rxIds[i])) {
        CanLogRxId t = S.rxIds[i - 1];
        S.rxIds[i - 1] = S.rxIds[i];
        S.rxIds[i] = t;
        swapped = 1;
      }
  }
  for (int e = 0; e <= CANLOG_RXIDS; ++e) {
    S.sigFirst[e] = S.sigLast[e] = -1;
    const CanLogRxId& rx = S.rxIds[e];
    if (rx.id == -1) continue;
    for (int i = 0; i < CDB_SIGNALS; ++i) {
      const CDB_Signal& s = CanLogCfg.signals[i];
      if (s.messageId == -1 || (uint32_t(s.messageId) & 0x3FFFFFFF) != uint32_t(rx.id)) continue;
      if (s.bus != rx.bus && s.bus != 255 && rx.bus != 255) continue;
      if (S.sigFirst[e] < 0) S.sigFirst[e] = int16_t(i);
      S.sigLast[e] = int16_t(i);
    }
  }
  // Search keys in ascending order; a bus-specific entry wins over an any-bus one.
  int n = 0;
  // Pass 0 takes the entries of one bus, pass 1 the any-bus ones; a key already present is
  // skipped, which gives the specific entry its precedence.
  for (int pass = 0; pass < 2; ++pass)
    for (int e = 0; e < CANLOG_RXIDS; ++e) {
      const CanLogRxId& rx = S.rxIds[e];
      if (rx.id == -1 || (pass == 0) != (rx.bus != 255)) continue;
      for (int b = 0; b < 4; ++b) {
        if (rx.bus != 255 && rx.bus != b) continue;
        // Identifier 0x123 on bus 2 has key 0x80000123.
        uint32_t key = uint32_t(rx.id) | uint32_t(b) << 30;
        int k = 0;
        while (k < n && S.searchKey[k] != key) ++k;
        if (k < n) continue;
        S.searchKey[n] = key;
        S.searchEntry[n] = uint16_t(e);
        ++n;
      }
    }
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && S.searchKey[j - 1] > S.searchKey[j]; --j) {
      std::swap(S.searchKey[j - 1], S.searchKey[j]);
      std::swap(S.searchEntry[j - 1], S.searchEntry[j]);
    }
  S.searchCount = n;
  S.rebuildDue = 0;
}

void CanLogEnableReceive() {
  if (S.rebuildDue) CanLogRebuildIdTable();
  S.receiveOn = 1;
}

void CanLogDisableReceive() { S.receiveOn = 0; }

int CanLogAddMsgName(uint32_t id, int bus, const char* node, const char* message) {
  CDB_Message* table = CanLogCfg.db.messages;
  for (int i = 0; i < CDB_MESSAGES; ++i)
    if (table[i].id == int32_t(id) && table[i].bus == uint8_t(bus)) return 1;
  for (int i = 0; i < CDB_MESSAGES; ++i)
    if (table[i].id == -1) {
      CDB_InitMessage(&table[i]);
      table[i].id = int32_t(id);
      table[i].bus = uint8_t(bus);
      if (node && node[0]) CanLogCopyText(table[i].senderNode, int(sizeof table[i].senderNode), node);
      else std::snprintf(table[i].senderNode, sizeof table[i].senderNode, "UnknownNodeName%d", i);
      if (message && message[0]) CanLogCopyText(table[i].name, int(sizeof table[i].name), message);
      else std::snprintf(table[i].name, sizeof table[i].name, "UnknownMsgName%d", i);
      return 1;
    }
  return 0;
}

// An equal signal already in the table also gives 1, so adding twice makes no second copy; 0 means
// no definition or no free place.
int CanLogAddSignal(const CDB_Signal* def) {
  if (!def) return 0;
  for (const CDB_Signal& s : CanLogCfg.signals)
    if (s.messageId == def->messageId && s.bus == def->bus && s.firstBit == def->firstBit &&
        s.nbits == def->nbits && std::strcmp(s.name, def->name) == 0)
      return 1;
  for (CDB_Signal& s : CanLogCfg.signals)
    if (s.messageId == -1) {
      s = *def;
      return 1;
    }
  return 0;
}

int CanLogAddApplSignals() {
  int added = 0;
  for (int v = 0; v < 255; ++v) {
    const EEP_VarDef* var = VAR_GetDef(v);
    if (!var || var->channel != VAR_CHANNEL_CAN_SIGNAL) continue;
    const CANdbSignalDef& c = var->sig;
    CDB_Signal s;
    CDB_InitSignal(&s);
    CanLogCopyText(s.name, int(sizeof s.name), var->name);
    s.type = char(c.type);
    s.byteOrder = char(c.byteOrder);
    CanLogCopyText(s.unit, int(sizeof s.unit), var->unit);
    s.factor = c.factor;
    s.offset = c.offset;
    s.minimum = var->minimum;
    s.maximum = var->maximum;
    s.firstBit = int16_t(c.firstBit);
    s.nbits = int16_t(c.nbits);
    s.muxNbits = c.mux.nbits;
    s.muxFirstBit = c.mux.firstBit;
    if (c.mux.letter) s.muxByteOrder = char(c.mux.letter);
    s.muxValue = c.mux.id;
    s.messageId = int32_t(c.idWord & 0x3FFFFFFF);
    s.bus = uint8_t(CanBusNrToIndex(c.bus));
    char node[48], msg[48];
    std::snprintf(node, sizeof node, "NN_%s", var->name);
    std::snprintf(msg, sizeof msg, "NN_%08lX", static_cast<unsigned long>(s.messageId));
    CanLogAddMsgName(uint32_t(s.messageId), s.bus, node, msg);
    if (CanLogAddSignal(&s)) ++added;
  }
  return added;
}

// Script-variable sampling and its record.

void CanLogSampleVariables(int forced) {
  // Slots are filled from the front, so the first one without a name ends the list.
  for (int i = 0; i < CANLOG_SAMPLE_SLOTS; ++i) {
    CanLogSampleSlot& slot = S.slots[i];
    if (!slot.name[0]) {
      slot.value = NO_VALUE;
      break;
    }
    uint8_t type = 0;
    uint32_t value = 0, hash = 0;
    if (slot.scriptSlot < 0) {
      float f = 0.0f;
      if (slot.expression[0]) {
        // The evaluator reads through the global cursor; putting it back lets a script that is
        // being read go on where it was.
        const char* saved = IntpCursor;
        IntpCursor = slot.expression;
        int32_t iv = CalcSumPure(0);
        IntpCursor = saved;
        uint32_t t = uint32_t(CalcSumType) & 0xFF;
        f = (t == ST_FLOAT || t == ST_DOUBLE) ? float(CalcSumDouble) : float(iv);
      }
      type = 8;
      std::memcpy(&value, &f, 4);
    } else {
      const ScriptGlobalSlot* g = ScriptLoggableSlot(slot.scriptSlot);
      if (!g) continue;   // no longer loggable: keeps its last value
      const ScriptValue& v = g->value;
      switch (v.type & 0xFF) {
        case ST_INT: type = 4; value = v.payload; break;
        case ST_FLOAT: type = 8; value = v.payload; break;
        case ST_BYTE: type = 5; value = v.payload & 0xFF; break;
        case ST_WORD: type = 6; value = v.payload & 0xFFFF; break;
        case ST_DWORD: type = 7; value = v.payload; break;
        case ST_INT16: type = 3; value = v.payload & 0xFFFF; break;
        case ST_DOUBLE:
        case ST_INT64: {
          double d = ScriptVal_AsDoublePrecise(&v);
          uint64_t bits;
          std::memcpy(&bits, &d, 8);
          type = 17;
          // A double is split: the low word goes into value and the high word into hash.
          value = uint32_t(bits);
          hash = uint32_t(bits >> 32);
          break;
        }
        case ST_STRING: {
          int b = TextBufferOf(i);
          if (b < 0) {
            // With no text buffer left, the record will carry an empty text.
            type = 9;
            break;
          }
          const char* text = ScriptVal_Text(&v);
          CanLogCopyText(S.texts[b], int(sizeof S.texts[b]), text ? text : "");
          type = 9;
          // value stays 0 for a text, so the hash is what shows a change.
          hash = MurmurHashString(S.texts[b], int(std::strlen(S.texts[b])));
          break;
        }
        default: continue;
      }
    }
    // changed is set here and cleared when a record takes the value, so a change outlives further
    // samples until it is recorded.
    if (forced || type != slot.type || value != slot.value || hash != slot.hash) slot.changed = 1;
    slot.type = type;
    slot.value = value;
    slot.hash = hash;
  }
  S.recordPending = 1;
}

// An entry is the slot number, the type, then the value or a zero-terminated text; the head goes
// in front and 0xFF padding behind. Unforced, only changed slots go in, and 0 means there was
// nothing to put in or too little room. The build clears the changed flags, so a caller that
// cannot store the record must restore the slots.
int CanLogBuildVarRecord(int forced, uint8_t* out, int room) {
  uint8_t body[CANLOG_SAMPLE_SLOTS * 258];
  int n = 0;
  for (int i = 0; i < CANLOG_SAMPLE_SLOTS && S.slots[i].name[0]; ++i) {
    CanLogSampleSlot& slot = S.slots[i];
    if (!slot.type || (!slot.changed && !forced)) continue;
    body[n++] = uint8_t(i);
    body[n++] = slot.type;
    if (slot.type == 9) {
      int b = -1;
      for (int k = 0; k < 8; ++k)
        if (S.textOwner[k] == i) b = k;
      int len = b < 0 ? 0 : int(strnlen(S.texts[b], 255));
      if (len) std::memcpy(body + n, S.texts[b], len);
      n += len;
      body[n++] = 0;
    } else {
      int bytes = ValueBytes(slot.type);
      uint8_t v[8];
      CanLogPut32(v, slot.value);
      CanLogPut32(v + 4, slot.hash);
      std::memcpy(body + n, v, bytes);
      n += bytes;
    }
    slot.changed = 0;
  }
  if (n == 0) return 0;
  uint32_t time = S.sampleTime;
  // If the last FIFO time lies less than 4000 ticks (100 ms) past the sample, the record takes
  // that time and does not step back behind units stored already. An older FIFO time makes the
  // unsigned difference huge and changes nothing.
  if (S.lastFifoTime - time < 4000) time = S.lastFifoTime;
  int total;
  // 20 body bytes make 25 with the head, rounded up to 32: head 0xD2 and 7 bytes of padding. The
  // short form takes up to 220 body bytes, 240 in all, the 15 units its nibble can count.
  if (n + 5 <= 225) {
    total = (n + 5 + 15) / 16 * 16;
    if (total > room) return 0;
    out[0] = uint8_t(CANLOG_VARS | (total / 16));
    CanLogPut32(out + 1, time);
    std::memcpy(out + 5, body, n);
    std::memset(out + 5 + n, 0xFF, total - 5 - n);
  } else {
    total = (n + 7 + 15) / 16 * 16;
    if (total > room) return 0;
    out[0] = CANLOG_VARS;
    CanLogPut16(out + 1, uint16_t(total));
    CanLogPut32(out + 3, time);
    std::memcpy(out + 7, body, n);
    std::memset(out + 7 + n, 0xFF, total - 7 - n);
  }
  return total;
}

int CanLogPutPendingRecord() {
  if (!S.recordPending) return 0;
  // A slot takes at most 258 bytes (number, type, 255 characters, zero); the extra 32 cover head
  // and padding.
  static uint8_t record[CANLOG_SAMPLE_SLOTS * 258 + 32];
  // Build into a scratch copy so a record that finds no room stays pending with its changes.
  CanLogSampleSlot saved[CANLOG_SAMPLE_SLOTS];
  std::memcpy(saved, S.slots, sizeof saved);
  int bytes = CanLogBuildVarRecord(S.fullRecordRequested, record, sizeof record);
  if (bytes == 0) {
    S.recordPending = 0;
    return 0;
  }
  int units = bytes / 16;
  int tail = CANLOG_FIFO_UNITS - S.fifoWrite;
  // A record may not wrap. With 3 units and 2 places up to the end, both places are padded and 5
  // units are needed.
  int needed = units + (units > tail ? tail : 0);
  if (needed > FifoFree()) {
    // Brings back the changed flags the build cleared, and recordPending stays set for the next
    // tick.
    std::memcpy(S.slots, saved, sizeof saved);
    return 0;
  }
  uint32_t time = CanLogGet32(record + ((record[0] & 0x0F) ? 1 : 3));
  if (units > tail)
    while (S.fifoWrite != 0) CanLogPutUnit(CanLogMakeEmptyUnit(time));
  for (int u = 0; u < units; ++u) {
    CanLogEntry e;
    std::memcpy(e.b, record + 16 * u, 16);
    S.fifo[S.fifoWrite] = e;
    S.fifoFd[S.fifoWrite] = 0;
    S.fifoWrite = (S.fifoWrite + 1) % CANLOG_FIFO_UNITS;
  }
  S.recordPending = 0;
  S.fullRecordRequested = 0;
  return 1;
}

void CanLogApplyVarRecord(const uint8_t* record, int length) {
  if (!record || length < 5 || (record[0] & 0xF0) != CANLOG_VARS) return;
  int n = (record[0] & 0x0F) ? 5 : 7;   // head byte, [length,] time
  while (n + 2 <= length) {
    int slot = record[n], type = record[n + 1];
    if (slot >= CANLOG_SAMPLE_SLOTS || type == 0xFF) break;   // the padding after the last entry
    n += 2;
    CanLogWrittenValue v{uint8_t(type), 0, 0};
    if (type == 9) {
      int end = n;
      while (end < length && record[end]) ++end;
      v.hash = MurmurHashString(reinterpret_cast<const char*>(record + n), end - n);
      n = end + 1;
    } else {
      int bytes = ValueBytes(type);
      if (bytes == 0 || n + bytes > length) break;
      uint8_t raw[8] = {};
      std::memcpy(raw, record + n, size_t(bytes));
      v.value = CanLogGet32(raw);
      v.hash = CanLogGet32(raw + 4);
      n += bytes;
    }
    S.written[slot] = v;
  }
}

void CanLogApplyFifoVarRecord(int at) {
  if (at < 0 || at >= CANLOG_FIFO_UNITS) return;
  const CanLogEntry& head = S.fifo[at];
  if ((head.b[0] & 0xF0) != CANLOG_VARS) return;
  int units = CanLogLongRecordUnits(head);
  if (at + units > CANLOG_FIFO_UNITS) units = CANLOG_FIFO_UNITS - at;
  int length = (head.b[0] & 0x0F) ? (head.b[0] & 0x0F) * 16 : CanLogGet16(head.b + 1);
  if (length > units * 16) length = units * 16;
  CanLogApplyVarRecord(S.fifo[at].b, length);
}

// Follows the time through FIFO units as the walkers do: frames join their 24 bits, time records
// set the time; a step back is reported and repaired.
void CanLogFollowTime(const CanLogEntry& e, uint32_t* last, int warnFrames, int warnTime, int line) {
  uint8_t b0 = e.b[0];
  if (b0 < 0x40) {
    // Joined without repair first, so that a step back shows and can be reported; the second join
    // adds the wrap. If the time is still behind, the last time is kept, so frames cannot turn the
    // time back.
    uint32_t t = CanLogJoinTime(*last, CanLogGet32(e.b) >> 8, 0);
    if (t < *last) {
      if (warnFrames)
        LogMessage(warnFrames == 1 ? LOG_INFO : LOG_WARNING,
                   "Suspicious Time-Warp(%d) from 0x%08lX to 0x%08lX in canlog1, line %d.", warnFrames == 1 ? 1 : 3,
                   static_cast<unsigned long>(*last), static_cast<unsigned long>(t), line);
      t = CanLogJoinTime(*last, CanLogGet32(e.b) >> 8, 1);
      if (t < *last) t = *last;
    }
    *last = t;
  } else if (CanLogIsEvent(e, "tim")) {
    // A time record is taken as it stands, even when it goes back.
    uint32_t t = CanLogGet32(e.b + 4);
    if (t < *last && warnTime)
      LogMessage(LOG_WARNING, "Suspicious Time-Warp(%d) from 0x%08lX to 0x%08lX in canlog1, line %d.", warnTime,
                 static_cast<unsigned long>(*last), static_cast<unsigned long>(t), line);
    *last = t;
  }
}

// Configuration.

void CanLogApplyConfig() {
  CDB_Database& db = CanLogCfg.db;
  CanLogDisableReceive();
  for (CanLogRxId& rx : S.rxIds) rx = CanLogRxId{-1, 255, 0, 0};
  S.rxIds[CANLOG_ANY_ENTRY] = CanLogRxId{-1, 255, 1, 0};
  CanLogRebuildIdTable();
  for (CanLogTrigger& t : S.triggers) t = CanLogTrigger{-1, 255, -1, 0, 0, 0, 0, 0};
  for (int i = 0; i < CDB_SIGNALS; ++i) {
    const CDB_Signal& s = CanLogCfg.signals[i];
    if (s.messageId == -1) continue;
    uint32_t id = uint32_t(s.messageId) & 0x3FFFFFFF;
    int interval = 0;
    for (const CDB_Message& m : db.messages)
      if (m.id != -1 && (uint32_t(m.id) & 0x3FFFFFFF) == id && (m.bus == s.bus || m.bus == 255)) {
        interval = m.interval;
        break;
      }
    // The place is used before the next rebuild sorts the table, so the trigger flag lands on the
    // right entry.
    int entry = CanLogAddRxId(id, s.bus, interval);
    for (int t = 0; t < CDB_TRIGGERS; ++t) {
      if (!db.sigName[t][0] || std::strcmp(db.sigName[t], s.name) != 0) continue;
      if (entry >= 0) S.rxIds[entry].flags |= 2;
      CanLogTrigger& tr = S.triggers[t];
      tr.id = int32_t(id);
      tr.bus = s.bus;
      tr.signal = int16_t(i);
      // Conditions compare raw values, so the physical limit is turned back once here: (50 - -40)
      // / 0.5 = 180. A factor of 0 is read as 1 to avoid a division by zero.
      double factor = s.factor == 0.0 ? 1.0 : s.factor;
      tr.compareRaw = FloatToInt((db.compVal[t] - s.offset) / factor);
    }
  }
  CanLogRebuildIdTable();
  S.rateLimit = 0;
  for (const CDB_Message& m : db.messages) {
    if (m.id == -1) continue;
    // Also covers messages without signals; for an identifier already entered on the same bus it
    // sets the message's interval.
    CanLogAddRxId(uint32_t(m.id) & 0x3FFFFFFF, m.bus, m.interval);
    if (m.interval) S.rateLimit = 1;
  }
  CanLogRebuildIdTable();
  S.receiveOn = 1;
  if (db.msgRateLimit == 0 || db.receiveAll) {
    S.commonDivider = 0;
  } else {
    // Milliseconds become 10 ms ticks, rounded up: 25 gives 3.
    S.commonDivider = uint16_t((db.msgRateLimit + 9) / 10);
    S.rateLimit = 1;
  }
  // The sample period follows the same number: 0 gives 10 ticks, and anything below 5 is raised to
  // 5, so samples are requested at least 5 ticks apart.
  int period = (db.msgRateLimit + 9) / 10;
  if (period == 0) period = 10;
  if (period < 5) period = 5;
  S.samplePeriod = S.sampleCountdown = uint16_t(period);
  std::memset(S.rateCountdown, 0, sizeof S.rateCountdown);
  switch (db.initTrigger) {
    case 1: CanLogStart(); break;
    case 2:
    case 3: CanLogStartTriggered(); break;
    default: CanLogHalt(); break;
  }
}

// Buffers and sample slots are emptied first, so nothing of the old ones survives even a failed
// load. Expressions then fill the slots ahead of script variables, until the slots run out.
// Receive is turned on in either case.
int CanLogLoadConfig(const char* path) {
  CanLogCfgLoaded = 0;
  CanLogFile.fileIndex = 0;
  CanLogFile.openFailed = 0;
  CanLogClearBuffers();
  for (CanLogSampleSlot& s : S.slots) {
    s = CanLogSampleSlot{};
    s.scriptSlot = -1;
    s.marker = SLOT_MARKER;
    s.value = NO_VALUE;
  }
  FreeTexts();
  int ok = CanLogReadConfig(0, path) && CanLogCfgLoaded;
  if (ok) {
    const CDB_Database& db = CanLogCfg.db;
    if (db.receiveAppl) LogMessage(LOG_INFO, "Added %d signals rcvd by APPLICATION", CanLogAddApplSignals());
    int next = 0;
    for (int e = 0; e < CDB_EXPRESSIONS && next < CANLOG_SAMPLE_SLOTS; ++e) {
      const CDB_Expression& x = db.expressions[e];
      if (!x.text[0]) continue;
      CanLogSampleSlot& s = S.slots[next++];
      CanLogCopyText(s.expression, sizeof s.expression, x.text);
      // The name must not be empty, since an empty one marks the end of the used slots.
      CanLogCopyText(s.name, sizeof s.name, x.name[0] ? x.name : x.text);
    }
    if (db.logScriptVars) {
      int slotNumber = 0;
      for (int n = 0; next < CANLOG_SAMPLE_SLOTS; ++n) {
        const char* name = ScriptLoggedVariable(n, &slotNumber);
        if (!name) break;
        CanLogSampleSlot& s = S.slots[next++];
        char expression[64];
        std::snprintf(expression, sizeof expression, "script.%s", name);
        CanLogCopyText(s.expression, sizeof s.expression, expression);
        CanLogCopyText(s.name, sizeof s.name, name);
        // A slot number from 0 up makes the sampling read the variable itself instead of
        // evaluating the text.
        s.scriptSlot = slotNumber;
      }
    }
    CanLogApplyConfig();
  }
  CanLogEnableReceive();
  return ok;
}

int CanLogWaitConfig() { return CanLogCfgLoaded; }
int CanLogConfigLoaded() { return CanLogCfgLoaded; }

namespace {
// The saved configuration of the logger folder, when there is one, takes the logger out of off.
void LoadSavedConfig() {
  S.reloadRequested = 0;
  char path[600];
  CanLogPathOf("logger.clc", path, sizeof path);
  struct stat st;
  // A missing file, or a path that is no regular file, leaves the present configuration in force.
  if (path[0] && ::stat(path, &st) == 0 && S_ISREG(st.st_mode)) CanLogLoadConfig(path);
}
}  // namespace

// Sets up or resets the logger and then loads the saved configuration if there is one. Called
// again, it halts the logger first and keeps the identifier entries, which this function itself
// clears on the first call alone.
void CanLogInit() {
  if (S.initialised) CanLogHalt();
  int first = !S.initialised && !S.timeBaseTaken;
  CanLogCloseFile(1);
  S.stopped = !CanLogPowerGood();
  S.receivePath = S.receiveOn = S.rateLimit = 0;
  S.forceTime = S.triggerDue = S.fastRunning = 0;
  S.sampleRequested = S.recordPending = S.fullRecordRequested = 0;
  S.start = S.stop = S.lastStart = S.lastStop = 0;
  S.postCountdown = 0;
  S.state = S.previousState = S.reported = S.nesting = 0;
  S.fastCalls = 0;
  S.lastGpsCounter = GPS_LocationCounter();
  CanLogCount = CanLogCounters{};
  for (CanLogTrigger& t : S.triggers) t = CanLogTrigger{-1, 255, -1, 0, 0, 0, 0, 0};
  CanLogConfig_Defaults();
  CanLogCfgLoaded = 0;
  SnoopConfig_Defaults();
  CanLogCfg.db.timestampFreq = 40000.0;
  S.ringWrite = S.ringRead = S.ringDisplayRead = 0;
  S.fifoWrite = S.fifoRead = 0;
  if (first) {
    CanLogClearBuffers();
    for (CanLogRxId& rx : S.rxIds) rx = CanLogRxId{-1, 255, 0, 0};
    S.rxIds[CANLOG_ANY_ENTRY] = CanLogRxId{-1, 255, 1, 0};
  }
  S.timeBaseTaken = 0;
  CanLogTakeTimeBase();
  CanLogRebuildIdTable();
  for (CanLogLoadSlot& l : CanLogLoad) l = CanLogLoadSlot{};
  S.loadFlag = 1;
  S.loadLast = CanLogNow();
  SnoopCopyFromApplication();
  for (CanLogSampleSlot& s : S.slots) {
    s = CanLogSampleSlot{};
    s.scriptSlot = -1;
    s.marker = SLOT_MARKER;
    s.value = NO_VALUE;
  }
  for (CanLogWrittenValue& w : S.written) w = CanLogWrittenValue{};
  FreeTexts();
  S.samplePeriod = S.sampleCountdown = 10;
  S.receivePath = 1;
  // Must be set before the configuration is loaded: CanLogAddRxId calls CanLogInit while it is 0,
  // which would come back here.
  S.initialised = 1;
  CanLogScreens_Install();
  LoadSavedConfig();
}

// Sets a request alone; CanLogHdlr does the loading at its next pass.
void CanLog_RequestConfigReload() { S.reloadRequested = 1; }

void CanLogServeConfigReload() {
  if (!S.reloadRequested) return;
  LoadSavedConfig();
  // A system.exec waits for this reload before it runs the new application.
  if (SysExecPhase == 5) SysExec_SetPhase(6);
}

int CanLog_IsRunning() { return S.initialised && S.state != CANLOG_OFF; }
int CanLogState() { return S.state; }
int CanLogReportedState() { return S.reported; }

// Empties the ring and the FIFO together; frames not yet written to the file are lost.
void CanLog_ResetRx() { CanLogClearBuffers(); }

