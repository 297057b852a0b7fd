// can_logger.h — the CAN logger of the simulated terminal: the identifier table that selects frames,
// the fast ring filled at receive level, the 60,000-unit FIFO filled by the 10 ms task, the decoding
// of the signals that the trigger conditions watch, the sampling of script variables and display
// expressions, and the control side (triggers, states off / passive / triggered / post-trigger, the
// periodic handler that writes the log files).
// Rules a caller must know:
// - Everything runs on the thread of the simulated terminal; nothing here takes a lock.
// - CanLogAddRxId disables receiving when it adds a new identifier: call CanLogEnableReceive (or
//   CanLogRebuildIdTable and then CanLogEnableReceive) when the registrations are done.
// - CanLogRebuildIdTable may be called at any time; it sorts the table and relinks the signal
//   definitions, and the receive path uses the new order at once.
// The snooper's entries at the end stay in their least form until the snooper lands.
#pragma once
#include <cstdint>

struct CanFrame;
struct CDB_Signal;

constexpr int CANLOG_RXIDS = 128;           // configurable entries; entry 128 stands for any other
constexpr int CANLOG_ANY_ENTRY = 128;
constexpr int CANLOG_FAST_RING = 2048;
constexpr int CANLOG_FIFO_UNITS = 60000;
constexpr int CANLOG_SAMPLE_SLOTS = 64;
constexpr int CANLOG_EVENT_ENTRY = 0x7FFF;  // entry index of event records in the fast ring

// Logger states and the reported state (0 passive/off, 1 engaged, 2 triggered, 3 post-trigger).
constexpr int CANLOG_OFF = 0, CANLOG_PASSIVE = 1, CANLOG_TRIGGERED = 2, CANLOG_POSTTRIGGER = 3;

// Life cycle and the three levels it runs at.
void CanLogInit();
void CanLogReceiveFrame(const CanFrame* frame);   // receive level, through the CAN driver's frame hook
void CanLogFastTask();                            // every 10 ms
void CanLogHdlr();                                // protocol task and main task
void CanLogStop();
void CanLogClearBuffers();

// Identifier table and the configuration's message and signal tables.
int  CanLogAddRxId(uint32_t id, int bus, int interval);   // entry index, or -1 when the table is full
int  CanLogFindRxId(uint32_t id, int bus);                // entry index or -1
int32_t CanLogGetRxId(int bus, int n);                    // n-th identifier word of that bus or any, -1 none
void CanLogRebuildIdTable();
void CanLogEnableReceive();
void CanLogDisableReceive();
int  CanLogAddMsgName(uint32_t id, int bus, const char* node, const char* message);
int  CanLogAddSignal(const CDB_Signal* def);
int  CanLogAddApplSignals();
int  CanLogDecodeSignal(const CDB_Signal* def, const uint8_t* data, uint64_t* out);   // data: 64 bytes
int  CanLogDecodeForDisplay(int displayMode);
extern float CanLogSignalValues[256];   // CanLogDecodeForDisplay's results, one per signal definition

// Configuration: apply the one in CanLogCfg (can_log_config.h), or load and apply a file.
void CanLogApplyConfig();
int  CanLogLoadConfig(const char* path);
int  CanLogWaitConfig();

// Triggers, states and control operations.
int  CanLogEvalTriggers();
int  CanLogUpdateState();          // the reported state
void CanLogStart();
void CanLogStartTriggered();
void CanLogHalt();
void CanLogTriggerOff();
void CanLogWatchPowerGood();
void CanLogKeepPretrigger(uint32_t now);
void CanLogTrimPretrigger(int limit);

// What the menus, the logger component and the tests read.
struct CanLogCounters {
  uint32_t received, sent, interrupts, lost, unitsWritten, skipUnits;
  uint16_t lostLine;
  uint32_t lastLoggedTime, lastTimeRecord;
};
extern CanLogCounters CanLogCount;
struct CanLogLoadSlot {
  uint32_t accumulator, peak, load;   // load in hundredths of a percent of the run time
};
extern CanLogLoadSlot CanLogLoad[5];
struct CanLogDateTime {
  uint16_t year;
  uint8_t month, day, hour, minute, second, hundredths;
};
int  CanLogState();                 // 0..3
int  CanLogReportedState();
int  CanLogFifoFill();
int  CanLogFastRingFill();
int  CanLog_IsRunning();            // 1 while the logger is out of the off state
int  CanLogConfigLoaded();
CanLogDateTime CanLogTimeBase();
void CanLogTakeTimeBase();
// Reads and clears one FIFO unit (16 bytes); 0 when the FIFO is empty. For tests and the menus.
int  CanLogFifoGet(uint8_t unit[16]);
// The folder that holds the log files and logger.clc: the host's setting, else the memory card's.
const char* CanLogFolder();
// The logger's clock (25 us ticks, never 0). A test or benchmark may run it on virtual time.
uint32_t CanLogNow();
void CanLogSetClock(uint32_t (*clock)());

// Calls of the terminal's start-up, tick and main task.
// Marks the saved configuration ("logger.clc") to be read again; CanLogInit reads it at once, else
// the next handler pass (CanLogServeConfigReload) does.
void CanLog_RequestConfigReload();
void CanLogServeConfigReload();
void CanLog_ResetRx();
void CanLog_10msTick();

// The snooper: its least form until its own work lands.
void Snooper_EndScreenMode();
int  Snooper_ScreenActive();
int  Snooper_HandleKey(int key);
void Snooper_ScreenStep();
// The display language's logger. and snoop. components; until their own work lands they read 0.
int32_t CalcLogger(int mode);
int32_t CalcSnoop(int mode);
