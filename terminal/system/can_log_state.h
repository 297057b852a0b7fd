// can_log_state.h — the state the CAN logger's files share among themselves (can_logger.cpp: rings,
// identifier table, sampling; can_log_trigger.cpp: triggers, states, handler; can_log_file.cpp).
// Nothing outside the logger includes it; others use can_logger.h.
#pragma once
#include <cstdint>

#include "terminal/system/can_log_records.h"
#include "terminal/system/can_logger.h"

struct CDB_Signal;

struct CanLogRxId {
  int32_t id;        // bits 0-28 identifier, bit 29 extended; -1 free
  uint8_t bus;       // 0..3, 255 any
  uint8_t flags;     // bit 0 log, bit 1 a trigger uses it
  uint16_t interval; // 10 ms units, 0 none
};

struct CanLogFastEntry {
  uint8_t code[4];   // frame: code byte, CanFrame flags; event: 0x40 and three letters
  uint32_t time;
  uint32_t id;       // event records: the time stamp again
  uint16_t entry;    // receive-ID entry, CANLOG_EVENT_ENTRY for event records
  uint16_t reserved;
  uint8_t data[64];  // event records: payload in bytes 0-7
};
static_assert(sizeof(CanLogFastEntry) == 80, "fast ring entries are 80 bytes");

struct CanLogTrigger {
  int32_t id;        // -1 unused
  uint8_t bus;
  int16_t signal;    // index into CanLogCfg.signals, -1 none
  uint64_t raw;
  int32_t compared;
  int32_t compareRaw;
  int valid;
  int result;
};

struct CanLogSampleSlot {
  uint8_t type;      // value type of the record entry, 0 = unused
  uint8_t changed;
  uint32_t hash;     // text hash, or the second word of a double
  uint32_t value;
  uint32_t marker;
  int32_t scriptSlot;   // -1: evaluate the expression
  char expression[33];
  char name[40];
};

// A script variable's value as the log carries it: what the last record that left the FIFO (into
// the file, or passed over by the pretrigger window) or was written directly held for its slot.
struct CanLogWrittenValue {
  uint8_t type;      // record value type, 0 = no record has carried the slot yet
  uint32_t value;    // the value's first 32 bits
  uint32_t hash;     // second word of a double, or the text's hash
};

struct CanLogCoreState {
  CanLogRxId rxIds[CANLOG_RXIDS + 1];
  int16_t sigFirst[CANLOG_RXIDS + 1], sigLast[CANLOG_RXIDS + 1];
  uint16_t rateCountdown[CANLOG_RXIDS + 1];
  // Search keys (identifier bits 0-29 with the bus in bits 30-31) and their entries; an any-bus
  // entry stands in the table once per bus.
  uint32_t searchKey[4 * CANLOG_RXIDS];
  uint16_t searchEntry[4 * CANLOG_RXIDS];
  int searchCount;
  int rebuildDue;

  CanLogFastEntry ring[CANLOG_FAST_RING];
  int ringWrite, ringRead, ringDisplayRead;
  CanLogEntry fifo[CANLOG_FIFO_UNITS];
  // Beside each FIFO unit: 1 when it holds a CAN FD frame of up to 8 bytes, whose unit has no mark
  // for CAN FD (the file writer counts them and tells).
  uint8_t fifoFd[CANLOG_FIFO_UNITS];
  int fifoWrite, fifoRead;
  uint32_t lastFifoTime;   // time of the last frame or event put into the FIFO

  int initialised, receivePath, receiveOn, rateLimit, stopped, powerDownSeen;
  int forceTime, triggerDue, fastRunning;
  uint16_t commonDivider;
  int fastCalls;
  int loadFlag;
  uint32_t loadLast;

  CanLogDateTime timeBase, startDateTime;
  uint32_t startClock;
  int timeBaseTaken;
  int reloadRequested;   // the saved configuration is to be read again at the next handler pass

  CanLogSampleSlot slots[CANLOG_SAMPLE_SLOTS];
  CanLogWrittenValue written[CANLOG_SAMPLE_SLOTS];   // the values as last written (type 0: none yet)
  char texts[8][256];
  int textOwner[8];
  uint32_t sampleTime;
  uint16_t samplePeriod, sampleCountdown;
  int sampleRequested, recordPending, fullRecordRequested;
  int lastGpsCounter;

  CanLogTrigger triggers[10];
  int32_t start, stop, lastStart, lastStop;
  uint16_t postCountdown;
  int state, previousState, reported, nesting;
};
extern CanLogCoreState CanLogCore;

// Between the logger's files.
int  CanLogPutUnit(const CanLogEntry& e);          // 1 stored, 0 FIFO full (counted as lost)
void CanLogDropFifo();
int  CanLogBuildVarRecord(int forced, uint8_t* out, int room);   // bytes of the record, 0 none
void CanLogSampleVariables(int forced);
int  CanLogPutPendingRecord();
void CanLogFollowTime(const CanLogEntry& e, uint32_t* last, int warnFrames, int warnTime, int line);
// Takes the values of a script-variable record (its bytes, length as its head gives) into the
// values as last written.
void CanLogApplyVarRecord(const uint8_t* record, int length);
// The FIFO units of the long record whose head is at index `at` (records never wrap the FIFO's end).
void CanLogApplyFifoVarRecord(int at);
void CanLogLostAt(int line);
int  CanLogPowerGood();
