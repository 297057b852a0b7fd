// The control side of the CAN logger: trigger conditions, the state machine, the periodic handler
// that keeps the pretrigger window and writes the FIFO into the log file, and the control operations.
#include <cstring>

#include "terminal/core/log_call.h"
#include "terminal/system/bios.h"
#include "terminal/system/can_log_config.h"
#include "terminal/system/can_log_file.h"
#include "terminal/system/can_snooper.h"
#include "terminal/system/can_log_state.h"
#include "terminal/system/can_logger.h"

namespace {
CanLogCoreState& S = CanLogCore;
constexpr int BATCHES = 6;
constexpr int WRITE_CHUNK = 1024;
CanLogEntry writeBuffer[WRITE_CHUNK];
int powerStopDone;

int Compare(int op, int32_t x, int32_t c) {
  switch (op) {
    case 0: return x < c;
    case 1: return x <= c;
    case 2: return x > c;
    case 3: return x >= c;
    case 4: return x == c;
    case 5: return x != c;
    case 6: return (x & c) != 0;
    default: return 0;
  }
}

void ClearTriggerValues() {
  S.start = S.stop = 0;
  for (CanLogTrigger& t : S.triggers) t.valid = 0;
}

int FileIsOpen() { return CanLogFile.open; }

// The time base as the time record's bytes 8-15.
void TimeBaseBytes(uint8_t base[8]) {
  CanLogDateTime tb = CanLogTimeBase();
  base[0] = uint8_t(tb.year >> 8);
  base[1] = uint8_t(tb.year);
  base[2] = tb.month;
  base[3] = tb.day;
  base[4] = tb.hour;
  base[5] = tb.minute;
  base[6] = tb.second;
  base[7] = tb.hundredths;
}

// Passes FIFO units into the open file; each batch takes the fill found at its start.
void ConsumeFifo() {
  for (int batch = 0; batch < BATCHES; ++batch) {
    int fill = CanLogFifoFill();
    if (fill == 0) break;
    int buffered = 0;
    auto flush = [&]() {
      if (buffered && CanLogWriteUnits(writeBuffer, buffered)) CanLogCount.unitsWritten += uint32_t(buffered);
      buffered = 0;
    };
    while (fill-- > 0) {
      // The file size limit ends a file between two records; the next file begins with the time
      // of the last unit, so that its frames' times are read whole.
      if (!CanLogCount.skipUnits && CanLogFileReachesLimit(buffered)) {
        // The buffered units belong to the old file and must reach it before the change. If the
        // change fails, the return leaves the current unit in the FIFO, as fifoRead has not moved
        // yet.
        flush();
        if (!CanLogRollOver()) return;
        uint8_t base[8];
        TimeBaseBytes(base);
        writeBuffer[buffered++] = CanLogMakeEvent("tim", CanLogCount.lastLoggedTime, base);
      }
      const CanLogEntry& e = S.fifo[S.fifoRead];
      const bool fdUnmarked = S.fifoFd[S.fifoRead] != 0;
      S.fifoRead = (S.fifoRead + 1) % CANLOG_FIFO_UNITS;
      uint8_t b0 = e.b[0];
      // skipUnits lives across batches and passes: the body of a long record is raw data and must
      // be copied without reading its first bytes as unit kinds.
      if (CanLogCount.skipUnits) {
        --CanLogCount.skipUnits;
        writeBuffer[buffered++] = e;
      } else if (b0 < 0x40 && (b0 & 0x0F) > 8) {
        // A unit holds 8 data bytes: a longer CAN FD frame is counted and told when the file closes,
        // never written as a frame cut to 8 bytes.
        ++CanLogFile.fdFramesLeftOut;
      } else if (b0 < 0x40) {
        CanLogFollowTime(e, &CanLogCount.lastLoggedTime, 3, 0, __LINE__);
        // A unit has no mark for CAN FD: a shorter CAN FD frame is kept as a classic one, and told.
        if (fdUnmarked) ++CanLogFile.fdFramesUnmarked;
        writeBuffer[buffered++] = e;
      } else if (b0 < 0x80) {
        if (CanLogIsEvent(e, "tim")) {
          CanLogFollowTime(e, &CanLogCount.lastLoggedTime, 0, 4, __LINE__);
          writeBuffer[buffered++] = e;
        } else if (CanLogIsEvent(e, "pre")) {
          writeBuffer[buffered++] = e;
        }
      } else if (b0 < 0xC0) {
        if (b0 != CANLOG_EMPTY_UNIT) writeBuffer[buffered++] = e;
      } else {
        if ((b0 & 0xF0) == CANLOG_VARS) CanLogApplyFifoVarRecord(int(&e - S.fifo));
        CanLogCount.skipUnits = uint32_t(CanLogLongRecordUnits(e) - 1);
        writeBuffer[buffered++] = e;
      }
      if (buffered == WRITE_CHUNK) flush();
    }
    flush();
  }
}

void ComputeLoads(uint32_t now) {
  uint32_t elapsed = now - S.loadLast;
  if (elapsed < 40000) return;
  S.loadFlag = 0;
  // In 25 us ticks 40000 is one second. With 40000 elapsed and 4000 spent, 4000 / 4 = 1000, so a
  // load is in hundredths of a percent.
  uint32_t div = elapsed / 10000;
  if (div < 1) div = 1;
  uint32_t total = 0;
  for (int i = 1; i <= 4; ++i) {
    CanLogLoadSlot& l = CanLogLoad[i];
    l.load = l.accumulator / div;
    l.accumulator = 0;
    // The peak fades by a sixteenth and one more per calculation (1600, then 1499), so that a peak
    // below 16 still reaches 0.
    l.peak -= l.peak / 16;
    if (l.peak > 0) --l.peak;
    total += l.load;
  }
  CanLogLoad[0].load = total;
  S.loadLast = now;
  S.loadFlag = 1;
}
}  // namespace

// Folds the conditions in table order into a start and a stop value. Action 0 opens the start
// group and 4 the stop group; 1 ANDs and 2 ORs a condition into the group opened last. Conditions
// whose signal has no value yet are passed over, and a start or stop group with no valid condition
// adds no value of its own. Start 1 followed by an AND of 0 gives start 0.
int CanLogEvalTriggers() {
  int startOpen = 1, stopOpen = 1, last = -1;
  int32_t startValue = 0, stopValue = 0;
  for (int i = 0; i < CDB_TRIGGERS; ++i) {
    CanLogTrigger& t = S.triggers[i];
    t.compared = int32_t(t.raw);
    t.result = t.valid ? Compare(CanLogCfg.db.compOp[i], t.compared, t.compareRaw) : 0;
    switch (CanLogCfg.db.actionOrCombi[i]) {
      case 0:
        last = 0;
        if (t.valid) {
          startValue = t.result;
          startOpen = 0;
        }
        break;
      case 4:
        last = 4;
        if (t.valid) {
          stopValue = t.result;
          stopOpen = 0;
        }
        break;
      case 1:
      case 2: {
        if (!t.valid || last < 0) break;
        int32_t& v = last == 0 ? startValue : stopValue;
        int& open = last == 0 ? startOpen : stopOpen;
        // The opening condition had no value yet, so this one seeds the group instead of being
        // combined with 0.
        if (open) v = t.result;
        else v = CanLogCfg.db.actionOrCombi[i] == 1 ? (v && t.result) : (v || t.result);
        open = 0;
        break;
      }
      default: break;
    }
  }
  if (!startOpen) S.start = startValue;
  // Without a stop value of its own, stop follows as the opposite of start unless option 0x20
  // forbids it.
  if (!stopOpen) S.stop = stopValue;
  else if (!startOpen && !(CanLogCfg.db.trigOptions & 0x20)) S.stop = !S.start;
  return S.start;
}

// Moves the state machine by the start and stop values and returns the state to report. It runs
// from both CanLogFastTask and CanLogHdlr; a nested call returns the last reported state and
// changes nothing.
int CanLogUpdateState() {
  if (S.nesting) return S.reported;
  ++S.nesting;
  uint16_t opt = CanLogCfg.db.trigOptions;
  int startEvent, stopEvent;
  // Option bits 0 and 1 ask for a rising or falling start edge, bits 2 and 3 the same for stop.
  // With neither bit the level decides, and a stop level counts only while start is 0.
  if (!(opt & 3)) startEvent = S.start != 0;
  else {
    startEvent = (opt & 1) && S.start && !S.lastStart;
    if ((opt & 2) && !S.start && S.lastStart) startEvent = 1;
  }
  if (!(opt & 0x0C)) stopEvent = S.stop && !S.start;
  else {
    stopEvent = (opt & 4) && S.stop && !S.lastStop;
    if ((opt & 8) && !S.stop && S.lastStop) stopEvent = 1;
  }
  if (!S.stopped && CanLogCfgLoaded) {
    if ((S.state == CANLOG_PASSIVE || S.state == CANLOG_POSTTRIGGER) && startEvent) {
      S.state = CANLOG_TRIGGERED;
    } else if (S.state == CANLOG_TRIGGERED) {
      // This option ends a trigger on the first update after it. With a level start the values are
      // cleared as well, otherwise the same start level would trigger again from the posttrigger
      // state.
      if (opt & 0x10) {
        if (!(opt & 3)) ClearTriggerValues();
        stopEvent = 1;
      }
      if (stopEvent) {
        S.state = CANLOG_POSTTRIGGER;
        S.postCountdown = CanLogCfg.db.posttrig10ms;
      }
    }
  } else {
    S.state = CANLOG_OFF;
  }
  S.lastStart = S.start;
  S.lastStop = S.stop;
  int reported;
  // Without an open file the state is reported as at most 1 when the file is to be kept open or
  // the logger is triggered.
  if ((CanLogCfg.db.keepFileOpened == 0 && S.state != CANLOG_TRIGGERED) || FileIsOpen())
    reported = S.receiveOn ? S.state : 0;
  else
    reported = S.state > 0 ? 1 : 0;
  S.reported = reported;
  --S.nesting;
  return reported;
}

void CanLogWatchPowerGood() {
  if (CanLogPowerGood()) {
    // Power coming back clears the flag but starts nothing: the state stays CANLOG_OFF until the
    // logger is started again.
    S.stopped = 0;
    powerStopDone = 0;
  } else if (!powerStopDone) {
    CanLogStop();
    powerStopDone = 1;
  }
}

void CanLogStop() {
  SnoopStopRecordReplay();
  S.stopped = 1;
  CanLogCloseFile(1);
  ClearTriggerValues();
  S.reported = 0;
  S.state = CANLOG_OFF;
}

void CanLogKeepPretrigger(uint32_t now) {
  uint16_t pre = CanLogCfg.db.pretrig10ms;
  if (pre == 0) {
    CanLogDropFifo();
    return;
  }
  // Ten milliseconds are 400 ticks: a pretrigger of 50 keeps 20000 ticks, half a second. Early
  // after the clock's start the cut is held at 0.
  uint32_t span = uint32_t(pre) * 400;
  uint32_t cut = now > span ? now - span : 0;
  int passed = 0;
  uint32_t last = CanLogCount.lastLoggedTime;
  if (CanLogFifoFill() > 45000) {
    for (int n = 0; n < 15000 && S.fifoRead != S.fifoWrite; ++n, ++passed) {
      CanLogFollowTime(S.fifo[S.fifoRead], &last, 1, 2, __LINE__);
      S.fifoRead = (S.fifoRead + 1) % CANLOG_FIFO_UNITS;
    }
  }
  int skip = 0;
  while (S.fifoRead != S.fifoWrite) {
    const CanLogEntry& e = S.fifo[S.fifoRead];
    uint8_t b0 = e.b[0];
    uint32_t t = last;
    if (skip == 0) {
      if (b0 < 0x40 || CanLogIsEvent(e, "tim")) {
        CanLogFollowTime(e, &t, 1, 2, __LINE__);
      } else if (b0 >= 0x40 && b0 < 0xC0) {
        t = CanLogGet32(e.b + 4);
      } else if (b0 >= 0xD0 && b0 <= 0xDF) {
        t = CanLogGet32(e.b + ((b0 & 0x0F) ? 1 : 3));
      }
      // The signed difference keeps the comparison right across a wrap of the 32-bit clock. This
      // exit is taken only at the start of a record, since body units are skipped without the
      // test.
      if (int32_t(t - cut) >= 0) break;
      // A script-variable record that falls out of the window still tells the values it carried.
      if (b0 >= 0xD0 && b0 <= 0xDF) CanLogApplyFifoVarRecord(S.fifoRead);
      if (b0 >= 0xC0) skip = CanLogLongRecordUnits(e) - 1;
      last = t;
    } else {
      --skip;
    }
    S.fifoRead = (S.fifoRead + 1) % CANLOG_FIFO_UNITS;
    ++passed;
  }
  if (passed > 0) CanLogCount.lastLoggedTime = last;
  // The two marks reuse places already passed, so they cost no FIFO room; fifoRead steps back onto
  // them.
  if (passed > 2) {
    // The two units before the first kept one become the time base and the pretrigger mark.
    int r = (S.fifoRead - 2 + CANLOG_FIFO_UNITS) % CANLOG_FIFO_UNITS;
    uint8_t base[8];
    TimeBaseBytes(base);
    S.fifo[r] = CanLogMakeEvent("tim", last, base);
    S.fifo[(r + 1) % CANLOG_FIFO_UNITS] = CanLogMakeEvent("pre", last, nullptr);
    S.fifoRead = r;
  }
}

void CanLogTrimPretrigger(int limit) {
  while (CanLogFifoFill() > limit && limit >= 0) S.fifoRead = (S.fifoRead + 1) % CANLOG_FIFO_UNITS;
}

void CanLogStart() {
  SnoopQuit();
  if (CanLogCfgLoaded) {
    if (!FileIsOpen() && CanLogCfg.db.keepFileOpened) CanLogNextFile();
    if (!S.receiveOn || CanLogFifoFill() == 0) {
      CanLogSampleVariables(1);
      S.fullRecordRequested = 1;
    }
    S.sampleTime = CanLogNow();
    CanLogPutPendingRecord();
    if (S.state == CANLOG_OFF && (FileIsOpen() || !CanLogCfg.db.keepFileOpened)) S.state = CANLOG_PASSIVE;
  }
  CanLogEnableReceive();
}

void CanLogStartTriggered() {
  CanLogStart();
  if (!FileIsOpen() && !CanLogCfg.db.keepFileOpened) CanLogNextFile();
  // Acts as a met start condition: the next CanLogUpdateState goes from passive to triggered when
  // the start options ask for a level, or for a rising edge and start was 0 before.
  S.start = 1;
  S.postCountdown = CanLogCfg.db.posttrig10ms;
}

void CanLogHalt() {
  CanLogDisableReceive();
  CanLogCloseFile(1);
  S.postCountdown = 0;
  S.start = S.stop = 0;
  CanLogDropFifo();
  S.state = CANLOG_OFF;
}

// Ends a trigger by hand. With the file kept open or no posttrigger time the logger falls back to
// passive at once, in the second case closing the file; otherwise it runs through the posttrigger
// time first.
void CanLogTriggerOff() {
  S.start = S.stop = 0;
  if (CanLogCfg.db.keepFileOpened) {
    if (S.state > CANLOG_PASSIVE) S.state = CANLOG_PASSIVE;
  } else if (CanLogCfg.db.posttrig10ms == 0) {
    if (S.state > CANLOG_PASSIVE) {
      S.state = CANLOG_PASSIVE;
      CanLogCloseFile(1);
    }
  } else if (S.state == CANLOG_TRIGGERED) {
    S.state = CANLOG_POSTTRIGGER;
    S.postCountdown = CanLogCfg.db.posttrig10ms;
  }
}

// One periodic pass: serves a requested reload, yields to the snooper when that is active, then
// samples, updates the state, acts on it and at last writes the FIFO to the file. CanLogFastTask
// fills the FIFO and runs the posttrigger countdown.
void CanLogHdlr() {
  if (!S.initialised) return;
  CanLogServeConfigReload();
  if (SnoopActive()) {
    SnoopServeRecording();
    SnoopServeReplay();
    return;
  }
  BIOS_SetCrashLocator("CanLogHdlr", __LINE__);
  uint32_t now = CanLogNow();
  CanLogWatchPowerGood();
  if (S.stopped) {
    if (FileIsOpen()) CanLogCloseFile(1);
    CanLogDropFifo();
    CanLogFile.openFailed = 0;
    S.start = S.stop = 0;
    S.state = CANLOG_OFF;
    CanLogUpdateState();
    BIOS_SetCrashLocator("CanLogHdlr_FIN", __LINE__);
    return;
  }
  if (S.sampleRequested && !S.recordPending) {
    S.sampleRequested = 0;
    S.sampleTime = now;
    CanLogSampleVariables(0);
  }
  CanLogUpdateState();
  // previousState is the state at the end of the last pass, so an entry is noticed even when
  // CanLogFastTask changed the state in between.
  int entering = S.state != S.previousState;
  switch (S.state) {
    case CANLOG_OFF:
      if (FileIsOpen()) CanLogCloseFile(1);
      break;
    case CANLOG_PASSIVE:
      CanLogKeepPretrigger(now);
      if (CanLogCfgLoaded && CanLogCfg.db.keepFileOpened && !FileIsOpen()) CanLogStart();
      break;
    case CANLOG_TRIGGERED:
      if (entering) {
        CanLogKeepPretrigger(now);
        if (CanLogCfg.db.newFileOnTrigger && FileIsOpen() && CanLogFile.records > 0) CanLogCloseFile(1);
        S.fullRecordRequested = 1;
      }
      if (!FileIsOpen() && !CanLogFile.openFailed) {
        CanLogNextFile();
        S.fullRecordRequested = 1;
      }
      break;
    case CANLOG_POSTTRIGGER:
      if (S.postCountdown > 0 && !FileIsOpen()) CanLogNextFile();
      // At zero the rest of the FIFO is dropped, and the passive state keeps ConsumeFifo below
      // from running in this pass.
      if (S.postCountdown == 0) {
        if (!CanLogCfg.db.keepFileOpened) CanLogCloseFile(1);
        CanLogDropFifo();
        S.state = CANLOG_PASSIVE;
      }
      break;
    default: break;
  }
  S.previousState = S.state;
  if ((S.state == CANLOG_TRIGGERED || S.state == CANLOG_POSTTRIGGER) && FileIsOpen()) {
    // Written straight to the file ahead of the FIFO's units, this gives the file a full set of
    // values before records that carry only changes. It replaces a pending sample, whose slots it
    // has just sampled again.
    if (S.fullRecordRequested) {
      static uint8_t record[CANLOG_SAMPLE_SLOTS * 258 + 32];
      CanLogSampleVariables(1);
      S.recordPending = 0;
      int bytes = CanLogBuildVarRecord(1, record, sizeof record);
      if (bytes > 0 && CanLogWriteUnits(reinterpret_cast<const CanLogEntry*>(record), bytes / 16)) {
        CanLogCount.unitsWritten += uint32_t(bytes / 16);
        CanLogApplyVarRecord(record, bytes);
      }
      S.fullRecordRequested = 0;
    }
    ConsumeFifo();
  }
  CanLogLoadSlot& mine = CanLogLoad[4];
  if (S.loadFlag) {
    uint32_t spent = (CanLogNow() - now) & 0xFFFFFF;
    mine.accumulator += spent;
    if (spent > mine.peak) mine.peak = spent;
  }
  ComputeLoads(now);
  BIOS_SetCrashLocator("CanLogHdlr_FIN", __LINE__);
}
