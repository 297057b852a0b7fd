// terminal_start.h — bringing the simulated terminal to life and back to a clean state: device
// initialisation, main initialisation, the application reset, the communication reset, the run
// mode, shutdown and reboot, the power-good flag and the fault-location record.
// Everything here runs on the GUI thread, inside the transfer lock of the main timer.
#pragma once
#include <cstdint>

// RunMode: 0 stopped, 1 running, 2 running without page switching (pages being edited),
// 3 transfer, remote control or shell session. Changed only by SetRunMode.
extern uint8_t RunMode;

// Reset requests, each 0 or 1.
struct ResetRequestSet {
  int appReset;          // an application reset is wanted (performed by the main timer)
  int commReset;         // MainTask calls ResetComm while the run mode is 1
  int fullProtInit;      // ResetComm passes flags 15; the protocol's CAN init reads and clears it
  int runAfterReset;     // the reset was asked for with a run ("!run!" after a transfer): run afterwards
};
extern ResetRequestSet ResetRequests;

// System.exec phases: 0 idle, 1 loading, 2 initialising, 3 compiling, 4 after compiling,
// 5 loading the CAN logger configuration, 6 (passes to 7), 7 finishing.
extern int SysExecPhase;
void SysExec_SetPhase(int phase);     // restarts the phase stopwatch
int  SysExec_PhaseMs();

// Fault location: each module writes its four-letter tag and source line before risky steps.
struct FaultLocation {
  char tag[5];
  int32_t line;
  char intTag[5];      // the 10 ms protocol work writes its own tag ("CAN ")
  int32_t intLine;
};
extern FaultLocation Fault;
void SetFaultLocation(const char* tag, int line);
void SetIntFaultLocation(const char* tag, int line);

struct CrashRecord {
  uint32_t marker;     // 0x5A7E3C19 while valid
  char name[41];
  int32_t line;
  uint32_t intr;
};
constexpr uint32_t CRASH_RECORD_VALID = 0x5A7E3C19;
extern CrashRecord Crash;
extern char PreCrashInfo[41];
extern int32_t PreCrashLine;
extern uint32_t PreCrashIntr;
void CaptureCrashInfo();

// Terminal configuration that the stored configuration memory holds on a real terminal.
struct TerminalConfig {
  int32_t canBaud;          // bus-1 bit rate, kbit/s
  int32_t canSjw;
  int32_t canDataBaud;
  int32_t canSamplePoint;
  int32_t serialBaud;
  int32_t showStartupInfo;  // the setting to show start-up information
  int32_t blinkInterval;    // 10 ms ticks
  int32_t sysMenuKeys;      // key-matrix combination for the system menu, 0 = default 6
  uint32_t setupFlags;      // the application's setup option bits as the terminal uses them
};
extern TerminalConfig TermConfig;

// Transfer state kept by the terminal side of the link.
struct TransferStateRec {
  int medium;          // 1 CAN ...
  int direction;
  int content;         // 16 = remote control survives an application reset
  int kind;            // medium code of the serial shell line
};
extern TransferStateRec TransferState;

extern int PowerGood;
// The supply supervision read by the display language's power: the enable word (0 = the model does
// not supervise its supply) and its status word (nonzero = the supply is reported faulty).
extern int32_t PowerSupervisionEnable;
extern int32_t PowerSupervisionStatus;
// Set by the tool's Stop, Reset and closing while the terminal may sit in a wait loop: every wait
// loop returns at once while it is set. Run and the main loop clear it.
extern int32_t ExitRequest;
extern int TerminalTerminating;   // set while the terminal is being terminated: waits end early
extern char TerminalTitleText[];  // shown inside the idle texts

int  InitDevicesFromConfig();
void MainInit();
void APPL_Reset(uint8_t flags, int bus1Rate);
void InitCanAndProtocols(int flags, int bus1Rate);
void ResetComm(int bus1Rate);
void RequestFullReset();
uint8_t SetRunMode(uint8_t mode);
int  StopApplication(int shutdownFlags);
int  SystemShutdown(int shutdownFlags);
int  SystemReboot();
extern int RebootRequested;   // set by SystemReboot, taken by the next MainTask pass
int  SetPowerGoodFlag(int on);
int  IsSystemMenuEnabled();
void EnterCriticalRegion(int caller);
void LeaveCriticalRegion(int caller);
int  CriticalRegionDepth();
void DisplayLock(int owner);
void DisplayUnlock(int owner);
int  DisplayLockOwner();
void SetPendingErrorText(const char* text);
int  FlushPendingErrorText();
int  ShowProgressTexts();
void ReportCrashAfterRestart();
void TerminalMain();
